#include "db/spending_trends.hpp"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <limits>

#include "core/clock.hpp"
#include "core/money.hpp"
#include "core/record_json.hpp"
#include "core/strict_json.hpp"

namespace lodra::db::spending_trends {

namespace {

// The first day of the window, worked out by the database from the pinnable
// clock's UTC time (?2) and the number of earlier months (?1).
constexpr char const* kWindowStart = "date(?2, 'unixepoch', 'start of month', printf('-%d months', ?1))";

std::int64_t now_seconds() {
    return std::chrono::duration_cast<std::chrono::seconds>(clock::now().time_since_epoch()).count();
}

// Rounded half away from zero; an average can only come near the ends of the
// range from a sum there, and then keeps to the end.
std::int64_t round_half_away(double value) {
    auto const rounded = std::round(value);
    if (rounded >= 0x1p63) return std::numeric_limits<std::int64_t>::max();
    if (rounded < -0x1p63) return std::numeric_limits<std::int64_t>::min();
    return static_cast<std::int64_t>(rounded);
}

std::int32_t clamp_to_int32(double value) {
    constexpr double lowest = std::numeric_limits<std::int32_t>::min();
    constexpr double highest = std::numeric_limits<std::int32_t>::max();
    return static_cast<std::int32_t>(std::clamp(value, lowest, highest));
}

} // namespace

OrderedJson CategoryMonthSpend::to_json() const { return record::to_json(*this); }
OrderedJson MonthTotal::to_json() const { return record::to_json(*this); }
OrderedJson CategoryCompareRow::to_json() const { return record::to_json(*this); }

Result<std::vector<CategoryMonthSpend>> category_monthly_spend(Connection& connection, std::int32_t months) {
    auto statement =
        TRY(connection.prepare(std::string("SELECT strftime('%Y-%m', e.date) AS month, bc.id AS category_id, "
                                           "bc.name AS category_name, SUM(e.amount_cents) AS spent_cents "
                                           "FROM expenses e "
                                           "JOIN budget_categories bc ON e.budget_category_id = bc.id "
                                           "WHERE e.date >= ") +
                               kWindowStart +
                               " GROUP BY month, bc.id HAVING month IS NOT NULL "
                               "ORDER BY month, spent_cents DESC"));
    TRY(statement.bind(1, static_cast<std::int64_t>(months)));
    TRY(statement.bind(2, now_seconds()));
    std::vector<CategoryMonthSpend> rows;
    while (TRY(statement.step()))
        rows.push_back(
            {statement.column_text(0), statement.column_int64(1), statement.column_text(2), statement.column_int64(3)});
    return rows;
}

Result<std::vector<MonthTotal>> monthly_totals(Connection& connection, std::int32_t months) {
    auto statement = TRY(
        connection.prepare(std::string("SELECT strftime('%Y-%m', e.date) AS month, SUM(e.amount_cents) AS total_cents "
                                       "FROM expenses e WHERE e.date >= ") +
                           kWindowStart + " GROUP BY month HAVING month IS NOT NULL ORDER BY month"));
    TRY(statement.bind(1, static_cast<std::int64_t>(months)));
    TRY(statement.bind(2, now_seconds()));
    std::vector<MonthTotal> rows;
    while (TRY(statement.step())) rows.push_back({statement.column_text(0), statement.column_int64(1)});
    return rows;
}

Result<TargetMap> category_targets(Connection& connection) {
    auto statement = TRY(connection.prepare("SELECT id, target_cents FROM budget_categories WHERE deleted_at IS NULL"));
    TargetMap targets;
    while (TRY(statement.step())) targets[statement.column_int64(0)] = statement.column_int64(1);
    return targets;
}

Result<std::vector<CategoryCompareRow>> compare_categories(std::vector<CategoryMonthSpend> const& rows,
                                                           std::int32_t months, TargetMap const& targets) {
    double const divisor = std::max(months, 1);

    // Per category, in order of first appearance: its name and summed spending.
    std::vector<CategoryCompareRow> compared;
    std::vector<std::int64_t> sums;
    std::unordered_map<std::int64_t, std::size_t> index_of;
    for (auto const& row : rows) {
        auto const [found, inserted] = index_of.try_emplace(row.category_id, compared.size());
        if (inserted) {
            compared.push_back({.category_id = row.category_id, .category_name = row.category_name});
            sums.push_back(0);
        }
        auto& sum = sums[found->second];
        sum = TRY(money::add(sum, row.spent_cents, "avg_cents"));
    }

    for (std::size_t i = 0; i < compared.size(); ++i) {
        auto& row = compared[i];
        row.avg_cents = round_half_away(static_cast<double>(sums[i]) / divisor);
        if (auto const target = targets.find(row.category_id); target != targets.end())
            row.target_cents = target->second;
        row.status = category_status(row.avg_cents, row.target_cents);
        if (row.target_cents && *row.target_cents > 0) {
            auto const difference = TRY(money::subtract(row.avg_cents, *row.target_cents, "delta_pct"));
            row.delta_pct = clamp_to_int32(
                std::round(static_cast<double>(difference) * 100.0 / static_cast<double>(*row.target_cents)));
        }
    }
    std::stable_sort(compared.begin(), compared.end(),
                     [](auto const& left, auto const& right) { return left.avg_cents > right.avg_cents; });
    return compared;
}

std::string category_status(std::int64_t avg_cents, std::optional<std::int64_t> target_cents) {
    if (!target_cents || *target_cents <= 0) return "no_target";
    auto const target = *target_cents;
    // The difference in 128 bits: an average far below zero must not wrap.
    auto const difference = static_cast<__int128>(avg_cents) - target;
    auto const deviation = static_cast<double>(difference < 0 ? -difference : difference);
    if (deviation / static_cast<double>(target) <= 0.1) return "on_track";
    if (static_cast<double>(avg_cents) < 0.9 * static_cast<double>(target)) return "under";
    return "over";
}

std::expected<CategoryCompareRow, std::string> read_compare_row(Json const& object) {
    using json::Presence;
    if (!object.is_object()) return std::unexpected("a comparison row is not an object");
    auto const id = json::signed_member(object, "category_id", 64, Presence::Required);
    if (!id) return std::unexpected(id.error());
    auto const name = json::text_member(object, "category_name", Presence::Required);
    if (!name) return std::unexpected(name.error());
    auto const average = json::signed_member(object, "avg_cents", 64, Presence::Required);
    if (!average) return std::unexpected(average.error());
    auto const target = json::signed_member(object, "target_cents", 64, Presence::Optional);
    if (!target) return std::unexpected(target.error());
    auto const delta = json::signed_member(object, "delta_pct", 32, Presence::Optional);
    if (!delta) return std::unexpected(delta.error());
    auto const status = json::text_member(object, "status", Presence::Required);
    if (!status) return std::unexpected(status.error());

    CategoryCompareRow row{.category_id = **id,
                           .category_name = **name,
                           .avg_cents = **average,
                           .target_cents = *target,
                           .status = **status};
    if (*delta) row.delta_pct = static_cast<std::int32_t>(**delta);
    return row;
}

std::expected<std::vector<CategoryCompareRow>, std::string> read_compare_rows(std::string_view text) {
    auto const tree = json::read_tree(text);
    if (!tree) return std::unexpected(tree.error());
    if (!tree->is_array()) return std::unexpected("the comparison rows are not an array");
    std::vector<CategoryCompareRow> rows;
    for (auto const& element : *tree) {
        auto row = read_compare_row(element);
        if (!row) return std::unexpected(row.error());
        rows.push_back(std::move(*row));
    }
    return rows;
}

} // namespace lodra::db::spending_trends
