/*
 * Gathers the numbers a retirement projection starts from and reads, writes and removes its stored
 * settings. retirement_input runs three queries over one connection, the balances per account type
 * and then the two averages, and the first failure ends the call with no partial result. Settings
 * go through the config table under the key of the Setting passed in. Bounds are tested in
 * check_setting alone, so a caller runs it before set_setting, which stores whatever number it is
 * given.
 */
#include "db/retirement.hpp"

#include <map>

#include "core/money.hpp"
#include "db/account.hpp"
#include "db/aggregates.hpp"
#include "db/config.hpp"

namespace lodra::db::retirement {

namespace {

// The recent averages look at the last year of complete months.
constexpr std::int64_t kRecentMonths = 12;

} // namespace

OrderedJson AccountTypeTotal::to_json() const {
    OrderedJson json;
    json["account_type"] = account_type;
    json["total_cents"] = total_cents;
    return json;
}

OrderedJson RetirementInput::to_json() const {
    OrderedJson balances = OrderedJson::array();
    for (auto const& total : account_balances) balances.push_back(total.to_json());
    OrderedJson json;
    json["account_balances"] = std::move(balances);
    json["avg_monthly_income_cents"] = avg_monthly_income_cents;
    json["avg_monthly_expense_cents"] = avg_monthly_expense_cents;
    json["income_month_count"] = income_month_count;
    json["expense_month_count"] = expense_month_count;
    return json;
}

Result<std::vector<AccountTypeTotal>> account_balances(Connection& connection) {
    // Grouped here rather than in SQL so that the sum is checked: SQLite's
    // SUM would stop with "integer overflow". A std::map orders the types as
    // SQLite's GROUP BY does (byte order).
    std::map<std::string, std::int64_t> totals;
    for (auto const& account : TRY(account::type_balances(connection))) {
        // A type seen for the first time starts at 0, and the reference writes the new sum back
        // into the map. Balances of 100000 and -25000 under one type leave 75000.
        auto& total = totals[account.account_type];
        total = TRY(money::add(total, account.balance_cents, "total_cents"));
    }
    std::vector<AccountTypeTotal> rows;
    for (auto& [type, total] : totals) rows.push_back({type, total});
    return rows;
}

Result<RetirementInput> retirement_input(Connection& connection) {
    RetirementInput input;
    input.account_balances = TRY(account_balances(connection));
    auto const income = TRY(aggregates::avg_monthly_income_recent(connection, kRecentMonths));
    auto const expenses = TRY(aggregates::avg_monthly_expenses_recent(connection, kRecentMonths));
    input.avg_monthly_income_cents = income.average_cents;
    input.income_month_count = income.month_count;
    input.avg_monthly_expense_cents = expenses.average_cents;
    input.expense_month_count = expenses.month_count;
    return input;
}

// Both bounds are allowed values: with kAgeOverride, 18 and 100 pass while 17 and 101 are refused.
// With kNoMaximum the upper test cannot be true, which leaves just the minimum in force.
Result<void> check_setting(Setting const& setting, std::int64_t value) {
    if (value < setting.minimum || value > setting.maximum)
        return fail(AppError::validation(std::string(setting.message), std::string(setting.argument)));
    return {};
}

std::optional<std::int64_t> get_setting(Connection& connection, Setting const& setting) {
    return config::get_config_integer(connection, setting.key);
}

Result<void> set_setting(Connection& connection, Setting const& setting, std::int64_t value) {
    TRY(config::set_config(connection, setting.key, std::to_string(value)));
    return {};
}

// Deleting the row is what makes a setting unset again; get_setting then returns nothing rather
// than a zero.
Result<void> clear_setting(Connection& connection, Setting const& setting) {
    TRY(connection.execute("DELETE FROM config WHERE key = ?1", setting.key));
    return {};
}

} // namespace lodra::db::retirement
