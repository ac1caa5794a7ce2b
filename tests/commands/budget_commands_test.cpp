// The seventeen budget commands on a real profile: the rows against the
// manifest, replies and refusals through the dispatcher, the built-in
// template commands without any profile, and the template file commands with
// scripted dialogs, real files, a named pipe and a device.
#include "commands/budget.hpp"

#include <fstream>
#include <iterator>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "commands/budget_template.hpp"
#include "commands/onboarding.hpp"
#include "commands/registry.hpp"
#include "core/clock.hpp"
#include "db/database.hpp"
#include "platform/dialogs.hpp"
#include "support/ledger_profile.hpp"
#include "support/log_capture.hpp"
#include "support/manifest_check.hpp"
#include "support/named_pipe.hpp"
#include "support/recording_host.hpp"
#include "support/temp_dir.hpp"

namespace lodra::commands {
namespace {

namespace fs = std::filesystem;
using namespace commands::budget_template;

// Exercises the budget commands in two ways. The first fixture sends JSON text through registered
// rows and compares whole replies, so field order, nulls and error wording all count. The second
// calls the template export and import directly with a host whose managed state holds a real
// database. There a test first queues a dialog answer, then runs the command, then looks at the
// result, the file, the recorded dialog requests and the log. The commands read the connection
// from shared state, so closing or replacing it there changes the profile that the next command
// sees.
class BudgetCommands : public ::testing::Test {
protected:
    BudgetCommands() { register_budget_commands(registry_); }

    testing::CommandAnswer call(std::string_view name, char const* arguments) {
        return profile_.call(registry_, name, arguments);
    }
    // Uses EXPECT because ASSERT cannot return from a function with a result. After a refusal the
    // text is reported first, and then at("id") throws because the error reply has no id.
    std::int64_t id_of(testing::CommandAnswer const& answer) {
        EXPECT_TRUE(answer.resolved()) << answer.text;
        return Json::parse(answer.text).at("id").get<std::int64_t>();
    }
    // Parses with OrderedJson, which keeps the keys as they were written. Json sorts them, so a
    // changed field order would go unnoticed with it.
    static std::vector<std::string> keys(std::string const& object_text) {
        std::vector<std::string> out;
        auto const object = OrderedJson::parse(object_text);
        for (auto const& [key, value] : object.items()) out.push_back(key);
        return out;
    }

    // Declared first, so it is in place before the profile is built and is destroyed last.
    testing::LogCapture log_;
    Registry registry_;
    testing::LedgerProfile profile_;
};

TEST_F(BudgetCommands, RowsMatchTheManifest) {
    testing::expect_rows_match_manifest(registry_, testing::manifest_commands_of({"budget"}));
}

TEST_F(BudgetCommands, RepliesCarryTheRecordsInFieldOrder) {
    auto const group = call("create_budget_group", R"({"name":" Home "})");
    ASSERT_TRUE(group.resolved()) << group.text;
    EXPECT_EQ(keys(group.text), (std::vector<std::string>{"id", "name", "sort_order", "created_at", "is_deleted"}));
    auto const group_id = id_of(group);

    // Doubled braces are fmt's escape for literal ones; the single pair takes the id.
    auto const category = call("create_budget_category",
                               fmt::format(R"({{"group_id":{},"name":"Rent","target_cents":5000}})", group_id).c_str());
    EXPECT_EQ(keys(category.text),
              (std::vector<std::string>{"id", "group_id", "name", "target_cents", "sort_order", "created_at"}));
    auto const category_id = id_of(category);

    // null and a missing key both leave the target as it is; 0 is refused.
    auto const renamed = call("update_budget_category",
                              fmt::format(R"({{"id":{},"name":"Rent2","target_cents":null}})", category_id).c_str());
    EXPECT_EQ(Json::parse(renamed.text)["target_cents"], 5000);
    auto const zero =
        call("update_budget_category", fmt::format(R"({{"id":{},"target_cents":0}})", category_id).c_str());
    // Error objects have their keys in alphabetical order, and `field` appears when the refusal
    // concerns one argument. The group refusals further down have none.
    EXPECT_EQ(zero.text, R"({"field":"target_cents","message":"Target must be greater than 0","type":"validation"})");

    // Dated inside the month asked for next, so its 1234 cents show up as spent_cents beside the
    // target of 5000.
    profile_.add_expense(category_id, 1234, std::nullopt, "2025-03-04");
    auto const status = call("get_budget_status", R"({"year":2025,"month":3})");
    ASSERT_TRUE(status.resolved()) << status.text;
    EXPECT_EQ(status.text, fmt::format(R"([{{"id":{},"group_id":{},"name":"Rent2","target_cents":5000,)"
                                       R"("spent_cents":1234,"is_deleted":false}}])",
                                       category_id, group_id));

    auto const order =
        call("reorder_budget_categories", fmt::format(R"({{"group_id":{},"category_ids":[]}})", group_id).c_str());
    EXPECT_EQ(order.text,
              R"({"field":"category_ids","message":"At least one category is required","type":"validation"})");
    // Must run while Rent still belongs to the group. Deleting the category afterwards succeeds
    // and answers with JSON null, while an unknown group id gives an error of type database
    // instead of validation.
    auto const in_use = call("delete_budget_group", fmt::format(R"({{"id":{}}})", group_id).c_str());
    EXPECT_EQ(in_use.text, R"({"message":"Remove all categories first","type":"validation"})");
    EXPECT_EQ(call("delete_budget_category", fmt::format(R"({{"id":{}}})", category_id).c_str()).text, "null");
    EXPECT_EQ(call("delete_budget_group", R"({"id":999})").text,
              R"({"message":"Budget group not found","type":"database"})");
    // 3.0 equals a whole number but is written as a floating point literal, so it fails while the
    // arguments are decoded. Such a refusal is a plain JSON string, not an object, hence the
    // escaped quotes around it.
    EXPECT_EQ(call("get_budget_groups_for_month", R"({"year":2025,"month":3.0})").text,
              "\"invalid args `month` for command `get_budget_groups_for_month`: invalid type: floating point `3.0`, "
              "expected i32\"");
    EXPECT_TRUE(profile_.audit_rows().empty()) << "the budget's structure writes no audit rows";
}

TEST_F(BudgetCommands, BuiltInTemplatesAnswerWithoutAProfile) {
    auto const list = call("list_system_templates", "{}");
    EXPECT_EQ(list.text, R"([{"id":"canadian-starter","name":"Canadian Starter Budget","description":"Common Canadian )"
                         R"(household categories with suggested monthly targets. Adjust every target to match your )"
                         R"(situation."}])");
    auto const detail = call("get_system_template_detail", R"({"template_id":"canadian-starter"})");
    ASSERT_TRUE(detail.resolved());
    EXPECT_NE(detail.text.find(R"("groups":[{"name":"Housing","categories":[{"name":"Rent / Mortgage",)"
                               R"("target_cents":180000},)"),
              std::string::npos)
        << detail.text;
    EXPECT_EQ(detail.text.find("format_version"), std::string::npos);

    // The id has to match exactly: neither case nor a leading space is forgiven. The log line
    // repeats the id that was asked for; the reply does not.
    for (char const* id : {"Canadian-Starter", " canadian-starter"}) {
        auto const refused = call("get_system_template_detail", fmt::format(R"({{"template_id":"{}"}})", id).c_str());
        EXPECT_EQ(refused.text,
                  R"({"field":"template_id","message":"That starter template is not available.","type":"validation"})");
        EXPECT_EQ(log_.messages().back(), fmt::format("Unknown system template detail requested: {}", id));
    }

    // No profile at all: the list still answers, the apply's own checks come
    // first, and only then the missing database.
    storage::DbState closed;
    EXPECT_EQ(list_system_templates().value().size(), 1u);
    // The override names no real category either, yet the error points at template_id, so the id
    // is checked before the overrides.
    EXPECT_EQ(apply_system_template(closed, "x", std::vector<lodra::budget::TemplateTargetOverride>{{"a", "b", -1}})
                  .error()
                  .field(),
              "template_id");
    EXPECT_EQ(log_.messages().back(), "Unknown system template id requested: x");
    // Housing is a real group but has no category called Nope, which is enough to refuse the whole
    // call.
    EXPECT_EQ(apply_system_template(closed, "canadian-starter",
                                    std::vector<lodra::budget::TemplateTargetOverride>{{"Housing", "Nope", 1}})
                  .error()
                  .field(),
              "overrides");
    EXPECT_EQ(apply_system_template(closed, "canadian-starter", std::nullopt).error(), AppError::not_configured());
}

TEST_F(BudgetCommands, ApplyingTheStarterEndsTheSetUpQuestion) {
    auto const before = onboarding::check_onboarding_status(profile_.state()).value();
    EXPECT_TRUE(before.needs_onboarding);
    // Both overrides mean the same category, since names are compared without outer spaces or
    // case. The first one wins: its 0 is raised to 100 cents, whereas the second would have stored
    // 999.
    auto const applied = call("apply_system_template",
                              R"({"template_id":"canadian-starter","overrides":[)"
                              R"({"group_name":" housing","category_name":"RENT / MORTGAGE","target_cents":0},)"
                              R"({"group_name":"Housing","category_name":"Rent / Mortgage","target_cents":999}]})");
    EXPECT_EQ(applied.text, R"({"groups_created":4,"categories_created":12,"skipped_groups":[]})");
    EXPECT_EQ(profile_.scalar("SELECT target_cents FROM budget_categories WHERE name = 'Rent / Mortgage'"), 100)
        << "an edited target of 0 is stored as 100 cents";
    EXPECT_FALSE(onboarding::check_onboarding_status(profile_.state()).value().needs_onboarding);

    // An empty list and null both mean no overrides. The groups exist by now, so all four are
    // skipped by name and none of their categories is created again.
    for (char const* overrides : {"[]", "null"}) {
        auto const again =
            call("apply_system_template",
                 fmt::format(R"({{"template_id":"canadian-starter","overrides":{}}})", overrides).c_str());
        EXPECT_EQ(again.text, R"({"groups_created":0,"categories_created":0,)"
                              R"("skipped_groups":["Housing","Transportation","Living","Savings"]})");
    }
    // One row for the first apply and one for each of the two that skipped everything.
    EXPECT_EQ(profile_.audit_rows().size(), 3u);
}

// An installation with a profile open in a real database and scripted dialogs.
class TemplateFiles : public ::testing::Test {
protected:
    TemplateFiles() {
        // Registered under the interface type, which is how the commands look it up. The test
        // keeps the same object through dialogs_ to queue answers and read requests.
        host_.states().manage<platform::DialogService>(dialogs_);
        state_->lock().value()->connection = db::open_database(app_.path() / "lodra.db").value();
    }

    // Holds the lock just long enough to fetch the reference, so a command called next can take
    // it. The reference is valid until the connection is replaced or reset.
    db::Connection& db() { return *state_->lock().value()->connection; }

    // The state itself stays managed; a command then finds it without a connection and answers
    // not_configured.
    void close_profile() { state_->lock().value()->connection.reset(); }

    // Binary mode keeps the bytes as they are for the comparison with the golden text. A file that
    // cannot be opened reads as an empty string.
    std::string read(fs::path const& path) {
        std::ifstream in(path, std::ios::binary);
        return {std::istreambuf_iterator<char>(in), {}};
    }

    testing::LogCapture log_; // pins the clock to 2026-03-14
    testing::TempDir app_;
    testing::TempDir outside_;
    // Members are built in declaration order: the host needs app_'s path, and state_ below needs
    // the host. Moving these lines would use an object before it exists.
    testing::RecordingHost host_{app_.path()};
    std::shared_ptr<storage::DbState> state_ = host_.manage(std::make_shared<storage::DbState>());
    std::shared_ptr<platform::ScriptedDialogs> dialogs_ = std::make_shared<platform::ScriptedDialogs>();
};

TEST_F(TemplateFiles, ExportWritesTheGoldenDocumentAndImportsBack) {
    auto const home = db::budget::create_group(db(), "Home").value().id;
    auto const empty = db::budget::create_group(db(), "Empty").value().id;
    (void)empty; // a group without categories is left out of the file
    ASSERT_TRUE(db::budget::create_category(db(), home, "Rent", 5000));
    ASSERT_TRUE(db::budget::create_category(db(), home, "Caf\u00e9 \"Quote\"", 700));
    // A deleted category must not reach the file.
    ASSERT_TRUE(db::budget::delete_category(db(), db::budget::create_category(db(), home, "Gone", 1).value().id));

    // The chosen name lacks the json extension, so it is appended, not swapped in: mine.txt
    // becomes mine.txt.json.
    dialogs_->answer_next(outside_ / "mine.txt");
    auto const exported = export_budget_template(host_).value();
    ASSERT_TRUE(exported);
    auto const written = outside_ / "mine.txt.json";
    EXPECT_EQ(exported->path, written.string());
    // The targets of 5000 and 700 are written as null, so a shared file does not reveal the
    // amounts. Quotes are escaped but the accented letter stays as plain UTF-8, the indent is two
    // spaces, and no newline follows the last brace.
    std::string const golden = "{\n"
                               "  \"format_version\": 1,\n"
                               "  \"id\": null,\n"
                               "  \"name\": \"My Budget\",\n"
                               "  \"description\": null,\n"
                               "  \"groups\": [\n"
                               "    {\n"
                               "      \"name\": \"Home\",\n"
                               "      \"categories\": [\n"
                               "        {\n"
                               "          \"name\": \"Rent\",\n"
                               "          \"target_cents\": null\n"
                               "        },\n"
                               "        {\n"
                               "          \"name\": \"Caf\u00e9 \\\"Quote\\\"\",\n"
                               "          \"target_cents\": null\n"
                               "        }\n"
                               "      ]\n"
                               "    }\n"
                               "  ]\n"
                               "}";
    EXPECT_EQ(read(written), golden);
    auto const requests = dialogs_->requests();
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_TRUE(requests[0].save);
    // Made from the template name My Budget in lower case with hyphens, plus the pinned date.
    EXPECT_EQ(requests[0].default_name, "budget-template-my-budget-2026-03-14.json");
    ASSERT_EQ(requests[0].filters.size(), 1u);
    EXPECT_EQ(requests[0].filters[0].name, "Lodra Budget Template");
    EXPECT_EQ(requests[0].filters[0].extensions, std::vector<std::string>{"json"});
    EXPECT_EQ(log_.messages().back(), "Budget template exported to " + written.string());

    // Into the same profile: everything skipped, an audit row still written.
    dialogs_->answer_next(written);
    auto const same = import_budget_template(host_).value();
    ASSERT_TRUE(same);
    // Home already exists, so the group is skipped whole and its two categories are not merged
    // into it.
    EXPECT_EQ(*same, (lodra::budget::TemplateApplyResult{0, 0, {"Home"}}));
    EXPECT_EQ(log_.messages().back(), "Budget template imported: 0 groups, 0 categories, 1 skipped");

    // Into an empty profile: the names come back with targets of 100 cents.
    state_->lock().value()->connection = db::open_database(outside_ / "empty.db").value();
    dialogs_->answer_next(written);
    EXPECT_EQ(*import_budget_template(host_).value(), (lodra::budget::TemplateApplyResult{1, 2, {}}));
    auto const categories = db::budget::list_all_categories(db()).value();
    ASSERT_EQ(categories.size(), 2u);
    EXPECT_EQ(categories[1].name, "Caf\u00e9 \"Quote\"");
    // Was 700 in the first profile. The file carries null, and the import turns that into 100.
    EXPECT_EQ(categories[1].target_cents, 100);
}

TEST_F(TemplateFiles, ExportRefusesBeforeAnyDialog) {
    EXPECT_EQ(export_budget_template(host_).error(),
              AppError::file("There is nothing to export yet. Create at least one budget category first."));
    auto const group = db::budget::create_group(db(), "G").value().id;
    // One character over the limit of 100. The database layer accepts the name, so it is the
    // export that has to refuse it.
    ASSERT_TRUE(db::budget::create_category(db(), group, std::string(101, 'x'), 1));
    EXPECT_EQ(export_budget_template(host_).error(),
              AppError::file("Your budget is too large to share as a template. Templates support at most 100 "
                             "categories, each with a name of 100 characters or less."));
    // The user is told about size, while the log keeps the underlying reason from the template
    // check.
    EXPECT_EQ(log_.messages().back(),
              "Budget is not exportable as a template: File error: This file is not a valid Lodra budget template.");
    close_profile();
    EXPECT_EQ(export_budget_template(host_).error(), AppError::not_configured());
    EXPECT_TRUE(dialogs_->requests().empty());
}

TEST_F(TemplateFiles, CancelGivesNullAndImportAsksBeforeItNeedsAProfile) {
    auto const group = db::budget::create_group(db(), "G").value().id;
    ASSERT_TRUE(db::budget::create_category(db(), group, "C", 1));
    // With no answer queued the scripted dialog counts as cancelled, which is an empty success and
    // not an error.
    EXPECT_EQ(export_budget_template(host_).value(), std::nullopt);
    EXPECT_EQ(import_budget_template(host_).value(), std::nullopt);
    EXPECT_TRUE(fs::is_empty(outside_.path()));

    close_profile();
    // No such file exists, yet the error is about the profile: the missing connection is noticed
    // before any trouble with the file is reported.
    dialogs_->answer_next(outside_ / "any.json");
    EXPECT_EQ(import_budget_template(host_).error(), AppError::not_configured());
    auto const requests = dialogs_->requests();
    ASSERT_EQ(requests.size(), 3u);
    EXPECT_FALSE(requests[2].save);
    EXPECT_EQ(requests[2].filters[0].name, "Lodra Budget Template");
}

TEST_F(TemplateFiles, PipesAndDevicesAreRefusedAtOnceAndTheNextCommandRuns) {
    // Opening a pipe without a writer would normally wait, and /dev/zero has no end. Either could
    // hang the import if it were read like an ordinary file.
    testing::NamedPipe const pipe(outside_ / "pipe.json");
    for (fs::path const& chosen : {pipe.path(), fs::path("/dev/zero")}) {
        dialogs_->answer_next(chosen);
        EXPECT_EQ(import_budget_template(host_).error(),
                  AppError::file("This file is not a valid Lodra budget template."))
            << chosen;
        // db() takes the same lock as the import, so this would block if the command still held
        // it. The empty list also shows that nothing was imported.
        EXPECT_TRUE(db::budget::list_groups(db()).value().empty()) << "the lock is free again";
    }
}

TEST_F(TemplateFiles, AnExportToAPipeNobodyReadsFailsAtOnce) {
    auto const group = db::budget::create_group(db(), "G").value().id;
    ASSERT_TRUE(db::budget::create_category(db(), group, "C", 1));
    testing::NamedPipe const pipe(outside_ / "pipe.json");
    // The name already ends in .json, so the export opens the pipe itself. Opening it for writing
    // without waiting fails at once when nobody reads, and the system's text for that ends the
    // message.
    dialogs_->answer_next(pipe.path());
    EXPECT_EQ(export_budget_template(host_).error(),
              AppError::file("Failed to write template file: No such device or address"));
    // The export does not create missing parent folders.
    dialogs_->answer_next(outside_ / "missing-folder" / "t.json");
    EXPECT_EQ(export_budget_template(host_).error(),
              AppError::file("Failed to write template file: No such file or directory"));
}

// Stands outside the fixture because that one registers a dialog service. The profile is open
// here, so the error can come from nothing but the missing dialog.
TEST(TemplateFilesWithoutDialogs, SayThatNoDialogIsAvailable) {
    testing::TempDir app;
    testing::RecordingHost host{app.path()};
    auto const state = host.manage(std::make_shared<storage::DbState>());
    state->lock().value()->connection = db::open_database(app.path() / "lodra.db").value();
    EXPECT_EQ(import_budget_template(host).error(), AppError::file("No file dialog is available"));
}

} // namespace
} // namespace lodra::commands
