// Recurring expense templates and their application on a real profile
// database: template validation and storage, occurrence dates (short months,
// leap Februaries), the start-up backfill window, duplicate skipping, and
// the skipping of a failing template without losing the others' expenses.
#include "db/recurring.hpp"

#include <ctime>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "core/clock.hpp"
#include "db/config.hpp"
#include "db/database.hpp"
#include "support/log_capture.hpp"
#include "support/temp_dir.hpp"

namespace lodra::db::recurring {
namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;

// Noon of a local calendar day, whatever the machine's time zone, so that
// today_local() gives exactly that day while the clock is pinned to it.
clock::TimePoint local_noon(int year, unsigned month, unsigned day) {
    // Value initialisation zeroes the fields not set below, so minutes and seconds are 0.
    std::tm local{};
    // std::tm counts years from 1900 and months from 0, so March 2025 is stored as 125 and 2.
    local.tm_year = year - 1900;
    local.tm_mon = static_cast<int>(month) - 1;
    local.tm_mday = static_cast<int>(day);
    local.tm_hour = 12;
    // A negative value lets mktime work out whether daylight saving time holds on that day. A
    // fixed 0 could move the result by an hour in summer.
    local.tm_isdst = -1;
    return std::chrono::system_clock::from_time_t(std::mktime(&local));
}

// Cuts the fields at fixed positions, so the text must be zero-padded: "2025-02-10" gives 2025, 02
// and 10. It checks nothing itself and is meant for the dates written in the test tables.
clock::TimePoint local_noon(std::string_view iso_date) {
    auto const year = std::stoi(std::string(iso_date.substr(0, 4)));
    auto const month = static_cast<unsigned>(std::stoi(std::string(iso_date.substr(5, 2))));
    auto const day = static_cast<unsigned>(std::stoi(std::string(iso_date.substr(8, 2))));
    return local_noon(year, month, day);
}

// Builds the date without checking it, so callers must pass a real calendar day.
date::year_month_day ymd(int year, unsigned month, unsigned day) {
    return date::year_month_day{date::year{year}, date::month{month}, date::day{day}};
}

// One row of the expenses table as the tests compare it. The stream operator lets googletest print
// readable rows when a container check fails.
struct StoredExpense {
    std::string merchant;
    std::string date;
    std::int64_t amount_cents;
    std::string source;
    friend bool operator==(StoredExpense const&, StoredExpense const&) = default;
    friend std::ostream& operator<<(std::ostream& out, StoredExpense const& e) {
        return out << e.merchant << " " << e.date << " " << e.amount_cents << " " << e.source;
    }
};

// Gives each test a fresh database file with one budget group, one active category and one
// soft-deleted category. The helpers write rows by SQL, so tests can set up states that the
// template functions would refuse.
class RecurringDb : public ::testing::Test {
protected:
    // The order matters: the group must exist before the categories that refer to it, and the
    // categories are created in this order so that they get ids 1 and 2, which the input table
    // further down writes as literals.
    void SetUp() override {
        connection_.emplace(open_database(dir_ / "lodra.db").value());
        ASSERT_TRUE(db().execute("INSERT INTO budget_groups (id, name) VALUES (1, 'Home')"));
        subscriptions_ = add_category("Subscriptions");
        retired_ = add_category("Retired", true);
    }

    Connection& db() { return *connection_; }

    // Without a deleted_at value the category is active; with one it is soft-deleted, a row that
    // still exists but that templates can't book expenses under.
    std::int64_t add_category(std::string const& name, bool soft_deleted = false) {
        std::optional<std::string> deleted_at;
        if (soft_deleted) deleted_at = "2025-01-01 00:00:00";
        EXPECT_TRUE(db().execute(
            "INSERT INTO budget_categories (group_id, name, target_cents, deleted_at) VALUES (1, ?1, 5000, ?2)", name,
            deleted_at));
        // Must be read straight after the insert, since the next insert on this connection
        // replaces the value.
        return db().last_insert_rowid();
    }

    // A template row as the database would hold it, with chosen timestamps.
    RecurringExpenseTemplate add_template(std::string const& merchant, std::int64_t amount, std::int32_t day,
                                          std::string const& created_at, std::optional<std::string> updated_at = {},
                                          std::optional<std::int64_t> category = {}, bool active = true) {
        // Bypasses the checks of create_template, which lets tests store a retired category or an
        // unreadable timestamp. Left-out arguments fall back to the active category and to
        // updated_at equal to created_at.
        EXPECT_TRUE(db().execute("INSERT INTO recurring_expense_templates (merchant, amount_cents, "
                                 "budget_category_id, day_of_month, is_active, created_at, updated_at) "
                                 "VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7)",
                                 merchant, amount, category.value_or(subscriptions_), std::int64_t{day},
                                 std::int64_t{active ? 1 : 0}, created_at, updated_at.value_or(created_at)));
        // Reads the row back, so the test holds the template with its assigned id and the values
        // as stored.
        return get_template(db(), db().last_insert_rowid()).value();
    }

    // The expense goes under the active category. The source defaults to "manual", and tests pass
    // another one to show that duplicates are found whatever their source.
    void add_expense(std::string const& merchant, std::string const& date, std::int64_t amount,
                     std::string const& source = "manual") {
        ASSERT_TRUE(db().execute("INSERT INTO expenses (merchant, amount_cents, budget_category_id, date, source) "
                                 "VALUES (?1, ?2, ?3, ?4, ?5)",
                                 merchant, amount, subscriptions_, date, source));
    }

    // Every expense row, in insertion order.
    std::vector<StoredExpense> stored_expenses() {
        // Ids grow with each insert, so this order shows the sequence in which expenses were
        // written.
        auto statement = db().prepare("SELECT merchant, date, amount_cents, source FROM expenses ORDER BY id").value();
        std::vector<StoredExpense> rows;
        while (statement.step().value())
            rows.push_back({statement.column_text(0), statement.column_text(1), statement.column_int64(2),
                            statement.column_text(3)});
        return rows;
    }

    // Turns each expense into text such as "Gym 2025-02-01", so one ElementsAre check covers
    // merchant, date and order of creation.
    static std::vector<std::string> dates_of(std::vector<expense::Expense> const& expenses) {
        std::vector<std::string> dates;
        for (auto const& e : expenses) dates.push_back(e.merchant + " " + e.date);
        return dates;
    }

    // Declared before the connection, so it is destroyed after it: the database is closed before
    // its directory goes.
    testing::TempDir dir_;
    // Optional because the connection is opened in SetUp, not when the fixture is constructed.
    std::optional<Connection> connection_;
    std::int64_t subscriptions_ = 0;
    std::int64_t retired_ = 0;
};

// ------------------------------------------------------ occurrence dates

struct DateCase {
    // Each case sets either date or error; the test picks its branch by whether date has a value.
    char const* name;
    std::int32_t day_of_month;
    // Year and month are 64-bit so that the table can hold values far outside the calendar, such
    // as 4294967295, without narrowing.
    std::int64_t year;
    std::int64_t month;
    std::optional<date::year_month_day> date;
    std::optional<AppError> error;
};

class RecurringOccurrenceDate : public ::testing::TestWithParam<DateCase> {};

TEST_P(RecurringOccurrenceDate, LowersTheDayToTheMonthsLastAndRefusesNonCalendarMonths) {
    auto const& c = GetParam();
    // The day is the one field set: the occurrence date comes from it and the requested month,
    // with no database needed.
    RecurringExpenseTemplate recurring;
    recurring.day_of_month = c.day_of_month;
    auto const date = occurrence_date(recurring, c.year, c.month);
    if (c.date) {
        // The assertion must come before the dereference; when it fails, the message of the
        // unexpected error is printed.
        ASSERT_TRUE(date) << date.error().message();
        EXPECT_EQ(*date, *c.date);
    } else {
        ASSERT_FALSE(date);
        EXPECT_EQ(date.error(), *c.error);
    }
}

// Shared by the occurrence table and the apply_for_month test, which must both report the same
// error for the same bad month.
AppError const kYearError = AppError::validation("Year must be between 1 and 9999", "year");
AppError const kMonthError = AppError::validation("Month must be between 1 and 12", "month");

// Days too high for the month are lowered: 2100 is divisible by 100 but not by 400, so its
// February ends on the 28th, while 2000 keeps the 29th. Day 0 isn't raised to 1 but refused, with
// month and day unpadded in the message. Year 0 with month 13 reports the year, which is checked
// first.
INSTANTIATE_TEST_SUITE_P(
    Recurring, RecurringOccurrenceDate,
    ::testing::Values(
        DateCase{"day31_april", 31, 2025, 4, ymd(2025, 4, 30), {}},
        DateCase{"day31_leap_february", 31, 2024, 2, ymd(2024, 2, 29), {}},
        DateCase{"day31_common_february", 31, 2025, 2, ymd(2025, 2, 28), {}},
        DateCase{"day31_february_2100_not_leap", 31, 2100, 2, ymd(2100, 2, 28), {}},
        DateCase{"day31_february_2000_leap", 31, 2000, 2, ymd(2000, 2, 29), {}},
        DateCase{"day30_leap_february", 30, 2024, 2, ymd(2024, 2, 29), {}},
        DateCase{"day30_common_february", 30, 2023, 2, ymd(2023, 2, 28), {}},
        DateCase{"day29_leap_february_kept", 29, 2028, 2, ymd(2028, 2, 29), {}},
        DateCase{"day31_december", 31, 2025, 12, ymd(2025, 12, 31), {}},
        DateCase{"day15_june", 15, 2025, 6, ymd(2025, 6, 15), {}}, DateCase{"first_year", 1, 1, 1, ymd(1, 1, 1), {}},
        DateCase{"last_year", 31, 9999, 12, ymd(9999, 12, 31), {}},
        DateCase{"month_zero", 15, 2025, 0, {}, kMonthError}, DateCase{"month_thirteen", 15, 2025, 13, {}, kMonthError},
        DateCase{"month_u32_max", 15, 2025, 4294967295, {}, kMonthError},
        DateCase{"year_zero", 15, 0, 6, {}, kYearError}, DateCase{"year_negative", 15, -2025, 6, {}, kYearError},
        DateCase{"year_five_digits", 15, 10000, 6, {}, kYearError},
        DateCase{"year_i32_max", 15, 2147483647, 12, {}, kYearError},
        DateCase{"year_checked_before_month", 15, 0, 13, {}, kYearError},
        DateCase{
            "day_zero_is_no_date", 0, 2025, 6, {}, AppError::database("Invalid recurring expense date: 2025-6-0")}),
    [](auto const& info) { return std::string(info.param.name); });

// ------------------------------------------------------ parse_start_date

struct StartCase {
    // As in the occurrence table, a case with a date expects success; without one, error holds the
    // full text of the expected database error.
    char const* name;
    std::string_view timestamp;
    std::optional<date::year_month_day> date;
    std::string_view error;
};

class RecurringStartDate : public ::testing::TestWithParam<StartCase> {};

TEST_P(RecurringStartDate, ReadsTheDatePartStrictly) {
    auto const& c = GetParam();
    auto const parsed = parse_start_date(c.timestamp);
    if (c.date) {
        ASSERT_TRUE(parsed) << parsed.error().message();
        EXPECT_EQ(*parsed, *c.date);
    } else {
        ASSERT_FALSE(parsed);
        EXPECT_EQ(parsed.error(), AppError::database(std::string(c.error)));
    }
}

// The date part ends at a space or a "T", and the error quotes just that part: "2025-02-30
// 00:00:00" is reported as "2025-02-30". With neither separator the whole text is the date part,
// so "2025-03-20x" is quoted in full. The "Z" time isn't converted to a local day.
INSTANTIATE_TEST_SUITE_P(
    Recurring, RecurringStartDate,
    ::testing::Values(
        StartCase{"database_text", "2025-03-20 10:11:12", ymd(2025, 3, 20), ""},
        StartCase{"rfc3339", "2025-03-20T23:59:59Z", ymd(2025, 3, 20), ""},
        StartCase{"date_only", "2024-02-29", ymd(2024, 2, 29), ""},
        StartCase{"empty", "", {}, "Invalid template created_at date: \"\" is not a calendar date written YYYY-MM-DD"},
        StartCase{"no_calendar_day",
                  "2025-02-30 00:00:00",
                  {},
                  "Invalid template created_at date: \"2025-02-30\" is not a calendar date written YYYY-MM-DD"},
        StartCase{"unpadded",
                  "2025-3-20 00:00:00",
                  {},
                  "Invalid template created_at date: \"2025-3-20\" is not a calendar date written YYYY-MM-DD"},
        StartCase{"trailing_text",
                  "2025-03-20x",
                  {},
                  "Invalid template created_at date: \"2025-03-20x\" is not a calendar date written YYYY-MM-DD"}),
    [](auto const& info) { return std::string(info.param.name); });

// ------------------------------------------------------ backfill window

struct BackfillCase {
    // The window runs from the day of created_at to today, both included. The expected dates are
    // in the order of creation, and an empty list means that nothing is due.
    char const* name;
    std::string created_at;
    std::string updated_at;
    std::int32_t day_of_month;
    std::string today;
    std::vector<std::string> dates;
};

// WithParamInterface adds the parameter without a second ::testing::Test base; TestWithParam would
// bring one in beside the one RecurringDb already has.
class RecurringBackfill : public RecurringDb, public ::testing::WithParamInterface<BackfillCase> {};

TEST_P(RecurringBackfill, CreatesEveryMissingOccurrenceInTheWindow) {
    auto const& c = GetParam();
    add_template("Gym", 4500, c.day_of_month, c.created_at, c.updated_at);
    // The template's timestamps were given explicitly, so pinning after the insert is early
    // enough; the pin decides what "today" is for both starts.
    clock::ScopedPin pin(local_noon(c.today));
    auto const created = apply_all_due(db()).value().created;
    std::vector<std::string> dates;
    for (auto const& expense : created) {
        dates.push_back(expense.date);
        EXPECT_EQ(expense.source, "recurring");
        EXPECT_EQ(expense.amount_cents, 4500);
        // A template names no account, so the expenses made from it carry none.
        EXPECT_EQ(expense.account_id, std::nullopt);
    }
    EXPECT_EQ(dates, c.dates);
    // A second start finds every occurrence and creates nothing.
    EXPECT_THAT(apply_all_due(db()).value().created, IsEmpty());
    // Counts the table itself, so a row written but left out of the returned list would show up
    // here.
    EXPECT_EQ(stored_expenses().size(), c.dates.size());
}

// In the first case creation on 20 March comes after the 15th, so April is the first month, and 10
// June comes before the 15th, so May is the last. With day 31 each month is lowered on its own:
// February gives the 29th, March is back at the 31st, and June, due on the 30th, isn't reached by
// the 29th.
INSTANTIATE_TEST_SUITE_P(
    Recurring, RecurringBackfill,
    ::testing::Values(
        BackfillCase{"start_after_the_day_and_today_before_it",
                     "2025-03-20 08:00:00",
                     "2025-03-20 08:00:00",
                     15,
                     "2025-06-10",
                     {"2025-04-15", "2025-05-15"}},
        BackfillCase{
            "bounds_are_inclusive", "2025-03-15 08:00:00", "2025-03-15 08:00:00", 15, "2025-03-15", {"2025-03-15"}},
        BackfillCase{"across_a_year_end",
                     "2024-11-05 08:00:00",
                     "2024-11-05 08:00:00",
                     1,
                     "2025-02-01",
                     {"2024-12-01", "2025-01-01", "2025-02-01"}},
        BackfillCase{"day31_through_a_leap_february",
                     "2023-12-31 00:00:00",
                     "2023-12-31 00:00:00",
                     31,
                     "2024-06-29",
                     {"2023-12-31", "2024-01-31", "2024-02-29", "2024-03-31", "2024-04-30", "2024-05-31"}},
        BackfillCase{"day31_through_a_common_february",
                     "2025-01-01 00:00:00",
                     "2025-01-01 00:00:00",
                     31,
                     "2025-03-31",
                     {"2025-01-31", "2025-02-28", "2025-03-31"}},
        BackfillCase{"day30_in_february",
                     "2024-01-30T09:00:00Z",
                     "2024-01-30T09:00:00Z",
                     30,
                     "2024-03-01",
                     {"2024-01-30", "2024-02-29"}},
        BackfillCase{"window_starts_at_creation_whatever_the_last_change",
                     "2025-01-02 00:00:00",
                     "2025-04-20 17:00:00",
                     15,
                     "2025-06-30",
                     {"2025-01-15", "2025-02-15", "2025-03-15", "2025-04-15", "2025-05-15", "2025-06-15"}},
        BackfillCase{"created_in_the_future", "2025-08-01 00:00:00", "2025-08-01 00:00:00", 1, "2025-06-10", {}},
        BackfillCase{
            "date_only_timestamps", "2025-05-01", "2025-05-01", 1, "2025-06-10", {"2025-05-01", "2025-06-01"}}),
    [](auto const& info) { return std::string(info.param.name); });

// The backfill looks at whether a template is active now and keeps no record of pauses. On
// resuming, the months missed in between are therefore owed like any others.
TEST_F(RecurringDb, PausingThreeMonthsThenResumingBooksThePausedMonths) {
    clock::ScopedPin pin(local_noon("2025-02-02"));
    auto const gym = add_template("Gym", 4500, 1, "2025-01-10 00:00:00");
    // 1 January lies before the creation on the 10th, so February is the first month owed.
    EXPECT_THAT(dates_of(apply_all_due(db()).value().created), ElementsAre("Gym 2025-02-01"));

    // Written by SQL instead of update_template, so the test shows what the active flag alone does
    // to the backfill.
    ASSERT_TRUE(db().execute("UPDATE recurring_expense_templates SET is_active = 0, "
                             "updated_at = '2025-02-05 09:00:00' WHERE id = ?1",
                             gym.id));
    for (auto const* day : {"2025-03-02", "2025-04-02", "2025-05-02"}) {
        pin.set(local_noon(day));
        EXPECT_THAT(apply_all_due(db()).value().created, IsEmpty()) << "paused on " << day;
    }

    ASSERT_TRUE(db().execute("UPDATE recurring_expense_templates SET is_active = 1, "
                             "updated_at = '2025-05-10 09:00:00' WHERE id = ?1",
                             gym.id));
    pin.set(local_noon("2025-05-12"));
    EXPECT_THAT(dates_of(apply_all_due(db()).value().created),
                ElementsAre("Gym 2025-03-01", "Gym 2025-04-01", "Gym 2025-05-01"));
    // One expense from before the pause and three for March, April and May.
    EXPECT_EQ(stored_expenses().size(), 4u);
}

// ------------------------------------------------------ schedule changes

// One step of a template's life, on a pinned local day.
struct LifeStep {
    // Start runs apply_all_due, Change runs update_template, ApplyMonth runs apply_for_month, and
    // DeleteByHand removes a row by SQL without moving the clock.
    enum class Kind { Start, Change, ApplyMonth, DeleteByHand };
    Kind kind;
    std::string day; // the local day of the step; for DeleteByHand, the expense's date
    // Read for Change alone, together with active; year and month are read for ApplyMonth. The
    // default values let the builders below leave out what their kind doesn't use.
    TemplateInput values{};
    bool active = true;
    std::int32_t year = 0;
    std::uint32_t month = 0;
};

// A start of the program: the backfill.
LifeStep start(std::string day) { return {LifeStep::Kind::Start, std::move(day)}; }
// update_template with these values (the category stays the fixture's first).
LifeStep change(std::string day, std::string merchant, std::int64_t amount, std::int32_t day_of_month,
                bool active = true) {
    // The literal 1 is the category id, which the fixture gives to its active category. Changes
    // therefore keep the category and vary merchant, amount, day or the active flag.
    return {LifeStep::Kind::Change, std::move(day), {std::move(merchant), amount, 1, day_of_month}, active};
}
// apply_for_month from the page.
LifeStep apply_month(std::string day, std::int32_t year, std::uint32_t month) {
    // The empty braces and true fill the fields between the day and the month, since the
    // initialiser is positional.
    return {LifeStep::Kind::ApplyMonth, std::move(day), {}, true, year, month};
}
// The person deletes the template's expense of that date.
LifeStep delete_by_hand(std::string date) { return {LifeStep::Kind::DeleteByHand, std::move(date)}; }

struct LifeCase {
    char const* name;
    // Also gives the day to which the clock is first pinned, before the steps run.
    std::string created_at;
    TemplateInput first; // merchant, amount, category (ignored: the fixture's first), day
    std::vector<LifeStep> steps;
    std::vector<std::string> stored; // "merchant date amount", ordered by date, merchant, amount
    // The month, as "YYYY-MM", from which the current values hold, as stored in the config table
    // after the last step; nullopt when no change recorded one.
    std::optional<std::string> applies_from;
};

class RecurringScheduleChange : public RecurringDb, public ::testing::WithParamInterface<LifeCase> {
protected:
    // Sorted by date instead of id, so the expected list doesn't depend on the order in which the
    // steps booked the expenses.
    std::vector<std::string> stored_by_date() {
        auto statement =
            db().prepare("SELECT merchant, date, amount_cents FROM expenses ORDER BY date, merchant, amount_cents")
                .value();
        std::vector<std::string> rows;
        while (statement.step().value())
            rows.push_back(statement.column_text(0) + " " + statement.column_text(1) + " " +
                           std::to_string(statement.column_int64(2)));
        return rows;
    }
};

// Replays the steps on one template, then checks the stored expenses, the recorded month, and that
// another start on the last pinned day adds nothing.
TEST_P(RecurringScheduleChange, NewValuesNeverReachBackBeforeTheChange) {
    auto const& c = GetParam();
    auto const recurring = add_template(c.first.merchant, c.first.amount_cents, c.first.day_of_month, c.created_at);
    // The first ten characters of the timestamp are its date. The pin lives for the whole test and
    // is moved by the steps.
    clock::ScopedPin pin(local_noon(c.created_at.substr(0, 10)));
    for (auto const& step : c.steps) {
        if (step.kind == LifeStep::Kind::DeleteByHand) {
            // Exactly one row must go: a date matching no expense, or two, would mean that the
            // case no longer tests what it describes.
            ASSERT_EQ(db().execute("DELETE FROM expenses WHERE date = ?1", step.day).value(), 1) << step.day;
            continue;
        }
        pin.set(local_noon(step.day));
        // The three functions return different result types, so each is reduced to whether it
        // succeeded before the branches meet.
        bool const done = step.kind == LifeStep::Kind::Start ? apply_all_due(db()).has_value()
                          : step.kind == LifeStep::Kind::ApplyMonth
                              ? apply_for_month(db(), step.year, step.month).has_value()
                              : update_template(db(), recurring.id, step.values, step.active).has_value();
        ASSERT_TRUE(done) << step.day;
    }
    EXPECT_EQ(stored_by_date(), c.stored);
    EXPECT_EQ(config::get_config(db(), applies_from_key(recurring.id)), c.applies_from);
    // Every later start finds what it owes.
    EXPECT_THAT(apply_all_due(db()).value().created, IsEmpty());
}

// A change takes effect this month if the old day, lowered to the month's length, is still ahead,
// and next month if it is today or past. Day 20 changed on 18 March gives "2025-03"; day 18
// changed that same day gives "2025-04". The bound is a whole month, so in the leap February case
// the new day 10 is booked for February although the change came on the 28th.
INSTANTIATE_TEST_SUITE_P(
    Recurring, RecurringScheduleChange,
    ::testing::Values(
        // A rent of 1,800.00 kept for 13 months goes up to 1,850.00 on the
        // 18th: this month's rent fell due on the 1st, so the new amount
        // starts next month; the page asking for an earlier month books
        // nothing, a later month the new amount.
        LifeCase{"rent_raised_after_thirteen_months",
                 "2024-11-20 09:00:00",
                 {"Rent", 180000, 1, 1},
                 {start("2025-12-18"), change("2025-12-18", "Rent", 185000, 1), start("2025-12-19"),
                  apply_month("2025-12-20", 2025, 6), apply_month("2025-12-20", 2025, 12), start("2026-01-02"),
                  apply_month("2026-01-03", 2026, 2)},
                 {"Rent 2024-12-01 180000", "Rent 2025-01-01 180000", "Rent 2025-02-01 180000",
                  "Rent 2025-03-01 180000", "Rent 2025-04-01 180000", "Rent 2025-05-01 180000",
                  "Rent 2025-06-01 180000", "Rent 2025-07-01 180000", "Rent 2025-08-01 180000",
                  "Rent 2025-09-01 180000", "Rent 2025-10-01 180000", "Rent 2025-11-01 180000",
                  "Rent 2025-12-01 180000", "Rent 2026-01-01 185000", "Rent 2026-02-01 185000"},
                 "2026-01"},
        // Changed before this month's day: this month is under the new amount.
        LifeCase{"changed_before_the_day_applies_this_month",
                 "2025-01-05 09:00:00",
                 {"Hydro", 8000, 1, 20},
                 {start("2025-03-18"), change("2025-03-18", "Hydro", 9000, 20), start("2025-04-25")},
                 {"Hydro 2025-01-20 8000", "Hydro 2025-02-20 8000", "Hydro 2025-03-20 9000", "Hydro 2025-04-20 9000"},
                 "2025-03"},
        // Changed on the day itself, after that day's start booked it.
        LifeCase{"changed_on_the_day_applies_next_month",
                 "2025-01-05 09:00:00",
                 {"Hydro", 8000, 1, 18},
                 {start("2025-03-18"), change("2025-03-18", "Hydro", 9000, 18), start("2025-04-25")},
                 {"Hydro 2025-01-18 8000", "Hydro 2025-02-18 8000", "Hydro 2025-03-18 8000", "Hydro 2025-04-18 9000"},
                 "2025-04"},
        LifeCase{"merchant_renamed",
                 "2025-01-01 09:00:00",
                 {"Netflix", 1599, 1, 5},
                 {start("2025-03-03"), change("2025-03-03", "Netflix Inc", 1599, 5), start("2025-04-10")},
                 {"Netflix 2025-01-05 1599", "Netflix 2025-02-05 1599", "Netflix Inc 2025-03-05 1599",
                  "Netflix Inc 2025-04-05 1599"},
                 "2025-03"},
        // Up and back down again: each month keeps the amount it had.
        LifeCase{"changed_back_to_the_old_amount",
                 "2025-01-10 09:00:00",
                 {"Rent", 180000, 1, 1},
                 {start("2025-03-18"), change("2025-03-18", "Rent", 185000, 1), start("2025-06-18"),
                  change("2025-06-18", "Rent", 180000, 1), start("2025-08-02")},
                 {"Rent 2025-02-01 180000", "Rent 2025-03-01 180000", "Rent 2025-04-01 185000",
                  "Rent 2025-05-01 185000", "Rent 2025-06-01 185000", "Rent 2025-07-01 180000",
                  "Rent 2025-08-01 180000"},
                 "2025-07"},
        // The 31st falls due on 28 February 2025: the new day starts in March.
        LifeCase{"day_moved_on_the_last_day_of_a_short_february",
                 "2025-01-05 09:00:00",
                 {"Gym", 4500, 1, 31},
                 {start("2025-02-28"), change("2025-02-28", "Gym", 4500, 15), start("2025-03-20")},
                 {"Gym 2025-01-31 4500", "Gym 2025-02-28 4500", "Gym 2025-03-15 4500"},
                 "2025-03"},
        // In 2024 it falls due on the 29th, after the change: February gets
        // the new day (and only it).
        LifeCase{"day_moved_before_a_leap_february_ends",
                 "2024-01-05 09:00:00",
                 {"Gym", 4500, 1, 31},
                 {start("2024-02-28"), change("2024-02-28", "Gym", 4500, 10), start("2024-03-12")},
                 {"Gym 2024-01-31 4500", "Gym 2024-02-10 4500", "Gym 2024-03-10 4500"},
                 "2024-02"},
        // A pause and a resume change nothing of the schedule: the months of
        // the pause are booked when it resumes.
        LifeCase{"pause_and_resume",
                 "2025-01-10 09:00:00",
                 {"Gym", 4500, 1, 1},
                 {start("2025-02-02"), change("2025-02-05", "Gym", 4500, 1, false), start("2025-04-02"),
                  change("2025-05-10", "Gym", 4500, 1, true), start("2025-05-12")},
                 {"Gym 2025-02-01 4500", "Gym 2025-03-01 4500", "Gym 2025-04-01 4500", "Gym 2025-05-01 4500"},
                 std::nullopt},
        // After the change the schedule catches up as always: an occurrence
        // deleted by hand is booked again; one deleted before the change is not.
        LifeCase{"deleted_by_hand_after_the_change_is_booked_again",
                 "2025-01-10 09:00:00",
                 {"Gym", 1000, 1, 1},
                 {start("2025-02-02"), change("2025-02-10", "Gym", 1200, 1), start("2025-04-02"),
                  delete_by_hand("2025-02-01"), delete_by_hand("2025-03-01"), start("2025-04-05")},
                 {"Gym 2025-03-01 1200", "Gym 2025-04-01 1200"},
                 "2025-03"}),
    [](auto const& info) { return std::string(info.param.name); });

// The recorded month lives in the config table under a key made from the template's id, not in the
// template row, so deleting a template has to remove it as well.
TEST_F(RecurringDb, TheRecordedMonthGoesWithTheTemplateAndAnUnreadableOneIsIgnored) {
    clock::ScopedPin pin(local_noon("2025-04-16"));
    auto const rent = add_template("Rent", 150000, 15, "2025-01-02 00:00:00");
    ASSERT_TRUE(update_template(db(), rent.id, {"Rent", 155000, subscriptions_, 15}, true));
    // On 16 April the occurrence of the 15th has already fallen due, so the new amount holds from
    // May.
    EXPECT_EQ(recorded_applies_from(db(), rent.id), date::year{2025} / date::month{5});
    ASSERT_TRUE(delete_template(db(), rent.id));
    EXPECT_EQ(config::get_config(db(), applies_from_key(rent.id)), std::nullopt);

    // Text that names no month reads as nothing recorded: the creation bounds.
    auto const gym = add_template("Gym", 4500, 1, "2025-03-10 00:00:00");
    // In turn a month 13, an unpadded month, plain words and a full date: the text must be exactly
    // a four-digit year and a two-digit month that exists.
    for (auto const* text : {"2025-13", "2025-4", "soon", "2025-04-01"}) {
        ASSERT_TRUE(config::set_config(db(), applies_from_key(gym.id), text));
        EXPECT_EQ(recorded_applies_from(db(), gym.id), std::nullopt) << text;
    }
    // An unreadable value is still stored at this point. Creation on 10 March rules out 1 March,
    // so 1 April is the one date owed by 16 April.
    EXPECT_THAT(dates_of(apply_all_due(db()).value().created), ElementsAre("Gym 2025-04-01"));
}

// Rent is stored first, but Internet comes first in the result. Rent owes February and March: the
// imported February expense fills the first, while "rent" in lower case doesn't match, so March is
// booked. The paused template gives nothing.
TEST_F(RecurringDb, BackfillWalksTemplatesInMerchantOrderAndSkipsExistingOccurrences) {
    clock::ScopedPin pin(local_noon("2025-03-05"));
    add_template("Rent", 150000, 1, "2025-01-15 00:00:00");
    add_template("Internet", 6000, 3, "2025-02-01 00:00:00");
    add_template("Paused", 100, 1, "2025-01-01 00:00:00", {}, {}, false);
    add_expense("Rent", "2025-02-01", 150000, "import"); // entered another way: counts
    add_expense("rent", "2025-03-01", 150000);           // other letter case: does not
    auto const created = apply_all_due(db()).value().created;
    EXPECT_THAT(dates_of(created), ElementsAre("Internet 2025-02-03", "Internet 2025-03-03", "Rent 2025-03-01"));
}

TEST_F(RecurringDb, BackfillSkipsAFailingTemplateWholeAndReturnsEverythingItKept) {
    // The test pins no clock of its own; the expected dates rest on the day given to the log
    // capture, 10 April 2025.
    testing::LogCapture log(local_noon("2025-04-10"));
    add_template("Alpha", 1000, 5, "2025-02-01 00:00:00");
    // The category is soft-deleted, so booking fails at this template's first expense.
    auto const broken = add_template("Beta", 2000, 5, "2025-02-01 00:00:00", {}, retired_);
    // Gamma fails in its last month only: none of its months stays.
    auto const gamma = add_template("Gamma", 3000, 5, "2025-02-01 00:00:00");
    // The trigger lets Gamma's February and March rows in and aborts the insert for 5 April. Their
    // absence at the end shows that the template's earlier rows were undone with it. The RAISE
    // text becomes the message of the database error.
    ASSERT_TRUE(db().execute_batch("CREATE TRIGGER refuse_gamma_april BEFORE INSERT ON expenses "
                                   "WHEN NEW.merchant = 'Gamma' AND NEW.date = '2025-04-05' "
                                   "BEGIN SELECT RAISE(ABORT, 'disk full'); END"));
    // Sorts after both failing templates, so its expense shows that the run went on. Created on 1
    // April, it owes that month alone.
    add_template("Omega", 4000, 5, "2025-04-01 00:00:00");

    // The call succeeds as a whole even though templates failed: created holds what was kept and
    // failure holds an error beside it.
    auto const applied = apply_all_due(db()).value();
    auto const& created = applied.created;
    EXPECT_THAT(dates_of(created),
                ElementsAre("Alpha 2025-02-05", "Alpha 2025-03-05", "Alpha 2025-04-05", "Omega 2025-04-05"));
    EXPECT_EQ(stored_expenses().size(), created.size()) << "nothing was created that is not returned";
    // Two templates fail, but one error is returned, Beta's, because it comes first in merchant
    // order. Gamma's error is found in the log.
    EXPECT_EQ(applied.failure, AppError::validation("Budget category not found", "budget_category_id"))
        << "the first skipped template's error";
    // One line for each skipped template, in the order they were tried, with the template's id so
    // that it can be found.
    EXPECT_THAT(log.messages(), ElementsAre("Skipped recurring expense template " + std::to_string(broken.id) +
                                                ": Validation error: Budget category not found",
                                            "Skipped recurring expense template " + std::to_string(gamma.id) +
                                                ": Database error: disk full"));
    EXPECT_THAT(log.lines(), ::testing::Each(::testing::HasSubstr(" ERROR lodra_lib::db::recurring: ")));
}

TEST_F(RecurringDb, BackfillSkipsATemplateWithAnUnreadableCreationTime) {
    testing::LogCapture log(local_noon("2025-02-10"));
    // Without dashes the text isn't a date of the form YYYY-MM-DD, so the start of the window
    // can't be worked out and the template is skipped, as one with a failing insert would be.
    auto const broken = add_template("Alpha", 1000, 5, "20250101");
    // updated_at plays no part in the window, so an odd one changes nothing.
    add_template("Beta", 2000, 5, "2025-02-01 00:00:00", "yesterday");
    add_template("Gamma", 3000, 5, "2025-02-01 00:00:00");
    auto const applied = apply_all_due(db()).value();
    EXPECT_THAT(dates_of(applied.created), ElementsAre("Beta 2025-02-05", "Gamma 2025-02-05"));
    // Must hold before failure is dereferenced on the next line.
    ASSERT_TRUE(applied.failure);
    EXPECT_EQ(applied.failure->kind(), AppError::Kind::Database);
    EXPECT_THAT(log.messages(), ElementsAre("Skipped recurring expense template " + std::to_string(broken.id) +
                                            ": Database error: Invalid template created_at date: \"20250101\" is not a "
                                            "calendar date written YYYY-MM-DD"));
}

// ------------------------------------------------------ apply_for_month

TEST_F(RecurringDb, ApplyForMonthIgnoresCreationAndTodayAndCreatesOnce) {
    // The requested month alone decides: February 2024 lies before the template's creation and
    // April 2031 long after today, yet both are booked. Day 31 is lowered to 29 and 30.
    clock::ScopedPin pin(local_noon("2025-06-10"));
    add_template("Spotify", 1199, 31, "2025-06-01 00:00:00");
    add_template("Paused", 100, 1, "2025-01-01 00:00:00", {}, {}, false);
    for (auto const& [year, month, date] : {std::tuple{2024, 2u, "2024-02-29"}, std::tuple{2031, 4u, "2031-04-30"}}) {
        auto const created = apply_for_month(db(), year, month).value().created;
        ASSERT_EQ(created.size(), 1u);
        EXPECT_EQ(created[0].date, date);
        // Asking again for the same month finds the expense from the first call, so a repeated
        // request doesn't book it twice.
        EXPECT_THAT(apply_for_month(db(), year, month).value().created, IsEmpty());
    }
}

// An occurrence is recognised by merchant, date and amount. The category isn't compared, so the
// second template finds the expense that the first one made within the same run.
TEST_F(RecurringDb, TwoTemplatesWithOneTripleMakeOneExpense) {
    add_template("Phone", 5500, 12, "2025-01-01 00:00:00", {}, subscriptions_);
    add_template("Phone", 5500, 12, "2025-01-01 00:00:00", {}, add_category("Utilities"));
    EXPECT_THAT(dates_of(apply_for_month(db(), 2025, 7).value().created), ElementsAre("Phone 2025-07-12"));
}

TEST_F(RecurringDb, ApplyForMonthSkipsASoftDeletedCategoryBetweenTwoGoodOnes) {
    // No day is passed: the month is given explicitly, so the result doesn't depend on today.
    testing::LogCapture log;
    add_template("Alpha", 1000, 5, "2025-02-01 00:00:00");
    auto const broken = add_template("Beta", 2000, 5, "2025-02-01 00:00:00", {}, retired_);
    add_template("Gamma", 3000, 5, "2025-02-01 00:00:00");
    auto const applied = apply_for_month(db(), 2025, 9).value();
    EXPECT_THAT(dates_of(applied.created), ElementsAre("Alpha 2025-09-05", "Gamma 2025-09-05"));
    EXPECT_EQ(applied.failure, AppError::validation("Budget category not found", "budget_category_id"));
    EXPECT_THAT(log.messages(), ElementsAre("Skipped recurring expense template " + std::to_string(broken.id) +
                                            ": Validation error: Budget category not found"));
}

// Month 13 and month 0 are the nearest values outside the range, and 4294967295 is the largest
// unsigned 32-bit value. The bad month fails the whole call instead of being logged as a skipped
// template, and the empty table confirms that nothing was booked.
TEST_F(RecurringDb, ApplyForMonthRefusesNonCalendarMonthsBeforeWriting) {
    add_template("Alpha", 1000, 31, "2025-02-01 00:00:00");
    EXPECT_EQ(apply_for_month(db(), 2025, 13).error(), kMonthError);
    EXPECT_EQ(apply_for_month(db(), 2025, 0).error(), kMonthError);
    EXPECT_EQ(apply_for_month(db(), 2025, 4294967295u).error(), kMonthError);
    EXPECT_EQ(apply_for_month(db(), 0, 1).error(), kYearError);
    EXPECT_EQ(apply_for_month(db(), 2147483647, 12).error(), kYearError);
    EXPECT_EQ(apply_for_month(db(), -1, 12).error(), kYearError);
    EXPECT_THAT(stored_expenses(), IsEmpty());
}

TEST_F(RecurringDb, CreateOccurrenceComparesTheTripleExactly) {
    auto const recurring = add_template("Hydro", 8000, 20, "2025-01-01 00:00:00");
    add_expense("Hydro", "2025-03-20", 8000, "import");
    // An empty optional inside a successful result means that the expense already exists. It was
    // stored as an import, so the source plays no part in the match.
    EXPECT_EQ(create_occurrence(db(), recurring, 2025, 3).value(), std::nullopt);
    // Same merchant and date, but one cent more: this isn't the same occurrence, so the template's
    // own expense is still created beside it.
    add_expense("Hydro", "2025-04-20", 8001);
    auto const created = create_occurrence(db(), recurring, 2025, 4).value();
    ASSERT_TRUE(created);
    EXPECT_EQ(created->date, "2025-04-20");
    EXPECT_EQ(created->budget_category_id, subscriptions_);
}

TEST_F(RecurringDb, AnApplicationThatCannotOpenItsTransactionCreatesNothing) {
    add_template("Alpha", 1000, 5, "2025-02-01 00:00:00");
    // SQLite doesn't nest transactions begun with BEGIN. With one already open on this connection,
    // the BEGIN of the application is refused, which makes it fail before any template is tried.
    ASSERT_TRUE(db().execute_batch("BEGIN"));
    auto const outcome = apply_for_month(db(), 2025, 3);
    // Closes the transaction opened by the test; the outcome was taken before and keeps its error
    // for the check below.
    ASSERT_TRUE(db().execute_batch("ROLLBACK"));
    EXPECT_EQ(outcome.error(), AppError::database("cannot start a transaction within a transaction"));
    EXPECT_THAT(stored_expenses(), IsEmpty());
}

// Connection::open gives a database without the tables that open_database sets up for the fixture.
// When the template list itself can't be read there is nothing to skip, so the error comes back
// from the call and not in the failure field.
TEST(RecurringErrors, UnreadableTemplatesFailTheApplication) {
    testing::TempDir dir;
    auto connection = Connection::open(dir / "bare.db").value();
    EXPECT_EQ(apply_for_month(connection, 2025, 1).error(),
              AppError::database("no such table: recurring_expense_templates"));
    EXPECT_EQ(apply_all_due(connection).error(), AppError::database("no such table: recurring_expense_templates"));
}

// ------------------------------------------------------ templates

struct InputCase {
    // The input's fields are, in order, merchant, amount, category id and day of month.
    char const* name;
    TemplateInput input;
    std::optional<AppError> error; // none: accepted
    bool paused_accepted = false;  // an update that pauses the template is accepted all the same
};

class RecurringTemplateInput : public RecurringDb, public ::testing::WithParamInterface<InputCase> {};

// Category ids in the table: 1 is active, 2 soft-deleted, 99 missing.
TEST_P(RecurringTemplateInput, IsValidatedInOrderOnCreateAndUpdate) {
    auto const& c = GetParam();
    // The table writes category ids as literals, so these assertions stop the test if the fixture
    // ever hands out other ids.
    ASSERT_EQ(subscriptions_, 1);
    ASSERT_EQ(retired_, 2);
    // A valid template for the updates to work on; it also serves as the reference for showing
    // that refused input changed nothing.
    auto const existing = create_template(db(), {"Existing", 100, 1, 1}).value();
    auto const created = create_template(db(), c.input);
    auto const updated = update_template(db(), existing.id, c.input, true);
    // Accepted input must pass both as a new template and as an active update; the checks for
    // refusal below don't apply to it.
    if (!c.error) {
        ASSERT_TRUE(created) << created.error().message();
        ASSERT_TRUE(updated) << updated.error().message();
        return;
    }
    EXPECT_EQ(created.error(), *c.error);
    EXPECT_EQ(updated.error(), *c.error);
    // The list still equals the one original template, so the refused create added no row and the
    // refused update left every field alone.
    EXPECT_EQ(list_templates(db()).value(), std::vector{existing}) << "nothing written";
    // Pausing relaxes one rule: a template whose category has been soft-deleted can still be
    // paused. A missing category and bad merchant, amount or day values are refused all the same.
    auto const paused = update_template(db(), existing.id, c.input, false);
    if (c.paused_accepted) {
        EXPECT_TRUE(paused) << paused.error().message();
    } else {
        EXPECT_EQ(paused.error(), *c.error);
    }
}

// The checks run in the order merchant, amount, day, category, and the first failure is reported.
// The last three cases pin this order: each has several faults and expects the earliest. The
// accepted edges are one cent and days 1 and 31; a merchant made of Unicode spaces counts as
// blank.
INSTANTIATE_TEST_SUITE_P(
    Recurring, RecurringTemplateInput,
    ::testing::Values(
        InputCase{"accepted_edges", {"A", 1, 1, 31}, {}}, InputCase{"day_one", {"A", 1, 1, 1}, {}},
        InputCase{
            "blank_merchant", {"  \t\n", 100, 1, 15}, AppError::validation("Merchant name is required", "merchant")},
        InputCase{"unicode_space_merchant",
                  {"\u00a0\u3000", 100, 1, 15},
                  AppError::validation("Merchant name is required", "merchant")},
        InputCase{
            "zero_amount", {"A", 0, 1, 15}, AppError::validation("Amount must be greater than $0", "amount_cents")},
        InputCase{"negative_amount",
                  {"A", -1, 1, 15},
                  AppError::validation("Amount must be greater than $0", "amount_cents")},
        InputCase{
            "day_zero", {"A", 1, 1, 0}, AppError::validation("Day of month must be between 1 and 31", "day_of_month")},
        InputCase{"day_thirty_two",
                  {"A", 1, 1, 32},
                  AppError::validation("Day of month must be between 1 and 31", "day_of_month")},
        InputCase{"soft_deleted_category",
                  {"A", 1, 2, 15},
                  AppError::validation("Budget category not found", "budget_category_id"),
                  true},
        InputCase{"missing_category",
                  {"A", 1, 99, 15},
                  AppError::validation("Budget category not found", "budget_category_id")},
        InputCase{"all_wrong_reports_merchant",
                  {"", 0, 2, 40},
                  AppError::validation("Merchant name is required", "merchant")},
        InputCase{"amount_before_day",
                  {"A", 0, 2, 40},
                  AppError::validation("Amount must be greater than $0", "amount_cents")},
        InputCase{"day_before_category",
                  {"A", 5, 2, 40},
                  AppError::validation("Day of month must be between 1 and 31", "day_of_month")}),
    [](auto const& info) { return std::string(info.param.name); });

TEST_F(RecurringDb, CreatedTemplateIsTrimmedActiveWithEqualTimestamps) {
    // The no-break space at the front is trimmed along with the ordinary space and the tab.
    auto const created = create_template(db(), {"\u00a0 Netflix \t", 1599, subscriptions_, 31}).value();
    EXPECT_EQ(created.merchant, "Netflix");
    EXPECT_TRUE(created.is_active);
    EXPECT_EQ(created.created_at, created.updated_at);
    EXPECT_EQ(created.day_of_month, 31);
    // Compares the whole returned template with a fresh read, so what create_template returns
    // matches what was stored.
    EXPECT_EQ(get_template(db(), created.id).value(), created);
}

TEST_F(RecurringDb, UpdateRewritesEveryFieldAndStampsOnlyUpdatedAt) {
    // An old timestamp makes the stamping visible without pinning the clock: the update runs at
    // the real time, which can't be 1 January 2020.
    auto const old = add_template("Gym", 4500, 1, "2020-01-01 00:00:00");
    auto const other = add_category("Health");
    // Every input field differs from the stored one, so a field left out of the update would show.
    // The merchant also carries spaces that must be trimmed.
    auto const updated = update_template(db(), old.id, {" Gym+ ", 5000, other, 28}, false).value();
    EXPECT_EQ(updated.merchant, "Gym+");
    EXPECT_EQ(updated.amount_cents, 5000);
    EXPECT_EQ(updated.budget_category_id, other);
    EXPECT_EQ(updated.day_of_month, 28);
    EXPECT_FALSE(updated.is_active);
    EXPECT_EQ(updated.created_at, "2020-01-01 00:00:00");
    EXPECT_NE(updated.updated_at, "2020-01-01 00:00:00");
    // The paused template is gone from the active list but still in the full one, so pausing hides
    // it from the backfill without deleting it.
    EXPECT_THAT(list_active_templates(db()).value(), IsEmpty());
    EXPECT_EQ(list_templates(db()).value(), std::vector{updated});
    EXPECT_TRUE(update_template(db(), old.id, {"Gym+", 5000, other, 28}, true).value().is_active);
}

// Update and delete turn a missing row into their own message, while get_template passes on the
// error of the query that found no row.
TEST_F(RecurringDb, MissingTemplatesAreDatabaseErrors) {
    EXPECT_EQ(update_template(db(), 42, {"A", 1, subscriptions_, 1}, true).error(),
              AppError::database("Recurring template not found"));
    EXPECT_EQ(delete_template(db(), 42).error(), AppError::database("Recurring template not found"));
    EXPECT_EQ(get_template(db(), 42).error(), AppError::database("Query returned no rows"));
}

// Expenses are records in their own right: deleting the template stops further bookings but keeps
// the January one, so the table still holds one row at the end.
TEST_F(RecurringDb, DeleteRemovesTheTemplateButNotItsExpenses) {
    auto const recurring = create_template(db(), {"Gym", 4500, subscriptions_, 1}).value();
    ASSERT_EQ(apply_for_month(db(), 2025, 1).value().created.size(), 1u);
    ASSERT_TRUE(delete_template(db(), recurring.id));
    EXPECT_THAT(list_templates(db()).value(), IsEmpty());
    EXPECT_THAT(apply_for_month(db(), 2025, 2).value().created, IsEmpty());
    EXPECT_EQ(stored_expenses().size(), 1u);
}

TEST_F(RecurringDb, ListsSortByTheBytesOfTheMerchant) {
    add_template("apple", 1, 1, "2025-01-01 00:00:00");
    add_template("Zoo", 1, 1, "2025-01-01 00:00:00");
    add_template("Banana", 1, 1, "2025-01-01 00:00:00", {}, {}, false);
    // Reduces the templates to their names, which is enough to compare the order.
    auto const merchants = [](std::vector<RecurringExpenseTemplate> const& templates) {
        std::vector<std::string> names;
        for (auto const& recurring : templates) names.push_back(recurring.merchant);
        return names;
    };
    // Capitals come before small letters in byte order: "B" is 0x42, "Z" is 0x5A and "a" is 0x61.
    // An order that ignored case would put "apple" first.
    EXPECT_THAT(merchants(list_templates(db()).value()), ElementsAre("Banana", "Zoo", "apple"));
    EXPECT_THAT(merchants(list_active_templates(db()).value()), ElementsAre("Zoo", "apple"));
}

TEST(RecurringTemplateJson, KeysComeInFieldOrder) {
    // The quotes in the merchant check the escaping and the paused state checks that is_active is
    // written as a JSON boolean, not as the 0 or 1 of the database.
    RecurringExpenseTemplate const recurring{
        7, "Gym \"Plus\"", 4500, 3, 31, false, "2025-01-01 00:00:00", "2025-02-01 00:00:00"};
    EXPECT_EQ(json::to_compact(recurring.to_json()).value(),
              R"({"id":7,"merchant":"Gym \"Plus\"","amount_cents":4500,"budget_category_id":3,"day_of_month":31,)"
              R"("is_active":false,"created_at":"2025-01-01 00:00:00","updated_at":"2025-02-01 00:00:00"})");
}

} // namespace
} // namespace lodra::db::recurring
