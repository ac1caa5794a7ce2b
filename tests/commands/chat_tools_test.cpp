// The chat's three tools on a real profile: parameter readings, result
// texts, the refusals that end a turn, and the log line of each tool.
#include "commands/chat_tools.hpp"

#include <stdexcept>

#include <gtest/gtest.h>

#include "support/ledger_profile.hpp"
#include "support/log_capture.hpp"

namespace lodra::commands::chat {
namespace {

// The first line of a result text.
std::string first_line(std::string const& text) { return text.substr(0, text.find('\n')); }

// Tests that expect a refusal call run() and inspect the error; tests that expect text call
// result(). Both go through execute_tool with the same profile, so an expense or a task added by a
// derived fixture is visible to either.
class ChatTools : public ::testing::Test {
protected:
    Result<std::string> run(std::string tool, std::string_view params_json) {
        // The parameters are parsed here, so they must be well-formed JSON. The refusals under
        // test therefore concern shape and values, not syntax.
        return execute_tool(profile_.state(), ai::ToolCallRequest{std::move(tool), Json::parse(params_json)});
    }

    std::string result(std::string tool, std::string_view params_json) {
        auto const answer = run(std::move(tool), params_json);
        // The streamed part is evaluated only if the expectation fails, so error() is not called
        // on a success. The test then goes on with an empty text, which lets a table of cases
        // report its remaining rows.
        EXPECT_TRUE(answer.has_value()) << params_json << ": " << answer.error().debug();
        return answer.value_or("");
    }

    // The exception escapes while the database is held, which poisons the lock, and is swallowed
    // here so that the test can continue. Later calls on profile_ that need the lock fail, so do
    // any work that needs it first.
    void poison() {
        try {
            (void)profile_.state().with_database(
                [](db::Connection&) -> Result<void> { throw std::runtime_error("a failing holder"); });
        } catch (std::runtime_error const&) {}
    }

    testing::LogCapture log_; // pins the clock: 2026-03-14T09:26:53Z
    testing::LedgerProfile profile_;
};

class ExpenseTool : public ChatTools {
protected:
    // Two expenses fall under Groceries and three under Café Dining. The last two merchants look
    // alike on purpose: they tell a literal "%" or "_" in a search from an SQL wildcard.
    ExpenseTool() {
        groceries_ = profile_.add_category("Groceries");
        dining_ = profile_.add_category("Café Dining");
        profile_.add_expense(groceries_, 4500, std::nullopt, "2026-03-14", "Costco");
        profile_.add_expense(groceries_, 12037, std::nullopt, "2026-03-02", "Costco");
        profile_.add_expense(dining_, 825, std::nullopt, "2026-03-05", "Café Olé");
        profile_.add_expense(dining_, 1000, std::nullopt, "2026-02-20", "50% Off_Deli");
        profile_.add_expense(dining_, 1100, std::nullopt, "2026-02-21", "500 Offer Deli");
    }

    std::int64_t groceries_ = 0;
    std::int64_t dining_ = 0;
};

TEST_F(ExpenseTool, WritesTheFilterListAndTableForAMerchantSearch) {
    // Exactly two Costco expenses exist, so the limit of 2 is reached although nothing was cut
    // off. The text can therefore only say that more may exist. The rows come newest first, and
    // 12037 cents become $120.37.
    EXPECT_EQ(result("query_expenses", R"({"merchant":"Costco","limit":2})"),
              "Tool result for query_expenses (applied filters: merchant=\"Costco\", limit=2, sort=\"date_desc\"): "
              "2 expense(s) found (limit reached, more may exist):\n"
              "| Date | Merchant | Amount | Category |\n"
              "|------|----------|--------|----------|\n"
              "| 2026-03-14 | Costco | $45.00 | Groceries |\n"
              "| 2026-03-02 | Costco | $120.37 | Groceries |\n");
    // The log line gives the tool and the number of results, and leaves out the merchant searched
    // for.
    EXPECT_EQ(log_.messages().back(), "Tool query_expenses returned 2 results");
}

TEST_F(ExpenseTool, ParameterReadingsShowInTheFirstLine) {
    struct Case {
        std::string_view params;
        std::string first_line;
    };
    std::string const prefix = "Tool result for query_expenses (applied filters: ";
    // Names match on a part and in any letter case: "café" finds all three Café Dining expenses.
    // Blanks around a category name are trimmed, the no-break space included, and category_id is
    // ignored when a name is given. With five expenses, limits 4 and 5 both report "limit
    // reached", limit 6 does not. As a wildcard, "0_O" would match the "0 O" in "500 Offer Deli",
    // so finding nothing proves it is taken literally. Both date bounds are inclusive, and a
    // reversed range is an empty result rather than a refusal.
    Case const cases[] = {
        {R"({"merchant":"Café"})", prefix + "merchant=\"Café\", limit=50, sort=\"date_desc\"): 1 expense(s) found:"},
        {R"({"category_name":"  Groceries\u00a0","merchant":"cost"})",
         prefix + "category_name=\"Groceries\", merchant=\"cost\", limit=50, sort=\"date_desc\"): 2 expense(s) found:"},
        {R"({"category_name":"café","category_id":7})",
         prefix + "category_name=\"café\", limit=50, sort=\"date_desc\"): 3 expense(s) found:"},
        {R"({"category_id":null,"merchant":"Costco"})",
         prefix + "merchant=\"Costco\", limit=50, sort=\"date_desc\"): 2 expense(s) found:"},
        {R"({"merchant":"","limit":4})",
         prefix + "merchant=\"\", limit=4, sort=\"date_desc\"): 4 expense(s) found (limit reached, more may exist):"},
        {R"({"merchant":"","limit":5})",
         prefix + "merchant=\"\", limit=5, sort=\"date_desc\"): 5 expense(s) found (limit reached, more may exist):"},
        {R"({"limit":6})", prefix + "limit=6, sort=\"date_desc\"): 5 expense(s) found:"},
        {R"({"merchant":"%"})", prefix + "merchant=\"%\", limit=50, sort=\"date_desc\"): 1 expense(s) found:"},
        {R"({"merchant":"0_O"})", prefix + "merchant=\"0_O\", limit=50, sort=\"date_desc\"): No expenses found "
                                           "matching the query."},
        {R"({"merchant":"\"q\\\n"})", prefix + "merchant=\"\\\"q\\\\\\n\", limit=50, sort=\"date_desc\"): No expenses "
                                               "found matching the query."},
        {R"({"date_from":"2026-03-10","date_to":"2026-03-01"})",
         prefix + "date_from=\"2026-03-10\", date_to=\"2026-03-01\", limit=50, sort=\"date_desc\"): No expenses found "
                  "matching the query."},
        {R"({"date_from":"2026-03-02","date_to":"2026-03-05","sort":"date_asc"})",
         prefix +
             "date_from=\"2026-03-02\", date_to=\"2026-03-05\", limit=50, sort=\"date_asc\"): 2 expense(s) found:"},
        {R"(["2026-03-01", null, "Costco", null, null, " 1 ", "date_asc"])",
         prefix + "merchant=\"Costco\", date_from=\"2026-03-01\", limit=1, sort=\"date_asc\"): 1 expense(s) found "
                  "(limit reached, more may exist):"},
        {R"({"merchant":"Costco","unknown":[1,2]})",
         prefix + "merchant=\"Costco\", limit=50, sort=\"date_desc\"): 2 expense(s) found:"},
    };
    // The first line holds both the filters as they were understood and the count, so one
    // comparison covers the reading of the parameters and its effect on the query.
    for (auto const& each : cases) EXPECT_EQ(first_line(result("query_expenses", each.params)), each.first_line);
}

TEST_F(ExpenseTool, LimitAndSortReadings) {
    struct Case {
        std::string_view params;
        std::string_view applied_tail; // the end of the filter list
    };
    // Whole numbers are brought into the range 1 to 100, so -5 becomes 1 and 500 becomes 100. Text
    // may carry blanks or a plus sign; text that is no whole number, such as "2.0", falls back to
    // 50. The sort word must match exactly, and anything else means newest first.
    Case const cases[] = {
        {R"({"limit":0})", "limit=1, sort=\"date_desc\")"},
        {R"({"limit":-5})", "limit=1, sort=\"date_desc\")"},
        {R"({"limit":"0"})", "limit=1, sort=\"date_desc\")"},
        {R"({"limit":500})", "limit=100, sort=\"date_desc\")"},
        {R"({"limit":"1000"})", "limit=100, sort=\"date_desc\")"},
        {R"({"limit":" 25 "})", "limit=25, sort=\"date_desc\")"},
        {R"({"limit":"+3"})", "limit=3, sort=\"date_desc\")"},
        {R"({"limit":"ten"})", "limit=50, sort=\"date_desc\")"},
        {R"({"limit":"2.0"})", "limit=50, sort=\"date_desc\")"},
        {R"({"limit":null})", "limit=50, sort=\"date_desc\")"},
        {R"({"sort":"DATE_ASC"})", "limit=50, sort=\"date_desc\")"},
        {R"({"sort":"asc"})", "limit=50, sort=\"date_desc\")"},
        {R"({"sort":"date_asc"})", "limit=50, sort=\"date_asc\")"},
    };
    for (auto const& each : cases) {
        auto const line = first_line(result("query_expenses", each.params));
        // The tail is looked for right behind the opening words, so a case also fails if some
        // other filter appears in the list.
        EXPECT_NE(line.find(std::string("(applied filters: ") + std::string(each.applied_tail)), std::string::npos)
            << each.params << " gave " << line;
    }
}

TEST_F(ExpenseTool, SortWordOrdersOldestOrNewestFirst) {
    auto const oldest = result("query_expenses", R"({"merchant":"Costco","sort":"date_asc"})");
    EXPECT_LT(oldest.find("2026-03-02"), oldest.find("2026-03-14"));
    // The capital letters make the sort word unknown, so the order falls back to newest first and
    // the later date comes earlier in the text.
    auto const newest = result("query_expenses", R"({"merchant":"Costco","sort":"Date_Asc"})");
    EXPECT_GT(newest.find("2026-03-02"), newest.find("2026-03-14"));
}

TEST_F(ExpenseTool, RefusalsEndTheTurnInTheirOrder) {
    // A missing field marks parameters that could not be read at all. The rules about the category
    // name and the id both point to category_name, the parameter to be corrected.
    struct Case {
        std::string_view params;
        std::optional<std::string> field;
        std::string message;
    };
    std::string const unreadable = "query_expenses params are not valid: ";
    std::string const loose = unreadable + "data did not match any variant of untagged enum LooseInt";
    std::string const blank = "category_name must not be blank; omit it to search every category";
    std::string const not_text = "category_name must be the category's name as text";
    std::string const by_id = "query_expenses has no category_id parameter; pass the category's name as category_name";
    // A limit given as the number 10.0 is refused, although the text "2.0" merely falls back to
    // the default. 9223372036854775808 is one above the largest signed 64-bit integer. Parameters
    // in array form need exactly seven elements, so 3 and 8 both fail. A category name made only
    // of a tab and a wide space counts as blank. A category_id without a name is refused instead
    // of ignored, since dropping it would silently search every category.
    Case const cases[] = {
        {R"({"limit":10.0})", std::nullopt, loose},
        {R"({"limit":10.5})", std::nullopt, loose},
        {R"({"limit":true})", std::nullopt, loose},
        {R"({"limit":9223372036854775808})", std::nullopt, loose},
        {R"({"merchant":5})", std::nullopt, unreadable + "invalid type: integer `5`, expected a string"},
        {R"("Costco")", std::nullopt, unreadable + "invalid type: string \"Costco\", expected struct AiExpenseQuery"},
        {R"(null)", std::nullopt, unreadable + "invalid type: null, expected struct AiExpenseQuery"},
        {R"([null, null, "Costco"])", std::nullopt,
         unreadable + "invalid length 3, expected struct AiExpenseQuery with 7 elements"},
        {R"([null, null, null, null, null, null, null, null])", std::nullopt,
         unreadable + "invalid length 8, expected fewer elements in array"},
        {R"({"category_name":" \t\u3000"})", "category_name", blank},
        {R"({"category_name":12})", "category_name", not_text},
        {R"({"category_name":["Groceries"]})", "category_name", not_text},
        {R"({"category_id":7})", "category_name", by_id},
        {R"({"category_id":"7"})", "category_name", by_id},
        // The parameter reading comes first, then the name, then the id.
        {R"({"category_name":12,"limit":1.5})", std::nullopt, loose},
        {R"({"category_name":"","category_id":7})", "category_name", blank},
    };
    for (auto const& each : cases) {
        auto const answer = run("query_expenses", each.params);
        ASSERT_FALSE(answer.has_value()) << each.params;
        // Comparing whole errors covers the kind, the message and the field together.
        EXPECT_EQ(answer.error(), AppError::validation(each.message, each.field)) << each.params;
    }
}

// A wrong name is answered with a result text and not an error, so it does not end the turn. Names
// must match exactly: other capitals or a trailing space already make a tool unknown.
TEST_F(ChatTools, UnknownToolNamesAreResultsWithTheNameAsReceived) {
    for (std::string const name : {"Query_Expenses", "query_expenses ", "", "delete_everything"})
        EXPECT_EQ(result(name, "{}"), "Tool result: Unknown tool '" + name + "'");
}

TEST_F(ChatTools, LockAndDatabaseFailuresEndTheTurn) {
    storage::DbState closed;
    // The vehicle_id is there for the history tool, which would otherwise refuse the parameters
    // before it reached the lock. The other two tools accept it, so one set of parameters serves
    // all three.
    for (std::string const tool : {"query_expenses", "query_maintenance_status", "query_maintenance_history"}) {
        auto const answer = execute_tool(closed, ai::ToolCallRequest{tool, Json::parse(R"({"vehicle_id":1})")});
        ASSERT_FALSE(answer.has_value()) << tool;
        EXPECT_EQ(answer.error(), AppError::not_configured());
    }
    // From here on the open profile is used, and its lock stays poisoned for the rest of the test.
    poison();
    for (std::string const tool : {"query_expenses", "query_maintenance_status", "query_maintenance_history"}) {
        auto const answer = run(tool, R"({"vehicle_id":1})");
        ASSERT_FALSE(answer.has_value()) << tool;
        EXPECT_EQ(answer.error(), AppError::database("poisoned lock: another task failed inside"));
    }
    // A refusal of the parameters comes before the lock.
    EXPECT_EQ(run("query_maintenance_history", "{}").error().field(), "vehicle_id");
}

TEST_F(ExpenseTool, QueryFailureIsReturnedUnchanged) {
    // With the table renamed away, the query itself fails. The table name in the message shows
    // that the database's own error is passed on and not replaced by a general one.
    profile_.exec("ALTER TABLE expenses RENAME TO expenses_gone");
    auto const answer = run("query_expenses", "{}");
    ASSERT_FALSE(answer.has_value());
    EXPECT_EQ(answer.error().kind(), AppError::Kind::Database);
    EXPECT_NE(answer.error().message().find("expenses"), std::string::npos) << answer.error().message();
}

class MaintenanceTools : public ChatTools {
protected:
    // Rows are added from vehicle to task to service log, because each step needs the ids of the
    // one before. All three logs belong to the Civic; the Truck has a task but no history.
    MaintenanceTools() {
        civic_ = add_vehicle("Civic", 50000);
        truck_ = add_vehicle("Truck", 120000);
        auto const oil = add_task(civic_, "oil_change", 8000, 6, "2025-12-01", 45000);
        // Zero months means there is no time interval, and the two nullopt values mean never
        // serviced. This task can therefore only fall due by distance.
        auto const tires = add_task(civic_, "tire_rotation", 10000, 0, std::nullopt, std::nullopt);
        add_task(truck_, "oil_change", 8000, 6, "2025-06-01", 100000);
        profile_.exec("INSERT INTO maintenance_service_logs (vehicle_id, task_id, service_date, odometer_km, notes) "
                      "VALUES (?1, ?2, '2025-12-01', 45000, 'synthetic 5W-30')",
                      civic_, oil);
        // The log records a service at 47000 km, but the task's own last-service fields stay
        // empty. The status is worked out from the task, so this log does not move its due
        // distance.
        profile_.exec("INSERT INTO maintenance_service_logs (vehicle_id, task_id, service_date, odometer_km, notes) "
                      "VALUES (?1, ?2, '2026-01-15', 47000, NULL)",
                      civic_, tires);
        // This log has no task, only a name of its own. It must still appear in the history, with
        // that name in the Task column.
        profile_.exec("INSERT INTO maintenance_service_logs (vehicle_id, custom_service_name, service_date, "
                      "odometer_km) VALUES (?1, 'Wiper blades', '2026-02-01', 48000)",
                      civic_);
    }

    std::int64_t add_vehicle(std::string const& nickname, std::int64_t odometer_km) {
        profile_.exec("INSERT INTO vehicles (nickname, odometer_km) VALUES (?1, ?2)", nickname, odometer_km);
        // The id has to be read right after the insert, before another insert on this connection
        // replaces it.
        return profile_.db().last_insert_rowid();
    }

    std::int64_t add_task(std::int64_t vehicle, std::string const& key, std::int64_t interval_km,
                          std::int64_t interval_months, std::optional<std::string> last_date,
                          std::optional<std::int64_t> last_km) {
        profile_.exec("INSERT INTO maintenance_tasks (vehicle_id, task_type_key, interval_km, interval_months, "
                      "last_service_date, last_service_odometer_km) VALUES (?1, ?2, ?3, ?4, ?5, ?6)",
                      vehicle, key, interval_km, interval_months, last_date, last_km);
        return profile_.db().last_insert_rowid();
    }

    std::int64_t civic_ = 0;
    std::int64_t truck_ = 0;
};

TEST_F(MaintenanceTools, HistoryTableWithDashForMissingNotes) {
    // Logs are listed newest first. Notes that are NULL become a dash, so the table keeps its four
    // columns.
    EXPECT_EQ(result("query_maintenance_history", R"({"vehicle_id":)" + std::to_string(civic_) + "}"),
              "Tool result: 3 service log(s) found:\n"
              "| Date | Task | Odometer (km) | Notes |\n"
              "|------|------|---------------|-------|\n"
              "| 2026-02-01 | Wiper blades | 48000 | - |\n"
              "| 2026-01-15 | tire_rotation | 47000 | - |\n"
              "| 2025-12-01 | oil_change | 45000 | synthetic 5W-30 |\n");
    EXPECT_EQ(log_.messages().back(), "Tool query_maintenance_history returned 3 results");
}

TEST_F(MaintenanceTools, HistoryParameterReadings) {
    std::string const id = std::to_string(civic_);
    struct Case {
        std::string params;
        std::string first_line; // empty: the vehicle_id refusal
    };
    // Here vehicle_id is required and read strictly: a plus sign is accepted, but a leading blank,
    // 2.0-style numbers, null and values beyond 64 bits are refused. An id that matches no
    // vehicle, even a negative one, is an empty result. The optional parameters are lenient: a
    // limit of 0 becomes 1, a limit of 1.5 is ignored, and so is a task key that is not text. An
    // empty task key is still a filter and matches nothing.
    Case const cases[] = {
        {R"({"vehicle_id":")" + id + R"("})", "Tool result: 3 service log(s) found:"},
        {R"({"vehicle_id":"+)" + id + R"("})", "Tool result: 3 service log(s) found:"},
        {R"({"vehicle_id":)" + id + R"(,"limit":"1"})", "Tool result: 1 service log(s) found:"},
        {R"({"vehicle_id":)" + id + R"(,"limit":0})", "Tool result: 1 service log(s) found:"},
        {R"({"vehicle_id":)" + id + R"(,"limit":1.5})", "Tool result: 3 service log(s) found:"},
        {R"({"vehicle_id":)" + id + R"(,"task_type_key":"oil_change"})", "Tool result: 1 service log(s) found:"},
        {R"({"vehicle_id":)" + id + R"(,"task_type_key":""})", "Tool result: No service history found."},
        {R"({"vehicle_id":)" + id + R"(,"task_type_key":7})", "Tool result: 3 service log(s) found:"},
        {R"({"vehicle_id":999})", "Tool result: No service history found."},
        {R"({"vehicle_id":-4})", "Tool result: No service history found."},
        {R"({"vehicle_id":" )" + id + R"("})", ""},
        {R"({"vehicle_id":)" + id + R"(.0})", ""},
        {R"({"vehicle_id":9223372036854775808})", ""},
        {R"({"vehicle_id":"abc"})", ""},
        {R"({"vehicle_id":null})", ""},
        {R"({"vehicle_id":true})", ""},
        {R"({})", ""},
        {R"([1])", ""},
    };
    for (auto const& each : cases) {
        auto const answer = run("query_maintenance_history", each.params);
        // An empty expected line can stand for the refusal because a successful answer starts with
        // "Tool result:".
        if (each.first_line.empty()) {
            ASSERT_FALSE(answer.has_value()) << each.params;
            EXPECT_EQ(answer.error(),
                      AppError::validation("vehicle_id is required for query_maintenance_history", "vehicle_id"));
        } else {
            ASSERT_TRUE(answer.has_value()) << each.params << ": " << answer.error().debug();
            EXPECT_EQ(first_line(*answer), each.first_line) << each.params;
        }
    }
}

// The Civic's oil is due at 45000 + 8000 = 53000 km, 3000 above its odometer, and on 2026-06-01,
// 79 days after the pinned date. The tires have no earlier service, so their distance counts from
// the current odometer: 50000 + 10000 = 60000. The Truck was due at 108000 km and stands at
// 120000, hence -12000, and its date passed 103 days ago.
TEST_F(MaintenanceTools, StatusTableAndReadings) {
    // The clock is pinned to 2026-03-14; a distance-only task never serviced
    // has no due date and no days.
    EXPECT_EQ(result("query_maintenance_status", "{}"),
              "Tool result: 3 maintenance task(s) found:\n"
              "| Vehicle | Task | Status | Next Due Date | Next Due Km | Km Remaining | Days Remaining |\n"
              "|---------|------|--------|---------------|-------------|--------------|----------------|\n"
              "| Civic | oil_change | ok | 2026-06-01 | 53000 | 3000 | 79 |\n"
              "| Civic | tire_rotation | ok | - | 60000 | 10000 | - |\n"
              "| Truck | oil_change | overdue | 2025-12-01 | 108000 | -12000 | -103 |\n");
    EXPECT_EQ(log_.messages().back(), "Tool query_maintenance_status returned 3 results");

    std::string const civic = std::to_string(civic_);
    struct Case {
        std::string params;
        std::string first_line;
    };
    // In contrast to the history tool, an unreadable vehicle_id drops the filter here and all
    // tasks are returned. An unknown id still filters and finds nothing. "ok" is not taken as a
    // status filter: applied, it would leave 2 tasks, but 3 come back. "overdue" does filter and
    // leaves the Truck. Parameters that are not an object act like none at all.
    Case const cases[] = {
        {R"({"vehicle_id":)" + civic + "}", "Tool result: 2 maintenance task(s) found:"},
        {R"({"vehicle_id":")" + civic + R"("})", "Tool result: 2 maintenance task(s) found:"},
        {R"({"vehicle_id":"abc"})", "Tool result: 3 maintenance task(s) found:"},
        {R"({"vehicle_id":)" + civic + ".0}", "Tool result: 3 maintenance task(s) found:"},
        {R"({"vehicle_id":999})", "Tool result: No maintenance data found matching the query."},
        {R"({"status_filter":"ok"})", "Tool result: 3 maintenance task(s) found:"},
        {R"({"status_filter":"Due"})", "Tool result: 3 maintenance task(s) found:"},
        {R"({"status_filter":"all"})", "Tool result: 3 maintenance task(s) found:"},
        {R"({"status_filter":"overdue"})", "Tool result: 1 maintenance task(s) found:"},
        {R"(["not", "an", "object"])", "Tool result: 3 maintenance task(s) found:"},
    };
    for (auto const& each : cases)
        EXPECT_EQ(first_line(result("query_maintenance_status", each.params)), each.first_line) << each.params;
}

TEST(ChatMoneyText, DollarsWithTwoDecimalsAndTheSignAfterTheDollar) {
    EXPECT_EQ(dollars_text(4500), "$45.00");
    EXPECT_EQ(dollars_text(12037), "$120.37");
    // The sign stands in front of the whole amount and not only the dollars, and the cents stay
    // positive: -250 is -2 dollars and 50 cents.
    EXPECT_EQ(dollars_text(-250), "$-2.50");
    // Amounts below a dollar need both a leading zero for the dollars and a padded cent, or 5
    // would read as 50 cents.
    EXPECT_EQ(dollars_text(5), "$0.05");
    EXPECT_EQ(dollars_text(0), "$0.00");
    // Large amounts get no thousands separators.
    EXPECT_EQ(dollars_text(123456789), "$1234567.89");
}

} // namespace
} // namespace lodra::commands::chat
