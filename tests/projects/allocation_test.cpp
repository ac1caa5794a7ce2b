// The pure monthly split and the whole-months rule, as tables.
#include "projects/allocation.hpp"

#include <limits>
#include <vector>

#include <gtest/gtest.h>

#include "core/dates.hpp"

namespace lodra::projects {
namespace {

using allocation::AllocationInput;
using allocation::AllocationSuggestion;
using allocation::WaterfallStep;
using db::projects::AllocationProjectRow;

// A month counts once its day of the month is reached: from 15 March to 14 June is 2, to 15 June
// is 3. Results below one are raised to one, which covers past dates, the same day, and 31 January
// to 28 February. A target that is missing, empty, not in the strict two-digit form or not a real
// day gives no count rather than one.
TEST(MonthsUntil, CountsWholeMonthsAtLeastOne) {
    struct Case {
        char const* today;
        std::optional<std::string_view> target;
        std::optional<std::int64_t> months;
    } const cases[] = {
        {"2026-03-15", "2026-06-14", 2},
        {"2026-03-15", "2026-06-15", 3},
        {"2026-03-15", "2025-12-01", 1},
        {"2026-03-15", "2026-03-15", 1},
        {"2026-03-15", "2026-03-31", 1},
        {"2026-03-15", "2027-03-15", 12},
        {"2026-01-31", "2026-02-28", 1},
        {"2026-03-15", std::nullopt, std::nullopt},
        {"2026-03-15", "", std::nullopt},
        {"2026-03-15", "2026-4-01", std::nullopt},
        {"2026-03-15", "2026-02-30", std::nullopt},
        {"2026-03-15", "soon", std::nullopt},
    };
    for (auto const& each : cases)
        EXPECT_EQ(months_until(dates::parse_iso_date(each.today), each.target), each.months)
            << each.today << " -> " << each.target.value_or("(none)");
    // An unreadable today gives no count even with a good target.
    EXPECT_EQ(months_until(std::nullopt, "2026-06-14"), std::nullopt);
}

// Takes the saved amount before the date so that undated projects can leave the date out; the row
// itself holds them the other way round.
AllocationProjectRow row(std::int64_t id, std::int32_t priority, std::int64_t target, std::int64_t saved,
                         std::optional<std::string> date = std::nullopt) {
    return {id, "P" + std::to_string(id), priority, target, std::move(date), saved};
}

// The numbers a table case compares. The rank is the position among the projects that take part,
// counted from 0, not the stored priority.
struct Split {
    std::int64_t suggested;
    std::int32_t rank;
    std::int64_t weight;
};

// Ids are dropped, so the order of the suggestions is what ties a result to its project.
std::vector<Split> splits(std::vector<AllocationSuggestion> const& suggestions) {
    std::vector<Split> out;
    for (auto const& each : suggestions) out.push_back({each.suggested_cents, each.priority_rank, each.weight});
    return out;
}

// Lets GoogleTest compare whole vectors of Split, including their length.
bool operator==(Split const& left, Split const& right) {
    return left.suggested == right.suggested && left.rank == right.rank && left.weight == right.weight;
}
void PrintTo(Split const& split, std::ostream* out) {
    *out << "{" << split.suggested << ", rank " << split.rank << ", weight " << split.weight << "}";
}

// The expected weights are 1000 / (rank + 1), plus up to 1000 for urgency: the monthly need as a
// share of the largest one. In the past-target case the needs are 9000 / 1 and 3000 / 6 = 500, so
// the weights are 1000 + 1000 and 500 + 55 = 555. Of 10000 cents the shares round down to 7827 and
// 2172, and the leftover cent makes the first 7828. A share stops at the remaining amount, and
// funded projects leave before ranks are given, so a lone unfunded one has rank 0.
TEST(SuggestAllocation, SplitsBySharesOfPriorityAndUrgency) {
    // A step at which the surplus may go to projects; the emergency fund and debt steps give an
    // empty list instead.
    constexpr auto registered = WaterfallStep::ContributeRegisteredAccounts;
    struct Case {
        char const* name;
        AllocationInput input;
        std::vector<Split> expected;
    } const cases[] = {
        {"worked example",
         {"2026-03-15", {row(1, 0, 60000, 0, "2026-09-15"), row(2, 1, 5000, 0)}, 10000, registered},
         {{8000, 0, 2000}, {2000, 1, 500}}},
        {"one cent", {"2026-03-15", {row(1, 0, 60000, 0)}, 1, registered}, {{1, 0, 1000}}},
        {"no dates: rank weights only",
         {"2026-03-15", {row(1, 0, 100000, 0), row(2, 1, 100000, 0), row(3, 2, 100000, 0)}, 1833, registered},
         {{1000, 0, 1000}, {500, 1, 500}, {333, 2, 333}}},
        {"equal priorities share a rank; the smaller id takes the leftover first",
         {"2026-03-15", {row(2, 0, 100000, 0), row(5, 0, 100000, 0)}, 3, registered},
         {{2, 0, 1000}, {1, 0, 1000}}},
        {"rows are sorted by priority then id",
         {"2026-03-15", {row(9, 7, 100000, 0), row(4, 0, 100000, 0), row(3, 3, 100000, 0)}, 1833, registered},
         {{1000, 0, 1000}, {500, 1, 500}, {333, 2, 333}}},
        {"surplus above every remaining amount",
         {"2026-03-15", {row(1, 0, 500, 100), row(2, 1, 300, 0)}, 10000, WaterfallStep::InvestSurplus},
         {{400, 0, 1000}, {300, 1, 500}}},
        {"a past target needs its whole remainder this month",
         {"2026-03-15", {row(1, 0, 9000, 0, "2025-01-01"), row(2, 1, 3000, 0, "2026-09-15")}, 10000, registered},
         {{7828, 0, 2000}, {2172, 1, 555}}},
        {"an unreadable date counts as none",
         {"2026-03-15", {row(1, 0, 100000, 0, "2026-9-1"), row(2, 1, 100000, 0)}, 1500, registered},
         {{1000, 0, 1000}, {500, 1, 500}}},
        {"an unreadable today makes every project undated",
         {"15/03/2026", {row(1, 0, 100000, 0, "2026-09-15")}, 10, registered},
         {{10, 0, 1000}}},
        {"funded projects are left out",
         {"2026-03-15", {row(1, 0, 500, 500), row(2, 1, 500, 600), row(3, 2, 500, 0)}, 100, registered},
         {{100, 0, 1000}}},
        {"emergency fund first", {"2026-03-15", {row(1, 0, 500, 0)}, 100, WaterfallStep::BuildEmergencyFund}, {}},
        {"debt first", {"2026-03-15", {row(1, 0, 500, 0)}, 100000, WaterfallStep::PayHighInterestDebt}, {}},
        {"no surplus", {"2026-03-15", {row(1, 0, 500, 0)}, 0, registered}, {}},
        {"a deficit", {"2026-03-15", {row(1, 0, 500, 0)}, -50, registered}, {}},
    };
    for (auto const& each : cases)
        EXPECT_EQ(splits(allocation::suggest_allocation(each.input)), each.expected) << each.name;
}

TEST(SuggestAllocation, CarriesTheProjectFieldsThrough) {
    // Six months away, project 7 is the only one with a date, so it weighs 1000 + 1000; project 8
    // weighs 500. Of 100 cents that gives 100 * 2000 / 2500 = 80.
    auto const suggestions =
        allocation::suggest_allocation({"2026-03-15",
                                        {row(7, 2, 60000, 1000, "2026-09-15"), row(8, 3, 100, 0, "someday")},
                                        100,
                                        WaterfallStep::ContributeRegisteredAccounts});
    ASSERT_EQ(suggestions.size(), 2u);
    // Compares the exact text, so key order counts too. The rank is 0 although the stored priority
    // is 2.
    EXPECT_EQ(json::to_compact(suggestions[0].to_json()).value(),
              R"({"project_id":7,"project_name":"P7","suggested_cents":80,"remaining_cents":59000,)"
              R"("target_cents":60000,"saved_cents":1000,"target_date":"2026-09-15","months_to_target":6,)"
              R"("priority_rank":0,"weight":2000})");
    // The unreadable date is kept as written, but it yields no month count.
    EXPECT_EQ(suggestions[1].target_date, "someday");
    EXPECT_EQ(suggestions[1].months_to_target, std::nullopt);
}

TEST(SuggestAllocation, ExtremeAmountsSaturateInsteadOfWrapping) {
    constexpr auto max = std::numeric_limits<std::int64_t>::max();
    constexpr auto min = std::numeric_limits<std::int64_t>::min();
    // For the first project, max minus min does not fit in 64 bits. Its date is less than a month
    // away, so it needs the full amount in one month, against a twelfth for the second: 500 + 1000
    // / 12 = 583.
    auto const suggestions =
        allocation::suggest_allocation({"2026-03-15",
                                        {row(1, 0, max, min, "2026-03-20"), row(2, 1, max, 0, "2027-03-15")},
                                        max,
                                        WaterfallStep::InvestSurplus});
    ASSERT_EQ(suggestions.size(), 2u);
    EXPECT_EQ(suggestions[0].remaining_cents, max); // saturated
    EXPECT_EQ(suggestions[0].weight, 2000);
    EXPECT_EQ(suggestions[1].weight, 583);
    // Shares of the whole surplus, the leftover to the first project.
    EXPECT_EQ(suggestions[1].suggested_cents, 2081775415209575801);
    // The two amounts add up to exactly max. Multiplying the surplus by a weight goes past 64 bits
    // on the way, so a wrapped product would show up here.
    EXPECT_EQ(suggestions[0].suggested_cents, 7141596621645200006);
}

} // namespace
} // namespace lodra::projects
