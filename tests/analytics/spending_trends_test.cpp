// Spending trends on a real profile database, the clock pinned: the window,
// the comparison's rounding and status boundaries, the command through the
// dispatcher, and comparison rows read back from JSON.
#include "commands/spending_trends.hpp"

#include <date/date.h>
#include <fmt/format.h>
#include <gtest/gtest.h>

#include "core/clock.hpp"
#include "db/spending_trends.hpp"
#include "support/ledger_profile.hpp"
#include "support/manifest_check.hpp"

namespace lodra::db::spending_trends {
namespace {

using namespace std::chrono;

// Checks how spending is summed by month and category and set against targets. The fixture stores
// categories and expenses in a profile, and trends() sends a request through the registry and
// returns the JSON text, so those tests cover query, arithmetic and output together. The compare
// tests hand rows straight to compare_categories with no database behind them, and the reader test
// takes comparison rows back in from JSON. Window tests rely on the pinned clock, which decides
// the first day that counts.
clock::TimePoint utc(int y, unsigned m, unsigned d, int hour = 12) {
    return ::date::sys_days{::date::year{y} / ::date::month{m} / ::date::day{d}} + hours(hour);
}

class SpendingTrends : public ::testing::Test {
protected:
    // Ids run from 1 in the order of these calls and the expected JSON names them as literals, so
    // reordering the calls in a test changes its result.
    std::int64_t category(std::string const& name, std::int64_t target_cents, bool deleted = false) {
        auto const id = profile_.add_category(name, deleted);
        profile_.exec("UPDATE budget_categories SET target_cents = ?1 WHERE id = ?2", target_cents, id);
        return id;
    }
    void spend(std::int64_t category_id, std::int64_t cents, std::string const& date) {
        profile_.add_expense(category_id, cents, std::nullopt, date);
    }
    std::string trends(std::int32_t months) {
        auto const answer = profile_.call(registry_, "get_spending_trends", Json{{"months", months}}.dump().c_str());
        // A failed call is reported here but does not stop the test; its text is still returned,
        // and a caller that parses it then works on an error answer.
        EXPECT_TRUE(answer.resolved()) << answer.text;
        return answer.text;
    }

    // Noon on 16 December puts the start of the three-month window at 1 September, three whole
    // months before the current one. Declared first, the pin is in force while the profile is
    // built and until it is gone.
    clock::ScopedPin pin_{utc(2026, 12, 16)};
    testing::LedgerProfile profile_;
    commands::Registry registry_ = [] {
        commands::Registry registry;
        commands::register_spending_trends_commands(registry);
        return registry;
    }();
};

TEST_F(SpendingTrends, RowMatchesTheManifest) {
    testing::expect_rows_match_manifest(registry_, {"get_spending_trends"});
}

TEST(SpendingTrendsMonths, NormalisedToThreeSixOrTwelve) {
    struct Case {
        std::int32_t given, window;
    };
    // Up to 3 gives 3, from 4 to 6 gives 6, and above that 12. Zero, negative and extreme values
    // are not refused.
    for (auto const [given, window] :
         {Case{-4, 3}, Case{0, 3}, Case{1, 3}, Case{2, 3}, Case{3, 3}, Case{4, 6}, Case{5, 6}, Case{6, 6}, Case{7, 12},
          Case{12, 12}, Case{24, 12}, Case{std::numeric_limits<std::int32_t>::min(), 3},
          Case{std::numeric_limits<std::int32_t>::max(), 12}})
        EXPECT_EQ(commands::spending_trends::normalize_months(given), window) << given;
}

TEST_F(SpendingTrends, EmptyWindowGivesThreeEmptyLists) {
    EXPECT_EQ(trends(3), R"({"by_category":[],"totals":[],"category_compare":[]})");
}

TEST_F(SpendingTrends, WindowHoldsEarlierMonthsTheCurrentOneAndLaterDates) {
    auto const food = category("Food", 40000);
    // The odd amount would show if it were counted: the sum would be 120099 and the average 40033
    // instead of 40000.
    spend(food, 99, "2026-08-31");    // before the 3-month window
    spend(food, 30000, "2026-09-01"); // its first day
    spend(food, 30000, "2026-10-15");
    spend(food, 30000, "2026-11-30");
    spend(food, 20000, "2026-12-16");
    spend(food, 10000, "2027-01-02"); // dated later: still counted
    // Asking for 1 month gives the three-month window. The five listed months add up to 120000,
    // but the divisor is the window length, so the average is 120000 / 3 = 40000, equal to the
    // target and hence 0 percent off.
    EXPECT_EQ(trends(1),
              R"({"by_category":[{"month":"2026-09","category_id":1,"category_name":"Food","spent_cents":30000},)"
              R"({"month":"2026-10","category_id":1,"category_name":"Food","spent_cents":30000},)"
              R"({"month":"2026-11","category_id":1,"category_name":"Food","spent_cents":30000},)"
              R"({"month":"2026-12","category_id":1,"category_name":"Food","spent_cents":20000},)"
              R"({"month":"2027-01","category_id":1,"category_name":"Food","spent_cents":10000}],)"
              R"("totals":[{"month":"2026-09","total_cents":30000},{"month":"2026-10","total_cents":30000},)"
              R"({"month":"2026-11","total_cents":30000},{"month":"2026-12","total_cents":20000},)"
              R"({"month":"2027-01","total_cents":10000}],)"
              R"("category_compare":[{"category_id":1,"category_name":"Food","avg_cents":40000,)"
              R"("target_cents":40000,"delta_pct":0,"status":"on_track"}]})");
    // Six months reach back to June and take in the August expense.
    auto const six = Json::parse(trends(6));
    // June and July had no spending and get no row, so the list opens with August.
    EXPECT_EQ(six["totals"].front()["month"], "2026-08");
    EXPECT_EQ(six["category_compare"][0]["avg_cents"], 20017); // 120099 / 6 = 20016.5
}

// The two expenses lie on either side of 1 October, so the number of months shows which window was
// used. At midnight UTC a zone west of Greenwich is still in December, and a window taken from
// local time would count both.
TEST_F(SpendingTrends, WindowFollowsTheUtcMonthOfThePinnedClock) {
    auto const food = category("Food", 0);
    spend(food, 100, "2026-09-30");
    spend(food, 200, "2026-10-01");
    pin_.set(utc(2027, 1, 1, 0)); // midnight UTC: January, window from October
    EXPECT_EQ(Json::parse(trends(3))["totals"].size(), 1u);
    pin_.set(utc(2026, 12, 31, 23)); // December: window from September
    EXPECT_EQ(Json::parse(trends(3))["totals"].size(), 2u);
}

TEST_F(SpendingTrends, UnreadableDatesInsideTheWindowCountInNoMonth) {
    auto const food = category("Food", 0);
    spend(food, 500, "2026-10-05");
    // In a text comparison '9' is greater than the '0' of the window start, so a bound on the text
    // alone would let this row in.
    spend(food, 700, "2026-9-5");      // sorts after "2026-09-01" but is no date
    spend(food, 900, "2026-10-31 xx"); // neither
    auto const answer = Json::parse(trends(3));
    EXPECT_EQ(answer["totals"], Json::parse(R"([{"month":"2026-10","total_cents":500}])"));
    EXPECT_EQ(answer["by_category"].size(), 1u);
    // Only the 500 counts: 500 / 3 = 166.67, rounded to 167. With all three rows the average would
    // be 700.
    EXPECT_EQ(answer["category_compare"][0]["avg_cents"], 167);
}

TEST_F(SpendingTrends, DeletedAndZeroTargetCategoriesHaveNoTarget) {
    auto const gone = category("Gone", 5000, /*deleted=*/true);
    auto const zero = category("Zero", 0);
    category("Idle", 7000); // no spending: listed nowhere
    spend(gone, 600, "2026-12-01");
    spend(zero, 300, "2026-12-01");
    auto const answer = Json::parse(trends(3));
    // The deleted category shows null in place of its stored 5000, while the zero target is shown
    // as 0; both end as no_target without a percentage. The averages are 600 / 3 = 200 and 300 / 3
    // = 100, larger first.
    EXPECT_EQ(answer["category_compare"],
              Json::parse(R"([{"category_id":1,"category_name":"Gone","avg_cents":200,"target_cents":null,)"
                          R"("delta_pct":null,"status":"no_target"},)"
                          R"({"category_id":2,"category_name":"Zero","avg_cents":100,"target_cents":0,)"
                          R"("delta_pct":null,"status":"no_target"}])"));
}

TEST_F(SpendingTrends, NoOpenProfileIsNotConfigured) {
    storage::DbState state;
    EXPECT_EQ(commands::spending_trends::get_spending_trends(state, 3).error(), AppError::not_configured());
}

TEST(SpendingTrendsCompare, AveragesRoundHalfAwayFromZero) {
    struct Case {
        std::int64_t sum;
        std::int32_t months;
        std::int64_t average;
    };
    // Halves move away from zero on both sides: 9 / 6 = 1.5 gives 2 and -9 / 6 gives -2, while 2 /
    // 6 gives 0. A month count of zero or below acts as 1, so 5 stays 5.
    for (auto const [sum, months, average] : {Case{9, 6, 2}, Case{3, 6, 1}, Case{2, 6, 0}, Case{-9, 6, -2},
                                              Case{160000, 3, 53333}, Case{5, 0, 5}, Case{5, -3, 5}}) {
        auto const rows = compare_categories({{"2026-12", 1, "A", sum}}, months, {}).value();
        EXPECT_EQ(rows.at(0).avg_cents, average) << sum << "/" << months;
    }
}

TEST(SpendingTrendsCompare, StatusAndPercentAtTheBoundaries) {
    struct Case {
        std::int64_t average, target;
        char const* status;
        std::optional<std::int32_t> delta;
    };
    // The status comes from the exact amounts, not from the rounded percentage. The 10 percent
    // band includes its ends: 45000 of 50000 is on_track and 44999 is under, although both round
    // to -10. For 12345 the lower edge is 11110.5, between 11110 and 11111. A percentage too large
    // for 32 bits is held at the maximum.
    for (auto const& c :
         {Case{45000, 50000, "on_track", -10}, Case{55000, 50000, "on_track", 10}, Case{44999, 50000, "under", -10},
          Case{55001, 50000, "over", 10}, Case{11110, 12345, "under", -10}, Case{11111, 12345, "on_track", -10},
          Case{0, 50000, "under", -100}, Case{150000, 100, "over", 149900},
          Case{std::numeric_limits<std::int64_t>::max(), 1, "over", std::numeric_limits<std::int32_t>::max()},
          Case{-5, 1, "under", -600}}) {
        auto const rows = compare_categories({{"2026-12", 7, "A", c.average}}, 1, {{7, c.target}}).value();
        EXPECT_EQ(rows.at(0).status, c.status) << c.average << " of " << c.target;
        EXPECT_EQ(rows.at(0).delta_pct, c.delta) << c.average << " of " << c.target;
        EXPECT_EQ(category_status(c.average, c.target), c.status);
    }
    EXPECT_EQ(category_status(100, std::nullopt), "no_target");
    EXPECT_EQ(category_status(100, -1), "no_target");
}

TEST(SpendingTrendsCompare, SumsPerCategoryLargestAverageFirst) {
    std::vector<CategoryMonthSpend> const rows = {
        {"2026-10", 1, "A", 300}, {"2026-10", 2, "B", 200}, {"2026-11", 2, "B", 400}, {"2026-11", 3, "C", 300}};
    // Over three months A averages 300 / 3 = 100, B (200 + 400) / 3 = 200 and C 100, so A and C
    // tie.
    auto const compared = compare_categories(rows, 3, {}).value();
    ASSERT_EQ(compared.size(), 3u);
    EXPECT_EQ(compared[0].category_id, 2);
    EXPECT_EQ(compared[0].avg_cents, 200);
    // Equal averages keep the order in which their categories first came.
    EXPECT_EQ(compared[1].category_id, 1);
    EXPECT_EQ(compared[2].category_id, 3);
}

TEST(SpendingTrendsCompare, SumsLeavingTheRangeAreRefused) {
    auto const big = std::numeric_limits<std::int64_t>::max();
    // One cent beyond the 64-bit maximum must come back as an error, not wrap to a negative sum.
    auto const sum = compare_categories({{"2026-10", 1, "A", big}, {"2026-11", 1, "A", 1}}, 3, {});
    EXPECT_EQ(sum.error().message(), "Amount is out of range");
    // Here the average itself still fits; its distance to the target, -max - max, does not.
    auto const difference = compare_categories({{"2026-10", 1, "A", -big}}, 1, {{1, big}});
    EXPECT_EQ(difference.error().message(), "Amount is out of range");
}

TEST(CompareRowReader, ReadsWhatTheCommandWritesAndRefusesBrokenRows) {
    CategoryCompareRow const full{.category_id = 4,
                                  .category_name = "Food",
                                  .avg_cents = 45000,
                                  .target_cents = 50000,
                                  .delta_pct = -10,
                                  .status = "on_track"};
    auto const written = json::to_compact(OrderedJson::array({full.to_json()})).value();
    EXPECT_EQ(read_compare_rows(written).value(), std::vector{full});

    // An absent target or percentage reads the same as null, an unknown key is passed over, and
    // the status is not limited to the known words.
    auto const bare = read_compare_rows(R"([{"category_id":1,"category_name":"A","avg_cents":5,"status":"whatever",)"
                                        R"("extra":[1,2]},{"category_id":2,"category_name":"B","avg_cents":6,)"
                                        R"("target_cents":null,"delta_pct":null,"status":"over"}])")
                          .value();
    ASSERT_EQ(bare.size(), 2u);
    EXPECT_EQ(bare[0].status, "whatever");
    EXPECT_EQ(bare[0].target_cents, std::nullopt);
    EXPECT_EQ(bare[1].delta_pct, std::nullopt);

    // Required keys must appear once and with the right type; 1.0 is refused even though its value
    // is whole. The two large numbers are one above the 32-bit and 64-bit maximum. The outer value
    // must be an array of objects.
    for (
        auto const* broken : {
            R"([{"category_id":1,"category_name":"A","avg_cents":5}])",                               // no status
            R"([{"category_id":1,"category_name":"A","avg_cents":1.0,"status":"over"}])",             // a fraction
            R"([{"category_id":1,"category_name":"A","avg_cents":5,"avg_cents":5,"status":"over"}])", // twice
            R"([{"category_id":1,"category_name":"A","avg_cents":5,"delta_pct":2147483648,"status":"over"}])",
            R"([{"category_id":1,"category_name":7,"avg_cents":5,"status":"over"}])",
            R"([{"category_id":"1","category_name":"A","avg_cents":5,"status":"over"}])",
            R"([{"category_id":1,"category_name":"A","avg_cents":5,"target_cents":9223372036854775808,"status":"over"}])",
            R"({"category_id":1,"category_name":"A","avg_cents":5,"status":"over"})",
            R"([1])",
        })
        EXPECT_FALSE(read_compare_rows(broken).has_value()) << broken;
}

} // namespace
} // namespace lodra::db::spending_trends
