/*
 * Applies the due recurring expenses and then the recurring income on one database connection, and
 * reports the two outcomes separately. The outcomes are filled inside the locked block and read
 * after it, so they are declared outside. The type of the outcome picks the report overload, and
 * both overloads announce a creation through report_created, which logs the count and emits it as
 * an event. If there is no open dataset or the lock cannot be taken, the run ends with one log
 * line and no event.
 */
#include "app/recurring_startup.hpp"

#include "commands/recurring.hpp"
#include "commands/recurring_income.hpp"
#include "core/logging.hpp"
#include "db/recurring.hpp"
#include "storage/db_state.hpp"

namespace lodra::app {

namespace {

constexpr auto kTarget = log::target::kApp;

// The first three are format strings handed to fmt::runtime, so the compiler does not check them:
// failure and created take exactly one argument, nothing takes none.
struct ReportTexts {
    char const* failure;
    char const* created;
    char const* nothing;
    std::string_view event;
};

void report_created(std::size_t count, commands::Host& host, ReportTexts const& texts) {
    log::info(kTarget, fmt::runtime(texts.created), count);
    host.emit(texts.event, OrderedJson(count));
}

// For outcomes that are either an error or a complete list. An Application goes to the
// non-template overload below, since it can carry created entries and a failure together.
template <typename Created>
void report(Result<std::vector<Created>> const& outcome, commands::Host& host, ReportTexts const& texts) {
    if (!outcome) {
        log::error(kTarget, fmt::runtime(texts.failure), outcome.error().display());
        return;
    }
    if (outcome->empty()) {
        log::info(kTarget, fmt::runtime(texts.nothing));
        return;
    }
    report_created(outcome->size(), host, texts);
}

// An application that skipped a failing template is a failure, and what it
// created is still counted and announced.
void report(Result<db::recurring::Application> const& outcome, commands::Host& host, ReportTexts const& texts) {
    if (!outcome) {
        log::error(kTarget, fmt::runtime(texts.failure), outcome.error().display());
        return;
    }
    // Runs before the failure check so that a partly failed run logs its count and then its error.
    // The "nothing" text is left for runs with neither.
    if (!outcome->created.empty()) report_created(outcome->created.size(), host, texts);
    if (outcome->failure)
        log::error(kTarget, fmt::runtime(texts.failure), outcome->failure->display());
    else if (outcome->created.empty())
        log::info(kTarget, fmt::runtime(texts.nothing));
}

} // namespace

void apply_recurring_in_background(commands::Host& host) {
    auto state = host.states().get<storage::DbState>();
    if (!state) {
        log::error(kTarget, "No dataset selected; skipping background recurring apply");
        return;
    }

    // Both start as empty successes because they need a value before the locked block assigns the
    // real outcome.
    Result<db::recurring::Application> expenses = db::recurring::Application{};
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
        // Written on the same connection while the lock is still held. An Application that also
        // carries a failure passes this test, so the expenses it did create are audited too.
        if (expenses) commands::recurring::audit_created_expenses(connection, expenses->created);
        // Not tied to the expense outcome: income is applied even when the expenses failed.
        income = commands::recurring_income::apply_recurring_income(connection);
    } // the lock is released before anything is logged or sent

    report(expenses, host,
           {"Background recurring apply failed: {}", "Background recurring apply: created {} expense(s)",
            "Background recurring apply: no missing expenses", commands::recurring::kAppliedEvent});
    report(income, host,
           {"Background recurring income apply failed: {}", "Background recurring apply: created {} income entry(ies)",
            "Background recurring apply: no missing income", "recurring-income:applied"});
}

} // namespace lodra::app
