// "get_cloud_ai_premium" through the dispatcher: the process's session on
// the fake sign-in service, the hosted AI service reached through
// LODRA_CLOUD_AI_API_URL (the program's own address is a build setting).
#include "commands/cloud_ai.hpp"

#include <cstdlib>
#include <future>

#include <gtest/gtest.h>

#include "ai/ai_state.hpp"
#include "auth/session_manager.hpp"
#include "commands/ai_call.hpp"
#include "commands/auth_commands.hpp"
#include "commands/network_calls.hpp"
#include "fakes/fake_hosted_ai.hpp"
#include "fakes/fake_sign_in_service.hpp"
#include "support/failing_credential_store.hpp"
#include "support/recording_host.hpp"
#include "support/temp_dir.hpp"

namespace lodra::commands {
namespace {

// The AI status cache, the environment variable and the installed session belong to the process,
// not to one test, so the constructor and destructor both reset what they touch. Without that, one
// test's premium answer or session could decide the result of the next.
class CloudAiPremium : public ::testing::Test {
protected:
    CloudAiPremium() {
        ai::hosted_bedrock::clear_status_cache();
        // Copied into a string because the setenv below may invalidate the pointer getenv
        // returned.
        if (char const* old = std::getenv("LODRA_CLOUD_AI_API_URL")) saved_override_ = old;
        ::setenv("LODRA_CLOUD_AI_API_URL", hosted_.base_url().c_str(), 1);
        host_.manage(std::make_shared<NetworkCallPool>(2));
        auth::register_sign_in_states(host_, std::make_shared<testing::FailingCredentialStore>(),
                                      lodra::auth::SignInService{.base_url = sign_in_.base_url(),
                                                                 .client_id = testing::FakeSignInService::kClientId,
                                                                 .request_timeout = std::chrono::seconds(5)});
        // This is the manager registered just above, so a session saved through it is the one the
        // commands see.
        manager_ = host_.states().get<lodra::auth::SessionManager>();
    }
    ~CloudAiPremium() override {
        // The destructor body runs before the members are destroyed, so the process drops its
        // session while the fake services still exist.
        lodra::auth::install_process_session(nullptr);
        // The optional tells a variable that was unset from one set to an empty string, and each
        // is restored as it was.
        if (saved_override_)
            ::setenv("LODRA_CLOUD_AI_API_URL", saved_override_->c_str(), 1);
        else
            ::unsetenv("LODRA_CLOUD_AI_API_URL");
        ai::hosted_bedrock::clear_status_cache();
    }

    // Puts a session straight into the manager instead of going through a login. The expiry is an
    // hour ahead, so a token request seen later comes from a 401 and not from an expired token.
    void sign_in() {
        ASSERT_TRUE(manager_->save_signed_in_session(lodra::auth::StoredSession{
            .access_token = testing::mint_jwt(OrderedJson{{"sub", "sub-123"}, {"scope", "lodra-api/ai.invoke"}}),
            .id_token = sign_in_.id_token_for({}),
            .refresh_token = "refresh-0",
            .expires_at = lodra::auth::unix_now() + 3600}));
    }

    // Dispatches the command and blocks until its reply has run, which may happen on a pool
    // thread. A rejection comes back with "rejected " in front, so comparing with a bare "false"
    // also proves that the call resolved.
    std::string call() {
        auto promise = std::make_shared<std::promise<std::string>>();
        auto answer = promise->get_future();
        Reply reply([promise](ReplyStatus status, std::string text) {
            promise->set_value((status == ReplyStatus::Resolved ? "" : "rejected ") + text);
        });
        EXPECT_TRUE(dispatch("get_cloud_ai_premium", Payload(Json::object()), host_, std::move(reply)));
        return answer.get();
    }

    // Declared before host_, whose initializer reads its path.
    testing::TempDir app_;
    testing::RecordingHost host_{app_.path()};
    testing::FakeSignInService sign_in_;
    testing::FakeHostedAi hosted_;
    std::shared_ptr<lodra::auth::SessionManager> manager_;
    std::optional<std::string> saved_override_;
};

TEST_F(CloudAiPremium, RunsOnTheNetworkPool) {
    auto const* row = command_registry().find("get_cloud_ai_premium");
    ASSERT_NE(row, nullptr);
    EXPECT_TRUE(row->network);
    EXPECT_TRUE(row->params.empty());
}

TEST_F(CloudAiPremium, SignedOutIsFalseWithoutARequest) {
    EXPECT_EQ(call(), "false");
    EXPECT_TRUE(hosted_.received().empty());
}

TEST_F(CloudAiPremium, AnswersThePremiumFlagAndNeverAnError) {
    sign_in();
    hosted_.queue_status(200, testing::status_body(false));
    EXPECT_EQ(call(), "false");
    // Otherwise the false just cached for this account could answer, and the queued 401 would stay
    // unread.
    ai::hosted_bedrock::clear_status_cache();
    hosted_.queue_status(401, "");
    EXPECT_EQ(call(), "true"); // refreshed once, then read again
    EXPECT_EQ(sign_in_.token_requests().size(), 1u);
    ai::hosted_bedrock::clear_status_cache();
    hosted_.queue_status(401, "");
    // The second 401 meets the retry after the refresh. The command then gives up with false; a
    // third try would find the queue empty and get the fake's default, a premium status.
    hosted_.queue_status(401, "");
    EXPECT_EQ(call(), "false");
    ai::hosted_bedrock::clear_status_cache();
    hosted_.queue_status(500, R"({"error":{"code":"boom"}})");
    EXPECT_EQ(call(), "false");
    ::setenv("LODRA_CLOUD_AI_API_URL", "http://printer.local:80", 1);
    EXPECT_EQ(call(), "false");
    // One request for the 200, two for the 401 and its retry, two for the pair of 401s and one for
    // the 500 make 6. The last call points at another address and adds none here.
    EXPECT_EQ(hosted_.count("/v1/ai/status"), 6u);
}

TEST_F(CloudAiPremium, SignOutForgetsTheStatus) {
    sign_in();
    EXPECT_EQ(call(), "true");
    // The key equals the sub claim that sign_in() puts into the access token.
    ASSERT_TRUE(ai::hosted_bedrock::cached_status("sub-123"));
    ASSERT_TRUE(auth::sign_out(host_));
    EXPECT_EQ(ai::hosted_bedrock::cached_status("sub-123"), std::nullopt);
    EXPECT_EQ(call(), "false");
    // Still the one request from before the sign-out: the signed-out call answered without asking.
    EXPECT_EQ(hosted_.count("/v1/ai/status"), 1u);
}

// The seam every AI feature sends through: with a signed-in premium account
// the hosted service answers, streamed into the feature's sink.
TEST_F(CloudAiPremium, AiFeaturesTryTheHostedServiceFirst) {
    host_.manage(std::make_shared<ai::AiStateLock>());
    sign_in();
    // Only the invoke reply is queued; the premium status comes from the fake's default.
    hosted_.queue_reply({200, testing::ndjson_reply({"Hel", "lo"}), {}, false, false});
    auto const call = prepare_ai_call(host_);
    ASSERT_TRUE(call);
    // No provider of the profile's own is there to fall back on, so the text below can only come
    // from the hosted service.
    EXPECT_FALSE(call->backend);
    std::string streamed;
    auto const reply =
        invoke_ai(*call, ai::AiRequest{"s", {{"q", ai::AiRole::User}}, std::nullopt, ai::AiOperation::Chat},
                  [&](std::string_view piece) { streamed += piece; });
    ASSERT_TRUE(reply) << reply.error().display();
    EXPECT_EQ(*reply, "Hello");
    EXPECT_EQ(streamed, "Hello");
    EXPECT_EQ(hosted_.count("/v1/ai/invoke"), 1u);
}

// The insights receive only the AI state, not the application handle; with no
// provider of the profile's own they still reach the hosted service with the
// process's session.
TEST_F(CloudAiPremium, TheTrendsInsightReachesTheHostedServiceWithoutAProviderOfItsOwn) {
    host_.manage(std::make_shared<ai::AiStateLock>());
    sign_in();
    hosted_.queue_reply(
        {200, testing::ndjson_reply({R"({"headline":"H","body":"B","tone":"caution"})"}), {}, false, false});
    auto promise = std::make_shared<std::promise<std::string>>();
    auto answer = promise->get_future();
    Reply reply([promise](ReplyStatus status, std::string text) {
        promise->set_value((status == ReplyStatus::Resolved ? "" : "rejected ") + text);
    });
    // The figures agree with each other: 5 against a target of 9 is (5 - 9) / 9, about -44
    // percent, hence "under".
    ASSERT_TRUE(dispatch("generate_trends_insight",
                         Payload(Json::parse(R"({"months":3,"window_label":"W","locale":"en","categories":[)"
                                             R"({"category_id":1,"category_name":"A","avg_cents":5,)"
                                             R"("target_cents":9,"delta_pct":-44,"status":"under"}]})")),
                         host_, std::move(reply)));
    // The hosted reply has no window_label; the command adds the "W" from its own arguments.
    EXPECT_EQ(answer.get(), R"({"headline":"H","body":"B","tone":"caution","window_label":"W"})");
    EXPECT_EQ(hosted_.count("/v1/ai/invoke"), 1u);
}

} // namespace
} // namespace lodra::commands
