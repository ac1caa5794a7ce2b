// The browser sign-in from start to finish: start_login, the loopback
// listener on 127.0.0.1:52847 (suites named SignInListener* hold ctest's
// lock on that port), the callback roads, the cloud link, the session
// status and sign-out; against a loopback sign-in service, a real registry
// and real profile databases in a temp folder.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <future>
#include <thread>

#include <httplib.h>

#include "ai/ai_state.hpp"
#include "app/console_host.hpp"
#include "auth/session_manager.hpp"
#include "auth/sign_in_attempt.hpp"
#include "commands/auth_commands.hpp"
#include "commands/auth_deep_link.hpp"
#include "commands/datasets.hpp"
#include "fakes/fake_sign_in_service.hpp"
#include "platform/loopback_http_server.hpp"
#include "platform/url_opener.hpp"
#include "storage/datasets.hpp"
#include "storage/db_state.hpp"
#include "support/failing_credential_store.hpp"
#include "support/log_capture.hpp"
#include "support/recording_host.hpp"
#include "support/temp_dir.hpp"

namespace lodra::commands::auth {
namespace {

namespace registry = lodra::storage::datasets;
using auth_listener::AuthListenerState;
using lodra::auth::PendingLoginSlot;
using testing::FakeSignInService;
using testing::ScriptedReply;

// Polls until the predicate holds, and returns false once the limit has passed. The predicate runs
// on the test's thread while others work, so it has to take any lock it needs. The 10 seconds are
// spent only when something has gone wrong.
template <typename Predicate>
bool wait_until(Predicate done, std::chrono::milliseconds limit = std::chrono::seconds(10)) {
    auto const deadline = std::chrono::steady_clock::now() + limit;
    while (!done()) {
        if (std::chrono::steady_clock::now() > deadline) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return true;
}

std::pair<std::string, std::string> origin_and_path(std::string const& url) {
    auto const slash = url.find('/', url.find("://") + 3);
    return {url.substr(0, slash), url.substr(slash)};
}

// Finds "&key=" and returns the text up to the next "&", undecoded; the 2 added is for "&" and
// "=". For the last parameter find() gives npos, and substr then takes the rest. The key must be
// present and must not be the first parameter, which has "?" before it.
std::string query_value(std::string const& url, std::string const& key) {
    auto const at = url.find("&" + key + "=");
    auto const start = at + key.size() + 2;
    return url.substr(start, url.find('&', start) - start);
}

// The test's "browser": records every URL it is asked to open and, when
// told to, follows it the way a browser does: the sign-in page's 302 lands
// on the loopback listener.
class TestBrowser final : public platform::UrlOpener {
public:
    // Does the whole browser round trip before returning: the sign-in page, its redirect, then the
    // listener. The mutex is held throughout, so opened() called from another thread waits until
    // the trip is over.
    std::expected<void, std::string> open(std::string const& url) override {
        std::lock_guard const lock(mutex_);
        // Recorded before the switches are looked at, so refused and unfollowed addresses are
        // listed too.
        opened_.push_back(url);
        if (refuse) return std::unexpected(std::string("no browser"));
        if (!follow) return {};
        auto const [origin, path] = origin_and_path(url);
        httplib::Client service(origin);
        // cpp-httplib does not follow redirects unless told to, so the 302 and its Location header
        // stay visible here and the second step is made by hand.
        auto const authorize = service.Get(path);
        // Still a success: opening a browser says nothing about what the page then answered. The
        // listener is simply not visited.
        if (!authorize || authorize->status != 302) return {};
        auto const [listener_origin, listener_path] = origin_and_path(authorize->get_header_value("Location"));
        httplib::Client listener(listener_origin);
        auto const landed = listener.Get(listener_path);
        // If the listener gave no answer, page_status keeps its 0 and the tests' check for 200
        // fails.
        if (landed) {
            page_status = landed->status;
            page = landed->body;
        }
        return {};
    }
    std::vector<std::string> opened() const {
        std::lock_guard const lock(mutex_);
        return opened_;
    }

    // Plain switches, to be set before start(); with follow off the attempt stays pending and the
    // test makes the callback itself.
    bool follow = true;
    bool refuse = false;
    int page_status = 0;
    std::string page;

private:
    mutable std::mutex mutex_;
    std::vector<std::string> opened_;
};

// A complete program around one sign-in. The member order matters: the service runs and the folder
// exists before the host is built on them, and on destruction the host goes before the folder and
// the service.
struct World {
    testing::LogCapture log;
    FakeSignInService service;
    testing::TempDir app;
    testing::RecordingHost host{app.path()};
    // Shared with the commands, so a test can look at the stored entries or make a deletion fail
    // while the program uses the same store.
    std::shared_ptr<testing::FailingCredentialStore> keyring = std::make_shared<testing::FailingCredentialStore>();
    std::shared_ptr<TestBrowser> browser = std::make_shared<TestBrowser>();
    std::shared_ptr<AuthListenerState> listener;

    // Ends with the dataset "default" active and no session stored. The default deadline is far
    // longer than a test should run; the timeout test passes a short one instead.
    explicit World(std::chrono::milliseconds listener_deadline = std::chrono::seconds(300)) {
        host.manage(std::make_shared<storage::DbState>());
        host.manage(std::make_shared<ai::AiStateLock>());
        host.states().manage<platform::CredentialStore>(keyring);
        host.states().manage<platform::UrlOpener>(browser);
        listener = host.manage(std::make_shared<AuthListenerState>(listener_deadline));
        registry::ensure_registry(app.path()).value();
        datasets::switch_dataset(host, "default").value();
        // Points the sign-in at the local fake, whose base URL is known because the service member
        // was constructed earlier. The 5 second limit keeps a stuck request from holding up the
        // test.
        register_sign_in_states(host, keyring,
                                lodra::auth::SignInService{.base_url = service.base_url(),
                                                           .client_id = FakeSignInService::kClientId,
                                                           .request_timeout = std::chrono::seconds(5)});
        // Last, so that events sent during the set-up do not count in the tests.
        host.clear_events();
    }

    Result<void> start(std::optional<LoginIntent> intent = std::nullopt,
                       AuthorizeEntry entry = AuthorizeEntry::SignIn) {
        return start_login(host, std::move(intent), entry, *listener);
    }

    // Returns a copy made under the lock, because the listener's thread may clear the slot at the
    // same time.
    std::optional<lodra::auth::PendingLogin> pending() {
        auto slot = host.states().get<PendingLoginSlot>();
        std::lock_guard const lock(slot->mutex);
        return slot->attempt;
    }

    // The events of that name, once at least `count` arrived.
    std::vector<testing::RecordedEvent> await_events(std::string_view name, std::size_t count = 1) {
        // The outcome of the wait is dropped on purpose: after a timeout the caller gets the
        // shorter list and its own size check fails.
        wait_until([&] { return host.events_named(name).size() >= count; });
        // An event may be sent before its task has ended. Waiting for the tasks lets the test read
        // the log lines and state written after the event.
        host.wait_for_tasks();
        return host.events_named(name);
    }

    // On failure it returns a dataset whose id holds the reason in angle brackets, so a comparison
    // fails with a readable text instead of an exception.
    registry::Dataset active_dataset() {
        auto const id = datasets::get_active_dataset_id_of(host);
        if (!id) return registry::Dataset{.id = "<" + id.error().display() + ">"};
        auto const entries = registry::list_datasets(app.path()).value();
        for (auto const& entry : entries)
            if (entry.id == *id) return entry;
        return registry::Dataset{.id = "<not listed: " + *id + ">"};
    }

    // Compares whole messages, so a prefix or a changed detail does not match.
    bool logged(std::string_view text) const {
        for (auto const& message : log.messages())
            if (message == text) return true;
        return false;
    }

    // No code, state, verifier or token the fake dealt in reaches the log.
    void expect_no_secret_logged(std::vector<std::string> extra = {}) const {
        // Starts from what the fake handed out, then adds the form fields the program sent, such
        // as the verifier, leaving out the three fields that are not secret. The extra values must
        // not be empty, as an empty text would be found in every line.
        auto secrets = service.issued_secrets();
        for (auto const& request : service.token_requests())
            for (auto const& [name, value] : request.fields)
                if (name != "grant_type" && name != "client_id" && name != "redirect_uri") secrets.push_back(value);
        secrets.insert(secrets.end(), extra.begin(), extra.end());
        for (auto const& line : log.lines())
            for (auto const& secret : secrets)
                EXPECT_EQ(line.find(secret), std::string::npos) << "'" << secret << "' in " << line;
    }
};

// Builds the address the sign-in page would redirect to. It reads the challenge and state from the
// pending attempt, so it has to be called before the attempt is used up. The prefix picks the
// road: an app link, a full listener address or just the path for a request to the listener.
std::string callback_for(World& world, std::string const& prefix = "lodra://auth/callback") {
    auto const attempt = world.pending().value();
    return prefix + "?code=" + world.service.mint_code(attempt.code_challenge) + "&state=" + attempt.state;
}

// The same callback, made from the address the browser was sent to: it stays
// at hand after the attempt itself is gone.
std::string callback_from_browser(World& world) {
    // The first address opened, so with several starts this belongs to the first attempt.
    auto const authorize_url = world.browser->opened().at(0);
    return "lodra://auth/callback?code=" + world.service.mint_code(query_value(authorize_url, "code_challenge")) +
           "&state=" + query_value(authorize_url, "state");
}

// The browser follows the redirect to the listener, the code is exchanged, the session stored and
// the cloud profile made active. Signing out then removes the session but leaves that profile
// active.
TEST(SignInListener, BrowserSignInLandsOnTheCloudProfileAndSignOutReturnsToThePicker) {
    World world;
    // The flag is shared by the whole process and other tests change it, so it is cleared here to
    // make the later check for true meaningful.
    datasets::PICKER_PASSED.store(false);
    ASSERT_TRUE(world.start());
    auto const events = world.await_events("auth:callback-received");
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0].payload.dump(), R"({"kind":"Login"})");
    EXPECT_EQ(world.browser->page_status, 200);
    EXPECT_NE(world.browser->page.find("<h1>Sign-in complete</h1>\r\n"), std::string::npos);

    auto const active = world.active_dataset();
    EXPECT_EQ(active.kind, registry::DatasetKind::CloudLinked);
    EXPECT_EQ(active.cognito_sub, "sub-123");
    EXPECT_EQ(active.label, "ada@example.com");
    EXPECT_TRUE(datasets::PICKER_PASSED.load());
    EXPECT_EQ(get_auth_session()->to_json().dump(), R"({"status":"LoggedIn","email":"ada@example.com","name":"Ada"})");
    // One session is spread over four entries of the store; after sign-out none of them may
    // remain.
    EXPECT_EQ(world.keyring->entries_of(lodra::auth::kSessionService).size(), 4u);
    EXPECT_FALSE(world.pending());
    auto const requests = world.service.token_requests();
    ASSERT_EQ(requests.size(), 1u);
    // An empty refusal means the fake accepted the code, verifier and redirect address of the one
    // request it got.
    EXPECT_EQ(requests[0].refusal, "");
    EXPECT_TRUE(world.logged("Opening the Cognito Hosted UI in the system browser (entry=sign_in)"));
    // The log tells which parameters arrived as true or false, not their values.
    EXPECT_TRUE(world.logged(
        "Deep link received (source=loopback): http://127.0.0.1:52847/callback [code=true, state=true, error=false]"));
    EXPECT_TRUE(world.logged("Auth callback completed; session stored and its cloud profile activated"));
    EXPECT_TRUE(world.logged("Cloud sign-in landed on dataset " + active.id));

    ASSERT_TRUE(sign_out(world.host));
    EXPECT_TRUE(world.keyring->entries_of(lodra::auth::kSessionService).empty());
    EXPECT_EQ(get_auth_session()->to_json().dump(), R"({"status":"LoggedOut"})");
    EXPECT_FALSE(datasets::PICKER_PASSED.load());
    EXPECT_EQ(world.active_dataset().id, active.id); // sign-out does not switch
    EXPECT_TRUE(world.logged("Sign-out completed; local session cleared and the launch picker re-armed"));
    auto const authorize_url = world.browser->opened().at(0);
    // State and challenge are made by the program, so they are handed over here besides what the
    // fake knows. The third value is the whole query of the address opened.
    world.expect_no_secret_logged({query_value(authorize_url, "state"), query_value(authorize_url, "code_challenge"),
                                   authorize_url.substr(authorize_url.find('?'))});
}

// The same migration is started twice. Through the redirect to the listener it is carried out and
// the new profile remembers its source; through an app link the callback signs in but the
// migration is dropped.
TEST(SignInListener, MigrationRunsOnlyThroughTheBrowsersOwnRedirect) {
    LoginIntent const migrate{.kind = LoginIntent::Kind::Migrate, .source_dataset_id = "default"};
    {
        World world;
        ASSERT_TRUE(world.start(migrate));
        auto const events = world.await_events("auth:callback-received");
        ASSERT_EQ(events.size(), 1u);
        EXPECT_EQ(events[0].payload.dump(), R"({"kind":"Migrate","source_dataset_id":"default"})");
        EXPECT_EQ(world.active_dataset().linked_from, "default");
    }
    {
        World world;
        // Leaves the attempt pending, so that the deep link below is the one to complete it.
        world.browser->follow = false;
        ASSERT_TRUE(world.start(migrate));
        handle_deep_link(world.host, callback_for(world), DeepLinkSource::OnOpenUrl);
        auto const events = world.await_events("auth:callback-received");
        ASSERT_EQ(events.size(), 1u);
        EXPECT_EQ(events[0].payload.dump(), R"({"kind":"Login"})");
        // No source is recorded even though the attempt asked for a migration; the profile is
        // cloud-linked all the same.
        EXPECT_EQ(world.active_dataset().linked_from, std::nullopt);
        EXPECT_EQ(world.active_dataset().kind, registry::DatasetKind::CloudLinked);
        // The deep link was exchanged with the loopback redirect URI all the same.
        EXPECT_EQ(world.service.token_requests().at(0).refusal, "");
    }
}

// Two starts in a row, the second for sign-up. The first wait has to end, the bound port has to be
// kept, and the first attempt's state must no longer be accepted.
TEST(SignInListener, SecondStartSupersedesTheFirstAndReusesTheServer) {
    World world;
    world.browser->follow = false;
    ASSERT_TRUE(world.start());
    // Copied now because the second start replaces the attempt in the slot; the copy supplies the
    // outdated state used at the end.
    auto const first = world.pending().value();
    auto const started = std::chrono::steady_clock::now();
    ASSERT_TRUE(world.start(std::nullopt, AuthorizeEntry::SignUp));
    // The waiting listener was woken, not waited out: its deadline is 300 s.
    auto const took = std::chrono::steady_clock::now() - started;
    // Far below the 300 second deadline, so passing means the earlier wait was ended rather than
    // run out.
    EXPECT_LT(took, std::chrono::seconds(60));
    auto const messages = world.log.messages();
    // The old wait must have ended before the browser opens again. If this line were missing,
    // find() would give end() and the comparison below would fail.
    auto const superseded =
        std::find(messages.begin(), messages.end(), "Local sign-in listener superseded by a newer attempt");
    auto const second_open = std::find(messages.begin(), messages.end(),
                                       "Opening the Cognito Hosted UI in the system browser (entry=sign_up)");
    EXPECT_LT(superseded, second_open);
    // Taking the port again would log "Rebinding the local sign-in listener", which contains
    // "bind"; its absence shows that the first server was kept.
    for (auto const& message : messages) EXPECT_EQ(message.find("bind"), std::string::npos) << message;
    EXPECT_NE(world.browser->opened().at(1).find("/signup?response_type=code&"), std::string::npos);

    // The first attempt's callback no longer matches.
    handle_deep_link(world.host,
                     "lodra://auth/callback?code=" + world.service.mint_code(first.code_challenge) +
                         "&state=" + first.state,
                     DeepLinkSource::OnOpenUrl);
    auto const failed = world.await_events("auth:cloud-link-failed");
    ASSERT_EQ(failed.size(), 1u);
    EXPECT_EQ(failed[0].payload, "This sign-in response could not be verified and was rejected for your security.");
}

// A browser asks the port for its icon beside the redirect: the stray gets
// the page, and the listener goes on waiting for the callback.
TEST(SignInListener, AStrayPathGetsThePageAndTheListenerWaitsOnForTheCallback) {
    World world;
    // The test plays the browser itself here, to send a stray request ahead of the callback.
    world.browser->follow = false;
    ASSERT_TRUE(world.start());
    httplib::Client client("http://127.0.0.1:52847");
    // Leaves the listener ample time to answer, so that a slow machine does not look like a
    // missing reply.
    client.set_read_timeout(std::chrono::seconds(30));
    auto const stray = client.Get("/favicon.ico");
    ASSERT_TRUE(stray);
    EXPECT_EQ(stray->status, 200);
    EXPECT_EQ(stray->body, auth_listener::complete_page());
    EXPECT_EQ(stray->get_header_value("Content-Type"), "text/html; charset=utf-8");

    // The same port still takes the callback, which it could not if the stray request had ended
    // the wait.
    auto const landed = client.Get(callback_for(world, "/callback"));
    ASSERT_TRUE(landed);
    EXPECT_EQ(landed->status, 200);
    EXPECT_EQ(landed->body, auth_listener::complete_page());
    EXPECT_EQ(world.await_events("auth:callback-received").size(), 1u);
    EXPECT_EQ(world.active_dataset().kind, registry::DatasetKind::CloudLinked);
    // The stray request is answered by the listener itself and is not passed on to the deep link
    // router, which would have logged this line.
    EXPECT_FALSE(world.logged("Deep link ignored: http://127.0.0.1:52847/favicon.ico is not the auth callback"));
}

// After a sign-in nobody waits on the port: each request (the finished
// page's icon, a late second redirect) is answered at once with the empty
// 500 and closed, and none of them is taken for the next attempt's callback.
TEST(SignInListener, RequestsBetweenAttemptsGetTheEmpty500AndTheNextSignInCompletes) {
    World world;
    ASSERT_TRUE(world.start());
    // Once this event is in, the first attempt is finished and nobody is waiting for a request.
    ASSERT_EQ(world.await_events("auth:callback-received").size(), 1u);

    httplib::Client client("http://127.0.0.1:52847");
    client.set_read_timeout(std::chrono::seconds(30));
    // The last path looks like a callback but has a state that belongs to no attempt. Were it kept
    // for later, the next sign-in would take it as its own callback and fail.
    for (auto const* path : {"/favicon.ico", "/favicon.ico", "/callback?code=late&state=late"}) {
        auto const reply = client.Get(path);
        ASSERT_TRUE(reply) << path;
        EXPECT_EQ(reply->status, 500) << path;
        EXPECT_EQ(reply->body, "") << path;
    }

    ASSERT_TRUE(world.start());
    // Events add up over the life of the world, so the second sign-in is done when there are two.
    EXPECT_EQ(world.await_events("auth:callback-received", 2).size(), 2u);
    EXPECT_EQ(world.browser->page_status, 200);
    EXPECT_TRUE(world.host.events_named("auth:cloud-link-failed").empty());
}

// Another socket holds the port, so start must fail before it opens the browser, and no attempt
// may remain pending.
TEST(SignInListener, PortTakenFailsAndLeavesNoAttempt) {
    World world;
    int const blocker = ::socket(AF_INET, SOCK_STREAM, 0);
    // Lets the blocker bind even while closed connections of earlier tests linger on this port.
    int const one = 1;
    ::setsockopt(blocker, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    sockaddr_in where{};
    where.sin_family = AF_INET;
    where.sin_port = htons(52847);
    where.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ASSERT_EQ(::bind(blocker, reinterpret_cast<sockaddr*>(&where), sizeof where), 0);
    // Listening matters: on Linux a listening socket makes a second bind fail even when both
    // sockets set SO_REUSEADDR.
    ASSERT_EQ(::listen(blocker, 1), 0);
    // The result is kept and checked after the close, so that a failing assertion cannot leave the
    // port taken for the tests that follow.
    auto const refused = world.start();
    ::close(blocker);
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error(), AppError::auth("Could not start the local sign-in listener. Please try again.", true));
    EXPECT_FALSE(world.pending());
    // The port is bound before the browser is asked, so a failed start opens no page.
    EXPECT_TRUE(world.browser->opened().empty());
    // Free again: the next start binds.
    ASSERT_TRUE(world.start());
}

// Breaks the listening socket on 127.0.0.1:52847 of this process the way a
// failing network stack would: accepting fails from then on.
bool break_listening_socket() {
    // Looks through the process's low descriptor numbers, since the listening socket belongs to
    // the server and is not handed out.
    for (int fd = 0; fd < 4096; ++fd) {
        sockaddr_in where{};
        socklen_t length = sizeof where;
        int listening = 0;
        socklen_t flag_length = sizeof listening;
        // getsockname fails for closed descriptors and for files that are not sockets, which skips
        // them along with sockets on other ports.
        if (::getsockname(fd, reinterpret_cast<sockaddr*>(&where), &length) != 0 || where.sin_family != AF_INET ||
            ntohs(where.sin_port) != 52847)
            continue;
        // An accepted connection has the same local port as its listener; SO_ACCEPTCONN is set
        // only on the listening socket.
        if (::getsockopt(fd, SOL_SOCKET, SO_ACCEPTCONN, &listening, &flag_length) != 0 || listening == 0) continue;
        // On Linux, shutting down a listening socket makes accept fail, yet the descriptor stays
        // open. The server can therefore still close it itself without hitting a reused number.
        return ::shutdown(fd, SHUT_RDWR) == 0;
    }
    return false;
}

// A broken socket has to end the attempt by itself, and the next start has to take the port anew
// and complete a sign-in.
TEST(SignInListener, ReceiveFailureClearsTheAttemptAndTheNextStartRebinds) {
    World world;
    world.browser->follow = false;
    ASSERT_TRUE(world.start());
    ASSERT_TRUE(break_listening_socket());
    // The text after the prefix is the system's own error, so only the beginning is compared.
    // Waiting is needed because the listener notices the fault on its own thread.
    ASSERT_TRUE(wait_until([&] {
        for (auto const& message : world.log.messages())
            if (message.starts_with("The local sign-in listener failed: ")) return true;
        return false;
    }));
    // Polled, so the attempt may be cleared shortly after the line is logged.
    EXPECT_TRUE(wait_until([&] { return !world.pending(); }));

    world.browser->follow = true;
    // Following is on again, so this start runs the complete sign-in over the new socket.
    ASSERT_TRUE(world.start());
    EXPECT_TRUE(world.logged("Rebinding the local sign-in listener after a listener fault"));
    EXPECT_EQ(world.await_events("auth:callback-received").size(), 1u);
}

TEST(SignInListener, DeadlineClearsThePendingAttempt) {
    // Short enough to pass during the test, with nobody answering the attempt.
    World world(std::chrono::milliseconds(150));
    world.browser->follow = false;
    ASSERT_TRUE(world.start());
    // The deadline may pass before the next line runs: the callback is made
    // from what the browser was given, not from the attempt.
    auto const callback = callback_from_browser(world);
    ASSERT_TRUE(wait_until([&] { return world.logged("Local sign-in listener timed out"); }));
    // Read at once, without polling: the attempt has to be cleared before the timeout line is
    // logged.
    EXPECT_FALSE(world.pending());
    // With the slot empty, the late callback is turned down for having no attempt, though its
    // state and code belong together.
    auto const late = handle_auth_callback(world.host, callback);
    EXPECT_EQ(late.error(), AppError::auth("This sign-in link is no longer valid. Please sign in again.", true));
    EXPECT_TRUE(world.logged("Auth callback ignored: no pending sign-in attempt"));
}

// The listener starts but the browser cannot be opened. The user gets an error, and no attempt may
// stay behind that a later callback could complete.
TEST(SignInListener, BrowserThatCannotOpenLeavesNoAttempt) {
    World world;
    world.browser->refuse = true;
    auto const refused = world.start();
    EXPECT_EQ(refused.error(), AppError::auth("Could not open your browser to sign in. Please try again.", true));
    EXPECT_FALSE(world.pending());
    EXPECT_TRUE(world.logged("Failed to open the system browser for sign-in"));
}

// The program's host at quit: its listener ends before its pool drains, so
// a task still queued finds the listener gone, and a start from such a task
// is refused instead of leaving a thread behind the host.
TEST(SignInListener, QuittingHostEndsItsListenerBeforeItsPoolDrains) {
    testing::TempDir dir;
    auto host = std::make_unique<app::ConsoleHost>(dir.path(), 1);
    auto const listener = std::make_shared<AuthListenerState>();
    host->states().manage(listener);
    ASSERT_TRUE(auth_listener::start_listener(*host, *listener));

    // A task running when the host quits waits (at most 10 s) for the
    // listener to be gone, then tries to start another.
    commands::Host* const quitting = host.get();
    bool listener_gone = false;
    // Empty means the task did not get as far as starting a listener, which is different from a
    // start that was refused.
    std::optional<Result<void>> start_while_draining;
    host->spawn([&] {
        // The listener field is read under the same mutex the program uses. The returned flag
        // tells whether it went away within the 10 seconds.
        listener_gone = wait_until([&] {
            std::lock_guard const lock(listener->mutex);
            return !listener->listener.has_value();
        });
        // Goes through the plain pointer, since reset() empties the unique_ptr before it runs the
        // host's destructor, and this happens during that destructor.
        start_while_draining = auth_listener::start_listener(*quitting, *listener);
    });
    // Returns once the pool has drained, so the task is finished and the locals it wrote can be
    // read without a lock.
    host.reset();

    EXPECT_TRUE(listener_gone);
    ASSERT_TRUE(start_while_draining.has_value());
    // The outer optional says the task ran; the inner result says whether the start succeeded.
    ASSERT_FALSE(start_while_draining->has_value());
    EXPECT_EQ(start_while_draining->error(),
              AppError::auth("Could not start the local sign-in listener. Please try again.", true));
    EXPECT_FALSE(listener->listener.has_value());
}

// ----------------------------------------------------------- completions
// These put an attempt in the slot themselves: no listener is involved.

struct CompletionWorld : World {
    // Runs after World's constructor, so the slot is already registered. No intent is given, which
    // makes this a plain sign-in; the rollback test sets its own.
    CompletionWorld() {
        auto slot = host.states().get<PendingLoginSlot>();
        std::lock_guard const lock(slot->mutex);
        slot->attempt = lodra::auth::new_login_attempt(std::nullopt);
    }
};

// Each case makes the token exchange fail in another way. The attempt is used up, but an earlier
// session and the active dataset stay as they were.
TEST(SignInCompletion, FailuresLeaveAnEarlierSessionAndTheProfileAlone) {
    struct Case {
        std::string name;
        std::optional<ScriptedReply> reply;
        AppError error;
        std::string log_line; // empty: none expected
    };
    // Only the exact code "invalid_grant" gives the message about an expired link. "invalid
    // grant!" is logged as "invalidgrant", without its space and exclamation mark, and gets the
    // general message. A reply without a readable code is logged as "none". An expires_in given as
    // text makes the reply unreadable, and an empty id_token counts like a missing one.
    std::vector<Case> const cases{
        {"InvalidGrant", ScriptedReply{400, R"({"error":"invalid_grant"})"},
         AppError::auth("Your sign-in link expired or was already used. Please sign in again.", true),
         "Cognito token exchange returned status 400 (error=invalid_grant)"},
        {"HtmlBadGateway", ScriptedReply{502, "<html>bad gateway</html>", "text/html"},
         AppError::auth("Sign-in could not be completed. Please try again.", true),
         "Cognito token exchange returned status 502 (error=none)"},
        {"OddErrorCode", ScriptedReply{400, R"({"error":"invalid grant!"})"},
         AppError::auth("Sign-in could not be completed. Please try again.", true),
         "Cognito token exchange returned status 400 (error=invalidgrant)"},
        {"NotJson", ScriptedReply{200, "hello", "text/plain"},
         AppError::auth("The sign-in service returned an unexpected response. Please try again.", true),
         "Cognito token response could not be deserialized (status 200)"},
        {"ExpiresInText",
         ScriptedReply{200, R"({"access_token":"a","id_token":"i","refresh_token":"r","expires_in":"3600"})"},
         AppError::auth("The sign-in service returned an unexpected response. Please try again.", true),
         "Cognito token response could not be deserialized (status 200)"},
        {"NoRefreshToken", ScriptedReply{200, R"({"access_token":"a","id_token":"i","expires_in":3600})"},
         AppError::auth("Sign-in completed but the session was incomplete. Please sign in again.", true),
         "Cognito token response omitted the id_token or the refresh_token"},
        {"EmptyIdToken",
         ScriptedReply{200, R"({"access_token":"a","id_token":"","refresh_token":"r","expires_in":3600})"},
         AppError::auth("Sign-in completed but the session was incomplete. Please sign in again.", true),
         "Cognito token response omitted the id_token or the refresh_token"},
    };
    for (auto const& [name, reply, error, log_line] : cases) {
        // A new world for each case, so that no attempt, session or log line carries over.
        CompletionWorld world;
        // A session already in the store, with an expiry long past. It is compared below as
        // stored, which shows that the failed sign-in neither replaced nor removed it.
        lodra::auth::StoredSession const earlier{
            .access_token = "e-a", .id_token = "e-i", .refresh_token = "e-r", .expires_at = 1};
        ASSERT_TRUE(lodra::auth::SessionStore(world.keyring).save_session(earlier));
        if (reply) world.service.script_next_token_reply(*reply);
        auto const url = callback_for(world);
        auto const done = handle_auth_callback(world.host, url);
        ASSERT_FALSE(done) << name;
        EXPECT_EQ(done.error(), error) << name;
        EXPECT_TRUE(world.logged(log_line)) << name;
        EXPECT_FALSE(world.pending()) << name;
        EXPECT_EQ(lodra::auth::SessionStore(world.keyring).load_session().value(), earlier) << name;
        EXPECT_EQ(world.active_dataset().id, "default") << name;
        // handle_auth_callback reports through its return value; the failure event is seen in the
        // tests that go through handle_deep_link.
        EXPECT_TRUE(world.host.events_named("auth:cloud-link-failed").empty()) << name;
    }
}

// A callback with a wrong state ends the attempt, so the right one that follows comes too late.
// Neither gets as far as the token request.
TEST(SignInCompletion, WrongStateUsesUpTheAttempt) {
    CompletionWorld world;
    // Made before the first call, because afterwards there is no attempt left to read the state
    // from.
    auto const genuine = callback_for(world);
    std::string forged = genuine;
    // The state is the last part of the address, so changing its final character changes the state
    // alone. The test for 'A' makes sure the new character really differs.
    forged.back() = forged.back() == 'A' ? 'B' : 'A';
    EXPECT_EQ(handle_auth_callback(world.host, forged).error(),
              AppError::auth("This sign-in response could not be verified and was rejected for your security.", false));
    EXPECT_EQ(handle_auth_callback(world.host, genuine).error(),
              AppError::auth("This sign-in link is no longer valid. Please sign in again.", true));
    EXPECT_TRUE(world.service.token_requests().empty());
}

TEST(SignInCompletion, CodeIsExchangedOnlyOnce) {
    CompletionWorld world;
    auto const url = callback_for(world);
    ASSERT_TRUE(handle_auth_callback(world.host, url));
    {
        auto slot = world.host.states().get<PendingLoginSlot>();
        std::lock_guard const lock(slot->mutex);
        // A new attempt is given the old state, so the state check passes and the refusal has to
        // come from the service, which has already redeemed this code.
        slot->attempt = lodra::auth::new_login_attempt(std::nullopt);
        // query_value needs an "&" before the key and some parameter ahead of it, so a dummy is
        // put in front: "?x=1&code=c&state=s" gives "s".
        slot->attempt->state = query_value("?x=1&" + url.substr(url.find('?') + 1), "state");
    }
    EXPECT_EQ(handle_auth_callback(world.host, url).error(),
              AppError::auth("Your sign-in link expired or was already used. Please sign in again.", true));
}

// The exchange succeeds but the migration source does not exist, so the profile cannot be made
// active. The session stored just before has to be removed again.
TEST(SignInCompletion, CloudLinkFailureRollsTheSessionBack) {
    CompletionWorld world;
    {
        auto slot = world.host.states().get<PendingLoginSlot>();
        std::lock_guard const lock(slot->mutex);
        // Changes the intent of the attempt the constructor made, keeping the state and challenge
        // that callback_for reads.
        slot->attempt->intent = LoginIntent{.kind = LoginIntent::Kind::Migrate, .source_dataset_id = "nope"};
    }
    // Sent as a loopback callback because a migration is not carried out for app links. The
    // trailing slashes of the path are ignored.
    handle_deep_link(world.host, callback_for(world, "http://127.0.0.1:52847/callback//"), DeepLinkSource::Loopback);
    auto const failed = world.await_events("auth:cloud-link-failed");
    ASSERT_EQ(failed.size(), 1u);
    EXPECT_EQ(failed[0].payload, "Unknown dataset: nope");
    EXPECT_TRUE(world.logged("Auth callback rolled back: the cloud profile could not be activated"));
    EXPECT_TRUE(world.keyring->entries_of(lodra::auth::kSessionService).empty());
    EXPECT_EQ(get_auth_session()->to_json().dump(), R"({"status":"LoggedOut"})");
    EXPECT_EQ(world.active_dataset().id, "default");
    EXPECT_TRUE(world.host.events_named("auth:callback-received").empty());
}

// Addresses are compared literally apart from slashes at the end of the path: another host name,
// port, longer path, fragment or upper-case scheme is ignored.
TEST(SignInCompletion, RouterMatchesOnlyTheTwoCallbackAddresses) {
    struct Case {
        std::string url;
        bool routed;
    };
    for (auto const& [url, routed] : {
             Case{"lodra://auth/callback", true},
             Case{"lodra://auth/callback///?code=c", true},
             Case{"http://127.0.0.1:52847/callback/", true},
             Case{"http://localhost:52847/callback?code=c", false},
             Case{"http://127.0.0.1:52848/callback?code=c", false},
             Case{"http://127.0.0.1:52847/callback/more?code=c", false},
             Case{"lodra://auth/callback#frag", false},
             Case{"LODRA://auth/callback", false},
         }) {
        // No attempt is pending here, so a routed address shows itself by failing with the "no
        // longer valid" event, while an ignored one leaves just a log line.
        World world;
        handle_deep_link(world.host, url, DeepLinkSource::ColdStart);
        world.host.wait_for_tasks();
        // Looks at the last message, after the tasks have finished, because the set-up may have
        // logged lines of its own.
        bool const ignored =
            !world.log.messages().empty() && world.log.messages().back().starts_with("Deep link ignored: ");
        EXPECT_EQ(!ignored, routed) << url;
        if (routed) {
            auto const failed = world.host.events_named("auth:cloud-link-failed");
            ASSERT_EQ(failed.size(), 1u) << url;
            EXPECT_EQ(failed[0].payload, "This sign-in link is no longer valid. Please sign in again.") << url;
        }
    }
}

// An attempt is pending, so the error is about the missing parameters and not about a missing
// attempt.
TEST(SignInCompletion, DeepLinkWithoutQueryIsIncomplete) {
    CompletionWorld world;
    handle_deep_link(world.host, "lodra://auth/callback", DeepLinkSource::OnOpenUrl);
    auto const failed = world.await_events("auth:cloud-link-failed");
    ASSERT_EQ(failed.size(), 1u);
    EXPECT_EQ(failed[0].payload, "The sign-in response was incomplete. Please sign in again.");
    // The log puts the kind of error, "Authentication error: ", before the text; the event carries
    // the bare text for the page.
    EXPECT_TRUE(world.logged("Deep link auth callback failed: Authentication error: The sign-in response was "
                             "incomplete. Please sign in again."));
}

// One session through its life: none stored, stored and continued, expired with the service
// failing, refreshed, and signed out with a store that refuses a deletion.
TEST(SessionCommands, StatusContinueAndSignOut) {
    World world;
    EXPECT_EQ(get_auth_session()->to_json().dump(), R"({"status":"LoggedOut"})");
    EXPECT_TRUE(world.logged("Auth session resolved: LoggedOut"));
    EXPECT_EQ(continue_cloud_session(world.host).error(),
              AppError::auth("Your Lodra Cloud session is no longer valid. Please sign in again.", true));

    // The empty name in the token appears as null in the status below.
    auto const id_token = world.service.id_token_for({.sub = "sub-9", .email = "b@x", .name = std::string()});
    auto manager = world.host.states().get<lodra::auth::SessionManager>();
    ASSERT_TRUE(manager->save_signed_in_session({.access_token = "a",
                                                 .id_token = id_token,
                                                 .refresh_token = "r",
                                                 .expires_at = lodra::auth::unix_now() + 3600}));
    EXPECT_EQ(get_auth_session()->to_json().dump(), R"({"status":"LoggedIn","email":"b@x","name":null})");
    ASSERT_TRUE(continue_cloud_session(world.host));
    auto const first = world.active_dataset();
    EXPECT_EQ(first.cognito_sub, "sub-9");
    // Moves away from the cloud profile first, so that the second continue has to find it by its
    // sub and activate it again.
    ASSERT_TRUE(datasets::switch_dataset(world.host, "default"));
    ASSERT_TRUE(continue_cloud_session(world.host));
    EXPECT_EQ(world.active_dataset().id, first.id); // found again, not created anew
    EXPECT_TRUE(world.logged("Continued the stored session; its cloud profile is now active"));

    // Expired and unreachable: SessionExpired, then LoggedIn once it answers.
    ASSERT_TRUE(manager->save_signed_in_session(
        {.access_token = "a", .id_token = id_token, .refresh_token = "r", .expires_at = lodra::auth::unix_now() + 60}));
    // Scripted for a single request: the first status query gets the 503, the second the fake's
    // normal answer. The session has 60 seconds left, which already leads to a refresh.
    world.service.script_next_token_reply({503, "down", "text/plain"});
    EXPECT_EQ(get_auth_session()->to_json().dump(), R"({"status":"SessionExpired"})");
    EXPECT_EQ(get_auth_session()->to_json().dump(), R"({"status":"LoggedIn","email":"ada@example.com","name":"Ada"})");
    EXPECT_TRUE(world.logged("Auth session resolved: LoggedIn (session refreshed)"));

    // A failing deletion still signs the process out, but keeps the picker flag.
    datasets::PICKER_PASSED.store(true);
    // Makes the deletion of one piece of the id token fail, so that sign-out reports an error
    // partway through.
    world.keyring->fail_deletes_of(std::string(lodra::auth::kIdTokenAccount) + "-0");
    auto const failed = sign_out(world.host);
    EXPECT_EQ(failed.error().message(),
              "Failed to clear session from secure storage: Credential store error: delete refused");
    EXPECT_TRUE(datasets::PICKER_PASSED.load());
    // Although the deletion failed, this process no longer treats the session as signed in.
    EXPECT_EQ(get_auth_session()->to_json().dump(), R"({"status":"LoggedOut"})");
}

// ------------------------------------------------------ the server itself

TEST(LoopbackHttpServer, DroppedRequestGetsAnEmpty500AndStallsHoldNothing) {
    // Port 0 lets the system choose a free one, read back through port(), so this test does not
    // need the fixed sign-in port. The small limits keep the stalled and oversized cases quick.
    auto server =
        platform::LoopbackHttpServer::bind("127.0.0.1", 0,
                                           platform::LoopbackLimits{.read_timeout = std::chrono::milliseconds(300),
                                                                    .send_timeout = std::chrono::milliseconds(300),
                                                                    .max_request_bytes = 1024})
            .value();
    // A client that connects and says nothing.
    int const staller = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in where{};
    where.sin_family = AF_INET;
    where.sin_port = htons(server->port());
    where.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // Connected ahead of the real client, so a server that waited on this silent connection would
    // delay the request below.
    ASSERT_EQ(::connect(staller, reinterpret_cast<sockaddr*>(&where), sizeof where), 0);

    httplib::Client client("127.0.0.1", server->port());
    // On its own thread, since Get() blocks until the reply comes and the reply depends on what
    // this thread does next.
    auto reply = std::async(std::launch::async, [&] { return client.Get("/callback?code=x"); });
    // Two layers: value() fails on a listener error, while an empty optional means that no request
    // came in time.
    auto received = server->receive(std::chrono::seconds(5)).value();
    ASSERT_TRUE(received);
    EXPECT_EQ(received->target(), "/callback?code=x");
    received.reset(); // dropped unanswered
    // Has to come after the reset above: until the request is dropped nobody answers it, and the
    // client is still waiting.
    auto const answered = reply.get();
    ASSERT_TRUE(answered);
    EXPECT_EQ(answered->status, 500);
    EXPECT_EQ(answered->body, "");

    // An oversized request is closed, never queued.
    httplib::Client flooder("127.0.0.1", server->port());
    // A header of 4096 bytes, well over the limit of 1024 for the whole request.
    flooder.set_default_headers({{"X-Fill", std::string(4096, 'f')}});
    EXPECT_FALSE(flooder.Get("/big"));
    // Empty but not an error: the refused request left nothing in the queue and the server goes
    // on.
    EXPECT_FALSE(server->try_receive().value());
    ::close(staller);

    // wake() ends a waiting receive at once.
    auto waiting = std::async(std::launch::async, [&] { return server->receive(std::chrono::seconds(30)); });
    // This may run before the other thread has entered receive(), so a wake that arrives early
    // must also count for the next wait.
    server->wake();
    // Well below the 30 seconds receive() was given, so being ready means it was woken.
    EXPECT_EQ(waiting.wait_for(std::chrono::seconds(5)), std::future_status::ready);
    // Being woken is not an error: the result holds an empty optional, as after a timeout.
    EXPECT_FALSE(waiting.get().value());
}

} // namespace
} // namespace lodra::commands::auth
