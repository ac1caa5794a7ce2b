// The retirement settings and the planning inputs through the dispatcher.
#include "commands/retirement.hpp"

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "commands/projection.hpp"
#include "commands/registry.hpp"
#include "support/ledger_profile.hpp"
#include "support/log_capture.hpp"
#include "support/manifest_check.hpp"

namespace lodra::commands {
namespace {

// Registers the retirement and projection commands together, since the planning inputs come from
// both, and gives each test a profile of its own.
class RetirementCommandsTest : public ::testing::Test {
protected:
    RetirementCommandsTest() {
        register_retirement_commands(registry_);
        register_projection_commands(registry_);
    }
    // Drops the status and returns the text alone. The tests can still tell a refusal, because its
    // JSON error object differs from the "null" or number of a success.
    std::string call(std::string_view name, char const* arguments = "{}") {
        return profile_.call(registry_, name, arguments).text;
    }

    // Declared first because members are constructed in this order: the clock is already pinned
    // when the profile below is created.
    testing::LogCapture log_; // pins the clock
    Registry registry_;
    testing::LedgerProfile profile_;
};

TEST_F(RetirementCommandsTest, RowsMatchTheManifest) {
    testing::expect_rows_match_manifest(
        registry_,
        {"get_retirement_input", "get_projection_input", "get_retirement_age_override", "set_retirement_age_override",
         "get_retirement_pension_cents", "set_retirement_pension_cents", "get_retirement_employer_pension_cents",
         "set_retirement_employer_pension_cents", "get_retirement_pension_tax_rate_percent",
         "set_retirement_pension_tax_rate_percent", "clear_retirement_pension_tax_rate_percent",
         "get_retirement_employer_pension_start_age", "set_retirement_employer_pension_start_age"});
}

// Runs each setter at its lowest and highest value and one step beyond, reading back through the
// getter after each accepted value and once more after the refusals.
TEST_F(RetirementCommandsTest, SettersKeepTheirBoundsAndRefusalsChangeNothing) {
    struct Case {
        char const* getter;
        char const* setter;
        char const* key;
        std::int64_t low, high;
        char const* message;
    };
    // Stands for "no upper bound" in the two amount cases.
    constexpr std::int64_t kMax = std::numeric_limits<std::int64_t>::max();
    for (auto const& each : std::vector<Case>{
             {"get_retirement_age_override", "set_retirement_age_override", "years", 18, 100,
              "Age must be between 18 and 100"},
             {"get_retirement_pension_cents", "set_retirement_pension_cents", "cents", 0, kMax,
              "Pension amount cannot be negative"},
             {"get_retirement_employer_pension_cents", "set_retirement_employer_pension_cents", "cents", 0, kMax,
              "Pension amount cannot be negative"},
             {"get_retirement_pension_tax_rate_percent", "set_retirement_pension_tax_rate_percent", "percent", 0, 100,
              "Pension tax rate must be between 0 and 100"},
             {"get_retirement_employer_pension_start_age", "set_retirement_employer_pension_start_age", "years", 18,
              100, "Employer pension start age must be between 18 and 100"},
         }) {
        SCOPED_TRACE(each.setter);
        // A new profile has none of these settings, and an unset one reads as null rather than 0.
        EXPECT_EQ(call(each.getter), "null");
        // Builds the arguments, for example {"years":18}. The returned string is a temporary that
        // lives to the end of the full expression, so its c_str() holds for the whole call.
        auto const args = [&](std::int64_t value) { return Json{{each.key, value}}.dump(); };
        // The error names the same key as the argument, so "years" or "cents" serves both the
        // request and the refusal.
        auto const refusal = AppError::validation(each.message, each.key).to_json_text();
        EXPECT_EQ(call(each.setter, args(each.low).c_str()), "null");
        EXPECT_EQ(call(each.getter), std::to_string(each.low));
        EXPECT_EQ(call(each.setter, args(each.high).c_str()), "null");
        EXPECT_EQ(call(each.getter), std::to_string(each.high));
        // One below the lowest: 17 for the ages, -1 for amounts and the rate.
        EXPECT_EQ(call(each.setter, args(each.low - 1).c_str()), refusal);
        // Skipped for the amounts, where high + 1 would overflow a signed 64-bit integer, which is
        // undefined behaviour.
        if (each.high < kMax) {
            EXPECT_EQ(call(each.setter, args(each.high + 1).c_str()), refusal);
        }
        // Still the highest accepted value, so neither refusal wrote anything.
        EXPECT_EQ(call(each.getter), std::to_string(each.high));
    }
    // Reads the row itself: the config key ends in _years though the command names do not, and 100
    // is the last value the loop had accepted.
    EXPECT_EQ(profile_.scalar("SELECT value FROM config WHERE key = 'retirement_employer_pension_start_age_years'"),
              100);
}

// The second clear finds no rate set and must answer like the first, not with an error.
TEST_F(RetirementCommandsTest, ClearingTheTaxRateAnswersNullEvenTwice) {
    EXPECT_EQ(call("set_retirement_pension_tax_rate_percent", R"({"percent":30})"), "null");
    EXPECT_EQ(call("clear_retirement_pension_tax_rate_percent"), "null");
    EXPECT_EQ(call("get_retirement_pension_tax_rate_percent"), "null");
    EXPECT_EQ(call("clear_retirement_pension_tax_rate_percent"), "null");
}

// A stored text counts only if the whole of it is an integer: a fraction, an empty text, a leading
// space and a word all read as not set.
TEST_F(RetirementCommandsTest, UnreadableStoredTextsReadAsNotSet) {
    for (char const* text : {"65.5", "", " 65", "sixty"}) {
        // An upsert, because the first pass has to insert the row and the later ones replace its
        // value.
        profile_.exec("INSERT INTO config (key, value) VALUES ('retirement_age_override_years', ?1) "
                      "ON CONFLICT(key) DO UPDATE SET value = excluded.value",
                      text);
        EXPECT_EQ(call("get_retirement_age_override"), "null") << text;
    }
    // A leading plus sign is accepted. The result, 7, lies below the 18 the setter would demand. A
    // plain UPDATE is enough, as the loop left the row in place.
    profile_.exec("UPDATE config SET value = '+7' WHERE key = 'retirement_age_override_years'");
    EXPECT_EQ(call("get_retirement_age_override"), "7"); // no range check on reading
}

// Compares whole replies, so key order counts too. The projection input has asset_values as its
// second key, present even when empty; without income or expenses the averages and month counts
// are 0.
TEST_F(RetirementCommandsTest, InputsAnswerWithTheirKeys) {
    profile_.add_account("tfsa", 4200);
    EXPECT_EQ(call("get_retirement_input"),
              R"({"account_balances":[{"account_type":"tfsa","total_cents":4200}],"avg_monthly_income_cents":0,)"
              R"("avg_monthly_expense_cents":0,"income_month_count":0,"expense_month_count":0})");
    EXPECT_EQ(call("get_projection_input"),
              R"({"account_balances":[{"account_type":"tfsa","total_cents":4200}],"asset_values":[],)"
              R"("avg_monthly_income_cents":0,"avg_monthly_expense_cents":0,"income_month_count":0,)"
              R"("expense_month_count":0})");
}

// The state has no open profile. An age of 5 still gets the range error, while 65 passes the check
// and then fails for want of a profile.
TEST(RetirementCommands, TheBoundIsCheckedBeforeTheProfileIsNeeded) {
    storage::DbState state;
    EXPECT_EQ(retirement::set_retirement_age_override(state, 5).error(),
              AppError::validation("Age must be between 18 and 100", "years"));
    EXPECT_EQ(retirement::set_retirement_age_override(state, 65).error(), AppError::not_configured());
    EXPECT_EQ(retirement::get_retirement_age_override(state).error(), AppError::not_configured());
    EXPECT_EQ(projection::get_projection_input(state).error(), AppError::not_configured());
}

} // namespace
} // namespace lodra::commands
