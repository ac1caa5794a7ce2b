// Calls of the page from the bridge's point of view: the gate's refusals, the
// "not found" answers, the built-in plug-ins with a recording desktop, and
// that every body runs on the task pool with exactly one answer.
#include <condition_variable>
#include <future>
#include <mutex>
#include <stdexcept>
#include <thread>

#include <gtest/gtest.h>

#include "bridge/page_calls.hpp"
#include "bridge/plugins/plugins.hpp"
#include "core/app_info.hpp"
#include "core/task_pool.hpp"
#include "platform/dialogs.hpp"
#include "support/temp_dir.hpp"

namespace lodra::bridge {
namespace {

// Routes page calls through the gate and the plug-in table and checks the status, the JSON text
// and the thread of the answer. A test first prepares the host's states or the desktop's fields,
// then uses call(), which wraps a promise in a Reply, hands it to route_page_call and waits for
// the answer. Command bodies run on the host's pool, so what they record is shared between
// threads: events and most desktop requests are kept under a mutex. Once the answer is in, the
// test reads the records; restart and exit requests come after the answer and have their own wait.
class PoolHost final : public commands::Host {
public:
    commands::ManagedStates& states() override { return states_; }
    void emit(std::string_view event, OrderedJson payload) override {
        std::lock_guard lock(mutex_);
        events_.emplace_back(std::string(event), std::move(payload));
    }
    Result<std::filesystem::path> app_data_dir() override { return dir_.path(); }
    void spawn(std::function<void()> task) override { pool_.post(std::move(task)); }

    // Returns a copy made under the lock, so the caller can index it while workers go on emitting.
    std::vector<std::pair<std::string, OrderedJson>> events() {
        std::lock_guard lock(mutex_);
        return events_;
    }

private:
    commands::ManagedStates states_;
    testing::TempDir dir_;
    std::mutex mutex_;
    std::vector<std::pair<std::string, OrderedJson>> events_;
    // Declared last and therefore destroyed first, before the states, the folder, the mutex and
    // the events that its tasks may use.
    TaskPool pool_{2};
};

// Records what the plug-ins asked of the desktop.
class RecordingDesktop final : public ShellServices {
public:
    // Read without the lock. Tests set the links between calls, before the next call is routed.
    std::vector<std::string> startup_links() override { return links; }
    std::expected<void, std::string> open_with_default_handler(std::string const& url) override {
        std::lock_guard lock(mutex);
        // Recorded before the error is looked at, so a link that fails to open is still listed;
        // the opener test expects "tel:+1555" there.
        opened.push_back(url);
        if (open_error) return std::unexpected(*open_error);
        return {};
    }
    void request_restart() override {
        std::lock_guard lock(mutex);
        // Counted and announced under the mutex, so the waiting test sees the new value as soon as
        // its predicate is checked again.
        ++restarts;
        acted.notify_all();
    }
    void request_exit(int code) override {
        std::lock_guard lock(mutex);
        exit_codes.push_back(code);
        acted.notify_all();
    }
    // Having no value means the desktop cannot answer, which the page sees as "not found". The
    // ordered JSON keeps width before height, and the test compares the text as a whole.
    std::optional<OrderedJson> window_query(std::string_view command) override {
        if (command == "inner_size") return OrderedJson{{"width", 1280}, {"height", 800}};
        return std::nullopt;
    }
    bool show_message(MessageBoxRequest const& request) override {
        // Not covered by the mutex: the answer to the page carries this function's result, so the
        // record is complete before the test, having waited for that answer, reads it.
        messages.push_back(request);
        return true;
    }
    std::string engine_version() override { return "2.50.6"; }
    void send_channel_message(std::uint64_t, OrderedJson) override {}

    // The process plug-in answers the page before it asks for the restart or
    // exit, so a test waits for the request rather than for the answer.
    bool wait_for_process_requests(int expected_restarts, std::vector<int> const& expected_exit_codes) {
        std::unique_lock lock(mutex);
        // The predicate is checked before the first wait, so a request made earlier is not missed.
        // After ten seconds without a match the result is false. Counts and codes must be equal,
        // so a surplus request that has already arrived also fails.
        return acted.wait_for(lock, std::chrono::seconds(10),
                              [&] { return restarts == expected_restarts && exit_codes == expected_exit_codes; });
    }

    std::mutex mutex; // guards opened, restarts and exit_codes
    std::condition_variable acted;
    std::vector<std::string> links;
    std::vector<std::string> opened;
    std::optional<std::string> open_error;
    int restarts = 0;
    std::vector<int> exit_codes;
    std::vector<MessageBoxRequest> messages;
};

// The text is the JSON as the page gets it, so a string carries its quotes. The thread is the one
// that ran the reply callback.
struct Answer {
    commands::ReplyStatus status;
    std::string text;
    std::thread::id thread;
};

class PageCalls : public ::testing::Test {
protected:
    // Routes one call and waits for its one answer.
    Answer call(std::string name, Json args = Json::object(), CallSite site = local_main()) {
        // The callback shares ownership of the promise and the counter, so both are still alive if
        // it is called again after call() has returned.
        auto promise = std::make_shared<std::promise<Answer>>();
        auto answer = promise->get_future();
        auto answers = std::make_shared<std::atomic<int>>(0);
        commands::Reply reply([promise, answers](commands::ReplyStatus status, std::string text) {
            // Only the first answer fulfils the promise; a second set_value would throw
            // std::future_error inside the code that replies.
            if (answers->fetch_add(1) == 0) promise->set_value({status, std::move(text), std::this_thread::get_id()});
        });
        route_page_call(context_, std::move(name), commands::Payload(std::move(args)), site, reply);
        // EXPECT and not ASSERT, because a fatal check returns without a value and does not
        // compile in a function that returns an Answer.
        EXPECT_EQ(answer.wait_for(std::chrono::seconds(10)), std::future_status::ready);
        return answer.get();
    }

    // Static because call() uses it as a default argument, where a non-static member cannot be
    // called.
    static CallSite local_main() { return {PageOrigin::Local, "lodra-app://localhost/", "main", "main"}; }

    PoolHost host_;
    RecordingDesktop desktop_;
    // Has to follow host_ and desktop_: members are built in the order of declaration, and this
    // one is given both.
    PageCallContext context_{CommandAccessList::main_window(), plugins::plugin_table(), host_, desktop_};
};

using commands::ReplyStatus;

struct RefusalCase {
    std::string_view name;
    CallSite site;
    std::string_view rejection; // the JSON the page is rejected with
};

// Adds the parameter through WithParamInterface because PageCalls already derives from Test;
// TestWithParam would bring in a second Test base.
class PageCallRefusals : public PageCalls, public ::testing::WithParamInterface<RefusalCase> {};

TEST_P(PageCallRefusals, RejectWithTheExactText) {
    auto const answer = call(std::string(GetParam().name), Json::object(), GetParam().site);
    EXPECT_EQ(answer.status, ReplyStatus::Rejected);
    EXPECT_EQ(answer.text, GetParam().rejection);
}

// These sites are free functions because the table below is outside the fixture, whose own
// local_main() is protected.
CallSite remote() { return {PageOrigin::Remote, "https://example.com/", "main", "main"}; }
CallSite other_window() { return {PageOrigin::Local, "lodra-app://localhost/", "automation-1", "automation-1"}; }
CallSite local() { return {PageOrigin::Local, "lodra-app://localhost/", "main", "main"}; }

// The wording shows which stage refused. The gate quotes the full name and says "not allowed by
// ACL"; a granted command without a handler is named by the part after the bar, so
// "plugin:menu|new" gives "Command new not found". The gate comes first: "no_such_command" is "not
// found" from the local page but "not allowed" from the remote one.
INSTANTIATE_TEST_SUITE_P(
    Cases, PageCallRefusals,
    ::testing::Values(
        RefusalCase{"no_such_command", local(), R"("Command no_such_command not found")"},
        RefusalCase{"plugin:window|set_title", local(), R"("Command plugin:window|set_title not allowed by ACL")"},
        RefusalCase{"plugin:opener|open_path", local(), R"("Command plugin:opener|open_path not allowed by ACL")"},
        RefusalCase{"plugin:menu|new", local(), R"("Command new not found")"},
        RefusalCase{"plugin:webview|webview_size", local(), R"("Command webview_size not found")"},
        RefusalCase{"plugin:path|join", local(), R"("Command join not found")"},
        RefusalCase{"plugin:app|version", other_window(), R"("Command plugin:app|version not allowed by ACL")"},
        RefusalCase{"plugin:app|version", remote(), R"("Command plugin:app|version not allowed by ACL")"},
        RefusalCase{"check_onboarding_status", remote(), R"("Command check_onboarding_status not allowed by ACL")"},
        RefusalCase{"no_such_command", remote(), R"("Command no_such_command not allowed by ACL")"}));

TEST_F(PageCalls, OwnCommandsRunOnThePoolAndAnswerWithTheirError) {
    // No DbState is registered here, so the command refuses with the
    // dispatcher's own text, from a worker thread.
    auto const answer = call("check_onboarding_status");
    EXPECT_EQ(answer.status, ReplyStatus::Rejected);
    EXPECT_EQ(
        answer.text,
        R"("state not managed for field `state` on command `check_onboarding_status`. You must call `.manage()` before using this command")");
    // The text would be the same if the command ran inline, so the thread has to be checked
    // separately.
    EXPECT_NE(answer.thread, std::this_thread::get_id());
}

TEST_F(PageCalls, AppPluginAnswersTheProgramsFacts) {
    auto const version = call("plugin:app|version");
    EXPECT_EQ(version.status, ReplyStatus::Resolved);
    EXPECT_EQ(version.text, "\"" + std::string(app_info::kVersion) + "\"");
    EXPECT_NE(version.thread, std::this_thread::get_id());
    EXPECT_EQ(call("plugin:app|name").text, R"("Lodra")");
    EXPECT_EQ(call("plugin:app|identifier").text, "\"" + std::string(app_info::kAppIdentifier) + "\"");
    // This value comes from engine_version() of the recording desktop, not from an installed
    // library.
    EXPECT_EQ(call("plugin:app|webkitgtk_version").text, R"("2.50.6")");
    // The command passes the gate, or the text would mention the ACL; it merely has no handler.
    EXPECT_EQ(call("plugin:app|bundle_type").text, R"("Command bundle_type not found")");
}

TEST_F(PageCalls, EventPluginChecksNamesAndReEmitsFromThePage) {
    auto const first = call("plugin:event|listen", {{"event", "dataset:switched"}, {"handler", 0}});
    auto const second = call("plugin:event|listen", {{"event", "recurring:applied"}});
    // Stops here on a refusal, since stoll would throw on a text that is not a number.
    ASSERT_EQ(first.status, ReplyStatus::Resolved);
    // Checks that the ids grow, not where they start, so the numbering may begin anywhere.
    EXPECT_LT(std::stoll(first.text), std::stoll(second.text));
    EXPECT_EQ(call("plugin:event|unlisten", {{"event", "dataset:switched"}, {"eventId", 1}}).text, "null");

    auto const bad = call("plugin:event|listen", {{"event", "no spaces"}});
    EXPECT_EQ(bad.status, ReplyStatus::Rejected);
    EXPECT_EQ(
        bad.text,
        R"("invalid args `event` for command `listen`: Event name must include only alphanumeric characters, `-`, `/`, `:` and `_`.")");
    // A missing key and a bad value are worded differently: here the key is named as missing,
    // above the argument is called invalid.
    EXPECT_EQ(call("plugin:event|listen").text, R"("command listen missing required key event")");

    EXPECT_EQ(call("plugin:event|emit", {{"event", "page:hello"}, {"payload", {{"n", 1}}}}).text, "null");
    // Sent without a payload, so the host receives null. The target leaves no trace in the
    // recorded event.
    EXPECT_EQ(call("plugin:event|emit_to", {{"event", "page:bye"}, {"target", "any"}}).text, "null");
    auto const events = host_.events();
    ASSERT_EQ(events.size(), 2u);
    EXPECT_EQ(events[0].first, "page:hello");
    EXPECT_EQ(events[0].second, (OrderedJson{{"n", 1}}));
    EXPECT_EQ(events[1].first, "page:bye");
    EXPECT_TRUE(events[1].second.is_null());
}

TEST_F(PageCalls, DialogPluginAsksTheDialogService) {
    auto dialogs = std::make_shared<platform::ScriptedDialogs>();
    // Registered under the interface type, as the explicit template argument demands. The test
    // keeps its own shared pointer to script answers and read the requests.
    host_.states().manage<platform::DialogService>(dialogs);
    dialogs->answer_next(std::filesystem::path("/home/me/statement.csv"));
    // The value of "filters" is an array with one object in it; dropping a pair of braces would
    // change that shape.
    Json const options = {{"options", {{"filters", {{{"name", "CC Statement"}, {"extensions", {"csv", "pdf"}}}}}}}};
    EXPECT_EQ(call("plugin:dialog|open", options).text, R"("/home/me/statement.csv")");
    // The scripted answer was used up by the call before, so this one counts as cancelled and
    // gives null.
    EXPECT_EQ(call("plugin:dialog|open", options).text, "null"); // cancelled
    dialogs->answer_next(std::filesystem::path("/home/me/a.png"));
    // With "multiple" set, even a single file comes back inside an array.
    EXPECT_EQ(call("plugin:dialog|open", {{"options", {{"multiple", true}}}}).text, R"(["/home/me/a.png"])");
    dialogs->answer_next(std::filesystem::path("/home/me/backup.db"));
    EXPECT_EQ(call("plugin:dialog|save", {{"options", {{"defaultPath", "/x/lodra-backup-2026-01-02.db"}}}}).text,
              R"("/home/me/backup.db")");

    auto const requests = dialogs->requests();
    // Four requests, because the cancelled dialog counts too; the save dialog is therefore at
    // index 3.
    ASSERT_EQ(requests.size(), 4u);
    ASSERT_EQ(requests[0].filters.size(), 1u);
    EXPECT_EQ(requests[0].filters[0].name, "CC Statement");
    EXPECT_EQ(requests[0].filters[0].extensions, (std::vector<std::string>{"csv", "pdf"}));
    EXPECT_TRUE(requests[3].save);
    // Only the last part of the default path is handed on: "/x/lodra-backup-2026-01-02.db" loses
    // its folder.
    EXPECT_EQ(requests[3].default_name, "lodra-backup-2026-01-02.db");

    EXPECT_EQ(call("plugin:dialog|open", {{"options", {{"directory", true}}}}).text,
              R"("Choosing a folder is not supported")");
    EXPECT_EQ(call("plugin:dialog|message", {{"message", "Saved"}, {"kind", "warning"}}).text, "true");
    ASSERT_EQ(desktop_.messages.size(), 1u);
    // The call gave no title, so the program's name is filled in.
    EXPECT_EQ(desktop_.messages[0].title, "Lodra");
    EXPECT_EQ(desktop_.messages[0].kind, "warning");
}

TEST_F(PageCalls, OpenerOpensOnlyWithinItsScope) {
    EXPECT_EQ(call("plugin:opener|open_url", {{"url", "https://example.com/help"}}).text, "null");
    EXPECT_EQ(call("plugin:opener|open_url", {{"url", "mailto:help@example.com"}}).text, "null");
    EXPECT_EQ(call("plugin:opener|open_url", {{"url", "file:///etc/passwd"}}).text,
              R"("Not allowed to open url file:///etc/passwd")");
    EXPECT_EQ(call("plugin:opener|open_url", {{"url", "https://example.com"}, {"with", "firefox"}}).text,
              R"("Not allowed to open url https://example.com with firefox")");
    EXPECT_EQ(call("plugin:opener|open_url").text, R"("command open_url missing required key url")");
    // A value of the wrong type is refused by name and content rather than turned into the text
    // "5".
    EXPECT_EQ(call("plugin:opener|open_url", {{"url", 5}}).text,
              R"("invalid args `url` for command `open_url`: invalid type: integer `5`, expected a string")");
    desktop_.open_error = "No application is registered as handling this file";
    EXPECT_EQ(call("plugin:opener|open_url", {{"url", "tel:+1555"}}).text,
              R"("No application is registered as handling this file")");
    // The two links outside the rules and the two malformed calls are absent, so they were refused
    // before the desktop was asked.
    EXPECT_EQ(desktop_.opened,
              (std::vector<std::string>{"https://example.com/help", "mailto:help@example.com", "tel:+1555"}));
}

TEST_F(PageCalls, ProcessDeepLinkResourcesAndWindowPlugins) {
    // With no links the answer is null, not an empty array.
    EXPECT_EQ(call("plugin:deep-link|get_current").text, "null");
    desktop_.links = {"lodra://auth/callback?code=1"};
    EXPECT_EQ(call("plugin:deep-link|get_current").text, R"(["lodra://auth/callback?code=1"])");
    EXPECT_EQ(call("plugin:resources|close", {{"rid", 3}}).text, "null");
    EXPECT_EQ(call("plugin:window|inner_size").text, R"({"width":1280,"height":800})");
    EXPECT_EQ(call("plugin:window|get_all_windows").text, R"(["main"])");
    EXPECT_EQ(call("plugin:window|current_monitor").text, R"("Command current_monitor not found")");
    EXPECT_EQ(call("plugin:window|title").text, R"("Command title not found")"); // the desktop had no answer
    EXPECT_EQ(call("plugin:process|restart").text, "null");
    EXPECT_EQ(call("plugin:process|exit", {{"code", 3}}).text, "null");
    // The answers to restart and exit arrive before the requests themselves, so reading the
    // counters directly could be too early.
    EXPECT_TRUE(desktop_.wait_for_process_requests(1, {3}));
}

// One handler throws a standard exception and the other an int, which a catch for std::exception
// alone would let through. Both names are on the access list, so the calls get past the gate and
// reach the local table in place of the real one.
TEST_F(PageCalls, APlugInThatThrowsStillGetsItsOneAnswer) {
    PluginTable table;
    table.add("app|version", [](PluginCall&) { throw std::runtime_error("broken"); });
    table.add("app|name", [](PluginCall&) { throw 42; });
    PageCallContext const throwing{CommandAccessList::main_window(), table, host_, desktop_};
    for (auto const name : {"version", "name"}) {
        auto promise = std::make_shared<std::promise<Answer>>();
        auto answers = std::make_shared<std::atomic<int>>(0);
        commands::Reply reply([promise, answers](commands::ReplyStatus status, std::string text) {
            if (answers->fetch_add(1) == 0) promise->set_value({status, std::move(text), std::this_thread::get_id()});
        });
        route_page_call(throwing, "plugin:app|" + std::string(name), commands::Payload(Json::object()), local_main(),
                        reply);
        // Taking the future after routing loses nothing: the shared state keeps an answer that has
        // already been set.
        auto answer = promise->get_future();
        ASSERT_EQ(answer.wait_for(std::chrono::seconds(10)), std::future_status::ready);
        auto const got = answer.get();
        EXPECT_EQ(got.status, ReplyStatus::Rejected);
        // The page gets a fixed text with the command's name; "broken" stays out of it.
        EXPECT_EQ(got.text, "\"Command " + std::string(name) + " failed unexpectedly\"");
    }
}

// A payload of raw bytes has no keys to look up, so the refusal names the wanted key and the kind
// of payload instead of calling the key missing.
TEST_F(PageCalls, BytesPayloadsAreRefusedByKey) {
    auto promise = std::make_shared<std::promise<std::string>>();
    commands::Reply reply([promise](commands::ReplyStatus, std::string text) { promise->set_value(text); });
    route_page_call(context_, "plugin:opener|open_url", commands::Payload::bytes({std::byte{1}}), local_main(), reply);
    EXPECT_EQ(promise->get_future().get(),
              R"("command open_url expected a value for key url but the IPC call used a bytes payload")");
}

// Rows are added under one key with a bar but looked up by its two halves. A second row under a
// taken key throws instead of replacing the first, and an unknown command gives a null pointer.
TEST(PluginTable, RefusesDuplicateRows) {
    PluginTable table;
    table.add("x|y", [](PluginCall&) {});
    EXPECT_THROW(table.add("x|y", [](PluginCall&) {}), std::logic_error);
    EXPECT_NE(table.find("x", "y"), nullptr);
    EXPECT_EQ(table.find("x", "z"), nullptr);
}

} // namespace
} // namespace lodra::bridge
