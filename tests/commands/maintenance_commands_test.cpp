// The vehicle and maintenance commands through the dispatcher on a real
// profile (foreign keys on): replies and their member order, refusals in
// their check order, what each write leaves in the tables and the audit log,
// and the logged audit failure that never fails a command.
#include "commands/maintenance.hpp"

#include <chrono>
#include <fmt/format.h>

#include <gtest/gtest.h>

#include "commands/registry.hpp"
#include "core/clock.hpp"
#include "db/maintenance.hpp"
#include "support/ledger_profile.hpp"
#include "support/log_capture.hpp"
#include "support/manifest_check.hpp"
#include "support/scoped_time_zone.hpp"

namespace lodra::commands {
namespace {

using namespace std::chrono_literals;

// The member names come out in the order the reply holds them, so comparing the result with a
// vector checks order as well as presence.
std::vector<std::string> keys_of(OrderedJson const& object) {
    std::vector<std::string> keys;
    for (auto const& [key, value] : object.items()) keys.push_back(key);
    return keys;
}

// GoogleTest builds a new fixture for each test, so a test starts with its own registry, profile
// and log capture. That is why tests here can count whole tables and expect exact audit row
// totals.
class MaintenanceCommands : public ::testing::Test {
protected:
    // The members are already built when this body runs, so the registry is ready to take the
    // commands although it is declared below.
    MaintenanceCommands() { register_maintenance_commands(registry_); }

    // Returns the answer whether the command resolved or was refused. Refusal tests use it
    // directly and compare the raw text, while tests that need a success go through ok().
    testing::CommandAnswer call(std::string_view name, std::string const& arguments) {
        return profile_.call(registry_, name, arguments.c_str());
    }

    // A refusal is recorded as a test failure with the reply text, and the caller gets a null
    // value. EXPECT is needed here because the ASSERT macros return without a value and so can't
    // be used in a function that returns one.
    OrderedJson ok(std::string_view name, std::string const& arguments) {
        auto const answer = call(name, arguments);
        EXPECT_TRUE(answer.resolved()) << name << ": " << answer.text;
        return answer.resolved() ? OrderedJson::parse(answer.text) : OrderedJson();
    }

    std::int64_t create_vehicle(std::string const& arguments) {
        return ok("create_vehicle", arguments).value("id", std::int64_t{0});
    }

    // Reads the id from the table rather than from a reply, for tasks that the template or a
    // custom list created along with the vehicle. Vehicle and key together pick one row, since the
    // add command refuses a catalog key the vehicle already has.
    std::int64_t task_id(std::int64_t vehicle_id, char const* key) {
        return profile_.scalar(fmt::format(
            "SELECT id FROM maintenance_tasks WHERE vehicle_id = {} AND task_type_key = '{}'", vehicle_id, key));
    }

    // A fixed zone gives the pinned instant the same local date on each machine. At UTC-10, 09:26
    // UTC on 14 March is still 23:26 on 13 March, which would shift the today and tomorrow cases
    // in the service date checks.
    testing::ScopedTimeZone zone_{"UTC"};
    testing::LogCapture log_; // pins the clock: 2026-03-14T09:26:53Z
    Registry registry_;
    testing::LedgerProfile profile_;
};

TEST_F(MaintenanceCommands, RowsMatchTheManifest) {
    testing::expect_rows_match_manifest(registry_, testing::manifest_commands_of({"vehicles"}));
}

// The request leaves out use_default_template, so this also shows that the template is the default
// when the member is missing.
TEST_F(MaintenanceCommands, CreateWithTheTemplateListsTwelveTasksByKey) {
    auto const answer =
        call("create_vehicle", R"({"odometer_km":30000,"make":" Toyota ","model":"Corolla","year":2019})");
    ASSERT_TRUE(answer.resolved()) << answer.text;
    auto const vehicle = OrderedJson::parse(answer.text);
    EXPECT_EQ(keys_of(vehicle), (std::vector<std::string>{"id", "nickname", "make", "model", "year", "odometer_km",
                                                          "created_at", "updated_at"}));
    // The nickname is built from year, trimmed make and trimmed model, while the make itself is
    // stored with the spaces that were sent.
    EXPECT_EQ(vehicle["nickname"], "2019 Toyota Corolla");
    EXPECT_EQ(vehicle["make"], " Toyota ");
    auto const id = vehicle["id"].get<std::int64_t>();
    // Comparing the whole list proves that a create writes one audit row, with no old value and
    // the reply text byte for byte as the new one. The twelve template tasks add no rows of their
    // own.
    EXPECT_EQ(profile_.audit_rows(),
              (std::vector<testing::AuditRow>{{"vehicle", id, "create", std::nullopt, answer.text}}));

    auto const with_tasks = ok("get_vehicle", fmt::format(R"({{"id":{}}})", id));
    EXPECT_EQ(keys_of(with_tasks), (std::vector<std::string>{"vehicle", "tasks"}));
    std::vector<std::string> keys;
    for (auto const& task : with_tasks["tasks"]) keys.push_back(task["task_type_key"]);
    // Tasks are sorted by key, not listed in catalog order: the catalog starts with
    // engine_oil_filter, which stands at index 7 here. The index lookups below depend on this
    // order.
    EXPECT_EQ(keys, (std::vector<std::string>{"battery_replacement", "brake_discs", "brake_fluid", "brake_pads",
                                              "cabin_air_filter", "coolant", "engine_air_filter", "engine_oil_filter",
                                              "power_steering_fluid", "shock_absorbers", "spark_plugs",
                                              "transmission_fluid"}));
    auto const& battery = with_tasks["tasks"][0];
    // The task's own columns come first, then the computed status and due values, then the catalog
    // defaults. A catalog task has no custom_task_name member.
    EXPECT_EQ(keys_of(battery),
              (std::vector<std::string>{"id", "vehicle_id", "task_type_key", "interval_km", "interval_months",
                                        "last_service_date", "last_service_odometer_km", "created_at", "updated_at",
                                        "status", "km_remaining", "days_remaining", "next_due_date",
                                        "next_due_odometer_km", "default_interval_km", "default_interval_months"}));
    // The battery has a catalog distance interval of 0 and is due by time alone, so there is no
    // distance to report and the member is null rather than 0.
    EXPECT_TRUE(battery["km_remaining"].is_null());
    EXPECT_EQ(battery["default_interval_months"], 48);
    // Index 7 is engine_oil_filter. With no service logged yet, its distance counts from the
    // vehicle's reading at creation: 30000 + 8000 = 38000.
    EXPECT_EQ(with_tasks["tasks"][7]["next_due_odometer_km"], 38000);
}

// Several cases carry two faults at once, so the reply shows which check runs first. Swapping two
// checks in the command changes the text and fails here.
TEST_F(MaintenanceCommands, CreateRefusalsComeInCheckOrderAndLeaveNothing) {
    struct Refusal {
        char const* arguments;
        // The full reply text is compared, so member order and wording are both pinned. The cases
        // show the odometer checked before the year, a duplicate key before a negative interval,
        // and an unknown key before a negative interval. Keys are case-sensitive: "Coolant" is
        // unknown. The last case gives a task as an array, read by position as key, km, months.
        char const* reply;
    } const refusals[] = {
        {R"({"odometer_km":-1,"year":1899})",
         R"({"field":"odometer_km","message":"Odometer must be zero or greater","type":"validation"})"},
        {R"({"odometer_km":0,"year":2101})",
         R"({"field":"year","message":"Year must be between 1900 and 2100","type":"validation"})"},
        {R"({"odometer_km":0,"use_default_template":false,"custom_tasks":[{"task_type_key":"coolant","interval_km":1,"interval_months":0},{"task_type_key":"coolant","interval_km":-1,"interval_months":0}]})",
         R"({"field":"custom_tasks","message":"Duplicate task type: coolant","type":"validation"})"},
        {R"({"odometer_km":0,"use_default_template":false,"custom_tasks":[{"task_type_key":"Coolant","interval_km":-1,"interval_months":0}]})",
         R"({"field":"custom_tasks","message":"Unknown maintenance task type: Coolant","type":"validation"})"},
        {R"({"odometer_km":0,"use_default_template":false,"custom_tasks":[{"task_type_key":"coolant","interval_km":-1,"interval_months":12}]})",
         R"({"field":"custom_tasks","message":"Maintenance intervals must be zero or greater","type":"validation"})"},
        {R"({"odometer_km":0,"use_default_template":false,"custom_tasks":[["coolant",0,0]]})",
         R"({"field":"custom_tasks","message":"At least one interval must be greater than zero","type":"validation"})"},
    };
    for (auto const& refusal : refusals) {
        auto const answer = call("create_vehicle", refusal.arguments);
        EXPECT_FALSE(answer.resolved()) << refusal.arguments;
        EXPECT_EQ(answer.text, refusal.reply);
    }
    // The tasks are refused as part of the vehicle's create, so a bad task list must not leave the
    // vehicle behind without them.
    EXPECT_EQ(profile_.scalar("SELECT COUNT(*) FROM vehicles"), 0);
    EXPECT_EQ(profile_.scalar("SELECT COUNT(*) FROM maintenance_tasks"), 0);
    EXPECT_TRUE(profile_.audit_rows().empty());
}

// Covers how use_default_template and custom_tasks combine, by counting the task rows each created
// vehicle ends up with.
TEST_F(MaintenanceCommands, CreateTaskListChoices) {
    struct Choice {
        char const* arguments;
        // The first case expects 12 because a custom list is ignored when the template is chosen,
        // even one with an unknown key and negative intervals. A null choice counts as the
        // default, false with a missing or empty list gives no tasks, and an unknown member such
        // as "extra" is ignored.
        std::int64_t tasks;
    } const choices[] = {
        {R"({"odometer_km":0,"use_default_template":true,"custom_tasks":[["x",-1,-1]]})", 12},
        {R"({"odometer_km":0,"use_default_template":null})", 12},
        {R"({"odometer_km":0,"use_default_template":false})", 0},
        {R"({"odometer_km":0,"use_default_template":false,"custom_tasks":[]})", 0},
        {R"({"odometer_km":0,"use_default_template":false,"custom_tasks":[{"task_type_key":"brake_pads","interval_km":30000,"interval_months":0,"extra":1}]})",
         1},
    };
    for (auto const& choice : choices) {
        auto const id = create_vehicle(choice.arguments);
        EXPECT_EQ(profile_.scalar(fmt::format("SELECT COUNT(*) FROM maintenance_tasks WHERE vehicle_id = {}", id)),
                  choice.tasks)
            << choice.arguments;
    }
    // Packs both intervals into one number: 30000 * 100 + 0 = 3000000. Had the explicit 0 months
    // been replaced by the catalog's 36, the result would be 3000036.
    EXPECT_EQ(profile_.scalar("SELECT interval_km * 100 + interval_months FROM maintenance_tasks "
                              "WHERE task_type_key = 'brake_pads' AND interval_km = 30000"),
              3000000);
}

// An update is a replacement, not a merge: optional members left out of the request become null.
// The odometer is outside this rule and keeps its value.
TEST_F(MaintenanceCommands, UpdateReplacesEveryMemberAndChecksTheYearFirst) {
    auto const id = create_vehicle(R"({"odometer_km":5,"make":"Honda","model":"Civic","year":2010})");
    // The new value recorded by the create must come back unchanged as the old value of the
    // update's row, so the audit log forms an unbroken chain of states.
    auto const before = profile_.audit_rows().back().new_value;
    auto const updated = call("update_vehicle", fmt::format(R"({{"id":{},"make":"  Mazda "}})", id));
    ASSERT_TRUE(updated.resolved()) << updated.text;
    auto const vehicle = OrderedJson::parse(updated.text);
    // With model and year cleared, the nickname is rebuilt from the trimmed make alone.
    EXPECT_EQ(vehicle["nickname"], "Mazda");
    EXPECT_TRUE(vehicle["model"].is_null());
    EXPECT_TRUE(vehicle["year"].is_null());
    EXPECT_EQ(vehicle["odometer_km"], 5);
    EXPECT_EQ(profile_.audit_rows().back(), (testing::AuditRow{"vehicle", id, "update", before, updated.text}));

    // Vehicle 999 does not exist, yet the year is what gets reported: the request is validated
    // before the vehicle is looked up. The next call has a valid year and reaches the lookup.
    EXPECT_EQ(call("update_vehicle", R"({"id":999,"year":3000})").text,
              R"({"field":"year","message":"Year must be between 1900 and 2100","type":"validation"})");
    EXPECT_EQ(call("update_vehicle", R"({"id":999,"year":2000})").text,
              R"({"message":"Vehicle not found","type":"database"})");
    EXPECT_EQ(call("get_vehicle", R"({"id":999})").text, R"({"message":"Vehicle not found","type":"database"})");
    EXPECT_EQ(call("delete_vehicle", R"({"id":999})").text, R"({"message":"Vehicle not found","type":"database"})");
    // One row from the create and one from the update. The refused calls in between add none.
    EXPECT_EQ(profile_.audit_rows().size(), 2u);
}

TEST_F(MaintenanceCommands, OdometerAndDeletion) {
    auto const id = create_vehicle(R"({"odometer_km":40000})");
    EXPECT_EQ(call("update_vehicle_odometer", fmt::format(R"({{"vehicle_id":{},"odometer_km":-1}})", id)).text,
              R"({"field":"odometer_km","message":"Odometer must be a non-negative integer","type":"validation"})");
    // A reading entered directly may go down, here from 40000 to 100, whereas a service log can
    // only raise it. The reply carries the tasks too, because their remaining distance depends on
    // the reading.
    auto const lowered = ok("update_vehicle_odometer", fmt::format(R"({{"vehicle_id":{},"odometer_km":100}})", id));
    EXPECT_EQ(lowered["vehicle"]["odometer_km"], 100);
    EXPECT_EQ(lowered["tasks"].size(), 12u);
    EXPECT_EQ(profile_.audit_rows().size(), 1u) << "a new reading writes no audit row";

    // Gives the vehicle a service log, so the deletion below has rows to remove in both dependent
    // tables. The reading of 5 is below 100 and leaves the vehicle's odometer alone.
    ok("log_custom_service",
       fmt::format(
           R"({{"input":{{"vehicle_id":{},"custom_service_name":"Wash","service_date":"2026-03-01","odometer_km":5}}}})",
           id));
    // Taken just before the deletion, because the audit row must hold the vehicle's last state as
    // its old value and no vehicle can be read afterwards.
    auto const last = ok("get_vehicle", fmt::format(R"({{"id":{}}})", id))["vehicle"].dump();
    ASSERT_TRUE(call("delete_vehicle", fmt::format(R"({{"id":{}}})", id)).resolved());
    // This is the profile's only vehicle, so counting the whole tables is enough to show that its
    // twelve tasks and one log went with it.
    EXPECT_EQ(profile_.scalar("SELECT COUNT(*) FROM maintenance_tasks"), 0);
    EXPECT_EQ(profile_.scalar("SELECT COUNT(*) FROM maintenance_service_logs"), 0);
    EXPECT_EQ(profile_.audit_rows().back(), (testing::AuditRow{"vehicle", id, "delete", last, std::nullopt}));
}

TEST_F(MaintenanceCommands, AddTaskPathsInCheckOrder) {
    auto const id = create_vehicle(R"({"odometer_km":0,"use_default_template":false})");
    auto const other = create_vehicle(R"({"odometer_km":0,"use_default_template":false})");
    // The members are pasted directly after the vehicle id, so each string passed in must begin
    // with a comma. In the format string the second placeholder is followed by four closing
    // braces, which fmt prints as the two that end the input and the request.
    auto const add = [&](std::int64_t vehicle, char const* members) {
        return call("add_maintenance_task", fmt::format(R"({{"input":{{"vehicle_id":{}{}}}}})", vehicle, members));
    };
    // The key is trimmed before the catalog lookup. An interval that is given is kept, and one
    // that is left out is filled from the catalog, here 36 months.
    auto const added = add(id, R"(,"task_type_key":" brake_pads ","interval_km":30000)");
    ASSERT_TRUE(added.resolved()) << added.text;
    auto const task = OrderedJson::parse(added.text);
    EXPECT_EQ(task["task_type_key"], "brake_pads");
    EXPECT_EQ(task["interval_km"], 30000);
    EXPECT_EQ(task["interval_months"], 36);
    EXPECT_FALSE(task.contains("custom_task_name"));
    // A key may be used once per vehicle, not once per profile: the second vehicle can take
    // brake_pads as well.
    EXPECT_TRUE(add(other, R"(,"task_type_key":"brake_pads")").resolved());
    // The omitted distance falls back to the catalog's 0. That passes the rule that one interval
    // must be positive, because the months fall back to 48.
    EXPECT_EQ(OrderedJson::parse(add(id, R"(,"task_type_key":"battery_replacement")").text)["interval_km"], 0);

    // The cases are in check order, and most carry a later fault that must stay unreported:
    // vehicle, then exactly one of key and custom name, then the form of the key, the catalog, the
    // duplicate, and the intervals last.
    struct Refusal {
        std::int64_t vehicle;
        // Blank text counts as missing, so a space and a tab together give the "select or enter"
        // refusal. The last case has no intervals at all: a custom name has no catalog defaults to
        // fall back on, so both end up as zero and the task is refused.
        char const* members;
        char const* reply;
    } const refusals[] = {
        {999, R"(,"task_type_key":"x","custom_task_name":"y")", R"({"message":"Vehicle not found","type":"database"})"},
        {id, R"(,"task_type_key":"coolant","custom_task_name":"Wipers")",
         R"({"field":"task_type_key","message":"Provide either a catalog service or a custom service name","type":"validation"})"},
        {id, R"(,"task_type_key":" ","custom_task_name":"\t")",
         R"({"field":"task_type_key","message":"Select a service type or enter a custom service name","type":"validation"})"},
        {id, R"(,"task_type_key":"custom_12","interval_km":-1)",
         R"({"field":"task_type_key","message":"Invalid maintenance task type","type":"validation"})"},
        {id, R"(,"task_type_key":" Brake_pads","interval_km":-1)",
         R"({"field":"task_type_key","message":"Unknown maintenance task type: Brake_pads","type":"validation"})"},
        {id, R"(,"task_type_key":"brake_pads","interval_km":-1)",
         R"({"field":"task_type_key","message":"This service is already on the schedule","type":"validation"})"},
        {id, R"(,"task_type_key":"coolant","interval_km":0,"interval_months":0)",
         R"({"field":"interval_km","message":"At least one interval must be greater than zero","type":"validation"})"},
        {id, R"(,"task_type_key":"coolant","interval_months":-1)",
         R"({"field":"interval_months","message":"Interval months must be zero or greater","type":"validation"})"},
        {id, R"(,"custom_task_name":"Wipers")",
         R"({"field":"interval_km","message":"At least one interval must be greater than zero","type":"validation"})"},
    };
    for (auto const& refusal : refusals) {
        auto const answer = add(refusal.vehicle, refusal.members);
        EXPECT_FALSE(answer.resolved()) << refusal.members;
        EXPECT_EQ(answer.text, refusal.reply) << refusal.members;
    }
    // The three rows are brake_pads on both vehicles and battery_replacement on the first. The
    // refusals above must add nothing.
    EXPECT_EQ(profile_.scalar("SELECT COUNT(*) FROM maintenance_tasks"), 3);
}

// A custom task's key is "custom_" followed by the clock in nanoseconds since the Unix epoch, so
// the test controls the keys by moving the clock.
TEST_F(MaintenanceCommands, CustomTaskKeysComeFromTheClock) {
    auto const id = create_vehicle(R"({"odometer_km":0,"use_default_template":false})");
    // Midnight UTC on 14 March 2026 is 1773446400 seconds after the epoch. The extra nanosecond
    // makes the key end in 1 and shows that the full resolution is used.
    auto const pinned = std::chrono::sys_days{std::chrono::year{2026} / 3 / 14} + 1ns;
    clock::ScopedPin pin(pinned);
    auto const first = call(
        "add_maintenance_task",
        fmt::format(R"({{"input":{{"vehicle_id":{},"custom_task_name":" Wiper blades ","interval_months":12}}}})", id));
    ASSERT_TRUE(first.resolved()) << first.text;
    auto const task = OrderedJson::parse(first.text);
    EXPECT_EQ(task["task_type_key"], "custom_1773446400000000001");
    EXPECT_EQ(task["custom_task_name"], "Wiper blades");
    // A custom task has no catalog entry, so the interval it was created with is reported as its
    // default.
    EXPECT_EQ(task["default_interval_months"], 12);

    // The step of one nanosecond is what gives the later task a different key; with the clock
    // standing still both would get the same one.
    pin.set(pinned + 1ns);
    // The name is a duplicate too, but the negative interval is reported first. The same call with
    // a valid interval then reaches the name check.
    EXPECT_EQ(
        call("add_maintenance_task",
             fmt::format(R"({{"input":{{"vehicle_id":{},"custom_task_name":"wiper BLADES ","interval_months":-1}}}})",
                         id))
            .text,
        R"({"field":"interval_months","message":"Interval months must be zero or greater","type":"validation"})");
    // Names are compared after trimming and without regard to case, so "wiper BLADES " collides
    // with the stored "Wiper blades".
    EXPECT_EQ(
        call("add_maintenance_task",
             fmt::format(R"({{"input":{{"vehicle_id":{},"custom_task_name":"wiper BLADES ","interval_months":6}}}})",
                         id))
            .text,
        R"({"field":"custom_task_name","message":"A service with this name is already on the schedule","type":"validation"})");
    // The input may also be an array, read by position as vehicle, key, custom name, km, months. A
    // null interval on a custom task becomes 0. The key ends in 2, the pinned nanosecond, so the
    // refused attempts left no trace in it.
    auto const second = ok("add_maintenance_task", fmt::format(R"({{"input":[{},null,"Tyres",10000,null]}})", id));
    EXPECT_EQ(second["task_type_key"], "custom_1773446400000000002");
    EXPECT_EQ(second["interval_months"], 0);
}

TEST_F(MaintenanceCommands, UpdateTaskIntervals) {
    auto const id = create_vehicle(R"({"odometer_km":0})");
    auto const task = task_id(id, "coolant");
    // As with the vehicle update, the values are validated before the lookup: task 999 does not
    // exist, but the negative interval is reported.
    EXPECT_EQ(call("update_maintenance_task", R"({"task_id":999,"interval_km":-1,"interval_months":1})").text,
              R"({"field":"interval_km","message":"Interval km must be zero or greater","type":"validation"})");
    EXPECT_EQ(call("update_maintenance_task", R"({"task_id":999,"interval_km":1,"interval_months":1})").text,
              R"({"message":"Maintenance task not found","type":"database"})");
    // The new intervals replace the task's own and leave the reported catalog default at 80000. At
    // a reading of 0 the task has 500 km left, which already counts as upcoming. Zero months
    // switches the time measure off, so there is no due date.
    auto const updated =
        ok("update_maintenance_task", fmt::format(R"({{"task_id":{},"interval_km":500,"interval_months":0}})", task));
    EXPECT_EQ(updated["interval_km"], 500);
    EXPECT_EQ(updated["default_interval_km"], 80000);
    EXPECT_EQ(updated["status"], "upcoming");
    EXPECT_TRUE(updated["next_due_date"].is_null());
}

TEST_F(MaintenanceCommands, ServiceLogsMoveTheLastServiceAndRaiseTheOdometer) {
    auto const id = create_vehicle(R"({"odometer_km":40000})");
    auto const task = task_id(id, "engine_oil_filter");
    // The notes are inserted as raw JSON, so a caller passes either a quoted string or the word
    // null.
    auto const log = [&](char const* date, std::int64_t reading, char const* notes) {
        return call("log_maintenance_service",
                    fmt::format(R"({{"input":{{"task_id":{},"service_date":"{}","odometer_km":{},"notes":{}}}}})", task,
                                date, reading, notes));
    };
    // Date and notes are stored trimmed. The reading of 40500 is above the vehicle's 40000, so
    // this log also raises the odometer.
    auto const raised = log(" 2026-03-10 ", 40500, R"("  synthetic ")");
    ASSERT_TRUE(raised.resolved()) << raised.text;
    auto const reply = OrderedJson::parse(raised.text);
    EXPECT_EQ(keys_of(reply),
              (std::vector<std::string>{"log", "task", "odometer_updated", "previous_odometer_km", "new_odometer_km"}));
    EXPECT_EQ(keys_of(reply["log"]), (std::vector<std::string>{"id", "vehicle_id", "task_id", "service_date",
                                                               "odometer_km", "notes", "created_at"}));
    EXPECT_EQ(reply["log"]["service_date"], "2026-03-10");
    EXPECT_EQ(reply["log"]["notes"], "synthetic");
    EXPECT_EQ(reply["task"]["last_service_date"], "2026-03-10");
    EXPECT_EQ(reply["previous_odometer_km"], 40000);
    EXPECT_EQ(reply["new_odometer_km"], 40500);
    // Raising the odometer through a log writes an audit row on the vehicle that holds only the
    // reading, not the whole vehicle. Its source and task_id tell which service caused the change.
    EXPECT_EQ(
        profile_.audit_rows().back(),
        (testing::AuditRow{
            "vehicle", id, "update", R"({"odometer_km":40000})",
            fmt::format(R"({{"after":40500,"before":40000,"field":"odometer_km","source":"service_log","task_id":{}}})",
                        task)}));
    auto const audits = profile_.audit_rows().size();

    // Equal reading: nothing on the vehicle. An older log still becomes the last service.
    auto const older = OrderedJson::parse(log("2026-01-01", 40500, "null").text);
    // The previous reading appears in the reply only when the odometer moved; otherwise the member
    // is left out rather than set to null.
    EXPECT_FALSE(older.contains("previous_odometer_km"));
    EXPECT_EQ(older["odometer_updated"], false);
    EXPECT_EQ(older["task"]["last_service_date"], "2026-01-01");
    EXPECT_EQ(profile_.audit_rows().size(), audits);

    // Same date twice: the later-written row is the newest.
    auto const same_day = OrderedJson::parse(log("2026-03-10", 300, "null").text)["log"]["id"].get<std::int64_t>();
    // Editing recomputes the last service from all the task's logs. These are now 10 March at
    // 40500, 10 March at 300 and 1 February at 7. The two on 10 March tie by date, and the
    // later-written one wins, so the reading is 300 and not the edited log's 7.
    auto const edit = call("update_service_log",
                           fmt::format(R"({{"input":{{"log_id":{},"service_date":"2026-02-01","odometer_km":7}}}})",
                                       older["log"]["id"].get<std::int64_t>()));
    ASSERT_TRUE(edit.resolved()) << edit.text;
    EXPECT_EQ(OrderedJson::parse(edit.text)["task"]["last_service_odometer_km"], 300);
    // Deleting the winner makes the command fall back to the next newest log, the first one from
    // 10 March at 40500.
    auto const after_delete = ok("delete_service_log", fmt::format(R"({{"log_id":{}}})", same_day));
    EXPECT_EQ(keys_of(after_delete), (std::vector<std::string>{"deleted_log_id", "vehicle_id", "task"}));
    EXPECT_EQ(after_delete["task"]["last_service_odometer_km"], 40500);
    EXPECT_EQ(after_delete["task"]["last_service_date"], "2026-03-10");
    EXPECT_EQ(profile_.scalar("SELECT odometer_km FROM vehicles"), 40500) << "never lowered";

    auto const history = ok("get_service_history", fmt::format(R"({{"vehicle_id":{}}})", id));
    // Three logs were written and one deleted. The history is sorted by service date, newest
    // first, and shows the edited date of the older log.
    ASSERT_EQ(history.size(), 2u);
    EXPECT_EQ(history[0]["task_type_key"], "engine_oil_filter");
    EXPECT_EQ(history[0]["service_date"], "2026-03-10");
    EXPECT_EQ(history[1]["service_date"], "2026-02-01");
    EXPECT_TRUE(history[1]["notes"].is_null());
}

TEST_F(MaintenanceCommands, ServiceLogRefusals) {
    auto const id = create_vehicle(R"({"odometer_km":0})");
    auto const task = task_id(id, "coolant");
    // A custom service belongs to the vehicle and to no task, so its reply has no task member. The
    // name is trimmed, and notes that are blank after trimming are stored as null.
    auto const custom = ok(
        "log_custom_service",
        fmt::format(
            R"({{"input":{{"vehicle_id":{},"custom_service_name":" Wash ","service_date":"2026-03-14","odometer_km":0,"notes":"  "}}}})",
            id));
    EXPECT_EQ(custom["log"]["custom_service_name"], "Wash");
    EXPECT_TRUE(custom["log"]["notes"].is_null());
    EXPECT_FALSE(custom.contains("task"));
    auto const custom_id = custom["log"]["id"].get<std::int64_t>();
    // The update cases below need both kinds of log, because renaming is handled differently for a
    // task's log and a custom one. Both use reading 0, equal to the vehicle's, so the odometer
    // stays put until later.
    auto const task_log = ok("log_maintenance_service",
                             fmt::format(R"({{"input":{{"task_id":{},"service_date":"2026-03-01","odometer_km":0}}}})",
                                         task))["log"]["id"]
                              .get<std::int64_t>();

    struct Refusal {
        char const* command;
        // An owning string, because most entries are built by fmt::format: a plain pointer into
        // that temporary would dangle once the array is initialised.
        std::string arguments;
        // The date is checked before the reading, and a custom name before both. A date must exist
        // in the calendar, so 30 February is refused like a wrong format. Against the pinned clock
        // 2026-03-15 is the future, while 2026-03-14 is today and passes, which lets the next case
        // reach the odometer check.
        char const* reply;
    } const refusals[] = {
        {"log_maintenance_service",
         fmt::format(R"({{"input":{{"task_id":{},"service_date":" ","odometer_km":-1}}}})", task),
         R"({"field":"service_date","message":"Service date is required","type":"validation"})"},
        {"log_maintenance_service",
         fmt::format(R"({{"input":{{"task_id":{},"service_date":"2025-02-30","odometer_km":1}}}})", task),
         R"({"field":"service_date","message":"Invalid service date format","type":"validation"})"},
        {"log_maintenance_service",
         fmt::format(R"({{"input":{{"task_id":{},"service_date":"14/03/2026","odometer_km":1}}}})", task),
         R"({"field":"service_date","message":"Invalid service date format","type":"validation"})"},
        {"log_maintenance_service",
         fmt::format(R"({{"input":{{"task_id":{},"service_date":"2026-03-15","odometer_km":1}}}})", task),
         R"({"field":"service_date","message":"Service date cannot be in the future","type":"validation"})"},
        {"log_maintenance_service",
         fmt::format(R"({{"input":{{"task_id":{},"service_date":"2026-03-14","odometer_km":-1}}}})", task),
         R"({"field":"odometer_km","message":"Odometer must be zero or greater","type":"validation"})"},
        {"log_maintenance_service", R"({"input":{"task_id":999,"service_date":"2026-03-14","odometer_km":1}})",
         R"({"message":"Maintenance task not found","type":"database"})"},
        {"log_custom_service",
         fmt::format(
             R"({{"input":{{"vehicle_id":{},"custom_service_name":" ","service_date":"2026-03-14","odometer_km":-1}}}})",
             id),
         R"({"field":"custom_service_name","message":"Service name is required","type":"validation"})"},
        {"log_custom_service",
         R"({"input":{"vehicle_id":999,"custom_service_name":"A","service_date":"2026-03-14","odometer_km":1}})",
         R"({"message":"Vehicle not found","type":"database"})"},
        {"update_service_log",
         fmt::format(
             R"({{"input":{{"log_id":{},"service_date":"2026-03-14","odometer_km":1,"custom_service_name":"New"}}}})",
             task_log),
         R"({"field":"custom_service_name","message":"A scheduled service cannot be renamed","type":"validation"})"},
        {"update_service_log",
         fmt::format(
             R"({{"input":{{"log_id":{},"service_date":"2026-03-14","odometer_km":1,"custom_service_name":" "}}}})",
             custom_id),
         R"({"field":"custom_service_name","message":"Service name is required","type":"validation"})"},
        {"update_service_log", R"({"input":{"log_id":999,"service_date":"2026-03-14","odometer_km":1}})",
         R"({"message":"Service log not found","type":"database"})"},
        {"delete_service_log", R"({"log_id":999})", R"({"message":"Service log not found","type":"database"})"},
        {"get_service_history", R"({"vehicle_id":999})", R"({"message":"Vehicle not found","type":"database"})"},
    };
    // Taken after the setup, so the comparison after the loop covers the refused calls alone.
    auto const audits = profile_.audit_rows().size();
    auto const logs = profile_.scalar("SELECT COUNT(*) FROM maintenance_service_logs");
    for (auto const& refusal : refusals) {
        auto const answer = call(refusal.command, refusal.arguments);
        EXPECT_FALSE(answer.resolved()) << refusal.arguments;
        EXPECT_EQ(answer.text, refusal.reply) << refusal.arguments;
    }
    EXPECT_EQ(profile_.audit_rows().size(), audits);
    EXPECT_EQ(profile_.scalar("SELECT COUNT(*) FROM maintenance_service_logs"), logs);

    // A blank name on a task log is no rename; a custom log's edit audits before and after.
    EXPECT_TRUE(
        call("update_service_log",
             fmt::format(
                 R"({{"input":{{"log_id":{},"service_date":"2026-03-14","odometer_km":1,"custom_service_name":" "}}}})",
                 task_log))
            .resolved());
    auto const before = profile_.audit_rows().size();
    auto const renamed = call(
        "update_service_log",
        fmt::format(
            R"({{"input":{{"log_id":{},"service_date":"2026-03-14","odometer_km":9,"custom_service_name":"Wax"}}}})",
            custom_id));
    ASSERT_TRUE(renamed.resolved()) << renamed.text;
    auto const rows = profile_.audit_rows();
    ASSERT_EQ(rows.size(), before + 2) << "the edit and the odometer raise";
    // The log's own row comes first and the odometer row second. Both are found by their offset
    // from the count taken before the edit.
    EXPECT_EQ(rows[before].entity_type, "maintenance_service_log");
    EXPECT_EQ(rows[before].new_value, OrderedJson::parse(renamed.text)["log"].dump());
    // The reading goes from 1 to 9. A raise caused by an edit names the log by log_id and has its
    // own source value, unlike the raise from a new log, which names the task.
    EXPECT_EQ(rows[before + 1].new_value,
              fmt::format(R"({{"after":9,"before":1,"field":"odometer_km","log_id":{},"source":"service_log_update"}})",
                          custom_id));
}

TEST_F(MaintenanceCommands, AlertSummaryRanksVehiclesAndCutsToTwo) {
    auto const summary_of = [&] { return ok("get_maintenance_alert_summary", "{}"); };
    // An empty profile gives a full summary with zero counts and "ok" as the worst status, not a
    // refusal or a null.
    EXPECT_EQ(summary_of().dump(),
              R"({"total_alerts":0,"total_vehicles":0,"vehicles_with_alerts":0,"worst_status":"ok","vehicles":[]})");

    // Creates a vehicle with one task and then moves its creation date back directly in the table.
    // A task without a service counts its months from that date, so the date decides how urgent a
    // time-based task is.
    auto const vehicle = [&](char const* name, char const* key, std::int64_t km, std::int64_t months,
                             char const* created) {
        auto const id = create_vehicle(fmt::format(
            R"({{"odometer_km":1000,"make":"{}","use_default_template":false,"custom_tasks":[["{}",{},{}]]}})", name,
            key, km, months));
        profile_.exec("UPDATE vehicles SET created_at = ?1 WHERE id = ?2", std::string(created), id);
        return id;
    };
    // A: upcoming by 200 km; B: upcoming by 10 days; C: overdue; D: ok.
    auto const a = vehicle("A", "coolant", 200, 0, "2026-03-01 00:00:00");
    auto const b = vehicle("B", "brake_fluid", 0, 1, "2026-02-24 00:00:00");
    auto const c = vehicle("C", "spark_plugs", 0, 1, "2026-01-01 00:00:00");
    vehicle("D", "brake_pads", 50000, 0, "2025-12-01 00:00:00");
    auto const summary = summary_of();
    // The totals cover all four vehicles although the list below is cut to two, so A is still
    // counted while missing from the list.
    EXPECT_EQ(summary["total_alerts"], 3);
    EXPECT_EQ(summary["total_vehicles"], 4);
    EXPECT_EQ(summary["vehicles_with_alerts"], 3);
    EXPECT_EQ(summary["worst_status"], "overdue");
    ASSERT_EQ(summary["vehicles"].size(), 2u);
    EXPECT_EQ(summary["vehicles"][0]["vehicle_id"], c);
    EXPECT_EQ(summary["vehicles"][1]["vehicle_id"], b) << "10 days sorts before 200 km";
    // The urgent task carries just the measure that decides its status. A task with no distance
    // interval has no km_remaining member, not even a null one.
    EXPECT_EQ(
        summary["vehicles"][1].dump(),
        fmt::format(
            R"({{"vehicle_id":{},"nickname":"B","alert_count":1,"most_urgent_task":{{"task_type_key":"brake_fluid","status":"upcoming","days_remaining":10}}}})",
            b));
    (void)a;
}

// Both tasks have a distance and a time interval, so this shows which of the two measures the
// summary reports.
TEST_F(MaintenanceCommands, AReportedMeasureFollowsTheWorseRule) {
    auto const id = create_vehicle(
        R"({"odometer_km":1000,"use_default_template":false,"custom_tasks":[["coolant",300,1],["brake_fluid",300,1]]})");
    // One month after 12 February is 12 March, two days before the pinned date. Coolant has never
    // been serviced and counts from this date, while brake_fluid gets a later service date below.
    profile_.exec("UPDATE vehicles SET created_at = '2026-02-12 00:00:00' WHERE id = ?1", id);
    // coolant: time overdue by 2 days; brake_fluid: serviced recently, time upcoming in 10 days.
    profile_.exec("UPDATE maintenance_tasks SET last_service_date = '2026-02-24' WHERE task_type_key = 'brake_fluid'");
    auto const summary = ok("get_maintenance_alert_summary", "{}");
    // A task counts as one alert even when both of its measures are due. Coolant's time is overdue
    // while its 300 km are merely upcoming, so the worse measure is reported: days, at -2.
    EXPECT_EQ(summary["vehicles"][0]["alert_count"], 2);
    EXPECT_EQ(summary["vehicles"][0]["most_urgent_task"].dump(),
              R"({"task_type_key":"coolant","status":"overdue","days_remaining":-2})");
    // Now both tasks are equal, with 300 km and 10 days left and both measures upcoming. With
    // equal status the distance is reported, and the tie between the tasks goes to brake_fluid
    // although coolant was listed first at creation.
    profile_.exec("UPDATE maintenance_tasks SET last_service_date = '2026-02-24'");
    EXPECT_EQ(ok("get_maintenance_alert_summary", "{}")["vehicles"][0]["most_urgent_task"].dump(),
              R"({"task_type_key":"brake_fluid","status":"upcoming","km_remaining":300})");
}

TEST_F(MaintenanceCommands, AFailedAuditWriteIsLoggedAndTheCommandAnswers) {
    // The trigger makes each insert into audit_log fail while the other tables work as usual, so
    // the failure hits the audit step alone.
    profile_.exec(
        "CREATE TRIGGER refuse_audit BEFORE INSERT ON audit_log BEGIN SELECT RAISE(ABORT, 'audit down'); END");
    auto const answer = call("create_vehicle", R"({"odometer_km":1})");
    ASSERT_TRUE(answer.resolved()) << answer.text;
    // The vehicle must still be there: a failed audit insert does not undo the write it was meant
    // to record.
    EXPECT_EQ(profile_.scalar("SELECT COUNT(*) FROM vehicles"), 1);
    auto const messages = log_.messages();
    ASSERT_FALSE(messages.empty());
    EXPECT_EQ(messages.back(), "Failed to write audit log: Database error: audit down");
    auto const lines = log_.lines();
    EXPECT_NE(lines.back().find("ERROR"), std::string::npos);
    EXPECT_NE(lines.back().find("lodra_lib::commands::maintenance"), std::string::npos);
}

// The two reads the assistants use: statuses by filter and recent logs.
TEST_F(MaintenanceCommands, StatusFilterAndRecentLogs) {
    // Both tasks are due by distance only: coolant in 300 km, which counts as upcoming, and
    // brake_fluid in 5000 km.
    auto const id = create_vehicle(
        R"({"odometer_km":1000,"use_default_template":false,"custom_tasks":[["coolant",300,0],["brake_fluid",5000,0]]})");
    // The reading of 700 is below the vehicle's 1000, so the odometer stays put. Brake_fluid is
    // then due at 700 + 5000 = 5700, which leaves 4700 km and the status ok.
    for (int day = 1; day <= 3; ++day)
        ok("log_maintenance_service",
           fmt::format(R"({{"input":{{"task_id":{},"service_date":"2026-03-0{}","odometer_km":700,"notes":"n{}"}}}})",
                       task_id(id, "brake_fluid"), day, day));
    ok("log_custom_service",
       fmt::format(
           R"({{"input":{{"vehicle_id":{},"custom_service_name":"Wash","service_date":"2026-03-04","odometer_km":1}}}})",
           id));
    auto& connection = profile_.command_connection();
    auto const keys = [&](std::optional<std::string> filter, std::optional<std::int64_t> vehicle) {
        std::vector<std::string> found;
        // The query's own struct takes the vehicle first and the filter second, the reverse of
        // this helper's parameters.
        auto const rows = db::maintenance::tasks_by_status(connection, {vehicle, filter}).value();
        for (auto const& row : rows) found.push_back(row.task_type_key + ":" + row.status);
        return found;
    };
    EXPECT_EQ(keys(std::nullopt, std::nullopt), (std::vector<std::string>{"brake_fluid:ok", "coolant:upcoming"}));
    EXPECT_EQ(keys("upcoming", id), (std::vector<std::string>{"coolant:upcoming"}));
    // "ok" selects the same rows as "all". A filter in the wrong case is not matched either and
    // returns both tasks, while "overdue" is a real filter with no match and returns none.
    EXPECT_EQ(keys("ok", id), keys("all", id));
    EXPECT_EQ(keys("Upcoming", id).size(), 2u);
    EXPECT_TRUE(keys("overdue", id).empty());
    // An unknown vehicle is not an error here: value() succeeds and the list is empty.
    EXPECT_TRUE(keys(std::nullopt, 999).empty());

    // Joins date and service name into one string so that order and content are compared together.
    // For a task's log the service name is the task's key, for a custom log the name that was
    // entered.
    auto const recent = [&](std::optional<std::string> key, std::optional<std::int64_t> limit) {
        std::vector<std::string> found;
        auto const rows = db::maintenance::recent_service_logs(connection, id, key, limit).value();
        for (auto const& row : rows) found.push_back(row.service_date + " " + row.service_name);
        return found;
    };
    EXPECT_EQ(recent(std::nullopt, std::nullopt),
              (std::vector<std::string>{"2026-03-04 Wash", "2026-03-03 brake_fluid", "2026-03-02 brake_fluid",
                                        "2026-03-01 brake_fluid"}));
    // A limit of 0 still returns one row, so the limit is raised to at least 1.
    EXPECT_EQ(recent("brake_fluid", 0), (std::vector<std::string>{"2026-03-03 brake_fluid"}));
    EXPECT_EQ(recent("Wash", 500).size(), 0u) << "a custom log never matches a key";
    // Unlike the get_service_history command, which refuses an unknown vehicle, this read answers
    // with an empty list.
    EXPECT_TRUE(db::maintenance::recent_service_logs(connection, 999, std::nullopt, std::nullopt).value().empty());
}

// Long replies are streamed; the text must be the tree's, byte for byte.
TEST_F(MaintenanceCommands, StreamedRepliesMatchTheirTrees) {
    // The raw string passes the escape on to the JSON parser, so the stored make is a non-ASCII
    // letter. Together with the null year this makes both ways of writing handle encoding and
    // nulls.
    auto const id = create_vehicle(R"({"odometer_km":10,"make":"\u00e9","year":null})");
    // A custom task carries a member that catalog tasks lack. With it and the two logs below, one
    // custom and one for a task, the optional members are compared both present and absent.
    ok("add_maintenance_task",
       fmt::format(R"({{"input":{{"vehicle_id":{},"custom_task_name":"Wax","interval_km":5}}}})", id));
    ok("log_custom_service",
       fmt::format(
           R"({{"input":{{"vehicle_id":{},"custom_service_name":"Wash","service_date":"2026-03-01","odometer_km":5,"notes":"n"}}}})",
           id));
    ok("log_maintenance_service",
       fmt::format(R"({{"input":{{"task_id":{},"service_date":"2026-03-02","odometer_km":5}}}})",
                   task_id(id, "coolant")));
    // Runs the value's own write_json into a fresh writer. It is generic so that the same check
    // serves vehicles with tasks, history entries and plain vehicles.
    auto const streamed = [](auto const& value) {
        json::Writer writer;
        value.write_json(writer);
        return writer.take();
    };
    auto const read = maintenance::get_vehicle(profile_.state(), id);
    ASSERT_TRUE(read) << read.error().display();
    auto const with_tasks = *read;
    // If the tree can't be written, the fallback text differs from any streamed object, so the
    // comparison fails instead of stopping the test.
    auto const tree = [](OrderedJson const& value) { return json::to_compact(value).value_or("unwritable"); };
    EXPECT_EQ(streamed(with_tasks), tree(with_tasks.to_json()));
    auto const history = maintenance::get_service_history(profile_.state(), id);
    ASSERT_TRUE(history) << history.error().display();
    // Without this count the loop below would pass on an empty history and compare nothing.
    ASSERT_EQ(history->size(), 2u);
    for (auto const& entry : *history) EXPECT_EQ(streamed(entry), tree(entry.to_json()));
    auto const vehicles = maintenance::get_vehicles(profile_.state());
    ASSERT_TRUE(vehicles) << vehicles.error().display();
    for (auto const& vehicle : *vehicles) EXPECT_EQ(streamed(vehicle), tree(vehicle.to_json()));
}

// Uses no fixture, since the fixture would open a profile. A default DbState has none, so the
// reads, the summary and the delete all answer with the same not_configured error before they look
// for any row.
TEST(MaintenanceCommandsState, WithoutAProfileOnlyTheCatalogAnswers) {
    storage::DbState state;
    EXPECT_EQ(maintenance::get_vehicles(state).error(), AppError::not_configured());
    EXPECT_EQ(maintenance::get_vehicle(state, 1).error(), AppError::not_configured());
    EXPECT_EQ(maintenance::get_maintenance_alert_summary(state).error(), AppError::not_configured());
    EXPECT_EQ(maintenance::delete_service_log(state, 1).error(), AppError::not_configured());
    // The baselines take no state because they come from the built-in catalog. They keep the
    // catalog's order, with engine_oil_filter first, where a vehicle's tasks are sorted by key.
    auto const baselines = maintenance::get_maintenance_task_baselines()->to_json();
    ASSERT_EQ(baselines.size(), 12u);
    EXPECT_EQ(baselines[0].dump(), R"({"task_type_key":"engine_oil_filter","interval_km":8000,"interval_months":6})");
}

} // namespace
} // namespace lodra::commands
