// The whole-history totals, a year's totals and the odd-date rows are kept on
// the profile's connection and adjusted through its writes. After any
// sequence of writes (the commands', an import's, another connection's, a
// rolled-back one's, a savepoint's undone inside a committed transaction, a
// source's entries deleted with it) and a change of the current month, the
// reads through the commands must equal a fresh computation on a connection
// that has kept nothing, and the yearly summary the plain statements.
#include <random>
#include <string>
#include <vector>

#include <date/date.h>
#include <fmt/format.h>

#include <gtest/gtest.h>

#include "commands/dashboard.hpp"
#include "commands/expense.hpp"
#include "commands/financial_health.hpp"
#include "commands/import.hpp"
#include "commands/income.hpp"
#include "commands/projection.hpp"
#include "commands/registry.hpp"
#include "commands/yearly_summary.hpp"
#include "core/clock.hpp"
#include "db/dashboard.hpp"
#include "db/financial_health.hpp"
#include "db/projection.hpp"
#include "db/yearly_summary.hpp"
#include "support/ledger_profile.hpp"

namespace lodra::commands {
namespace {

namespace health = db::financial_health;

// A breakdown comes back as a plain vector, so it is turned into JSON here before it can be
// compared with a parsed reply. Starting from an explicit array makes an empty breakdown compare
// as [] rather than null.
OrderedJson list_json(std::vector<db::dashboard::CategorySpend> const& rows) {
    OrderedJson list = OrderedJson::array();
    for (auto const& row : rows) list.push_back(row.to_json());
    return list;
}

// The parameter is the seed for every random choice, so each seed drives its own sequence of
// writes against its own profile. Commands go through registry_ and keep their totals on the
// profile's long-lived connection, while each check opens a new connection on the same database
// file and computes the expected answers there.
class KeptReads : public ::testing::TestWithParam<unsigned> {
protected:
    // The two categories and the 'Job' source are rows the later steps depend on: the writes pick
    // from categories_ by index, and the income step names source 1 outright.
    KeptReads() : random_(GetParam()) {
        register_expense_commands(registry_);
        register_income_commands(registry_);
        register_dashboard_commands(registry_);
        register_financial_health_commands(registry_);
        register_yearly_summary_commands(registry_);
        register_projection_commands(registry_);
        register_import_commands(registry_);
        categories_ = {profile_.add_category("Games"), profile_.add_category("Rent")};
        profile_.add_account("savings", 500000);
        profile_.exec("INSERT INTO income_sources (name, income_type) VALUES ('Job', 'employment')");
    }

    // The distribution includes both ends, hence bound - 1: below(13) gives 0 to 12. The bound
    // must be at least 1, which is why callers check that a list has rows before picking an index
    // from it.
    std::int64_t below(std::int64_t bound) {
        return std::uniform_int_distribution<std::int64_t>(0, bound - 1)(random_);
    }

    // Months are counted from January 2025: 3 gives 2025-04, and 15 gives 2025 + 1 and 15 % 12 +
    // 1, so 2026-04. Days stop at 28 so that the date exists in every month, February included.
    std::string some_date() {
        auto const month = static_cast<int>(below(16)); // 2025-01 .. 2026-04
        return fmt::format("{:04}-{:02}-{:02}", 2025 + month / 12, month % 12 + 1, 1 + below(28));
    }

    // A table name cannot be a bound parameter, so it is formatted into the SQL; pass only fixed
    // names. The order by id lets the random picks rest on the data and the seed alone, and makes
    // back() the highest id.
    std::vector<std::int64_t> ids_of(char const* table) {
        std::vector<std::int64_t> ids;
        auto statement = profile_.db().prepare(fmt::format("SELECT id FROM {} ORDER BY id", table)).value();
        while (statement.step().value()) ids.push_back(statement.column_int64(0));
        return ids;
    }

    // Serves both create and update: with an id the object opens with that field, without one the
    // prefix is empty. Amounts run from 100 to 100099 cents, and doubled braces are literal ones
    // to fmt.
    std::string expense_arguments(std::optional<std::int64_t> id) {
        std::string text = id ? fmt::format(R"("id":{},)", *id) : "";
        return fmt::format(R"({{{}"merchant":"Shop","amount_cents":{},"budget_category_id":{},"date":"{}",)"
                           R"("account_id":null}})",
                           text, 100 + below(100000), categories_[below(2)], some_date());
    }

    // A refused command fails the test but does not stop it, and the message carries the arguments
    // needed to repeat the call.
    void call_ok(char const* name, std::string const& arguments) {
        auto const answer = profile_.call(registry_, name, arguments.c_str());
        EXPECT_TRUE(answer.resolved()) << name << " " << arguments << ": " << answer.text;
    }

    // One random write, or a move of the current month.
    void random_step() {
        // The ids are read before the write, so the cases below can only pick rows that existed
        // when the step began, never one the same step has just inserted.
        auto const expenses = ids_of("expenses");
        auto const entries = ids_of("income_entries");
        auto const choice = below(13);
        // Counts the steps that chose something other than moving the clock; the test checks the
        // total at the end.
        if (choice != 7) ++writes_;
        switch (choice) {
        case 0: call_ok("create_expense", expense_arguments(std::nullopt)); break;
        case 1:
            if (!expenses.empty()) call_ok("update_expense", expense_arguments(expenses[below(std::ssize(expenses))]));
            break;
        case 2:
            if (!expenses.empty())
                call_ok("delete_expense", fmt::format(R"({{"id":{}}})", expenses[below(std::ssize(expenses))]));
            break;
        case 3:
            call_ok("create_income_entry", fmt::format(R"({{"source_id":1,"amount_cents":{},"date":"{}"}})",
                                                       1000 + below(500000), some_date()));
            break;
        case 4:
            if (!entries.empty())
                call_ok("delete_income_entry", fmt::format(R"({{"id":{}}})", entries[below(std::ssize(entries))]));
            break;
        case 5: { // another connection, with a date SQLite reads as another month than it names
            // The first value shows the trap: its text starts with June, but 23:00 at -05:00 is
            // 04:00 UTC on 1 July, so strftime puts it in July. SQLite cannot parse the last one
            // at all, since it wants two-digit months and days, and gives null for its month.
            char const* odd[] = {"2025-06-30T23:00-05:00", "2025-02-30", "2460800.5", "2025-7-4"};
            profile_.add_expense(categories_[below(2)], 100 + below(1000), std::nullopt, odd[below(4)]);
            break;
        }
        case 6: { // a write the command connection rolls back after reading
            auto& connection = profile_.command_connection();
            ASSERT_TRUE(connection.execute_batch("BEGIN"));
            ASSERT_TRUE(connection.execute("INSERT INTO expenses (merchant, amount_cents, budget_category_id, date) "
                                           "VALUES ('Undone', 777777, ?1, '2025-05-05')",
                                           categories_[0]));
            // These reads run inside the open transaction, so they see the 777777 row and anything
            // they keep may include it. The budget is read for May 2025, the month of that row.
            // After the rollback none of it may show in a later read.
            auto const core = health::compute_core(connection).value();
            EXPECT_TRUE(health::detail(connection, core, core.waterfall));
            EXPECT_TRUE(db::dashboard::budget_summary(connection, 2025, 5));
            ASSERT_TRUE(connection.execute_batch("ROLLBACK"));
            break;
        }
        case 7:
            // Time only moves forward, by 1 to 40 days, so a step may stay in the same month,
            // enter the next or skip one. No row changes, so whatever depends on the current month
            // has to notice the clock by itself.
            now_ += ::date::days{1 + below(40)};
            pin_.set(now_);
            break;
        case 8: { // another connection, plain dates
            profile_.add_expense(categories_[below(2)], 100 + below(1000), std::nullopt, some_date());
            if (!expenses.empty())
                profile_.exec(fmt::format("UPDATE expenses SET amount_cents = amount_cents + 1 WHERE id = {}",
                                          expenses[below(std::ssize(expenses))]));
            break;
        }
        case 9: { // an import of a few rows
            std::string rows;
            // Builds 1 to 6 array elements, with a comma before each but the first, so that one
            // command writes several rows, possibly in different months and categories.
            for (int row = 0, count = 1 + static_cast<int>(below(6)); row < count; ++row)
                rows += fmt::format(R"({}{{"merchant":"Import {}","amount_cents":{},"budget_category_id":{},)"
                                    R"("date":"{}"}})",
                                    row == 0 ? "" : ",", below(1000), 100 + below(90000), categories_[below(2)],
                                    some_date());
            call_ok("confirm_import", R"({"transactions":[)" + rows + "]}");
            break;
        }
        case 10: { // a committed transaction that undid one savepoint's changes
            auto& connection = profile_.command_connection();
            ASSERT_TRUE(connection.execute_batch("BEGIN"));
            ASSERT_TRUE(connection.execute("INSERT INTO expenses (merchant, amount_cents, budget_category_id, date) "
                                           "VALUES ('Kept', ?1, ?2, ?3)",
                                           100 + below(1000), categories_[0], some_date()));
            // From here on one insert and one change of date are undone while the 'Kept' row
            // outside survives. Totals that simply added up every change seen before the commit
            // would wrongly hold the 888888 row.
            ASSERT_TRUE(connection.execute_batch("SAVEPOINT row"));
            ASSERT_TRUE(connection.execute("INSERT INTO expenses (merchant, amount_cents, budget_category_id, date) "
                                           "VALUES ('Undone', 888888, ?1, ?2)",
                                           categories_[1], some_date()));
            if (!expenses.empty()) {
                ASSERT_TRUE(connection.execute("UPDATE expenses SET date = ?1 WHERE id = ?2", some_date(),
                                               expenses[below(std::ssize(expenses))]));
            }
            // ROLLBACK TO undoes the changes but leaves the savepoint open; RELEASE then removes
            // it, and COMMIT keeps what came before it.
            ASSERT_TRUE(connection.execute_batch("ROLLBACK TO row; RELEASE row; COMMIT"));
            break;
        }
        case 11: { // a command-connection update of an amount, a category and a date at once
            if (expenses.empty()) break;
            // One statement can take the row out of one month and category and put it into another
            // with a new amount, so both the old and the new values matter to any adjusted total.
            ASSERT_TRUE(profile_.command_connection().execute(
                "UPDATE expenses SET amount_cents = ?1, budget_category_id = ?2, date = ?3 WHERE id = ?4",
                1 + below(5000), categories_[below(2)], some_date(), expenses[below(std::ssize(expenses))]));
            break;
        }
        default: { // a second source's entries, deleted with it
            profile_.exec("INSERT INTO income_sources (name, income_type) VALUES ('Gig', 'employment')");
            // The new source has the highest id, so the last of the ordered ids is the one just
            // inserted.
            auto const source = ids_of("income_sources").back();
            for (int entry = 0; entry < 3; ++entry)
                call_ok("create_income_entry", fmt::format(R"({{"source_id":{},"amount_cents":{},"date":"{}"}})",
                                                           source, 1000 + below(500000), some_date()));
            // Reading here brings the three entries into the kept totals before their source goes,
            // so the delete has something to take back out. The -1 marks this middle check in
            // failure messages; the caller checks again after the delete.
            expect_reads_equal_a_fresh_computation(-1);
            call_ok("delete_income_source", fmt::format(R"({{"id":{}}})", source));
        }
        }
    }

    // The yearly summary as its plain statements give it.
    OrderedJson plain_yearly_summary(db::Connection& fresh, std::int32_t year) {
        // The summary supplies the frame, such as the year and the current-year flag; the sums,
        // categories and month totals in it are then overwritten from direct queries. Fields not
        // overwritten are not checked independently here.
        auto summary = db::yearly_summary::yearly_summary(fresh, year).value();
        auto const range = db::yearly_summary::year_range(year, summary.is_current_year);
        auto const sum = [&](char const* table) {
            // SUM over no rows is null, so COALESCE turns an empty range into 0.
            auto statement = fresh
                                 .prepare(fmt::format("SELECT COALESCE(SUM(amount_cents), 0) FROM {} "
                                                      "WHERE date >= ?1 AND date <= ?2",
                                                      table))
                                 .value();
            EXPECT_TRUE(statement.bind(1, range.first_day));
            EXPECT_TRUE(statement.bind(2, range.last_day));
            EXPECT_TRUE(statement.step().value());
            return statement.column_int64(0);
        };
        summary.total_spent_cents = sum("expenses");
        summary.total_income_cents = sum("income_entries");
        // Derived again from the two fresh sums, and negative when spending is larger: 5000 in and
        // 7000 out gives -2000.
        summary.cash_flow_net_cents = summary.total_income_cents - summary.total_spent_cents;
        summary.all_categories =
            db::yearly_summary::category_spend(fresh, range.first_day, range.last_day, false).value();
        summary.top_categories =
            db::yearly_summary::category_spend(fresh, range.first_day, range.last_day, true).value();
        // The range compares dates as text while strftime decides the year and month, so a row
        // must satisfy both. A date SQLite cannot parse has a null year and fails the comparison,
        // which keeps null months away from the number parsing below.
        auto months = fresh
                          .prepare("SELECT strftime('%m', date), SUM(amount_cents) FROM expenses "
                                   "WHERE date >= ?1 AND date <= ?2 AND strftime('%Y', date) = ?3 GROUP BY 1")
                          .value();
        EXPECT_TRUE(months.bind(1, range.first_day));
        EXPECT_TRUE(months.bind(2, range.last_day));
        EXPECT_TRUE(months.bind(3, fmt::format("{:04}", year)));
        // The grouped query returns no row for a month without spending, so each total is cleared
        // first or it would keep the figure from the summary.
        for (auto& month : summary.monthly_totals) month.total_cents = 0;
        // Months arrive as two-digit text and the list is indexed from 0: "07" becomes 7 and fills
        // entry 6.
        while (months.step().value())
            summary.monthly_totals[std::stoul(months.column_text(0)) - 1].total_cents = months.column_int64(1);
        return summary.to_json();
    }

    void expect_reads_equal_a_fresh_computation(int step) {
        // Opened anew on each call, so nothing kept by an earlier check can reach the expected
        // values.
        auto fresh = db::Connection::open(profile_.db().file_path()).value();
        auto const core = health::compute_core(fresh).value();
        auto const reply = [&](char const* name, char const* arguments) {
            return OrderedJson::parse(profile_.call(registry_, name, arguments).text);
        };
        EXPECT_EQ(reply("get_financial_health_detail", "{}"),
                  health::detail(fresh, core, core.waterfall).value().to_json())
            << "step " << step;
        EXPECT_EQ(reply("get_financial_health_summary", "{}"), health::summary(core).to_json()) << "step " << step;
        // June here and July in the breakdown below are the two months between which the odd date
        // with a UTC offset falls.
        EXPECT_EQ(reply("get_budget_summary", R"({"year":2025,"month":6})"),
                  db::dashboard::budget_summary(fresh, 2025, 6).value().to_json())
            << "step " << step;
        EXPECT_EQ(reply("get_yearly_summary", R"({"year":2025})"),
                  db::yearly_summary::yearly_summary(fresh, 2025).value().to_json())
            << "step " << step;
        // The comparison above uses the same summary function on a new connection, so an error
        // common to both sides would pass it; this one sets the reply against direct SQL.
        EXPECT_EQ(reply("get_yearly_summary", R"({"year":2025})"), plain_yearly_summary(fresh, 2025))
            << "step " << step;
        // Asked for on each check because the pinned clock moves, and the current year may have a
        // range that ends differently from a past one.
        auto const this_year = db::yearly_summary::current_year();
        auto const this_year_arguments = fmt::format(R"({{"year":{}}})", this_year);
        EXPECT_EQ(reply("get_yearly_summary", this_year_arguments.c_str()), plain_yearly_summary(fresh, this_year))
            << "step " << step;
        EXPECT_EQ(reply("get_projection_input", "{}"), db::projection::projection_input(fresh).value().to_json())
            << "step " << step;
        EXPECT_EQ(reply("get_spending_breakdown", R"({"year":2025,"month":7})"),
                  list_json(db::dashboard::spending_breakdown(fresh, 2025, 7).value()))
            << "step " << step;
    }

    ::date::sys_seconds now_{::date::sys_days{::date::year{2026} / 1 / 14} + std::chrono::hours(12)};
    // Members are built in declaration order: now_ must come before the pin that reads it, and the
    // pin before profile_, so that the profile is already set up under the pinned time.
    clock::ScopedPin pin_{now_};
    std::mt19937 random_;
    Registry registry_;
    testing::LedgerProfile profile_;
    std::vector<std::int64_t> categories_;
    int writes_ = 0;
};

TEST_P(KeptReads, EqualAFreshComputationAfterEveryWrite) {
    for (int step = 0; step < 80; ++step) {
        random_step();
        expect_reads_equal_a_fresh_computation(step);
        // Twice: the second read meets what the first one kept.
        expect_reads_equal_a_fresh_computation(step);
    }
    // About 12 of 13 choices count, some 74 of 80 steps on average, so 45 leaves wide room for an
    // unlucky seed.
    EXPECT_GE(writes_, 45) << "most steps write";
    // An empty table at the end would suggest the comparisons had little to compare.
    EXPECT_FALSE(ids_of("expenses").empty());
}

INSTANTIATE_TEST_SUITE_P(Seeds, KeptReads, ::testing::Values(1u, 7u, 2026u, 31337u));

} // namespace
} // namespace lodra::commands
