// The AI dispatch: the attachment gate, the hosted attempt and its retry,
// and the hand-over to the profile's own provider, on fake Bedrock and
// OpenAI services with a scripted hosted attempt.
#include <deque>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "ai/ai_state.hpp"
#include "ai/backend.hpp"
#include "fakes/fake_bedrock.hpp"
#include "fakes/fake_openai.hpp"
#include "support/event_stream_frames.hpp"
#include "support/log_capture.hpp"

namespace lodra::ai::backend {
namespace {

using ::testing::ElementsAre;
using Kind = HostedOutcome::Kind;

// Hands out scripted outcomes and records each attempt's force_refresh.
struct ScriptedHosted {
    std::deque<HostedOutcome> outcomes;
    std::vector<bool> attempts;
    // The returned function keeps a pointer to this object, so the object must outlive it and must
    // not be moved while a call may still use it.
    HostedAttempt attempt() {
        return [this](AiRequest const&, ChunkSink const&, bool force_refresh) {
            // Recorded before the script is looked at, so that an attempt beyond the end of the
            // script is counted as well. Such an attempt gets a default outcome and does not stop
            // the test.
            attempts.push_back(force_refresh);
            if (outcomes.empty()) return HostedOutcome{};
            auto next = outcomes.front();
            outcomes.pop_front();
            return next;
        };
    }
};

// A refusal by the hosted service carries no reply text. The code decides what the dispatch does
// next: try again, hand over or stop.
HostedOutcome declined(std::string code) { return {Kind::Declined, "", std::move(code), "hosted said no"}; }

// googletest builds a new fixture for each test, so scripts, recorded attempts and request counts
// start empty every time.
class Dispatch : public ::testing::Test {
protected:
    // Registers the same key pair that bedrock() signs with. The two must be changed together.
    Dispatch() { bedrock_.add_key("AKID", "secret"); }

    ClientSettings settings() const {
        ClientSettings s;
        s.bedrock_pattern = bedrock_.endpoint_pattern();
        s.openai_base = openai_.api_base();
        // Keeps the waits between retries at about a millisecond, so that tests with failing
        // providers stay quick.
        s.retry_base = std::chrono::milliseconds(1);
        return s;
    }
    // Returned as an optional because that is how invoke takes the profile's own provider;
    // std::nullopt stands for a profile without one.
    std::optional<AiBackend> bedrock() const {
        return AiBackend{make_bedrock_client(settings(), "us-east-1",
                                             sigv4::Credentials{"AKID", "secret", std::nullopt}, "lodra-keyring")};
    }
    std::optional<AiBackend> openai() const { return AiBackend{make_openai_client(settings(), "sk")}; }

    static AiRequest request(AiOperation operation, std::optional<AiAttachment> attachment = std::nullopt) {
        return AiRequest{"sys", {{"hello", AiRole::User}}, std::move(attachment), operation};
    }

    testing::FakeBedrock bedrock_;
    testing::FakeOpenAi openai_{"sk"};
    ScriptedHosted hosted_;
    // For tests that look only at the final reply and not at the streamed pieces.
    ChunkSink const ignore_ = [](std::string_view) {};
};

struct GateCase {
    AiOperation operation;
    AttachmentKind kind;
    std::uint8_t format;
    bool accepted;
};

// Chat takes both image formats and all five document formats tried here. Statement import takes
// documents of format 0 only, and the two advisers take no attachment. A hosted reply is ready in
// every case, so an accepted request succeeds without Bedrock, and a refused one must leave the
// list of attempts empty.
TEST_F(Dispatch, TheAttachmentGateDecidesBeforeAnyProvider) {
    std::vector<GateCase> cases;
    for (std::uint8_t f = 0; f < 2; ++f) cases.push_back({AiOperation::Chat, AttachmentKind::Image, f, true});
    for (std::uint8_t f = 0; f < 5; ++f) cases.push_back({AiOperation::Chat, AttachmentKind::Document, f, true});
    cases.push_back({AiOperation::StatementImport, AttachmentKind::Image, 1, true});
    cases.push_back({AiOperation::StatementImport, AttachmentKind::Document, 0, true});
    for (std::uint8_t f = 1; f < 5; ++f)
        cases.push_back({AiOperation::StatementImport, AttachmentKind::Document, f, false});
    for (auto op : {AiOperation::ProjectAdvice, AiOperation::TrendsInsight}) {
        cases.push_back({op, AttachmentKind::Image, 0, false});
        cases.push_back({op, AttachmentKind::Document, 0, false});
    }
    for (auto const& c : cases) {
        hosted_.attempts.clear();
        // Set anew for each case, because a refused request never takes its outcome and would
        // leave it for the next one.
        hosted_.outcomes = {HostedOutcome{Kind::Reply, "fine", "", ""}};
        auto const reply =
            invoke(request(c.operation, AiAttachment{c.kind, c.format, "x"}), ignore_, bedrock(), hosted_.attempt());
        // The cast to int makes the format print as a number; a std::uint8_t would be printed as a
        // character.
        EXPECT_EQ(reply.has_value(), c.accepted) << operation_name(c.operation) << " " << int(c.format);
        if (!c.accepted) {
            EXPECT_EQ(reply.error().message(),
                      "That attachment is not accepted for " + std::string(operation_name(c.operation)) + ".");
            EXPECT_FALSE(reply.error().recoverable());
            EXPECT_TRUE(hosted_.attempts.empty());
        }
    }
    EXPECT_EQ(bedrock_.requests(), 0);
}

// The log must hold exactly one line, and although a Bedrock client is at hand it gets no request.
TEST_F(Dispatch, AHostedReplyIsRoutedOnce) {
    hosted_.outcomes = {HostedOutcome{Kind::Reply, "from hosted", "", ""}};
    testing::LogCapture log(std::chrono::system_clock::now());
    auto const reply = invoke(request(AiOperation::Chat), ignore_, bedrock(), hosted_.attempt());
    ASSERT_TRUE(reply);
    EXPECT_EQ(*reply, "from hosted");
    EXPECT_THAT(log.messages(), ElementsAre("AI invocation routed (operation=chat, provider=hosted)"));
    EXPECT_EQ(bedrock_.requests(), 0);
}

// The first attempt runs with force_refresh false and the second with true. Only after both are
// refused does the request go to the profile's own provider. The log names just the provider that
// took over, so the refused hosted attempts leave no routed line.
TEST_F(Dispatch, UnauthorizedIsRetriedOnceThenFallsBack) {
    hosted_.outcomes = {declined("unauthorized"), declined("unauthorized")};
    // The delta takes its text as JSON, quotes included, so "B" with quotes arrives as the single
    // letter B.
    bedrock_.script(testing::FakeBedrock::streamed({testing::bedrock_text_delta(R"("B")")}));
    testing::LogCapture log(std::chrono::system_clock::now());
    std::string streamed;
    auto const reply = invoke(
        request(AiOperation::Chat), [&](std::string_view p) { streamed += p; }, bedrock(), hosted_.attempt());
    ASSERT_TRUE(reply) << reply.error().display();
    EXPECT_EQ(*reply, "B");
    EXPECT_EQ(streamed, "B");
    EXPECT_THAT(hosted_.attempts, ElementsAre(false, true));
    EXPECT_THAT(log.messages(), ElementsAre("AI invocation routed (operation=chat, provider=byo_bedrock)"));

    // Without an own provider the hosted error itself is returned, with its code and marked
    // recoverable, and not a NotConfigured error. The retry still takes place first, hence two
    // attempts.
    hosted_.attempts.clear();
    hosted_.outcomes = {declined("unauthorized"), declined("unauthorized")};
    auto const none = invoke(request(AiOperation::Chat), ignore_, std::nullopt, hosted_.attempt());
    ASSERT_FALSE(none);
    EXPECT_EQ(none.error().kind(), AppError::Kind::HostedAi);
    EXPECT_EQ(none.error().code(), "unauthorized");
    EXPECT_TRUE(none.error().recoverable());
    EXPECT_EQ(hosted_.attempts.size(), 2u);
}

// A Bedrock client is passed in each call, so the final count of 0 proves that it was passed over.
// The three refusal codes are not recoverable, since the same request would be refused again. A
// Failed outcome is recoverable, yet it is not handed over either.
TEST_F(Dispatch, FinalCodesAndFailuresNeverReachTheOwnProvider) {
    for (auto const* code : {"validation", "payload_too_large", "unsupported_encoding"}) {
        hosted_.outcomes = {declined(code)};
        auto const reply = invoke(request(AiOperation::Chat), ignore_, bedrock(), hosted_.attempt());
        ASSERT_FALSE(reply);
        EXPECT_EQ(reply.error().code(), code);
        EXPECT_FALSE(reply.error().recoverable());
    }
    hosted_.outcomes = {HostedOutcome{Kind::Failed, "", "stream_error", "cut"}};
    auto const failed = invoke(request(AiOperation::Chat), ignore_, bedrock(), hosted_.attempt());
    ASSERT_FALSE(failed);
    EXPECT_EQ(failed.error().code(), "stream_error");
    EXPECT_TRUE(failed.error().recoverable());
    EXPECT_EQ(bedrock_.requests(), 0);
}

// invoke is called here without a hosted attempt, so the request goes straight to the profile's
// own provider. Chat and statement import end in NotConfigured before a request is sent, and they
// log no routed line: the log holds only the line for the later trends request.
TEST_F(Dispatch, OpenAiServesOnlyTheTwoAdvisers) {
    testing::LogCapture log(std::chrono::system_clock::now());
    for (auto op : {AiOperation::Chat, AiOperation::StatementImport}) {
        auto const reply = invoke(request(op), ignore_, openai());
        ASSERT_FALSE(reply);
        EXPECT_EQ(reply.error().kind(), AppError::Kind::NotConfigured);
    }
    EXPECT_EQ(openai_.requests(), 0);
    auto const advice = invoke(request(AiOperation::TrendsInsight), ignore_, openai());
    ASSERT_TRUE(advice) << advice.error().display();
    EXPECT_EQ(*advice, "fine");
    EXPECT_THAT(log.messages(), ElementsAre("AI invocation routed (operation=trends_insight, provider=byo_openai)"));
}

// The routed line is written before the provider is called, so it says where a request went and
// not that it succeeded. A failure adds a second line with the operation name.
TEST_F(Dispatch, TheRoutedLineComesBeforeAFailingOwnProvider) {
    bedrock_.script(testing::FakeBedrock::failure(400, "ValidationException"));
    testing::LogCapture log(std::chrono::system_clock::now());
    auto const reply = invoke(request(AiOperation::ProjectAdvice), ignore_, bedrock());
    ASSERT_FALSE(reply);
    EXPECT_THAT(log.messages(), ElementsAre("AI invocation routed (operation=project_advice, provider=byo_bedrock)",
                                            "BYO Bedrock converse failed (operation=project_advice)"));
    // With neither a hosted attempt nor an own provider there is nothing to call, and the result
    // is NotConfigured.
    auto const nothing = invoke(request(AiOperation::ProjectAdvice), ignore_, std::nullopt);
    ASSERT_FALSE(nothing);
    EXPECT_EQ(nothing.error().kind(), AppError::Kind::NotConfigured);
}

} // namespace
} // namespace lodra::ai::backend
