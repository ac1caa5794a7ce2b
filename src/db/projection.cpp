/*
 * Collects the starting figures of a projection in one struct and turns them into JSON.
 * projection_input runs its reads one after the other: account balances, asset values summed by
 * type, then average monthly income and expenses. The first read that fails ends the call, so no
 * partly filled input is returned.
 */
#include "db/projection.hpp"

#include <map>

#include "core/money.hpp"
#include "db/aggregates.hpp"
#include "db/asset.hpp"

namespace lodra::db::projection {

OrderedJson AssetTypeTotal::to_json() const {
    OrderedJson json;
    json["asset_type"] = asset_type;
    json["total_cents"] = total_cents;
    return json;
}

OrderedJson ProjectionInput::to_json() const {
    OrderedJson balances = OrderedJson::array();
    for (auto const& total : account_balances) balances.push_back(total.to_json());
    OrderedJson values = OrderedJson::array();
    for (auto const& total : asset_values) values.push_back(total.to_json());
    OrderedJson json;
    json["account_balances"] = std::move(balances);
    json["asset_values"] = std::move(values);
    json["avg_monthly_income_cents"] = avg_monthly_income_cents;
    json["avg_monthly_expense_cents"] = avg_monthly_expense_cents;
    json["income_month_count"] = income_month_count;
    json["expense_month_count"] = expense_month_count;
    return json;
}

Result<std::vector<AssetTypeTotal>> asset_values(Connection& connection) {
    // Asset values are unvalidated 64-bit numbers: the sum is checked here,
    // in the order SQLite's GROUP BY would give (byte order of the type).
    std::map<std::string, std::int64_t> totals;
    for (auto const& asset : TRY(asset::type_values(connection))) {
        // A type met for the first time starts at 0, and the reference writes back into the map:
        // two assets of one type worth 300 and 200 take its total to 300, then 500.
        auto& total = totals[asset.asset_type];
        total = TRY(money::add(total, asset.value_cents, "total_cents"));
    }
    std::vector<AssetTypeTotal> rows;
    // std::map iterates in key order, which gives the sorted rows without a separate sort.
    for (auto& [type, total] : totals) rows.push_back({type, total});
    return rows;
}

Result<ProjectionInput> projection_input(Connection& connection) {
    ProjectionInput input;
    input.account_balances = TRY(retirement::account_balances(connection));
    input.asset_values = TRY(asset_values(connection));
    auto const income = TRY(aggregates::avg_monthly_income(connection));
    auto const expenses = TRY(aggregates::avg_monthly_expenses(connection));
    // Each average travels with the month count from the same read, so the two must not be mixed
    // between income and expenses.
    input.avg_monthly_income_cents = income.average_cents;
    input.income_month_count = income.month_count;
    input.avg_monthly_expense_cents = expenses.average_cents;
    input.expense_month_count = expenses.month_count;
    return input;
}

} // namespace lodra::db::projection
