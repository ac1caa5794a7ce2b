// The AI dispatch with the real hosted attempt: a signed-in account on the
// fake sign-in service, the fake hosted AI service, and the profile's own
// Bedrock or OpenAI keys on their fakes.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "ai/ai_state.hpp"
#include "ai/backend.hpp"
#include "auth/session_manager.hpp"
#include "fakes/fake_bedrock.hpp"
#include "fakes/fake_hosted_ai.hpp"
#include "fakes/fake_openai.hpp"
#include "fakes/fake_sign_in_service.hpp"
#include "support/event_stream_frames.hpp"
#include "support/failing_credential_store.hpp"
#include "support/log_capture.hpp"

namespace lodra::ai::backend {
namespace {

using testing::HostedReply;
using testing::ndjson_reply;
using testing::status_body;

// Picks the profile's own provider that a row hands to the dispatch as the fallback. None makes
// own() return nullopt, so only the hosted attempt can answer.
enum class Own { None, Bedrock, OpenAi };

// One row of the table: what the fakes are told first, then what must be seen afterwards. The
// defaults describe a premium account without an own provider whose chat fails, so a row states
// only what differs. Designated initializers must follow the declaration order, so moving a field
// here breaks the rows.
struct DispatchCase {
    std::string_view name;
    std::string status = status_body(true);
    std::vector<HostedReply> replies = {};
    Own own = Own::None;
    AiOperation operation = AiOperation::Chat;
    // The answer: a reply text, or an error of this kind (with code).
    std::optional<std::string> reply = std::nullopt;
    // Looked at only when reply is empty; code and recoverable are compared only when this kind is
    // HostedAi.
    AppError::Kind error_kind = AppError::Kind::HostedAi;
    std::string_view code = {};
    bool recoverable = true;
    // Expected growth of the counters during the row, not totals, because all rows share the same
    // fakes.
    std::size_t posts = 0;
    std::size_t refreshes = 0;
    // Bedrock and OpenAI requests added together.
    int own_requests = 0;
    std::vector<std::string> routed = {}; // the routed lines, in order
    std::string streamed = {};            // what reached the sink
};

std::string const kMeta = R"({"type":"meta"})"
                          "\n";

// Builds a hosted refusal with a JSON error body. The code is pasted in unescaped, so it must not
// contain quotes or backslashes.
HostedReply refusal(int status, std::string_view code) {
    return {status, {R"({"error":{"code":")" + std::string(code) + R"(","message":"m"}})"}, {}, false, false};
}

// Spells out the complete log line, since the rows compare routed lines for equality and not by
// prefix.
std::string routed(std::string_view operation, std::string_view provider) {
    return "AI invocation routed (operation=" + std::string(operation) + ", provider=" + std::string(provider) + ")";
}

// Wires a signed-in session manager and the hosted service to local fakes. Member order matters:
// manager_ reads the address of sign_in_, and service_ reads hosted_ and manager_, so each must be
// declared after what it uses.
class HostedDispatch : public ::testing::Test {
protected:
    HostedDispatch() {
        // The status cache lives outside the fixture, so an answer left by an earlier test could
        // otherwise decide this one.
        hosted_bedrock::clear_status_cache();
        // The same key pair that own() signs with.
        bedrock_.add_key("AKID", "secret");
        bedrock_.script(testing::FakeBedrock::streamed({testing::bedrock_text_delta(R"("own")")}));
        // The expiry lies an hour ahead, so a refresh counted later comes from a 401 and not from
        // an aged token.
        auth::StoredSession const session{
            .access_token = testing::mint_jwt(OrderedJson{{"sub", "sub-123"}, {"scope", "lodra-api/ai.invoke"}}),
            .id_token = sign_in_.id_token_for({}),
            .refresh_token = "refresh-0",
            .expires_at = auth::unix_now() + 3600};
        EXPECT_TRUE(manager_->save_signed_in_session(session));
    }
    ~HostedDispatch() override { hosted_bedrock::clear_status_cache(); }

    // Builds the fallback on the fakes' endpoints. The retry base of one millisecond keeps
    // repeated requests from slowing the tests.
    std::optional<AiBackend> own(Own which) const {
        ClientSettings s;
        s.bedrock_pattern = bedrock_.endpoint_pattern();
        s.openai_base = openai_.api_base();
        s.retry_base = std::chrono::milliseconds(1);
        switch (which) {
        case Own::None: return std::nullopt;
        case Own::Bedrock:
            return AiBackend{
                make_bedrock_client(s, "us-east-1", sigv4::Credentials{"AKID", "secret", std::nullopt}, "keyring")};
        case Own::OpenAi: return AiBackend{make_openai_client(s, "sk")};
        }
        // Reached only for a value outside the enum, as each case above returns.
        return std::nullopt;
    }

    testing::LogCapture log_{std::chrono::system_clock::now()}; // SigV4 signs with the real time
    testing::FakeSignInService sign_in_;
    testing::FakeHostedAi hosted_;
    testing::FakeBedrock bedrock_;
    // Takes the same key that own() passes to the OpenAI client.
    testing::FakeOpenAi openai_{"sk"};
    std::shared_ptr<auth::SessionManager> manager_ =
        std::make_shared<auth::SessionManager>(std::make_shared<testing::FailingCredentialStore>(),
                                               auth::SignInService{.base_url = sign_in_.base_url(),
                                                                   .client_id = testing::FakeSignInService::kClientId,
                                                                   .request_timeout = std::chrono::seconds(5)});
    hosted_bedrock::HostedService service_{.built_in_base_url = hosted_.base_url(),
                                           .session = manager_,
                                           .invoke_timeout = std::chrono::seconds(5),
                                           .status_timeout = std::chrono::seconds(5),
                                           .cancel = std::nullopt};
};

TEST_F(HostedDispatch, OverTheThreeServices) {
    // A 401 is tried once more after a refresh; if it is refused again, the own provider answers.
    // 429 moves on at once. 413 is final even with Bedrock at hand, and so is a cut reply: "par"
    // has already reached the sink, and a second answer would be appended to it. Without premium
    // there is no post at all. In the last row OpenAI cannot serve the chat, so the hosted error
    // is what the caller gets.
    std::vector<DispatchCase> const cases{
        {.name = "hosted reply",
         .replies = {{200, ndjson_reply({"Hel", "lo"}), {}, false, false}},
         .own = Own::Bedrock,
         .reply = "Hello",
         .posts = 1,
         .routed = {routed("chat", "hosted")},
         .streamed = "Hello"},
        {.name = "unauthorized twice, then the own Bedrock",
         .replies = {refusal(401, "unauthorized")},
         .own = Own::Bedrock,
         .reply = "own",
         .posts = 2,
         .refreshes = 1,
         .own_requests = 1,
         .routed = {routed("chat", "byo_bedrock")},
         .streamed = "own"},
        {.name = "unauthorized, then a reply on the renewed session",
         .replies = {refusal(401, "unauthorized"), {200, ndjson_reply({"again"}), {}, false, false}},
         .own = Own::Bedrock,
         .reply = "again",
         .posts = 2,
         .refreshes = 1,
         .routed = {routed("chat", "hosted")},
         .streamed = "again"},
        {.name = "unauthorized twice and no own provider",
         .replies = {refusal(401, "unauthorized")},
         .code = "unauthorized",
         .posts = 2,
         .refreshes = 1},
        {.name = "payload too large is final",
         .replies = {refusal(413, "payload_too_large")},
         .own = Own::Bedrock,
         .code = "payload_too_large",
         .recoverable = false,
         .posts = 1},
        {.name = "a reply cut after it began is final",
         .replies = {{200,
                      {kMeta, R"({"type":"delta","text":"par"})"
                              "\n"},
                      {},
                      false,
                      true}},
         .own = Own::Bedrock,
         .code = "hosted_unavailable",
         .posts = 1,
         .streamed = "par"},
        {.name = "quota exhausted falls back",
         .replies = {refusal(429, "quota_exhausted")},
         .own = Own::Bedrock,
         .reply = "own",
         .posts = 1,
         .own_requests = 1,
         .routed = {routed("chat", "byo_bedrock")},
         .streamed = "own"},
        {.name = "not premium: trends insight on OpenAI",
         .status = status_body(false),
         .own = Own::OpenAi,
         .operation = AiOperation::TrendsInsight,
         .reply = "fine",
         .own_requests = 1,
         .routed = {routed("trends_insight", "byo_openai")}},
        {.name = "not premium: the chat has no OpenAI",
         .status = status_body(false),
         .own = Own::OpenAi,
         .error_kind = AppError::Kind::NotConfigured},
        {.name = "premium_required with only OpenAI for the chat",
         .replies = {refusal(403, "premium_required")},
         .own = Own::OpenAi,
         .code = "premium_required",
         .posts = 1},
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.name);
        auto const logged_before = log_.messages().size();
        // Without this the row would see the status cached by the previous row instead of the one
        // set next.
        hosted_bedrock::clear_status_cache();
        hosted_.set_status(200, c.status);
        // Rows expecting two posts may queue a single 401: it stands for both refusals.
        for (auto const& reply : c.replies) hosted_.queue_reply(reply);
        // Snapshots taken before the call; the checks below subtract them to get this row's share.
        auto const posts_before = hosted_.count("/v1/ai/invoke");
        auto const refreshes_before = sign_in_.token_requests().size();
        int const own_before = bedrock_.requests() + openai_.requests();
        // Scripted again for each Bedrock row, so that no row depends on whether an earlier one
        // used up the reply.
        if (c.own == Own::Bedrock)
            bedrock_.script(testing::FakeBedrock::streamed({testing::bedrock_text_delta(R"("own")")}));

        std::string streamed;
        auto const answer = invoke(
            AiRequest{"sys", {{"hi", AiRole::User}}, std::nullopt, c.operation},
            [&](std::string_view piece) { streamed += piece; }, own(c.own), hosted_attempt(service_));

        if (c.reply) {
            // A failed ASSERT leaves the whole test, so the rows after it do not run; the trace
            // names the row that stopped it.
            ASSERT_TRUE(answer) << answer.error().display();
            EXPECT_EQ(*answer, *c.reply);
        } else {
            ASSERT_FALSE(answer);
            EXPECT_EQ(answer.error().kind(), c.error_kind);
            // The NotConfigured row sets no code, so the hosted details are skipped there.
            if (c.error_kind == AppError::Kind::HostedAi) {
                EXPECT_EQ(answer.error().code(), c.code);
                EXPECT_EQ(answer.error().recoverable(), c.recoverable);
            }
        }
        EXPECT_EQ(hosted_.count("/v1/ai/invoke") - posts_before, c.posts);
        EXPECT_EQ(sign_in_.token_requests().size() - refreshes_before, c.refreshes);
        EXPECT_EQ(bedrock_.requests() + openai_.requests() - own_before, c.own_requests);
        auto const messages = log_.messages();
        std::vector<std::string> routed_lines;
        // Starts at the first message logged by this row. Failed rows expect an empty list, and a
        // fallback expects only the own provider's line, with none for the refused hosted attempt.
        for (auto i = logged_before; i < messages.size(); ++i)
            if (messages[i].starts_with("AI invocation routed")) routed_lines.push_back(messages[i]);
        EXPECT_EQ(routed_lines, c.routed);
        // The OpenAI row expects "fine" as the answer but nothing here: that text is returned
        // without passing through the sink.
        EXPECT_EQ(streamed, c.streamed);
        // Searches the whole log so far, so a token issued in an earlier row and logged in a later
        // one is caught as well.
        for (auto const& secret : sign_in_.issued_secrets())
            for (auto const& line : log_.lines()) EXPECT_EQ(line.find(secret), std::string::npos);
    }
}

// With no own provider given, success can only come from the second hosted post.
TEST_F(HostedDispatch, TheRetryRenewsTheTokenAndSendsANewRequestId) {
    hosted_.queue_reply(refusal(401, "unauthorized"));
    hosted_.queue_reply({200, ndjson_reply({"ok"}), {}, false, false});
    auto const answer = invoke(
        AiRequest{"s", {{"q", AiRole::User}}, std::nullopt, AiOperation::Chat}, [](std::string_view) {}, std::nullopt,
        hosted_attempt(service_));
    ASSERT_TRUE(answer);
    std::vector<testing::FakeHostedAi::Received> posts;
    // The fake records other requests too, so the posts are picked out by path.
    for (auto const& r : hosted_.received())
        if (r.path == "/v1/ai/invoke") posts.push_back(r);
    // Must be fatal, because the lines below index both posts.
    ASSERT_EQ(posts.size(), 2u);
    // A different header shows that the second post carried the renewed token and not the refused
    // one.
    EXPECT_NE(posts[0].authorization, posts[1].authorization);
    EXPECT_NE(Json::parse(posts[0].body)["client_request_id"], Json::parse(posts[1].body)["client_request_id"]);
}

} // namespace
} // namespace lodra::ai::backend
