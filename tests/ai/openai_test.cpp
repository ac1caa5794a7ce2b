// The OpenAI provider against a fake OpenAI: the messages it sends, the
// first choice's text, and every failure reported as unreachable.
#include <string>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "ai/backend.hpp"
#include "fakes/fake_openai.hpp"
#include "support/log_capture.hpp"

namespace lodra::ai {
namespace {

using ::testing::ElementsAre;

// Each test talks to its own fake, which accepts "sk-valid"; client() builds a fresh client for
// it, and passing another key provokes a refusal.
class OpenAi : public ::testing::Test {
protected:
    OpenAiClient client(std::string key = "sk-valid") const {
        OpenAiClientOptions options;
        options.api_base = fake_.api_base();
        options.api_key = std::move(key);
        options.retry_base = std::chrono::milliseconds(1);
        return OpenAiClient(options);
    }
    // Needs at least one recorded request, since back() on an empty list is undefined.
    Json last_body() const { return Json::parse(fake_.bodies().back()); }

    testing::FakeOpenAi fake_{"sk-valid"};
};

TEST_F(OpenAi, SendsTheSystemTextThenTheConversationInOrder) {
    AiRequest request{"sys",
                      {{"q1", AiRole::User}, {"a1", AiRole::Assistant}, {"q2", AiRole::User}},
                      std::nullopt,
                      AiOperation::ProjectAdvice};
    auto const reply = backend::invoke_openai(request, client());
    ASSERT_TRUE(reply) << reply.error().display();
    // What the fake answers when no answer has been set.
    EXPECT_EQ(*reply, "fine");
    // The whole body is compared, so an additional request field fails the test too.
    EXPECT_EQ(last_body(), Json::parse(R"({"model":"gpt-4o","messages":[
        {"role":"system","content":"sys"},{"role":"user","content":"q1"},
        {"role":"assistant","content":"a1"},{"role":"user","content":"q2"}]})"));

    // An empty system text still goes out as the first message and is not dropped.
    AiRequest empty_system{"", {{"q", AiRole::User}}, std::nullopt, AiOperation::TrendsInsight};
    ASSERT_TRUE(backend::invoke_openai(empty_system, client()));
    EXPECT_EQ(last_body()["messages"],
              Json::parse(R"([{"role":"system","content":""},{"role":"user","content":"q"}])"));
}

TEST_F(OpenAi, TheFirstChoiceAnswers) {
    // A raw answer body and the text expected from it.
    struct Row {
        char const* answer;
        std::optional<std::string> text; // nothing: "No text response"
    };
    // Empty content counts as an answer and yields "". Null content, an empty list and null
    // choices all yield the error. With two choices, "two" is ignored.
    for (auto const& row : {Row{R"({"choices":[{"message":{"content":"one"}},{"message":{"content":"two"}}]})", "one"},
                            Row{R"({"choices":[{"message":{"content":""}}]})", ""},
                            Row{R"({"choices":[{"message":{"content":null,"refusal":"no"}}]})", std::nullopt},
                            Row{R"({"choices":[]})", std::nullopt}, Row{R"({"choices":null})", std::nullopt}}) {
        fake_.answer_next(row.answer);
        auto const reply = backend::invoke_openai({"s", {{"q", AiRole::User}}, std::nullopt}, client());
        if (row.text) {
            ASSERT_TRUE(reply) << row.answer;
            EXPECT_EQ(*reply, *row.text);
        } else {
            ASSERT_FALSE(reply) << row.answer;
            EXPECT_EQ(reply.error().message(), "No text response from the AI provider.");
        }
    }
}

// The caller sees a recoverable service error, so the error kind does not tell a bad key from an
// outage.
TEST_F(OpenAi, ARejectedKeyIsUnreachableNotACredentialsError) {
    testing::LogCapture log;
    auto const reply = backend::invoke_openai({"s", {{"q", AiRole::User}}, std::nullopt, AiOperation::TrendsInsight},
                                              client("sk-bad"));
    ASSERT_FALSE(reply);
    EXPECT_EQ(reply.error().kind(), AppError::Kind::AiService);
    EXPECT_EQ(reply.error().message(), "The AI provider could not be reached.");
    EXPECT_TRUE(reply.error().recoverable());
    EXPECT_EQ(fake_.requests(), 1); // a 401 is not tried again
    // ElementsAre demands exactly this one message, so an extra line with the key or the
    // provider's reply would fail.
    EXPECT_THAT(log.messages(), ElementsAre("BYO OpenAI request failed (operation=trends_insight)"));
}

TEST_F(OpenAi, TheModelListChecksTheKey) {
    EXPECT_TRUE(client().list_models());
    // The key ends in a space, while the check below looks for it without one, so an echo of the
    // key is found whether or not it was trimmed.
    auto const refused = client("sk-bad ").list_models();
    ASSERT_FALSE(refused);
    EXPECT_THAT(refused.error(), ::testing::Not(::testing::HasSubstr("sk-bad")));
}

} // namespace
} // namespace lodra::ai
