/*
 * Builds the text by passing one string through a fixed chain of append helpers, each doing its
 * own database reads and ending what it writes with a blank line. The group list is the one result
 * carried between sections: append_groups hands it back so that append_categories can turn group
 * ids into names without a second read. build_financial_context takes the lock and picks the
 * month, then leaves the text to financial_context_for_month, which can also be called for another
 * month by a caller that already holds the lock.
 */
#include "commands/chat_context.hpp"

#include <fmt/format.h>

#include "core/dates.hpp"
#include "db/account.hpp"
#include "db/asset.hpp"
#include "db/budget.hpp"
#include "db/dashboard.hpp"
#include "db/income.hpp"
#include "db/maintenance.hpp"

namespace lodra::commands::chat {

namespace {

// Income is the one section that prints dollars: cents / 100 with two decimals.
std::string dollars(std::int64_t cents) { return fmt::format("${:.2f}", static_cast<double>(cents) / 100.0); }

void append_budget_summary(std::string& out, db::Connection& connection, std::int32_t year, std::uint32_t month) {
    auto const summary = db::dashboard::budget_summary(connection, year, static_cast<std::int32_t>(month));
    if (!summary) return;
    // The month is padded to two digits, so March 2025 reads "2025-03".
    fmt::format_to(std::back_inserter(out),
                   "Budget Summary ({}-{:02}):\n  Total budget: {} cents\n  Total spent: {} cents\n"
                   "  Remaining: {} cents\n\n",
                   year, month, summary->total_target_cents, summary->total_spent_cents, summary->remaining_cents);
}

// A failed read counts as no group for the category section.
std::vector<db::budget::BudgetGroup> append_groups(std::string& out, db::Connection& connection) {
    auto groups = db::budget::list_groups(connection);
    // A failed read and an empty list write the same line, so the model is told that no group name
    // is available instead of finding the section gone.
    if (!groups || groups->empty()) {
        out += "Budget Groups: none yet.\n\n";
        return {};
    }
    out += "Budget Groups (the only valid group_name values):\n";
    for (auto const& group : *groups) fmt::format_to(std::back_inserter(out), "  - {}\n", group.name);
    out += '\n';
    // The explicit move is needed because returning *groups would copy the vector: it is not a
    // plain local name.
    return std::move(*groups);
}

// The view points into `groups` or at a literal, so it must not outlive the vector. An id that is
// not in the list, as for every category after a failed group read, gives "unknown".
std::string_view group_name(std::vector<db::budget::BudgetGroup> const& groups, std::int64_t group_id) {
    for (auto const& group : groups)
        if (group.id == group_id) return group.name;
    return "unknown";
}

void append_categories(std::string& out, db::Connection& connection, std::int32_t year, std::uint32_t month,
                       std::vector<db::budget::BudgetGroup> const& groups) {
    auto const categories = db::budget::category_status_for_month(connection, year, static_cast<std::int32_t>(month));
    if (!categories) return;
    // The heading is written even when there are no categories; only a failed read leaves it out.
    out += "Budget Categories:\n";
    for (auto const& category : *categories)
        fmt::format_to(std::back_inserter(out), "  - {} (group: {}): target {} cents, spent {} cents\n", category.name,
                       group_name(groups, category.group_id), category.target_cents, category.spent_cents);
    out += '\n';
}

void append_accounts(std::string& out, db::Connection& connection) {
    auto const accounts = db::account::list_accounts(connection);
    if (!accounts) return;
    out += "Accounts:\n";
    for (auto const& account : *accounts)
        fmt::format_to(std::back_inserter(out), "  - {} ({}, {}): {} cents\n", account.name, account.institution,
                       account.account_type, account.balance_cents);
    out += '\n';
}

void append_assets(std::string& out, db::Connection& connection) {
    auto const assets = db::asset::list_assets(connection);
    if (!assets) return;
    out += "Assets:\n";
    for (auto const& asset : *assets)
        fmt::format_to(std::back_inserter(out), "  - {} ({}): {} cents\n", asset.name, asset.asset_type,
                       asset.value_cents);
    out += '\n';
}

void append_income(std::string& out, db::Connection& connection, std::int32_t year, std::uint32_t month) {
    auto const entries = db::income::entries_between(connection, year, month);
    if (!entries || entries->empty()) {
        out += "No income recorded for the current month.\n\n";
        return;
    }
    out += "Income this month:\n";
    for (auto const& entry : *entries)
        fmt::format_to(std::back_inserter(out), "  - {} ({}): {}\n", entry.source_name, entry.income_type,
                       dollars(entry.amount_cents));
    // The total is a read of its own, not a sum of the lines above. If it fails, the entries stay
    // and only the total line is dropped.
    if (auto const total = db::income::total_between(connection, year, month))
        fmt::format_to(std::back_inserter(out), "Total income: {}\n", dollars(total->total_cents));
    out += '\n';
}

void append_maintenance(std::string& out, db::Connection& connection) {
    auto const vehicles = db::maintenance::list_vehicles(connection);
    // Three outcomes: a failed read writes nothing, an empty list writes one line, and otherwise
    // the counts come first and the vehicles after them.
    if (!vehicles) return;
    if (vehicles->empty()) {
        out += "Maintenance Tracking: No vehicles registered.\n\n";
        return;
    }
    auto const summary = db::maintenance::alert_summary(connection);
    std::int64_t const alerts = summary ? summary->total_alerts : 0;
    fmt::format_to(std::back_inserter(out),
                   "Maintenance Tracking:\n  Vehicles: {}\n  Alerts: {} tasks need attention\n\n", vehicles->size(),
                   alerts);
    // The id is printed because query_maintenance_history cannot run without a vehicle_id, and
    // this list is where the model can find one.
    for (auto const& vehicle : *vehicles)
        fmt::format_to(std::back_inserter(out), "  - {} (id={}, odometer={} km)\n", vehicle.nickname, vehicle.id,
                       vehicle.odometer_km);
    out += '\n';
}

} // namespace

std::string financial_context_for_month(db::Connection& connection, std::int32_t year, std::uint32_t month) {
    std::string out;
    append_budget_summary(out, connection, year, month);
    // Must run before append_categories, which needs the returned groups.
    auto const groups = append_groups(out, connection);
    append_categories(out, connection, year, month, groups);
    append_accounts(out, connection);
    append_assets(out, connection);
    append_income(out, connection, year, month);
    append_maintenance(out, connection);
    return out;
}

Result<std::string> build_financial_context(storage::ProfileScope const& state) {
    auto guard = TRY(state.lock_open());
    // The clock is read after the lock is taken, so a wait that crosses midnight at the end of a
    // month reports the new month.
    auto const today = dates::today_local();
    return financial_context_for_month(*guard->connection, static_cast<int>(today.year()),
                                       static_cast<unsigned>(today.month()));
}

} // namespace lodra::commands::chat
