// The projection and retirement inputs, and the stored whole-number settings,
// on a real profile with the clock pinned.
#include <limits>
#include <string>
#include <vector>

#include <date/date.h>

#include <gtest/gtest.h>

#include "core/clock.hpp"
#include "core/money.hpp"
#include "db/config.hpp"
#include "db/projection.hpp"
#include "db/retirement.hpp"
#include "support/ledger_profile.hpp"

namespace lodra::db {
namespace {

using projection::AssetTypeTotal;
using retirement::AccountTypeTotal;

class PlanningInputsTest : public ::testing::Test {
protected:
    void add_asset(char const* type, std::int64_t value) {
        profile_.exec("INSERT INTO passive_assets (name, asset_type, value_cents) VALUES ('Thing', ?1, ?2)", type,
                      value);
    }

    // Noon UTC on 14 March 2026 makes March the current, incomplete month; the month counts and
    // averages below depend on that.
    clock::ScopedPin pin_{::date::sys_days{::date::year{2026} / 3 / 14} + std::chrono::hours(12)};
    testing::LedgerProfile profile_;
};

// With no rows the averages and month counts are 0, so no division by a zero count shows through.
// The JSON checks fix the key order, and the retirement input has no asset values.
TEST_F(PlanningInputsTest, AnEmptyProfileHasNoTotalsAndNoAverages) {
    EXPECT_EQ(projection::projection_input(profile_.db()).value(), projection::ProjectionInput{});
    EXPECT_EQ(retirement::retirement_input(profile_.db()).value(), retirement::RetirementInput{});
    EXPECT_EQ(json::to_compact(projection::ProjectionInput{}.to_json()).value(),
              R"({"account_balances":[],"asset_values":[],"avg_monthly_income_cents":0,)"
              R"("avg_monthly_expense_cents":0,"income_month_count":0,"expense_month_count":0})");
    EXPECT_EQ(json::to_compact(retirement::RetirementInput{}.to_json()).value(),
              R"({"account_balances":[],"avg_monthly_income_cents":0,"avg_monthly_expense_cents":0,)"
              R"("income_month_count":0,"expense_month_count":0})");
}

TEST_F(PlanningInputsTest, TotalsAreGroupedByTypeWithCardsSigned) {
    profile_.add_account("chequing", 1000);
    profile_.add_account("chequing", -25);
    profile_.add_account("credit_card", -5000);
    profile_.add_account("savings", 700, "USD");
    add_asset("vehicle", 2000);
    add_asset("real_estate", 1);
    add_asset("vehicle", 3000);
    auto const input = projection::projection_input(profile_.db()).value();
    // Chequing is 1000 - 25 = 975. The card keeps its negative sign here instead of being turned
    // into a debt, and the USD balance is added without conversion.
    EXPECT_EQ(input.account_balances,
              (std::vector<AccountTypeTotal>{{"chequing", 975}, {"credit_card", -5000}, {"savings", 700}}));
    // The vehicle was inserted first, yet real_estate leads: the totals are ordered by type name.
    // The two vehicles make 2000 + 3000 = 5000.
    EXPECT_EQ(input.asset_values, (std::vector<AssetTypeTotal>{{"real_estate", 1}, {"vehicle", 5000}}));
    EXPECT_EQ(retirement::retirement_input(profile_.db()).value().account_balances, input.account_balances);
}

TEST_F(PlanningInputsTest, TwoAssetsOfTwoToTheSixtySecondStayInRange) {
    // 2^62 + (2^62 - 1) is 2^63 - 1, exactly the largest signed 64-bit value, so this sum must
    // still be accepted.
    add_asset("business", std::int64_t{1} << 62);
    add_asset("business", (std::int64_t{1} << 62) - 1);
    EXPECT_EQ(projection::asset_values(profile_.db()).value(),
              (std::vector<AssetTypeTotal>{{"business", std::numeric_limits<std::int64_t>::max()}}));
    // One more cent passes the range, and the query reports an error instead of a wrapped or
    // rounded total.
    add_asset("business", 1);
    EXPECT_EQ(projection::asset_values(profile_.db()).error(),
              AppError::validation(money::kOutOfRangeMessage, "total_cents"));
}

TEST_F(PlanningInputsTest, TheProjectionSeesEveryMonthAndRetirementTheLastTwelve) {
    auto const category = profile_.add_category();
    // One expense in each of the 15 complete months before March 2026: 100, 200, ..., 1500.
    for (int back = 1; back <= 15; ++back) {
        // Calendar arithmetic carries over year ends: back = 1 gives February 2026 and back = 15
        // gives December 2024.
        auto const month = ::date::year_month{::date::year{2026} / 3} - ::date::months{back};
        char date[16];
        // Zero padding gives dates such as "2026-02-10": ten characters and the terminator, which
        // fit the 16-byte buffer.
        std::snprintf(date, sizeof date, "%04d-%02u-10", static_cast<int>(month.year()),
                      static_cast<unsigned>(month.month()));
        profile_.add_expense(category, 100 * back, std::nullopt, date);
    }
    profile_.exec("INSERT INTO income_sources (name, income_type) VALUES ('Job', 'employment')");
    // The entry refers to the source just inserted, the first in a fresh profile. It lies in March
    // 2026, the month still running, so both inputs leave it out and report zero income months.
    profile_.exec("INSERT INTO income_entries (source_id, amount_cents, date, month) VALUES (1, 5000, "
                  "'2026-03-02', '2026-03')");

    auto const projected = projection::projection_input(profile_.db()).value();
    EXPECT_EQ(projected.expense_month_count, 15);
    // The amounts 100 to 1500 add up to 12000, and 12000 / 15 = 800.
    EXPECT_EQ(projected.avg_monthly_expense_cents, 800);
    EXPECT_EQ(projected.income_month_count, 0);
    EXPECT_EQ(projected.avg_monthly_income_cents, 0);
    auto const retiring = retirement::retirement_input(profile_.db()).value();
    EXPECT_EQ(retiring.expense_month_count, 12);
    // The last twelve months hold 100 to 1200, which add up to 7800, and 7800 / 12 = 650. The
    // three oldest and largest amounts are left out.
    EXPECT_EQ(retiring.avg_monthly_expense_cents, 650);
    EXPECT_EQ(retiring.income_month_count, 0);
}

// The whole text must be one number: at most one sign, then at least one digit, with no spaces,
// fraction or hex prefix. Both ends of the 64-bit range are accepted and one past the top is
// refused, not clamped.
TEST(StoredInteger, AcceptsOnlyASignAndDigitsInRange) {
    struct Case {
        char const* text;
        std::optional<std::int64_t> expected;
    };
    for (auto const& [text, expected] : std::vector<Case>{
             {"12", 12},
             {"+12", 12},
             {"-3", -3},
             {"0", 0},
             {"9223372036854775807", std::numeric_limits<std::int64_t>::max()},
             {"-9223372036854775808", std::numeric_limits<std::int64_t>::min()},
             {"9223372036854775808", std::nullopt},
             {"", std::nullopt},
             {" 12", std::nullopt},
             {"12 ", std::nullopt},
             {"12.0", std::nullopt},
             {"65.5", std::nullopt},
             {"abc", std::nullopt},
             {"+", std::nullopt},
             {"-", std::nullopt},
             {"+-5", std::nullopt},
             {"++5", std::nullopt},
             {"--5", std::nullopt},
             {"0x10", std::nullopt},
         }) {
        // The quotes in the failure message make the empty text and leading or trailing spaces
        // visible.
        EXPECT_EQ(config::parse_stored_integer(text), expected) << '"' << text << '"';
    }
}

} // namespace
} // namespace lodra::db
