// "import_cc_statement" through the dispatcher against the fake Bedrock
// peer, on a real profile in a test application-data folder: the events of
// a successful reading and of each failing step, what the model was sent,
// the duplicate marks, and the learning loop with "confirm_import".
#include <fstream>
#include <future>

#include <gtest/gtest.h>

#include "ai/ai_state.hpp"
#include "commands/datasets.hpp"
#include "commands/import.hpp"
#include "commands/registry.hpp"
#include "core/base64.hpp"
#include "db/database.hpp"
#include "fakes/fake_bedrock.hpp"
#include "support/assistant_profile.hpp"
#include "support/log_capture.hpp"
#include "support/named_pipe.hpp"
#include "support/picture_fixtures.hpp"
#include "support/scoped_time_zone.hpp"
#include "support/temp_dir.hpp"

namespace lodra::commands {
namespace {

namespace fs = std::filesystem;

// Wraps the model's text in the reply shape that the client unpacks: output, message, then a
// content list with one text block. Json::array states the list outright, since nested braces
// alone leave it to the JSON library to decide between an object and an array.
std::string bedrock_answer(std::string const& text) {
    return Json{{"output", {{"message", {{"role", "assistant"}, {"content", Json::array({{{"text", text}}})}}}}}}
        .dump();
}

// The JSON sits in a fenced block between two sentences of prose, which the reading must skip. The
// second row carries what has to be tidied: no suggested category despite a confidence of 0.9, a
// proposed name with spaces around it, and a group id of 0, which no row has.
constexpr char const* kTwoTransactions =
    "Here is what I found:\n```json\n"
    R"({"transactions":[)"
    R"({"merchant":"Corner Store","amount_cents":1250,"date":"2026-03-01","suggested_category_id":1,"confidence":0.95},)"
    R"({"merchant":"Vet Clinic","amount_cents":8000,"date":"2026-03-02","suggested_category_id":null,"confidence":0.9,)"
    R"("propose_category":{"name":" Pets ","group_id":0}}],"unreadable":["Row 3: cut off"]})"
    "\n```\nLet me know if anything is off.";

using Answer = testing::AssistantAnswer;

// Each test scripts the fake's replies, runs the import through the registry as the page would,
// and then reads the recorded events, the requests the fake received and the log.
class StatementImport : public ::testing::Test {
protected:
    StatementImport() {
        register_import_commands(registry_);
        // The fake must know the same key pair that the client below signs with.
        bedrock_.add_key("AKID", "secret");
        // The tests rely on the ids these inserts give in fresh tables: group 1 is Home, category
        // 1 is Groceries and category 2 is Dining. Changing their order changes the expected
        // prompts and the meaning of the suggested ids.
        exec("INSERT INTO budget_groups (name) VALUES ('Home')");
        exec("INSERT INTO budget_categories (group_id, name, target_cents) VALUES (1, 'Groceries', 50000)");
        exec("INSERT INTO budget_categories (group_id, name, target_cents) VALUES (1, 'Dining', 20000)");
        ai::ClientSettings settings;
        // The pattern sends the client to the local fake instead of the real service, and the 1 ms
        // base keeps any retry from slowing the tests.
        settings.bedrock_pattern = bedrock_.endpoint_pattern();
        settings.retry_base = std::chrono::milliseconds(1);
        profile_.use_backend(ai::AiBackend{ai::make_bedrock_client(
            settings, "us-east-1", ai::sigv4::Credentials{"AKID", "secret", std::nullopt}, "lodra-keyring")});

        // The statements lie beside the data folder, not in it: a file inside it but outside the
        // staging folder would be refused by the path check before any reading. Because this
        // folder is outside the profile's own, the destructor has to remove it.
        statements_ = dir_.parent_path() / (dir_.filename().string() + "-statements");
        fs::create_directories(statements_);
    }
    ~StatementImport() override {
        // The overload with an error code does not throw on a failed removal, which in a
        // destructor would end the program.
        std::error_code ignored;
        fs::remove_all(statements_, ignored);
    }

    void exec(std::string const& sql) { profile_.exec(sql); }
    Answer call(std::string_view name, Json arguments) { return profile_.call(registry_, name, std::move(arguments)); }

    // Goes through the dispatcher, so the registration, the argument name and the reply's JSON are
    // tested along with the import.
    Answer import(fs::path const& file) { return call("import_cc_statement", Json{{"file_path", file.string()}}); }

    fs::path statement(std::string const& name, std::span<std::byte const> bytes) {
        auto const path = statements_ / name;
        testing::pictures::write_file(path, bytes);
        return path;
    }

    // Progress events give their stage and other events their name, so a single list shows the
    // whole order, including whether the import closed with "import:complete" or "import:error".
    std::vector<std::string> stages() {
        std::vector<std::string> names;
        for (auto const& event : host_.events()) {
            if (event.name == "import:progress") {
                names.push_back(event.payload["stage"].get<std::string>());
            } else {
                names.push_back(event.name);
            }
        }
        return names;
    }

    // The last request the fake received, as JSON.
    Json last_request() {
        // With no request recorded the test is marked failed and null is returned, because back()
        // on an empty list would be undefined behaviour.
        auto const seen = bedrock_.seen();
        EXPECT_FALSE(seen.empty());
        return seen.empty() ? Json() : Json::parse(seen.back().body);
    }

    testing::LogCapture log_;
    // profile_ must be declared before dir_ and host_, which are references into it.
    testing::AssistantProfile profile_;
    fs::path const& dir_ = profile_.dir();
    testing::RecordingHost& host_ = profile_.host();
    Registry registry_;
    testing::FakeBedrock bedrock_;
    fs::path statements_;
};

// Follows one successful import from end to end. The command itself resolves to null; the
// transactions reach the page only in the payload of the last event.
TEST_F(StatementImport, AReadPictureIsReportedThroughTheEvents) {
    auto const picture =
        testing::pictures::png_of(testing::pictures::make_pixels(8, 8, 3, testing::pictures::Pattern::Smooth));
    bedrock_.script(testing::FakeBedrock::json(bedrock_answer(kTwoTransactions)));

    // The capitals in ".PNG" do not matter: the request below names the format "png".
    auto const answer = import(statement("statement.PNG", picture));
    ASSERT_EQ(answer.status, ReplyStatus::Resolved) << answer.text;
    EXPECT_EQ(answer.text, "null");
    EXPECT_EQ(stages(),
              (std::vector<std::string>{"uploading", "extracting", "categorizing", "done", "import:complete"}));
    auto const events = host_.events();
    EXPECT_EQ(events[0].payload.dump(), R"({"stage":"uploading","message":"Preparing file..."})");
    EXPECT_EQ(events[1].payload.dump(), R"({"stage":"extracting","message":"AI is reading your statement..."})");
    EXPECT_EQ(events[2].payload.dump(), R"({"stage":"categorizing","message":"Categorized 2 transactions..."})");
    EXPECT_EQ(events[3].payload.dump(), R"({"stage":"done","message":null})");
    // The first row keeps category 1 and 0.95 and counts as auto. The second has no category, so
    // its confidence drops from 0.9 to 0.0 and it counts as flagged; its proposal is trimmed to
    // "Pets" and group id 0 becomes null. That gives one auto and one flagged, and the unreadable
    // row is passed on as text.
    EXPECT_EQ(events[4].payload.dump(),
              R"({"transactions":[{"merchant":"Corner Store","amount_cents":1250,"date":"2026-03-01",)"
              R"("suggested_category_id":1,"confidence":0.95,"propose_category":null},)"
              R"({"merchant":"Vet Clinic","amount_cents":8000,"date":"2026-03-02","suggested_category_id":null,)"
              R"("confidence":0.0,"propose_category":{"name":"Pets","group_id":null,"group_name":null}}],)"
              R"("flagged_count":1,"auto_count":1,"unreadable":["Row 3: cut off"],"duplicate_indices":[]})");

    auto const request = last_request();
    auto const& content = request["messages"][0]["content"];
    EXPECT_EQ(content[0]["image"]["format"], "png");
    // The picture reaches the model byte for byte, ahead of the instruction text.
    EXPECT_EQ(content[0]["image"]["source"]["bytes"], base64::encode(picture));
    EXPECT_EQ(content[1]["text"], "Extract all transactions from this credit card statement.");
    auto const system = request["system"][0]["text"].get<std::string>();
    // The expected date is fixed, so this relies on a clock pinned outside the test body.
    EXPECT_NE(system.find("Today's date is 2026-03-14."), std::string::npos);
    EXPECT_NE(system.find("  - id: 1, name: \"Groceries\"\n  - id: 2, name: \"Dining\"\n"), std::string::npos);
    EXPECT_NE(system.find("Available budget groups:\n  - id: 1, name: \"Home\"\n"), std::string::npos);
    // With nothing learned yet the section is left out altogether, heading included.
    EXPECT_EQ(system.find("Known merchant-category mappings"), std::string::npos);

    auto const messages = log_.messages();
    for (auto const* expected : {"Starting AI extraction for the selected statement",
                                 "Parsed 2 transactions (1 auto, 1 flagged, 1 unreadable)", "Import complete"})
        EXPECT_NE(std::find(messages.begin(), messages.end(), expected), messages.end()) << expected;
}

// Another profile becomes active while the model reads: the reading is not
// handed to the page (it would be reviewed, and stored, in a profile it was
// never read for) and the duplicate test never reads the other profile.
TEST_F(StatementImport, ASwitchWhileTheModelReadsEndsTheImport) {
    auto const picture =
        testing::pictures::png_of(testing::pictures::make_pixels(8, 8, 3, testing::pictures::Pattern::Smooth));
    auto const file = statement("statement.png", picture);
    // The gate holds back the fake's reply, which gives the test a moment when the request has
    // been sent but not yet answered.
    auto const gate = std::make_shared<testing::ReplyGate>();
    auto reply = testing::FakeBedrock::json(bedrock_answer(kTwoTransactions));
    reply.gate = gate;
    bedrock_.script(reply);

    // The import blocks until the reply comes, so it runs on a second thread while this one
    // switches the profile.
    auto pending = std::async(std::launch::async, [&] { return import(file); });
    // Waiting here ensures that the import has built its prompt from the first profile before the
    // switch. Switching sooner could let it start in the other profile, and nothing would have
    // changed while the model read.
    ASSERT_TRUE(gate->wait_until_reached());
    testing::TempDir other;
    ASSERT_TRUE(datasets::replace_connection(profile_.state(), "other", db::open_database(other / "lodra.db").value()));
    gate->open();
    auto const answer = pending.get();
    // Puts the first profile's database back, so the state no longer uses the other one when that
    // temporary folder is deleted at the end of the test.
    ASSERT_TRUE(
        datasets::replace_connection(profile_.state(), "default", db::open_database(dir_ / "lodra.db").value()));

    EXPECT_EQ(answer.status, ReplyStatus::Rejected);
    EXPECT_EQ(answer.text, R"({"message":"The active profile changed while the assistant was answering. )"
                           R"(Please try again.","recoverable":true,"type":"ai_service"})");
    // "categorizing" has already been sent when the import ends, so the switch is noticed after
    // the answer was parsed, and no "done" follows.
    EXPECT_EQ(stages(), (std::vector<std::string>{"uploading", "extracting", "categorizing", "import:error"}));
    // The event's message carries the prefix "AI service error: ", while the rejected reply holds
    // the bare message and names its kind in "type".
    EXPECT_EQ(host_.events().back().payload.dump(),
              R"({"message":"AI service error: The active profile changed while the assistant was answering. )"
              R"(Please try again.","recoverable":true})");
}

// The bytes are not a valid PDF and still go out unchanged, so the format comes from the extension
// alone. An empty transaction list is a success with zero counts, unlike an answer that lacks the
// list.
TEST_F(StatementImport, APdfGoesAsADocumentUnlookedAt) {
    bedrock_.script(testing::FakeBedrock::json(bedrock_answer(R"({"transactions":[]})")));
    auto const bytes = testing::pictures::to_bytes("%PDF-1.4 not really a pdf");
    auto const answer = import(statement("statement.PDF", bytes));
    ASSERT_EQ(answer.status, ReplyStatus::Resolved) << answer.text;
    auto const request = last_request();
    auto const& block = request["messages"][0]["content"][0]["document"];
    EXPECT_EQ(block["format"], "pdf");
    EXPECT_EQ(block["source"]["bytes"], base64::encode(bytes));
    EXPECT_EQ(host_.events().back().payload.dump(),
              R"({"transactions":[],"flagged_count":0,"auto_count":0,"unreadable":[],"duplicate_indices":[]})");
}

// Each row runs one failing import and states how far it gets. Early failures are those of finding
// the data folder and checking the path; late ones come after "extracting", from reading the file
// or from the model's answer.
TEST_F(StatementImport, EachFailingStepEmitsOneErrorAndReturnsIt) {
    auto const png = testing::pictures::to_bytes("png bytes");
    auto const gif = statement("statement.gif", testing::pictures::to_bytes("GIF89a"));
    auto const picture = statement("statement.png", png);
    auto const big = statements_ / "big.png";
    testing::pictures::write_file(big, png);
    // Growing the file to 20971521 bytes puts it one byte over the limit, and the path check still
    // passes, so the refusal comes only when the file is read.
    fs::resize_file(big, 20 * 1024 * 1024 + 1);
    // The active profile is "default", so a paste staged for "travel" is foreign to it.
    auto const foreign = dir_ / "datasets" / "travel" / "imports" / "paste-1-0.png";
    fs::create_directories(foreign.parent_path());
    testing::pictures::write_file(foreign, png);
    fs::create_symlink("/dev/zero", statements_ / "zero.png");

    struct Case {
        char const* what;
        fs::path file;
        // Runs just before its own import, so a scripted reply or a folder error belongs to that
        // row alone.
        std::function<void()> arrange;
        std::vector<std::string> stages;
        // Only the beginning of the expected message, since a parse failure goes on with details
        // of the parser.
        std::string message;
    };
    std::vector<std::string> const early = {"uploading", "import:error"};
    std::vector<std::string> const late = {"uploading", "extracting", "import:error"};
    std::vector<Case> const cases = {
        {"missing file", statements_ / "missing.png", [] {}, early,
         "File error: Cannot read file: No such file or directory"},
        {"another profile's paste", foreign, [] {}, early,
         "File error: Import file does not belong to the active profile"},
        {"the profile's database", dir_ / "lodra.db", [] {}, early,
         "File error: Import file does not belong to the active profile"},
        {"gif", gif, [] {}, late, "Validation error: Unsupported statement file type: .gif"},
        {"over 20 MiB", big, [] {}, late, "File error: File exceeds 20MB size limit"},
        {"link to /dev/zero", statements_ / "zero.png", [] {}, late,
         "File error: Cannot read file: not a regular file"},
        {"prose after a bare object", picture,
         [&] { bedrock_.script(testing::FakeBedrock::json(bedrock_answer(R"({"transactions":[]} Done!)"))); }, late,
         "AI service error: Failed to parse the AI response: "},
        {"no transactions", picture,
         [&] { bedrock_.script(testing::FakeBedrock::json(bedrock_answer(R"({"unreadable":[]})"))); }, late,
         "AI service error: Failed to parse the AI response: "},
        {"app data folder unresolvable", picture,
         [&] { host_.set_app_data_dir_error(AppError::file("Failed to resolve app data dir: no home")); }, early,
         "File error: Failed to resolve app data dir: no home"},
    };
    for (auto const& each : cases) {
        // Events are cleared so that stages() lists this import only, and the folder error is
        // lifted so that one row's arrangement does not reach the next. Both must come before
        // arrange().
        host_.clear_events();
        host_.set_app_data_dir_error(std::nullopt);
        each.arrange();
        auto const answer = import(each.file);
        EXPECT_EQ(answer.status, ReplyStatus::Rejected) << each.what;
        EXPECT_EQ(stages(), each.stages) << each.what;
        auto const error = host_.events().back().payload;
        EXPECT_TRUE(error["message"].get<std::string>().starts_with(each.message)) << each.what << ": " << error;
        EXPECT_EQ(error["recoverable"], true);
        // The reply's message equals the event's without its first prefix. Cutting at the first ":
        // " turns "File error: Cannot read file: No such file or directory" into "Cannot read
        // file: No such file or directory", so later colons survive.
        EXPECT_EQ(Json::parse(answer.text)["message"].get<std::string>(),
                  error["message"].get<std::string>().substr(error["message"].get<std::string>().find(": ") + 2))
            << each.what;
    }
    // The log is searched for the first row's failure, in the prefixed form that the event has
    // too.
    auto const lines = log_.lines();
    EXPECT_NE(std::find_if(lines.begin(), lines.end(),
                           [](auto const& line) {
                               return line.find(" ERROR lodra_lib::commands::import: Import failed: File error: "
                                                "Cannot read file: No such file or directory") != std::string::npos;
                           }),
              lines.end());
}

// The pipe passes the path check, as the "extracting" stage shows, and is refused when it is to be
// read. No request may reach the model.
TEST_F(StatementImport, APipeIsRefusedWithoutWaitingForAWriter) {
    testing::NamedPipe const pipe(statements_ / "statement.png");
    auto const answer =
        testing::finishes_within(std::chrono::seconds(10), pipe.path(), [&] { return import(pipe.path()); });
    ASSERT_TRUE(answer.has_value()) << "the import waited on the pipe";
    EXPECT_EQ(answer->status, ReplyStatus::Rejected);
    EXPECT_EQ(answer->text, R"({"message":"Cannot read file: not a regular file","type":"file"})");
    EXPECT_EQ(stages(), (std::vector<std::string>{"uploading", "extracting", "import:error"}));
    EXPECT_EQ(bedrock_.requests(), 0);
}

TEST_F(StatementImport, NoProviderFailsAfterThePathCheck) {
    // The file lies outside the data folder and has an accepted extension, so the missing provider
    // is what stops the import, after the "extracting" event and without any request.
    profile_.use_backend(std::nullopt);
    auto const answer = import(statement("statement.png", testing::pictures::to_bytes("png")));
    EXPECT_EQ(answer.status, ReplyStatus::Rejected);
    EXPECT_TRUE(answer.text.find("\"type\":\"not_configured\"") != std::string::npos) << answer.text;
    EXPECT_EQ(stages(), (std::vector<std::string>{"uploading", "extracting", "import:error"}));
    EXPECT_EQ(bedrock_.requests(), 0);
}

// One recorded expense is compared with three rows. Row 0 matches although the merchant differs in
// case. Row 1 has the same merchant and amount, but its date is written "Mar 1" and does not match
// the stored "2026-03-01". Row 2 matches as well, so one expense can mark several rows, which
// gives [0,2].
TEST_F(StatementImport, MarksRecordedExpensesAsDuplicates) {
    exec("INSERT INTO expenses (merchant, amount_cents, budget_category_id, date) "
         "VALUES ('CORNER STORE', 1250, 1, '2026-03-01')");
    bedrock_.script(testing::FakeBedrock::json(
        bedrock_answer(R"({"transactions":[)"
                       R"({"merchant":"corner store","amount_cents":1250,"date":"2026-03-01","confidence":1},)"
                       R"({"merchant":"Corner Store","amount_cents":1250,"date":"Mar 1","confidence":1},)"
                       R"({"merchant":"Corner Store","amount_cents":1250,"date":"2026-03-01","confidence":1}]})")));
    ASSERT_EQ(import(statement("statement.jpg", testing::pictures::to_bytes("jpeg"))).status, ReplyStatus::Resolved);
    EXPECT_EQ(host_.events().back().payload["duplicate_indices"].dump(), "[0,2]");
    auto const messages = log_.messages();
    EXPECT_NE(std::find(messages.begin(), messages.end(), "2 potential duplicate(s) found"), messages.end());
}

TEST_F(StatementImport, AFailedDuplicateTestStillCompletes) {
    // The prompt's reads do not touch the expenses; the duplicate test does.
    exec("ALTER TABLE expenses RENAME TO expenses_elsewhere");
    bedrock_.script(testing::FakeBedrock::json(bedrock_answer(
        R"({"transactions":[{"merchant":"Shop","amount_cents":100,"date":"2026-03-01","confidence":1}]})")));
    auto const answer = import(statement("statement.png", testing::pictures::to_bytes("png")));
    ASSERT_EQ(answer.status, ReplyStatus::Resolved) << answer.text;
    EXPECT_EQ(stages().back(), "import:complete");
    // The failed test leaves the list empty, the same as when no duplicate is found, so only the
    // log tells the two apart.
    EXPECT_EQ(host_.events().back().payload["duplicate_indices"].dump(), "[]");
    auto const lines = log_.lines();
    EXPECT_NE(std::find_if(lines.begin(), lines.end(),
                           [](auto const& line) {
                               return line.find(" ERROR lodra_lib::commands::import: Duplicate check failed "
                                                "(non-blocking): Database error: no such table: expenses") !=
                                      std::string::npos;
                           }),
              lines.end());
}

// Runs the whole loop in one profile: paste, import, confirm with a corrected category, import
// again. Each step uses what the one before left behind, so the order matters.
TEST_F(StatementImport, APastedScreenshotIsReadAndTheLearnedHintReachesTheNextPrompt) {
    auto const picture =
        testing::pictures::png_of(testing::pictures::make_pixels(4, 4, 3, testing::pictures::Pattern::Smooth));
    // The paste lands in the active profile's staging folder, the one place inside the data folder
    // that the path check of the import accepts.
    auto const saved =
        call("save_import_clipboard_image", Json{{"bytes_base64", base64::encode(picture)}, {"extension", "png"}});
    ASSERT_EQ(saved.status, ReplyStatus::Resolved) << saved.text;
    auto const path = Json::parse(saved.text)["file_path"].get<std::string>();

    bedrock_.script(testing::FakeBedrock::json(bedrock_answer(kTwoTransactions)));
    ASSERT_EQ(import(path).status, ReplyStatus::Resolved);
    EXPECT_EQ(last_request()["messages"][0]["content"][0]["image"]["source"]["bytes"], base64::encode(picture));

    // The model suggested category 1 and the user chose 2. Sending both lets the confirmation
    // record the choice as a correction for this merchant.
    auto const confirmed = call("confirm_import", Json::parse(R"({"transactions":[
        {"merchant":"Corner Store","amount_cents":1250,"budget_category_id":2,"date":"2026-03-01",
         "original_suggested_category_id":1}]})"));
    ASSERT_EQ(confirmed.status, ReplyStatus::Resolved) << confirmed.text;

    // Only the second prompt matters here, so the scripted answer holds no transactions. The same
    // path is imported again, so the staged picture has to outlive both the first import and the
    // confirmation.
    bedrock_.script(testing::FakeBedrock::json(bedrock_answer(R"({"transactions":[]})")));
    ASSERT_EQ(import(path).status, ReplyStatus::Resolved);
    auto const system = last_request()["system"][0]["text"].get<std::string>();
    // The hint names the merchant in lower case and points to category 2, the confirmed one. A
    // single corrected row already reads as "used 2 times", so that number is not the count of
    // confirmations.
    EXPECT_NE(system.find("  - \"corner store\" \u2192 category id 2 (used 2 times, 100% confidence)"),
              std::string::npos)
        << system;
}

} // namespace
} // namespace lodra::commands
