// Session validity and refresh against a loopback sign-in service.
#include <gtest/gtest.h>

#include <future>
#include <thread>

#include "auth/session_manager.hpp"
#include "commands/auth_commands.hpp"
#include "fakes/fake_sign_in_service.hpp"
#include "support/failing_credential_store.hpp"
#include "support/log_capture.hpp"
#include "support/recording_host.hpp"
#include "support/temp_dir.hpp"

namespace lodra::auth {
namespace {

using testing::FailingCredentialStore;
using testing::FakeSignInService;
using testing::ScriptedReply;

// Drives SessionManager through its session checks against a loopback sign-in service and asserts
// on the kind of result, the token requests the service received and what the credential store
// holds afterwards. RefreshWorld joins these parts around one keyring, shared by the manager and
// by short-lived SessionStore objects that seed or re-read it. A typical test stores a session
// with a chosen time left, scripts or holds the token reply, then asks the manager for a session.
// The race tests wait until the request has arrived before they go on, so the refresh is known to
// be under way when the state changes.
struct RefreshWorld {
    testing::LogCapture log; // pins the clock
    FakeSignInService service;
    std::shared_ptr<FailingCredentialStore> keyring = std::make_shared<FailingCredentialStore>();
    // Members are built in declaration order, so the service has to stand above the manager, whose
    // settings read service.base_url().
    SessionManager manager{keyring, SignInService{.base_url = service.base_url(),
                                                  .client_id = FakeSignInService::kClientId,
                                                  .request_timeout = std::chrono::seconds(2)}};

    // Writes through a SessionStore of its own, so the manager has to find the session in the
    // keyring. The time left counts from the pinned clock; with a running one, 120 and 121 seconds
    // could not be told apart reliably.
    StoredSession stored(std::int64_t seconds_left) {
        StoredSession session{.access_token = "old-access",
                              .id_token = service.id_token_for({}),
                              .refresh_token = "old-refresh",
                              .expires_at = unix_now() + seconds_left};
        EXPECT_TRUE(SessionStore(keyring).save_session(session));
        return session;
    }

    bool log_mentions(std::string_view text) const {
        for (auto const& line : log.lines())
            if (line.find(text) != std::string::npos) return true;
        return false;
    }
};

TEST(SessionRefresh, MoreThanTwoMinutesLeftNeedsNoRequest) {
    RefreshWorld world;
    // One second above the limit: 121 seconds left is still current, while 120 already leads to a
    // refresh.
    auto const session = world.stored(121);
    auto const check = world.manager.valid_session().value();
    EXPECT_EQ(check.kind, SessionCheck::Kind::Current);
    EXPECT_EQ(check.session, session);
    EXPECT_TRUE(world.service.token_requests().empty());
}

TEST(SessionRefresh, ExactlyTwoMinutesLeftIsRefreshedKeepingTheRefreshToken) {
    RefreshWorld world;
    world.stored(120);
    auto const check = world.manager.valid_session().value();
    ASSERT_EQ(check.kind, SessionCheck::Kind::Refreshed);
    EXPECT_EQ(check.session->refresh_token, "old-refresh");
    // Exact equality works because the pinned clock gives the same unix_now() here as it gave
    // during the refresh.
    EXPECT_EQ(check.session->expires_at, unix_now() + 3600);
    EXPECT_NE(check.session->access_token, "old-access");
    auto const requests = world.service.token_requests();
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0].refusal, "");
    EXPECT_EQ(requests[0].fields.at("refresh_token"), "old-refresh");
    // Saved: a new process reads the refreshed session.
    EXPECT_EQ(SessionStore(world.keyring).load_session().value(), check.session);
}

TEST(SessionRefresh, FailedRefreshesAreExpiredAndKeepTheSession) {
    struct Case {
        std::string name;
        ScriptedReply reply;
        std::string log_line;
    };
    // Sixty characters: 20 + 1 + 20 + 1 + 18. The expected log text keeps forty, with the spaces
    // gone and no c left. Cutting to forty first and dropping the space afterwards would leave
    // only nineteen b's, so this case also pins the order of the two steps.
    std::string const sixty = std::string(20, 'a') + " " + std::string(20, 'b') + " " + std::string(18, 'c');
    // A 200 status alone does not make a refresh succeed: an empty id_token fails, and so does an
    // expires_in sent as the string "60" instead of a number.
    std::vector<Case> const cases{
        {"InvalidGrant",
         {400, R"({"error":"invalid_grant"})"},
         "Cognito session refresh returned status 400 (error=invalid_grant)"},
        {"NotJson",
         {500, "<html>oops</html>", "text/html"},
         "Cognito session refresh returned status 500 (error=none)"},
        {"LongCode",
         {400, R"({"error":")" + sixty + R"("})"},
         "Cognito session refresh returned status 400 (error=" + std::string(20, 'a') + std::string(20, 'b') + ")"},
        {"EmptyIdToken",
         {200, R"({"access_token":"a","id_token":"","expires_in":60})"},
         "Cognito session refresh returned an empty token (status 200)"},
        {"Unreadable",
         {200, R"({"access_token":"a","id_token":"i","expires_in":"60"})"},
         "Cognito session refresh response could not be deserialized (status 200)"},
    };
    for (auto const& [name, reply, log_line] : cases) {
        // A new world for each case keeps the log lines and the keyring of one case from
        // satisfying the checks of the next.
        RefreshWorld world;
        // Sixty seconds are left, so the old token has not run out yet, but a failed refresh still
        // reports Expired instead of handing it out.
        auto const session = world.stored(60);
        world.service.script_next_token_reply(reply);
        auto const check = world.manager.valid_session().value();
        EXPECT_EQ(check.kind, SessionCheck::Kind::Expired) << name;
        EXPECT_TRUE(world.log_mentions(" ERROR lodra_lib::commands::auth: " + log_line)) << name;
        // The old refresh token has to survive the failure, or the retry below would have nothing
        // to send.
        EXPECT_EQ(SessionStore(world.keyring).load_session().value(), session) << name;
        // Not remembered: the next call tries again, and now succeeds.
        EXPECT_EQ(world.manager.valid_session().value().kind, SessionCheck::Kind::Refreshed) << name;
    }
}

TEST(SessionRefresh, UnreachableServiceLogsTheTransportLine) {
    testing::LogCapture log;
    auto keyring = std::make_shared<FailingCredentialStore>();
    // Nothing is expected to listen on port 1, so the connection itself fails well before the two
    // seconds are up. That is why the log line says timeout=false.
    SessionManager manager(
        keyring,
        SignInService{.base_url = "http://127.0.0.1:1", .client_id = "x", .request_timeout = std::chrono::seconds(2)});
    // An expiry of 0 is the start of the Unix epoch, long past, so a refresh is due at once.
    ASSERT_TRUE(SessionStore(keyring).save_session(
        StoredSession{.access_token = "a", .id_token = "i", .refresh_token = "r", .expires_at = 0}));
    EXPECT_EQ(manager.valid_session().value().kind, SessionCheck::Kind::Expired);
    EXPECT_EQ(log.messages().back(), "Cognito session refresh transport failure (timeout=false)");
}

TEST(SessionRefresh, StalledServiceTimesOut) {
    testing::LogCapture log;
    FakeSignInService service;
    auto keyring = std::make_shared<FailingCredentialStore>();
    // Here the service can be reached but holds its answer, so the request ends by its own limit.
    // The limit is 300 milliseconds to keep the test short.
    SessionManager manager(keyring, SignInService{.base_url = service.base_url(),
                                                  .client_id = FakeSignInService::kClientId,
                                                  .request_timeout = std::chrono::milliseconds(300)});
    ASSERT_TRUE(SessionStore(keyring).save_session(
        StoredSession{.access_token = "a", .id_token = "i", .refresh_token = "r", .expires_at = 0}));
    service.hold_token_replies();
    EXPECT_EQ(manager.valid_session().value().kind, SessionCheck::Kind::Expired);
    // Released only after the check has returned, so no reply can have reached the manager in
    // time.
    service.release_token_replies();
    EXPECT_EQ(log.messages().back(), "Cognito session refresh transport failure (timeout=true)");
}

TEST(SessionRefresh, ForcedRefreshIgnoresTheTimeLeft) {
    RefreshWorld world;
    // With 3000 seconds left valid_session() would send nothing; refresh_now() has to send its
    // request all the same.
    auto const session = world.stored(3000);
    auto const check = world.manager.refresh_now().value();
    ASSERT_EQ(check.kind, SessionCheck::Kind::Refreshed);
    EXPECT_NE(check.session->access_token, session.access_token);
    EXPECT_EQ(world.service.token_requests().size(), 1u);
}

TEST(SessionRefresh, NoSessionNeedsNoRequest) {
    RefreshWorld world;
    EXPECT_EQ(world.manager.valid_session().value().kind, SessionCheck::Kind::NoSession);
    // A missing session is an ordinary result for valid_session() but an error for
    // require_signed_in_identity().
    auto const refused = world.manager.require_signed_in_identity();
    EXPECT_EQ(refused.error().message(), kSignedOutMessage);
    EXPECT_TRUE(world.service.token_requests().empty());
}

// A refresh still waiting for its reply when the person signs out never
// writes its tokens back.
TEST(SessionRefresh, RefreshEndingAfterSignOutSavesNothing) {
    RefreshWorld world;
    testing::TempDir app;
    testing::RecordingHost host(app.path());
    // get_auth_session() takes no arguments, so it relies on this registration having run first.
    // The commands share the keyring with the world but do not go through world.manager.
    commands::auth::register_sign_in_states(host, world.keyring,
                                            SignInService{.base_url = world.service.base_url(),
                                                          .client_id = FakeSignInService::kClientId,
                                                          .request_timeout = std::chrono::seconds(5)});
    world.stored(30);
    world.service.hold_token_replies();
    auto status = std::async(std::launch::async, [] { return commands::auth::get_auth_session(); });
    // Signing out before the request is sent would leave no session to refresh, and the race would
    // go untested.
    ASSERT_TRUE(world.service.wait_for_token_requests(1));
    // Sign-out has to finish while the reply is held. If it waited for the running refresh, it
    // would stall until that request timed out.
    ASSERT_TRUE(commands::auth::sign_out(host));
    world.service.release_token_replies();
    auto const reply = status.get();
    ASSERT_TRUE(reply);
    EXPECT_EQ(reply->to_json().dump(), R"({"status":"LoggedOut"})");
    EXPECT_TRUE(world.keyring->entries_of(kSessionService).empty());
    EXPECT_EQ(SessionStore(world.keyring).load_session().value(), std::nullopt);
    EXPECT_EQ(commands::auth::get_auth_session()->to_json().dump(), R"({"status":"LoggedOut"})");
}

// Nor does one that ends after a newer sign-in saved its session: the newer
// account's tokens stay.
TEST(SessionRefresh, RefreshEndingAfterANewSignInKeepsTheNewSession) {
    RefreshWorld world;
    world.stored(30);
    world.service.hold_token_replies();
    auto refreshing = std::async(std::launch::async, [&] { return world.manager.valid_session(); });
    ASSERT_TRUE(world.service.wait_for_token_requests(1));
    StoredSession const newer{.access_token = "new-access",
                              .id_token = world.service.id_token_for({.sub = "other", .email = "o@x", .name = {}}),
                              .refresh_token = "new-refresh",
                              .expires_at = unix_now() + 3600};
    // This save happens while the refresh of the older tokens is still waiting, so the reply to
    // that refresh is out of date by the time it arrives.
    ASSERT_TRUE(world.manager.save_signed_in_session(newer));
    world.service.release_token_replies();
    auto const check = refreshing.get().value();
    // The waiting caller gets the newer session as Current, not Refreshed, because the result of
    // its own request was dropped.
    EXPECT_EQ(check.kind, SessionCheck::Kind::Current);
    EXPECT_EQ(check.session, newer);
    EXPECT_EQ(SessionStore(world.keyring).load_session().value(), newer);
}

TEST(SessionRefresh, ConcurrentCallersShareOneRefresh) {
    RefreshWorld world;
    world.stored(30);
    world.service.hold_token_replies();
    auto first = std::async(std::launch::async, [&] { return world.manager.valid_session(); });
    ASSERT_TRUE(world.service.wait_for_token_requests(1));
    // This call may run before or after the release. Either way it must end up with the session
    // the first caller refreshed and send no request of its own, so the checks below do not depend
    // on scheduling.
    auto second = std::async(std::launch::async, [&] { return world.manager.valid_session(); });
    world.service.release_token_replies();
    auto const a = first.get().value();
    auto const b = second.get().value();
    EXPECT_EQ(a.kind, SessionCheck::Kind::Refreshed);
    EXPECT_EQ(b.kind, SessionCheck::Kind::Current);
    EXPECT_EQ(a.session, b.session);
    EXPECT_EQ(world.service.token_requests().size(), 1u);
}

TEST(SessionRefresh, ExpiryAdditionSaturates) {
    // A plain signed addition would overflow here, which is undefined behaviour in C++; the sum
    // stops at the nearest limit instead.
    EXPECT_EQ(saturating_add(INT64_MAX - 1, 10), INT64_MAX);
    EXPECT_EQ(saturating_add(INT64_MIN + 1, -10), INT64_MIN);
    EXPECT_EQ(saturating_add(100, -10), 90);
}

} // namespace
} // namespace lodra::auth
