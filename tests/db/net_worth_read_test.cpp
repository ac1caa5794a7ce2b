// The read side of net worth: the live figures, the period windows at pinned
// UTC dates, the change table and the recent points.
#include <limits>
#include <string>
#include <tuple>

#include <date/date.h>

#include <gtest/gtest.h>

#include "core/clock.hpp"
#include "core/money.hpp"
#include "db/net_worth.hpp"
#include "support/ledger_profile.hpp"
#include "support/odd_dates.hpp"

namespace lodra::db::net_worth {
namespace {

// Builds a UTC time point, at noon unless told otherwise. The hour is simply added to midnight, so
// a value above 23 runs into the next day: 31 March with hour 28 is 04:00 on 1 April.
clock::TimePoint at(int year, unsigned month, unsigned day, int hour = 12) {
    return ::date::sys_days{::date::year{year} / ::date::month{month} / ::date::day{day}} + std::chrono::hours(hour);
}

// Pins the clock to noon UTC on 15 March 2026 and lets each test store its own accounts, assets
// and snapshots. The period windows are derived from the pinned date, so the snapshot dates in the
// tests are chosen around it. A test that needs another day places a second pin over this one.
class NetWorthReadTest : public ::testing::Test {
protected:
    // Each call adds a row, also for a date that is already stored; the tests with ties on a date
    // depend on that.
    void add_snapshot(std::string const& date, std::int64_t total) {
        profile_.exec("INSERT INTO net_worth_snapshots (total_cents, snapshot_date, breakdown_json) VALUES (?1, ?2, "
                      "'{}')",
                      total, date);
    }
    void add_asset(char const* type, std::int64_t value) {
        profile_.exec("INSERT INTO passive_assets (name, asset_type, value_cents) VALUES ('Thing', ?1, ?2)", type,
                      value);
    }
    // Keeps the order in which the history returns its rows, so comparing the result checks the
    // sorting as well as the filter.
    std::vector<std::string> history_dates(std::string const& period) {
        std::vector<std::string> dates;
        auto const history = snapshot_history(profile_.db(), period).value();
        for (auto const& snapshot : history) dates.push_back(snapshot.snapshot_date);
        return dates;
    }

    clock::ScopedPin pin_{at(2026, 3, 15)};
    testing::LedgerProfile profile_;
};

// The USD savings count at face value: 100 + 200 = 300 cash. The five investment accounts add up
// to 15000. Credit cards count by size whatever their sign, 300 + 50 = 350, where a signed sum
// would give 250. The total is 300 + 15000 + 30000 - 350 = 44950.
TEST_F(NetWorthReadTest, CurrentNetWorthCountsOnlyTheNamedTypes) {
    profile_.add_account("chequing", 100);
    profile_.add_account("savings", 200, "USD");
    profile_.add_account("tfsa", 1000);
    profile_.add_account("rrsp", 2000);
    profile_.add_account("fhsa", 3000);
    profile_.add_account("non_registered", 4000);
    profile_.add_account("crypto", 5000);
    profile_.add_account("legacy_type", 777); // in no figure here, "other" in the snapshot
    profile_.add_account("credit_card", -300);
    profile_.add_account("credit_card", 50);
    add_asset("real_estate", 10000);
    add_asset("Anything", 20000);

    auto const figures = current_net_worth(profile_.db()).value();
    EXPECT_EQ(figures, (CurrentNetWorth{.total_cents = 300 + 15000 + 30000 - 350,
                                        .cash_cents = 300,
                                        .investments_cents = 15000,
                                        .assets_cents = 30000,
                                        .liabilities_cents = 350}));
    EXPECT_EQ(figures.to_json().dump(),
              R"({"total_cents":44950,"cash_cents":300,"investments_cents":15000,"assets_cents":30000,)"
              R"("liabilities_cents":350})");
    // The snapshot's total includes the account type that the live figures leave out, so the two
    // differ by exactly its 777 cents.
    EXPECT_EQ(record_snapshot(profile_.db()).value().total_cents - figures.total_cents, 777);
}

TEST_F(NetWorthReadTest, CurrentNetWorthRefusesSumsOutsideTheRange) {
    // Each asset fits in 64 bits, but two of them make 2^63, one more than the largest value. The
    // error must name the field whose sum went out of range.
    constexpr std::int64_t kHuge = std::int64_t{1} << 62;
    add_asset("other", kHuge);
    add_asset("vehicle", kHuge);
    EXPECT_EQ(current_net_worth(profile_.db()).error(),
              AppError::validation(money::kOutOfRangeMessage, "assets_cents"));
}

// The running month counts as one of the period's months, so 6m goes back five months and 1y
// eleven: March 2026 gives October 2025 and April 2025. The day of the month has no effect.
// Periods are matched exactly, so a capital letter or a trailing space means the whole history.
TEST_F(NetWorthReadTest, PeriodWindowsStartOnTheFirstOfTheMonth) {
    // (today, period, start or "" for the whole history)
    std::tuple<char const*, char const*, char const*> const cases[] = {
        {"2026-03-15", "6m", "2025-10-01"},
        {"2026-03-15", "1y", "2025-04-01"},
        {"2026-12-31", "1y", "2026-01-01"},
        {"2026-05-02", "6m", "2025-12-01"},
        {"2026-01-01", "6m", "2025-08-01"},
        {"2026-06-30", "6m", "2026-01-01"},
        {"0001-01-31", "1y", "0000-02-01"},
        {"2026-03-15", "all", ""},
        {"2026-03-15", "6M", ""},
        {"2026-03-15", "3m", ""},
        {"2026-03-15", "", ""},
        {"2026-03-15", "1y ", ""},
    };
    for (auto const& [today, period, start] : cases) {
        // Two layers are opened here: value() takes the result of a call that must succeed, and
        // value_or() handles the optional start, which is absent for the whole history.
        auto const window = period_start(period, today).value();
        EXPECT_EQ(window.value_or(""), start) << today << " " << period;
    }
}

// Today's date is checked even for the period "all", which has no start to work out from it.
TEST_F(NetWorthReadTest, AnUnreadableTodayIsADatabaseError) {
    EXPECT_EQ(period_start("all", "2026-3-15").error(),
              AppError::database("Failed to parse current date '2026-3-15': not a YYYY-MM-DD date"));
}

// The dates are stored out of order, so the ascending result must come from the read itself.
// 2025-09-30 and 2025-03-31 each lie one day before a window and show that its first day is
// included.
TEST_F(NetWorthReadTest, HistoryFiltersByTheUtcWindowOldestFirst) {
    for (auto const* date : {"2026-03-15", "2025-10-15", "2025-09-30", "2025-10-01", "2025-04-01", "2025-03-31"})
        add_snapshot(date, 1);
    EXPECT_EQ(history_dates("6m"), (std::vector<std::string>{"2025-10-01", "2025-10-15", "2026-03-15"}));
    EXPECT_EQ(history_dates("1y"),
              (std::vector<std::string>{"2025-04-01", "2025-09-30", "2025-10-01", "2025-10-15", "2026-03-15"}));
    add_snapshot("2024-01-01", 1);
    EXPECT_EQ(history_dates("everything").size(), 7u);
    EXPECT_EQ(history_dates("everything").front(), "2024-01-01");

    // 23:00 on 31 March at UTC-5 is already April in UTC: the window has moved.
    clock::ScopedPin april{at(2026, 3, 31, 23 + 5)};
    // From April the 6m window starts on 2025-11-01, so both October snapshots drop out.
    EXPECT_EQ(history_dates("6m"), (std::vector<std::string>{"2026-03-15"}));
}

// Only the first and last totals count: 100000, 1, 75000 gives -25000 and -25 percent. The
// percentage divides by the signed first total, so going from -10000 to -5000 is "up" with -50
// percent. A first total of 0 gives 0.0 instead of a division by zero.
TEST_F(NetWorthReadTest, ChangeTable) {
    // (totals oldest first, change, percentage, direction)
    std::tuple<std::vector<std::int64_t>, std::int64_t, double, char const*> const cases[] = {
        {{}, 0, 0.0, "flat"},
        {{5000}, 0, 0.0, "flat"},
        {{100000, 125000}, 25000, 25.0, "up"},
        {{100000, 1, 75000}, -25000, -25.0, "down"},
        {{-10000, -5000}, 5000, -50.0, "up"},
        {{0, 5000}, 5000, 0.0, "up"},
        {{4200, 4200}, 0, 0.0, "flat"},
    };
    for (auto const& [totals, change, percentage, direction] : cases) {
        profile_.exec("DELETE FROM net_worth_snapshots");
        // The date is built with one digit for the day, so a case can hold at most nine totals.
        for (std::size_t day = 0; day < totals.size(); ++day)
            add_snapshot("2026-03-0" + std::to_string(day + 1), totals[day]);
        auto const result = net_worth_change(profile_.db(), "6m").value();
        SCOPED_TRACE(totals.size());
        EXPECT_EQ(result.absolute_change_cents, change);
        EXPECT_DOUBLE_EQ(result.percentage_change, percentage);
        EXPECT_EQ(result.direction, direction);
    }
}

// The change reads only the two ends of the period; it must agree with the
// ends of the history on any stored text, ties on a date included.
TEST_F(NetWorthReadTest, ChangeMatchesTheEndsOfTheHistoryOnOddDates) {
    // Works out the expected change from the full history. Fewer than two snapshots leave the
    // default values, which therefore have to mean no change. The subtraction has no range check,
    // so the totals used with it must stay small.
    auto const from_history = [&](std::string const& period) {
        auto const history = snapshot_history(profile_.db(), period).value();
        NetWorthChange change;
        if (history.size() < 2) return change;
        change.absolute_change_cents = history.back().total_cents - history.front().total_cents;
        change.direction = change.absolute_change_cents > 0 ? "up" : change.absolute_change_cents < 0 ? "down" : "flat";
        if (history.front().total_cents != 0)
            change.percentage_change = static_cast<double>(change.absolute_change_cents) /
                                       static_cast<double>(history.front().total_cents) * 100.0;
        return change;
    };
    // Compares all three periods on three different days, since moving the day moves the window's
    // start and with it the row that is the oldest end.
    auto const expect_same = [&] {
        for (auto const today : {at(2026, 3, 15), at(2024, 6, 20), at(2024, 12, 31)}) {
            clock::ScopedPin day{today};
            for (std::string const period : {"6m", "1y", "all"}) {
                SCOPED_TRACE(period);
                auto const change = net_worth_change(profile_.db(), period).value();
                auto const expected = from_history(period);
                EXPECT_EQ(change.absolute_change_cents, expected.absolute_change_cents);
                EXPECT_DOUBLE_EQ(change.percentage_change, expected.percentage_change);
                EXPECT_EQ(change.direction, expected.direction);
            }
        }
    };

    std::int64_t total = 1000;
    expect_same();
    for (auto const* date : testing::kOddDateTexts) {
        SCOPED_TRACE(date);
        // Gives varying totals of both signs, so that taking a wrong row as an end is likely to
        // change the result: 1000 becomes 4000, then 4986. They stay between -13006 and 7006, far
        // from any overflow.
        total = total * 7 % 10007 - 3000;
        add_snapshot(date, total);
        // Repeated after each insert, so every odd text is tested while the table is still small
        // and it has a chance of being one of the ends.
        expect_same();
    }
    // Ties at both ends of every window: the history takes them by id.
    for (auto const* date : {"", "", "2025-10-01", "2025-10-01", "~", "~"}) {
        total = total * 7 % 10007 - 3000;
        add_snapshot(date, total);
    }
    expect_same();
    // SQLite sorts a blob after every text, so this row passes any window's start and becomes the
    // newest end.
    profile_.exec(std::string("INSERT INTO net_worth_snapshots (total_cents, snapshot_date, breakdown_json) "
                              "VALUES (-42, ") +
                  testing::kBlobDateLiteral + ", '{}')");
    expect_same();
}

// 1 minus the smallest 64-bit value is 2^63 + 1, so the difference does not fit although both
// totals do.
TEST_F(NetWorthReadTest, ChangeOutsideTheRangeIsRefused) {
    add_snapshot("2026-03-01", std::numeric_limits<std::int64_t>::min());
    add_snapshot("2026-03-02", 1);
    EXPECT_EQ(net_worth_change(profile_.db(), "all").error(),
              AppError::validation(money::kOutOfRangeMessage, "absolute_change_cents"));
}

// A whole percentage keeps its ".0" in the output and so remains a float for the reader. JSON has
// no infinity, hence the null.
TEST_F(NetWorthReadTest, ChangeJsonKeepsTheFloatAndWritesNonFiniteAsNull) {
    EXPECT_EQ((NetWorthChange{25000, 25.0, "up"}).to_json().dump(),
              R"({"absolute_change_cents":25000,"percentage_change":25.0,"direction":"up"})");
    EXPECT_EQ((NetWorthChange{1, std::numeric_limits<double>::infinity(), "up"}).to_json().dump(),
              R"({"absolute_change_cents":1,"percentage_change":null,"direction":"up"})");
}

TEST_F(NetWorthReadTest, RecentPointsAreTheNewestOldestFirst) {
    // Ten days with totals of 100 times the day, so a total tells which day it belongs to.
    for (int day = 1; day <= 10; ++day) add_snapshot(::date::format("%F", at(2026, 3, day)).substr(0, 10), day * 100);
    auto const totals = [&](std::int32_t limit) {
        std::vector<std::int64_t> values;
        auto const points = recent_snapshots(profile_.db(), limit).value();
        for (auto const& point : points) values.push_back(point.total_cents);
        return values;
    };
    // A limit of 0 gives nothing, 3 gives the newest three in ascending order, and a negative
    // limit gives all rows, as LIMIT does in SQLite.
    EXPECT_TRUE(totals(0).empty());
    EXPECT_EQ(totals(3), (std::vector<std::int64_t>{800, 900, 1000}));
    EXPECT_EQ(totals(-1).size(), 10u);
    EXPECT_EQ(totals(-1).front(), 100);
    EXPECT_EQ(recent_snapshots(profile_.db(), 1).value().at(0).to_json().dump(),
              R"({"total_cents":1000,"snapshot_date":"2026-03-10"})");

    // Comes last because the reads above need the table. Without it the recent points are an empty
    // success, while the history reports a database error.
    profile_.exec("DROP TABLE net_worth_snapshots");
    EXPECT_TRUE(recent_snapshots(profile_.db(), 5).value().empty());
    EXPECT_EQ(snapshot_history(profile_.db(), "all").error().kind(), AppError::Kind::Database);
}

} // namespace
} // namespace lodra::db::net_worth
