/*
 * Answers the spending-trends command with three lists read in one with_database call. The
 * requested month count is first brought to an offered window, and that same window is used for
 * the category rows, the month totals and the comparison.
 */
#include "commands/spending_trends.hpp"

#include "commands/registry.hpp"
#include "commands/states.hpp"

namespace lodra::commands {

void register_spending_trends_commands(Registry& registry) {
    registry.sync("get_spending_trends", &spending_trends::get_spending_trends, State<storage::DbState>{"state"},
                  Arg<std::int32_t>{"months"});
}

} // namespace lodra::commands

namespace lodra::commands::spending_trends {

namespace {

// Starting from an explicit array makes an empty vector come out as [] rather than null.
template <typename Row>
OrderedJson json_list(std::vector<Row> const& rows) {
    OrderedJson list = OrderedJson::array();
    for (auto const& row : rows) list.push_back(row.to_json());
    return list;
}

} // namespace

OrderedJson SpendingTrends::to_json() const {
    OrderedJson object = OrderedJson::object();
    object["by_category"] = json_list(by_category);
    object["totals"] = json_list(totals);
    object["category_compare"] = json_list(category_compare);
    return object;
}

// For example, 0 or a negative count gives 3, 4 gives 6, and 7 or 40 gives 12.
std::int32_t normalize_months(std::int32_t months) {
    if (months <= 3) return 3;
    if (months <= 6) return 6;
    return 12;
}

Result<SpendingTrends> get_spending_trends(storage::DbState& state, std::int32_t months) {
    auto const window = normalize_months(months);
    return state.with_database([window](db::Connection& connection) -> Result<SpendingTrends> {
        namespace trends = db::spending_trends;
        SpendingTrends result;
        result.by_category = TRY(trends::category_monthly_spend(connection, window));
        result.totals = TRY(trends::monthly_totals(connection, window));
        auto const targets = TRY(trends::category_targets(connection));
        // Works on the category rows read above, so the comparison and by_category rest on the
        // same figures.
        result.category_compare = TRY(trends::compare_categories(result.by_category, window, targets));
        return result;
    });
}

} // namespace lodra::commands::spending_trends
