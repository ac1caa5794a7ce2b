#include "app/recurring_startup.hpp"

#include "commands/recurring.hpp"
#include "commands/recurring_income.hpp"
#include "core/logging.hpp"
#include "db/recurring.hpp"
#include "storage/db_state.hpp"

namespace lodra::app {

namespace {

constexpr auto kTarget = log::target::kApp;

template <typename Created>
void report(Result<std::vector<Created>> const& outcome, commands::Host& host, char const* failure_text,
            char const* created_text, char const* nothing_text, char const* event) {
    if (!outcome) {
        log::error(kTarget, fmt::runtime(failure_text), outcome.error().display());
        return;
    }
    auto const count = outcome->size();
    if (count == 0) {
        log::info(kTarget, fmt::runtime(nothing_text));
        return;
    }
    log::info(kTarget, fmt::runtime(created_text), count);
    host.emit(event, OrderedJson(count));
}

} // namespace

void apply_recurring_in_background(commands::Host& host) {
    auto state = host.states().get<storage::DbState>();
    if (!state) {
        log::error(kTarget, "No dataset selected; skipping background recurring apply");
        return;
    }

    Result<std::vector<db::expense::Expense>> expenses = std::vector<db::expense::Expense>{};
    Result<std::vector<db::income::IncomeEntry>> income = std::vector<db::income::IncomeEntry>{};
    {
        auto guard = state->lock();
        if (!guard) {
            log::error(kTarget, "Failed to lock database for recurring apply: {}", guard.error().message());
            return;
        }
        if (!(*guard)->connection) {
            log::error(kTarget, "No dataset selected; skipping background recurring apply");
            return;
        }
        auto& connection = *(*guard)->connection;
        expenses = db::recurring::apply_all_due(connection);
        if (expenses) commands::recurring::audit_created_expenses(connection, *expenses);
        income = commands::recurring_income::apply_recurring_income(connection);
    } // the lock is released before anything is logged or sent

    report(expenses, host, "Background recurring apply failed: {}", "Background recurring apply: created {} expense(s)",
           "Background recurring apply: no missing expenses", "recurring:applied");
    report(income, host, "Background recurring income apply failed: {}",
           "Background recurring apply: created {} income entry(ies)", "Background recurring apply: no missing income",
           "recurring-income:applied");
}

} // namespace lodra::app
