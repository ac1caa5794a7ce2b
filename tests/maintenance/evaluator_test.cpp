// The task rating rules on plain numbers and dates: the window edges of both
// rules, calendar month addition, the base-date fallbacks and readings at the
// top of the 64-bit range.
#include "maintenance/evaluator.hpp"

#include <limits>

#include <gtest/gtest.h>

#include "core/dates.hpp"
#include "maintenance/catalog.hpp"

namespace lodra::maintenance {
namespace {

// Serves as odometer, distance interval and month count, to push each rule's addition past its
// range.
constexpr std::int64_t kMax = std::numeric_limits<std::int64_t>::max();

// Dereferences the parse result unchecked, so the text must be a valid ISO date.
date::year_month_day day(char const* text) { return *dates::parse_iso_date(text); }

// The due reading is the last service reading plus the interval, and what remains is that minus
// the current reading: 42000 + 8000 - 49600 = 400. From 500 down to 1 is Upcoming, exactly 0 is
// Due, below 0 is Overdue. Without a last reading the count starts at the current one, 30000 +
// 8000 = 38000, and an interval of zero or less switches the rule off.
TEST(MaintenanceEvaluator, DistanceRuleEdges) {
    struct Case {
        std::optional<std::int64_t> last_odometer;
        std::int64_t current;
        std::int64_t interval;
        std::optional<std::int64_t> next_due;
        std::optional<std::int64_t> remaining;
        Status status;
    } const cases[] = {
        {42000, 49600, 8000, 50000, 400, Status::Upcoming},
        {42000, 49499, 8000, 50000, 501, Status::Ok},
        {42000, 49500, 8000, 50000, 500, Status::Upcoming},
        {42000, 50000, 8000, 50000, 0, Status::Due},
        {42000, 50001, 8000, 50000, -1, Status::Overdue},
        {std::nullopt, 30000, 8000, 38000, 8000, Status::Ok},
        {std::nullopt, 30000, 0, std::nullopt, std::nullopt, Status::Ok},
        {std::nullopt, 30000, -5, std::nullopt, std::nullopt, Status::Ok},
        // The due reading saturates instead of wrapping into "overdue".
        {kMax, kMax, kMax, kMax, 0, Status::Due},
        {std::nullopt, kMax - 10, kMax, kMax, 10, Status::Upcoming},
        {std::nullopt, 1, kMax, kMax, kMax - 1, Status::Ok},
    };
    for (auto const& each : cases) {
        SCOPED_TRACE(testing::Message() << each.current << " / " << each.interval);
        // The zero after the distance interval is the month interval. It switches the time rule
        // off, so the overall status comes from distance alone.
        TaskEvaluationInput const input{each.last_odometer, "2024-03-05 14:20:11", std::nullopt, each.interval, 0,
                                        each.current,       day("2025-07-01")};
        auto const out = evaluator::evaluate_task(input);
        EXPECT_EQ(out.next_due_odometer_km, each.next_due);
        EXPECT_EQ(out.km_remaining, each.remaining);
        EXPECT_EQ(out.status, each.status);
        EXPECT_FALSE(out.days_remaining.has_value());
        EXPECT_FALSE(out.next_due_date.has_value());
    }
}

// The due date is the base date plus calendar months, and the days left run from today to it: 14
// is Upcoming, 15 is Ok. A day the target month lacks moves back to that month's last day, so
// 2024-08-31 plus 6 months is 2025-02-28. Adding 12 * 8000 months would reach year 10025, so there
// the base date itself is the due date.
TEST(MaintenanceEvaluator, TimeRuleEdges) {
    struct Case {
        std::optional<std::string> last_date;
        char const* base_text;
        std::int64_t months;
        char const* today;
        char const* next_due;
        std::int64_t days;
        Status status;
    } const cases[] = {
        {"2025-01-15", "2020-01-01 00:00:00", 6, "2025-07-01", "2025-07-15", 14, Status::Upcoming},
        {"2025-01-15", "2020-01-01 00:00:00", 6, "2025-06-30", "2025-07-15", 15, Status::Ok},
        {"2025-01-15", "2020-01-01 00:00:00", 6, "2025-07-15", "2025-07-15", 0, Status::Due},
        {"2025-01-15", "2020-01-01 00:00:00", 6, "2025-07-16", "2025-07-15", -1, Status::Overdue},
        // Month ends and leap years.
        {"2024-08-31", "2020-01-01 00:00:00", 6, "2025-01-01", "2025-02-28", 58, Status::Ok},
        {"2023-08-31", "2020-01-01 00:00:00", 6, "2024-01-01", "2024-02-29", 59, Status::Ok},
        {"2024-01-31", "2020-01-01 00:00:00", 1, "2024-02-29", "2024-02-29", 0, Status::Due},
        // An unreadable last date falls back to the vehicle's creation day.
        {"15/01/2025", "2024-03-05 14:20:11", 12, "2025-03-01", "2025-03-05", 4, Status::Upcoming},
        {"2025-02-30", "2024-03-05 14:20:11", 12, "2025-03-01", "2025-03-05", 4, Status::Upcoming},
        // Never serviced: the creation day; unreadable creation text: 1970.
        {std::nullopt, "2024-03-05 14:20:11", 12, "2026-03-05", "2025-03-05", -365, Status::Overdue},
        {std::nullopt, "garbage", 12, "1971-01-01", "1971-01-01", 0, Status::Due},
        {std::nullopt, "2024-03-0\xC3\xA9", 1, "1970-01-01", "1970-02-01", 31, Status::Ok},
        // A result past year 9999 keeps the base date.
        {"2025-01-15", "2020-01-01 00:00:00", kMax, "2025-01-15", "2025-01-15", 0, Status::Due},
        {"2025-01-15", "2020-01-01 00:00:00", 12 * 8000, "2025-01-15", "2025-01-15", 0, Status::Due},
    };
    for (auto const& each : cases) {
        SCOPED_TRACE(testing::Message() << each.last_date.value_or("none") << " + " << each.months);
        // A zero distance interval leaves the time rule alone to decide; the reading of 1000 then
        // has no effect.
        TaskEvaluationInput const input{std::nullopt, each.base_text, each.last_date, 0,
                                        each.months,  1000,           day(each.today)};
        auto const out = evaluator::evaluate_task(input);
        // Stops the test here because the next check dereferences the date.
        ASSERT_TRUE(out.next_due_date.has_value());
        EXPECT_EQ(dates::format_iso_date(*out.next_due_date), each.next_due);
        EXPECT_EQ(out.days_remaining, each.days);
        EXPECT_EQ(out.status, each.status);
        EXPECT_FALSE(out.km_remaining.has_value());
    }
}

TEST(MaintenanceEvaluator, TheWorseRuleDecidesAndNoRuleIsOk) {
    // Distance leaves 40000 + 8000 - 40100 = 7900 km, which is Ok. Time was due on 2024-07-01, a
    // year before today, so it is Overdue and sets the overall status.
    TaskEvaluationInput input{40000, "2024-01-01 00:00:00", "2024-01-01", 8000, 6, 40100, day("2025-07-01")};
    auto const both = evaluator::evaluate_task(input);
    EXPECT_EQ(both.distance_status, Status::Ok);
    EXPECT_EQ(both.time_status, Status::Overdue);
    EXPECT_EQ(both.status, Status::Overdue);
    EXPECT_EQ(both.km_remaining, 7900);

    // The last reading and last date stay filled in, which shows that the intervals alone decide
    // whether a rule applies.
    input.interval_km = 0;
    input.interval_months = 0;
    auto const none = evaluator::evaluate_task(input);
    EXPECT_EQ(none.status, Status::Ok);
    // Tests whether the optionals hold a value, not what the value is, so even a remaining
    // distance of 0 would fail here.
    EXPECT_FALSE(none.km_remaining || none.days_remaining || none.next_due_date || none.next_due_odometer_km);
}

TEST(MaintenanceCatalog, LookupIsExactAndTheListIsFixed) {
    auto const coolant = catalog::baseline_for("coolant");
    ASSERT_TRUE(coolant.has_value());
    EXPECT_EQ(coolant->interval_km, 80000);
    EXPECT_EQ(coolant->interval_months, 48);
    // Neither case nor surrounding spaces are forgiven, and a key without a baseline gives an
    // empty result rather than a default.
    for (char const* miss : {"Coolant", " coolant", "coolant ", "custom_1", "tire_rotation", ""})
        EXPECT_FALSE(catalog::baseline_for(miss).has_value()) << miss;
    EXPECT_EQ(catalog::kBaselines.front().task_type_key, "engine_oil_filter");
    EXPECT_EQ(catalog::kBaselines.back().task_type_key, "battery_replacement");
    // The evaluator treats a zero distance interval as no distance rule, so this entry sets no due
    // reading.
    EXPECT_EQ(catalog::kBaselines.back().interval_km, 0);
}

// Year, make and model are joined in that order. Parts that are missing or blank after trimming
// are left out, with a no-break space (C2 A0) counting as blank, and "Vehicle" stands in when
// nothing is left.
TEST(MaintenanceCatalog, DisplayNames) {
    struct Case {
        std::optional<std::string> make, model;
        std::optional<std::int32_t> year;
        char const* name;
    } const cases[] = {
        {" Toyota ", "Corolla", 2019, "2019 Toyota Corolla"},
        {"  ", "Civic", std::nullopt, "Civic"},
        {std::nullopt, std::nullopt, std::nullopt, "Vehicle"},
        {"", "\xC2\xA0", std::nullopt, "Vehicle"},
        {std::nullopt, std::nullopt, 1900, "1900"},
    };
    for (auto const& each : cases)
        EXPECT_EQ(catalog::vehicle_display_name(each.make, each.model, each.year), each.name);
}

} // namespace
} // namespace lodra::maintenance
