// The dashboard's month reads, the monthly averages and the health detail's
// history read candidate rows or one pass per table instead of date-parsing
// every row in SQLite. Each must give what the plain statement, strftime
// applied to every row, gives for any stored text: the references below are
// those plain statements, run on the same file.
#include <algorithm>
#include <cstdint>
#include <functional>
#include <limits>
#include <string>
#include <vector>

#include <date/date.h>
#include <fmt/format.h>

#include <gtest/gtest.h>

#include "core/clock.hpp"
#include "db/aggregates.hpp"
#include "db/dashboard.hpp"
#include "db/financial_health.hpp"
#include "db/kept_reads.hpp"
#include "db/spending_trends.hpp"
#include "db/yearly_summary.hpp"
#include "support/ledger_profile.hpp"
#include "support/odd_dates.hpp"

namespace lodra::db {
namespace {

// Fills one profile with the same odd date texts in three expense categories and in the income
// table. Each test then reads that data twice: once through the function under test, on db(), and
// once through a plain strftime statement run by plain(). The two results must be equal, order
// included. The pinned clock decides which month is the current one, and tests move it through
// pin_.
class MonthReads : public ::testing::Test {
protected:
    // The literal group ids 1 to 3 below, and source_id 1 for the income rows, rely on the rows
    // inserted here getting the first ids of their tables.
    MonthReads() {
        profile_.exec("INSERT INTO budget_groups (name) VALUES ('Fun'), ('Housing'), ('Old')");
        live_ = category(1, "Games");
        essential_ = category(2, "Rent");
        retired_ = category(3, "Retired");
        profile_.exec("INSERT INTO income_sources (name, income_type) VALUES ('Job', 'employment')");
        // The amount doubles with every date, so a sum tells which dates went into it: 5 live
        // cents can only be the first and third dates, 1 + 4. A row wrongly taken or left out
        // therefore shows up in the total. The expenses of one date add up to 1004 times cents, so
        // the grand total fits 64 bits up to 53 dates; a longer list would make SUM overflow.
        std::int64_t cents = 1;
        for (char const* date : testing::kOddDateTexts) {
            profile_.add_expense(live_, cents, std::nullopt, date);
            profile_.add_expense(retired_, cents * 1000, std::nullopt, date);
            profile_.add_expense(essential_, cents * 3, std::nullopt, date);
            // strftime gives NULL for a text SQLite cannot read as a date, and COALESCE stores
            // such a row's month as an empty text. The readable rows get the month of their own
            // date.
            profile_.exec("INSERT INTO income_entries (source_id, amount_cents, date, month) "
                          "VALUES (1, ?1, ?2, COALESCE(strftime('%Y-%m', ?2), ''))",
                          cents * 7, date);
            cents *= 2;
        }
        // The date literal is joined into the statement because a bound parameter can carry a
        // value but not SQL syntax. Its 5 cents go to the live category alone, which still leaves
        // the three category totals distinct.
        profile_.exec(std::string("INSERT INTO expenses (merchant, amount_cents, budget_category_id, date) "
                                  "VALUES ('Blob', 5, ?1, ") +
                          testing::kBlobDateLiteral + ")",
                      live_);
        profile_.exec(std::string("INSERT INTO income_entries (source_id, amount_cents, date, month) VALUES (1, 11, ") +
                      testing::kBlobDateLiteral + ", '')");
        // A stored month that no date has: read as text it is its own group.
        profile_.exec("INSERT INTO income_entries (source_id, amount_cents, date, month) VALUES (1, 13, '2025-01-05', "
                      "'2024-13')");
        // Marked deleted only after its expenses are stored, so the category keeps its spending.
        // The top categories list such a category just in months where it spent something, while
        // the breakdown does not look at deleted_at at all.
        profile_.exec("UPDATE budget_categories SET deleted_at = '2026-01-01 00:00:00' WHERE id = ?1", retired_);
    }

    // Adds a category with a target of 5000 cents and returns its id. The id is the connection's
    // last inserted row, so no other insert may come between the two statements.
    std::int64_t category(std::int64_t group_id, char const* name) {
        profile_.exec("INSERT INTO budget_categories (group_id, name, target_cents) VALUES (?1, ?2, 5000)", group_id,
                      name);
        return profile_.db().last_insert_rowid();
    }

    // The reads under test go through the command connection, while the plain statements are
    // prepared on profile_.db().
    Connection& db() { return profile_.command_connection(); }

    // Runs a plain statement with the given texts bound in order.
    template <typename Row, typename Read>
    std::vector<Row> plain(std::string const& sql, std::vector<std::string> const& texts, Read read) {
        auto statement = profile_.db().prepare(sql).value();
        // Parameters count from 1, hence the shift. Every value is bound as text: the strftime
        // comparisons need text, and the statements that need a number cast it themselves, as
        // LIMIT CAST(?3 AS INTEGER) does.
        for (std::size_t index = 0; index < texts.size(); ++index)
            EXPECT_TRUE(statement.bind(static_cast<int>(index) + 1, texts[index]));
        // A failed step is not handled here, so this helper suits only statements that must
        // succeed. The tests that expect SQLite to report an error prepare and step their
        // statements by hand.
        std::vector<Row> rows;
        while (statement.step().value()) rows.push_back(read(statement));
        return rows;
    }

    // Declared before profile_, so the clock is already pinned when the profile is built and stays
    // pinned until the profile is gone.
    clock::ScopedPin pin_{::date::sys_days{::date::year{2026} / 3 / 14} + std::chrono::hours(12)};
    testing::LedgerProfile profile_;
    std::int64_t live_ = 0;
    std::int64_t essential_ = 0;
    std::int64_t retired_ = 0;
};

TEST_F(MonthReads, DashboardMonthReadsMatchThePlainStatements) {
    int months_with_spending = 0;
    for (int year :
         testing::years_to_check(profile_.db(), "expenses", {0, 1999, 2000, 2023, 2024, 2025, 2026, 9999, 10000, -1})) {
        // Months 0 and 13 lie just outside what strftime can give for '%m', so both sides must
        // agree on no spending there as well.
        for (int month = 0; month <= 13; ++month) {
            std::vector<std::string> const texts{dashboard::year_text(year), dashboard::month_text(month)};
            // The outer COALESCE turns the NULL sum of an empty month into 0 and always yields one
            // row, which is what makes spent.at(0) valid.
            auto const spent = plain<std::int64_t>(
                "SELECT COALESCE((SELECT SUM(amount_cents) FROM expenses WHERE strftime('%Y', date) = ?1 "
                "AND strftime('%m', date) = ?2), 0)",
                texts, [](Statement& row) { return row.column_int64(0); });
            EXPECT_EQ(dashboard::budget_summary(db(), year, month).value().total_spent_cents, spent.at(0))
                << year << "-" << month;

            // Ordering by spent alone is enough here because the fixture's factors 1, 3 and 1000
            // keep the totals apart: dates worth 6 cents give 6, 18 and 6000. A change to those
            // factors that lets two categories tie would leave their order open.
            auto const breakdown = plain<dashboard::CategorySpend>(
                "SELECT bc.id, bc.name, SUM(e.amount_cents) AS spent FROM expenses e "
                "JOIN budget_categories bc ON e.budget_category_id = bc.id "
                "WHERE strftime('%Y', e.date) = ?1 AND strftime('%m', e.date) = ?2 GROUP BY bc.id ORDER BY spent DESC",
                texts, [](Statement& row) {
                    return dashboard::CategorySpend{row.column_int64(0), row.column_text(1), row.column_int64(2)};
                });
            EXPECT_EQ(dashboard::spending_breakdown(db(), year, month).value(), breakdown) << year << "-" << month;
            // Counts the months where the comparison had rows to work on. Without the check after
            // the loops, a fixture whose dates matched no tested month would pass by comparing
            // empty lists.
            if (!breakdown.empty()) ++months_with_spending;

            // Limit 0 must give an empty list, and limit 2 has to drop a category in months where
            // all three have spending. In a month without any, the live and essential categories
            // tie at 0 and the statement names no order for ties, so the read is also held to the
            // order SQLite returns them in.
            for (std::int64_t limit : {0, 2, 100}) {
                auto texts_with_limit = texts;
                texts_with_limit.push_back(std::to_string(limit));
                auto const top = plain<dashboard::TopBudgetCategory>(
                    "SELECT bc.id, bc.name, bg.name, bc.target_cents, COALESCE(e_agg.spent, 0) AS spent_cents "
                    "FROM budget_categories bc JOIN budget_groups bg ON bg.id = bc.group_id "
                    "LEFT JOIN (SELECT budget_category_id, SUM(amount_cents) AS spent FROM expenses "
                    "WHERE strftime('%Y', date) = ?1 AND strftime('%m', date) = ?2 GROUP BY budget_category_id) e_agg "
                    "ON e_agg.budget_category_id = bc.id WHERE bc.deleted_at IS NULL OR COALESCE(e_agg.spent, 0) > 0 "
                    "ORDER BY spent_cents DESC LIMIT CAST(?3 AS INTEGER)",
                    texts_with_limit, [](Statement& row) {
                        auto const target = row.column_int64(3);
                        auto const spent = row.column_int64(4);
                        // A target of 0 gives 0.0 instead of a division by zero. With the
                        // fixture's target of 5000, spending of 1250 gives 25.0. The division
                        // comes before the multiplication because the other order can round to a
                        // different double.
                        return dashboard::TopBudgetCategory{
                            row.column_int64(0),
                            row.column_text(1),
                            row.column_text(2),
                            target,
                            spent,
                            target > 0 ? static_cast<double>(spent) / static_cast<double>(target) * 100.0 : 0.0};
                    });
                EXPECT_EQ(dashboard::top_budget_categories(db(), year, month, limit).value(), top)
                    << year << "-" << month << " limit " << limit;
            }
        }
    }
    EXPECT_GE(months_with_spending, 8) << "the fixture reaches several months";
}

// The averages and the health detail's history, at several current months:
// before, inside and after the fixture's dates, and just past a month's turn.
TEST_F(MonthReads, AveragesAndHealthHistoryMatchThePlainStatements) {
    // Averages the months strictly before the current one. An unreadable date has a NULL month,
    // which fails the comparison and drops the row. The division is on integers and cuts the
    // fraction, so 7 cents over 2 months give 3, and no months at all give 0. The clock is read on
    // each call, so the result follows pin_.
    auto plain_average = [&](char const* table) {
        auto const rows = plain<aggregates::MonthlyAverage>(
            std::string("SELECT COALESCE(SUM(amount_cents), 0), COUNT(DISTINCT strftime('%Y-%m', date)) FROM ") +
                table + " WHERE strftime('%Y-%m', date) < strftime('%Y-%m', CAST(?1 AS INTEGER), 'unixepoch')",
            {std::to_string(aggregates::now_unix_seconds())}, [](Statement& row) {
                auto const count = row.column_int64(1);
                return aggregates::MonthlyAverage{count > 0 ? row.column_int64(0) / count : 0, count};
            });
        return rows.at(0);
    };
    // The month condition sits in the ON clause, not in WHERE, so a category without earlier
    // expenses stays in with a total of 0. The averages are then made in C++ from month_count,
    // sorted from highest to lowest with the name deciding ties, and cut to three.
    auto plain_top_categories = [&](std::int64_t month_count) {
        auto const totals = plain<financial_health::CategoryTotal>(
            "SELECT bc.id, bc.name, bg.name, COALESCE(SUM(e.amount_cents), 0) AS total_cents FROM budget_categories bc "
            "JOIN budget_groups bg ON bc.group_id = bg.id LEFT JOIN expenses e ON e.budget_category_id = bc.id "
            "AND strftime('%Y-%m', e.date) < strftime('%Y-%m', CAST(?1 AS INTEGER), 'unixepoch') "
            "GROUP BY bc.id, bc.name, bg.name",
            {std::to_string(aggregates::now_unix_seconds())}, [](Statement& row) {
                return financial_health::CategoryTotal{row.column_int64(0), row.column_text(1), row.column_text(2),
                                                       row.column_int64(3)};
            });
        std::vector<financial_health::TopDiscretionaryCategory> kept;
        for (auto const& total : totals)
            if (auto category = financial_health::to_discretionary_category(total, month_count))
                kept.push_back(*category);
        std::stable_sort(kept.begin(), kept.end(), [](auto const& left, auto const& right) {
            if (left.avg_monthly_spend_cents != right.avg_monthly_spend_cents)
                return left.avg_monthly_spend_cents > right.avg_monthly_spend_cents;
            return left.category_name < right.category_name;
        });
        if (kept.size() > 3) kept.resize(3);
        return kept;
    };
    // The UNION of both tables' months lets a month with only income or only expenses appear, with
    // 0 for the other side. Descending order with LIMIT 6 picks the newest six months, and the
    // reverse afterwards puts them oldest first, as the detail gives them.
    auto plain_trend = [&] {
        auto months = plain<financial_health::MonthlySurplus>(
            "WITH months AS (SELECT strftime('%Y-%m', date) AS month, SUM(amount_cents) AS income_cents "
            "FROM income_entries WHERE strftime('%Y-%m', date) < strftime('%Y-%m', CAST(?1 AS INTEGER), 'unixepoch') "
            "GROUP BY month), expense_totals AS (SELECT strftime('%Y-%m', date) AS month, SUM(amount_cents) AS "
            "expense_cents FROM expenses WHERE strftime('%Y-%m', date) < strftime('%Y-%m', CAST(?1 AS INTEGER), "
            "'unixepoch') GROUP BY month), all_months AS (SELECT month FROM months UNION SELECT month FROM "
            "expense_totals) SELECT am.month, COALESCE(m.income_cents, 0), COALESCE(e.expense_cents, 0) "
            "FROM all_months am LEFT JOIN months m ON am.month = m.month "
            "LEFT JOIN expense_totals e ON am.month = e.month ORDER BY am.month DESC LIMIT 6",
            {std::to_string(aggregates::now_unix_seconds())}, [](Statement& row) {
                auto const income = row.column_int64(1);
                auto const expense = row.column_int64(2);
                return financial_health::MonthlySurplus{row.column_text(0), income, expense, income - expense};
            });
        std::reverse(months.begin(), months.end());
        return months;
    };

    using namespace ::date;
    using std::chrono::minutes;
    // Three stages: SQLite reads "-2024-06-05" as a year before 0, which the
    // one pass leaves to the plain statements; an income row whose stored
    // month names another month than its date leaves the trend to them (the
    // trend's statement groups income by that column); then the pass answers
    // everything itself.
    struct Stage {
        char const* name;
        // A statement run before the stage's checks. Its effect stays in the database, so the
        // stages build on one another and cannot be reordered.
        char const* change;
        // Whether the kept totals must be present in this stage. It also decides if the income row
        // with the year before 0 is deleted.
        bool pass_exact;
    };
    for (auto const& stage :
         {Stage{"a year before 0", "UPDATE income_entries SET month = '2024-07' WHERE date = '2024-06-15'", false},
          Stage{"a stored month naming another month", "DELETE FROM expenses WHERE date = '-2024-06-05'", true},
          Stage{"plain", "UPDATE income_entries SET month = '2024-06' WHERE date = '2024-06-15'", true}}) {
        profile_.exec(stage.change);
        // The bound flag switches the delete on or off: with false the condition matches no row.
        // Both tables must lose the date, since either one holding it is data the pass does not
        // answer for.
        profile_.exec("DELETE FROM income_entries WHERE date = '-2024-06-05' AND ?1", stage.pass_exact);
        // The two times around the end of June 2024 test the cut. At 23:00 on 30 June, June is
        // still the running month and is left out; at 00:30 on 1 July it counts. The times on 1
        // January make the previous month fall in the previous year.
        for (auto const now : {sys_days{2026_y / 3 / 14} + minutes(720), sys_days{2024_y / 7 / 1} + minutes(30),
                               sys_days{2024_y / 6 / 30} + minutes(23 * 60), sys_days{2000_y / 3 / 1} + minutes(0),
                               sys_days{1999_y / 1 / 1} + minutes(0), sys_days{2030_y / 1 / 1} + minutes(0)}) {
            // Moves the fixture's own pin, so the reads under test and the plain statements, which
            // ask now_unix_seconds() again, see the same moment.
            pin_.set(now);
            SCOPED_TRACE(aggregates::now_unix_seconds());
            SCOPED_TRACE(stage.name);
            auto const expenses = plain_average("expenses");
            EXPECT_EQ(aggregates::avg_monthly_expenses(db()).value(), expenses);
            EXPECT_EQ(aggregates::avg_monthly_income(db()).value(), plain_average("income_entries"));
            // From 14 March 2026, 1 month back starts the window on 2026-02-01, 12 months on
            // 2025-03-01 and 400 months on 1992-11-01. The running month stays out in each case.
            for (std::int64_t const months : {1, 12, 400}) {
                for (char const* table : {"expenses", "income_entries"}) {
                    // The two bounds work differently. The lower one compares the stored value as
                    // it stands, the upper one compares the month strftime reads from it. A text
                    // that is no date can therefore pass the first, but its NULL month fails the
                    // second.
                    auto const recent = plain<aggregates::MonthlyAverage>(
                        std::string("SELECT COALESCE(SUM(amount_cents), 0), COUNT(DISTINCT strftime('%Y-%m', date)) "
                                    "FROM ") +
                            table +
                            " WHERE strftime('%Y-%m', date) < strftime('%Y-%m', CAST(?2 AS INTEGER), 'unixepoch') "
                            "AND date >= date(CAST(?2 AS INTEGER), 'unixepoch', 'start of month', "
                            "printf('-%d months', CAST(?1 AS INTEGER)))",
                        {std::to_string(months), std::to_string(aggregates::now_unix_seconds())}, [](Statement& row) {
                            auto const count = row.column_int64(1);
                            return aggregates::MonthlyAverage{count > 0 ? row.column_int64(0) / count : 0, count};
                        });
                    // The string_view makes this a comparison of characters; comparing the two
                    // char pointers directly would compare addresses.
                    auto const read = std::string_view(table) == "expenses"
                                          ? aggregates::avg_monthly_expenses_recent(db(), months)
                                          : aggregates::avg_monthly_income_recent(db(), months);
                    EXPECT_EQ(read.value(), recent.at(0)) << table << " " << months;
                }
            }

            // detail() takes the core figures and their waterfall, so they are computed first and
            // under the same pinned time. The expected categories use the month count of the plain
            // expense average above.
            auto const core = financial_health::compute_core(db()).value();
            auto const detail = financial_health::detail(db(), core, core.waterfall).value();
            EXPECT_EQ(detail.top_discretionary_categories, plain_top_categories(expenses.month_count));
            EXPECT_EQ(detail.monthly_surplus_trend, plain_trend());

            auto const kept = kept_reads::current(db()).value();
            // An empty map would let the loop below pass without checking anything. A null entry
            // means that no totals were kept from the pass.
            ASSERT_FALSE(kept->totals.empty());
            for (auto const& [key, totals] : kept->totals) EXPECT_EQ(totals != nullptr, stage.pass_exact);
        }
    }
}

// The trends' months are read off the date texts of the window's rows.
TEST_F(MonthReads, TrendsMatchThePlainStatements) {
    using namespace std::chrono;
    using ::date::sys_days;
    using namespace ::date::literals;
    // The first day of the month that lies ?1 months before the current one: 6 months back from 14
    // March 2026 is 2025-09-01. There is no upper bound, so unlike the averages the trends include
    // the running month and later dates.
    constexpr char const* kWindowStart = "date(?2, 'unixepoch', 'start of month', printf('-%d months', ?1))";
    // The round with the year before 0 has to come first, as the delete is not undone. That row
    // sorts before every window start, because '-' comes before the digits, so the expected rows
    // are the same in both rounds.
    for (bool const negative_year : {true, false}) {
        if (!negative_year) profile_.exec("DELETE FROM expenses WHERE date = '-2024-06-05'");
        for (auto const now : {sys_days{2026_y / 3 / 14} + minutes(720), sys_days{2024_y / 7 / 1} + minutes(30),
                               sys_days{2000_y / 3 / 1} + minutes(0), sys_days{1999_y / 1 / 1} + minutes(0)}) {
            pin_.set(now);
            // The qualified name is needed because the variable's own name is already in scope in
            // its initializer and hides the duration type.
            auto const seconds = std::to_string(duration_cast<std::chrono::seconds>(now.time_since_epoch()).count());
            for (int const months : {1, 6, 30, 400}) {
                SCOPED_TRACE(fmt::format("{} {} {}", negative_year, seconds, months));
                std::vector<std::string> const texts{std::to_string(months), seconds};
                // HAVING removes the group of dates that strftime cannot read. The join does not
                // filter on deleted_at, so the retired category's spending is part of the result.
                auto const by_category = plain<spending_trends::CategoryMonthSpend>(
                    std::string("SELECT strftime('%Y-%m', e.date) AS month, bc.id, bc.name, SUM(e.amount_cents) AS "
                                "spent FROM expenses e JOIN budget_categories bc ON e.budget_category_id = bc.id "
                                "WHERE e.date >= ") +
                        kWindowStart + " GROUP BY month, bc.id HAVING month IS NOT NULL ORDER BY month, spent DESC",
                    texts, [](Statement& row) {
                        return spending_trends::CategoryMonthSpend{row.column_text(0), row.column_int64(1),
                                                                   row.column_text(2), row.column_int64(3)};
                    });
                EXPECT_EQ(spending_trends::category_monthly_spend(db(), months).value(), by_category);
                auto const totals = plain<spending_trends::MonthTotal>(
                    std::string("SELECT strftime('%Y-%m', date) AS month, SUM(amount_cents) FROM expenses "
                                "WHERE date >= ") +
                        kWindowStart + " GROUP BY month HAVING month IS NOT NULL ORDER BY month",
                    texts, [](Statement& row) {
                        return spending_trends::MonthTotal{row.column_text(0), row.column_int64(1)};
                    });
                EXPECT_EQ(spending_trends::monthly_totals(db(), months).value(), totals);
            }
        }
    }
}

// The yearly summary's years come from the same pass over every row.
TEST_F(MonthReads, AvailableYearsMatchThePlainStatement) {
    // The date is deleted from both tables, since the years are a union of the two and one
    // remaining row would keep -2024 in the list.
    for (bool const negative_year : {true, false}) {
        SCOPED_TRACE(negative_year);
        if (!negative_year) profile_.exec("DELETE FROM expenses WHERE date = '-2024-06-05'");
        if (!negative_year) profile_.exec("DELETE FROM income_entries WHERE date = '-2024-06-05'");
        auto years = plain<std::int32_t>(
            "SELECT DISTINCT year FROM (SELECT CAST(strftime('%Y', d) AS INTEGER) AS year FROM "
            "(SELECT DISTINCT date AS d FROM expenses UNION SELECT DISTINCT date FROM income_entries)) "
            "WHERE year IS NOT NULL ORDER BY year DESC",
            {}, [](Statement& row) { return static_cast<std::int32_t>(row.column_int64(0)); });
        // The current year belongs in the list even when no row has it. Sorting again is needed
        // only then, as the statement already returns the years newest first.
        if (std::find(years.begin(), years.end(), yearly_summary::current_year()) == years.end()) {
            years.push_back(yearly_summary::current_year());
            std::sort(years.begin(), years.end(), std::greater<>());
        }
        EXPECT_EQ(yearly_summary::available_years(db()).value(), years);
        // Shows that the two rounds really differ: the year before 0 is in the list exactly once
        // at first and gone after the deletes.
        EXPECT_EQ(std::count(years.begin(), years.end(), -2024), negative_year ? 1 : 0);
    }
}

// The yearly summary's twelve months read the plain dates' months off their
// text; the stored real and the sum past the range leave them to SQLite.
TEST_F(MonthReads, YearMonthsMatchThePlainStatement) {
    // (month text, cents) of the twelve months, as the summary gives them and
    // as the plain statement's groups fill them.
    using Months = std::vector<std::pair<std::string, std::int64_t>>;
    auto const summary_months = [&](std::int32_t year) {
        Months months;
        auto const summary = yearly_summary::yearly_summary(db(), year).value();
        for (auto const& month : summary.monthly_totals) months.emplace_back(month.month, month.total_cents);
        return months;
    };
    // Takes the month labels from the summary and replaces their cents with the plain statement's
    // group sums, or 0 where there is no group. The comparison is thus about the cents: a month
    // passes when its amount is that of the group with the same label.
    auto const plain_months = [&](std::int32_t year) {
        // The bounds come from the summary's own year_range(), whose second argument says whether
        // the year is the current one. With the fixture's clock that is 2026.
        auto const range = yearly_summary::year_range(year, year == yearly_summary::current_year());
        auto const groups = plain<std::pair<std::string, std::int64_t>>(
            "SELECT strftime('%Y-%m', date) AS month, COALESCE(SUM(amount_cents), 0) FROM expenses "
            "WHERE date >= ?1 AND date <= ?2 GROUP BY month HAVING month IS NOT NULL ORDER BY month",
            {range.first_day, range.last_day}, [](Statement& row) {
                return std::pair{row.column_text(0), row.column_int64(1)};
            });
        auto months = summary_months(year);
        for (auto& [month, cents] : months) {
            auto const group =
                std::find_if(groups.begin(), groups.end(), [&](auto const& each) { return each.first == month; });
            cents = group == groups.end() ? 0 : group->second;
        }
        return months;
    };

    profile_.exec("DELETE FROM expenses WHERE date = '-2024-06-05'");
    // 0 and 9999 are the ends of the four-digit years. 1900 is no leap year although it divides by
    // 4, while 2000 is one.
    for (std::int32_t const year : {0, 1, 1582, 1900, 2000, 2023, 2024, 2025, 2026, 9999}) {
        SCOPED_TRACE(year);
        EXPECT_EQ(summary_months(year), plain_months(year));
    }
    // The large amount is 807 below the 64-bit maximum, so it can be stored, but a sum with more
    // than 807 further cents overflows.
    for (char const* amount : {"1.75", "9223372036854775000"}) {
        SCOPED_TRACE(amount);
        profile_.exec(std::string("INSERT INTO expenses (merchant, amount_cents, budget_category_id, date) "
                                  "VALUES ('Odd', ") +
                          amount + ", ?1, '2025-05-05')",
                      live_);
        auto const id = profile_.db().last_insert_rowid();
        auto const summary = yearly_summary::yearly_summary(db(), 2025);
        // Stepped by hand because an overflow is a valid outcome here, and plain() cannot report
        // one.
        auto statement = profile_.db()
                             .prepare("SELECT strftime('%Y-%m', date) AS month, COALESCE(SUM(amount_cents), 0) "
                                      "FROM expenses WHERE date >= '2025-01-01' AND date <= '2025-12-31' "
                                      "GROUP BY month HAVING month IS NOT NULL ORDER BY month")
                             .value();
        // All rows have to be stepped through, since the overflow may only surface when its
        // month's group is summed.
        auto stepped = statement.step();
        while (stepped && *stepped) stepped = statement.step();
        if (stepped) {
            ASSERT_TRUE(summary.has_value()) << summary.error().message();
            EXPECT_EQ(summary_months(2025), plain_months(2025));
        } else {
            ASSERT_FALSE(summary.has_value());
        }
        // Removes the odd row so that the next amount meets the fixture's data alone. The id was
        // read right after the insert for this purpose.
        profile_.exec("DELETE FROM expenses WHERE id = ?1", id);
    }
}

// Amounts the one pass does not add itself (a stored real, totals past the
// 64-bit range) leave the answer to the plain statement, error included.
TEST_F(MonthReads, UnusualAmountsGiveWhatThePlainStatementGives) {
    struct AmountCase {
        char const* name;
        char const* amount_sql;
    };
    profile_.exec("DELETE FROM expenses WHERE date = '-2024-06-05'");
    // The last case is an ordinary amount, which shows that the same insert and comparison also
    // hold when nothing unusual is stored.
    for (auto const& each : {AmountCase{"a real", "1.75"}, AmountCase{"past the range", "9223372036854775000"},
                             AmountCase{"a plain one", "250"}}) {
        SCOPED_TRACE(each.name);
        profile_.exec(std::string("INSERT INTO expenses (merchant, amount_cents, budget_category_id, date) "
                                  "VALUES ('Odd', ") +
                          each.amount_sql + ", ?1, '2025-05-05')",
                      live_);
        auto const id = profile_.db().last_insert_rowid();
        auto statement = profile_.db()
                             .prepare("SELECT COALESCE(SUM(amount_cents), 0), COUNT(DISTINCT strftime('%Y-%m', date)) "
                                      "FROM expenses WHERE strftime('%Y-%m', date) < '2026-03'")
                             .value();
        // An aggregate without GROUP BY returns exactly one row, so a single step yields either
        // the result or the error.
        auto const stepped = statement.step();
        auto const average = aggregates::avg_monthly_expenses(db());
        ASSERT_EQ(stepped.has_value(), average.has_value());
        if (stepped) {
            // The count cannot be 0: the row just added is dated 2025-05-05, before the 2026-03
            // limit, so the division needs no guard.
            auto const count = statement.column_int64(1);
            // A sum that includes the stored real is itself a real, and column_int64 cuts its
            // fraction before the division: 100.75 is read as 100. The extra parentheses keep the
            // commas inside the braces from splitting the macro's arguments.
            EXPECT_EQ(average.value(), (aggregates::MonthlyAverage{statement.column_int64(0) / count, count}));
        } else {
            EXPECT_EQ(average.error().message(), stepped.error().message());
        }
        profile_.exec("DELETE FROM expenses WHERE id = ?1", id);
    }
}

} // namespace
} // namespace lodra::db
