// The Bedrock provider against a fake Bedrock that checks every signature:
// streamed chat and one-piece Converse through ai::backend::invoke_bedrock,
// message building with attachments, broken streams, retries, the clock
// offset, regions that must never become a host, and the default chain.
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "ai/backend.hpp"
#include "fakes/fake_bedrock.hpp"
#include "support/event_stream_frames.hpp"
#include "support/log_capture.hpp"
#include "support/temp_dir.hpp"

namespace lodra::ai {
namespace {

using ::testing::ElementsAre;
using ::testing::HasSubstr;

using Fake = testing::FakeBedrock;

constexpr char kKeyId[] = "AKIDTESTKEY";
constexpr char kSecret[] = "test/secret+key";

// The smallest chat request: a system text, one user message and no attachment. Tests that need
// the one-piece call change `operation` afterwards.
AiRequest chat(std::string text) {
    return AiRequest{"be brief", {{std::move(text), AiRole::User}}, std::nullopt, AiOperation::Chat};
}

// Holds the fake server for one test. Its script, its record of requests and its counters start
// afresh in each test, so the expected totals count from zero.
class Bedrock : public ::testing::Test {
protected:
    // The server knows the same key pair that options() hands to the client, so requests signed
    // with the default options pass its signature check.
    Bedrock() { fake_.add_key(kKeyId, kSecret); }

    // Client options aimed at the fake server, with fixed credentials. The environment answers
    // nothing, which keeps AWS variables of the machine out of the tests, and the retry base of
    // one millisecond keeps the retry tests short.
    BedrockClientOptions options(std::string region = "us-east-1") {
        BedrockClientOptions o;
        o.endpoint_pattern = fake_.endpoint_pattern();
        o.region = std::move(region);
        o.credentials = sigv4::Credentials{kKeyId, kSecret, std::nullopt};
        o.credentials_provider = "lodra-keyring";
        o.environment = [](std::string_view) { return std::optional<std::string>(); };
        o.retry_base = std::chrono::milliseconds(1);
        return o;
    }

    // The body of the latest request, or an empty Json when none has arrived, since back() must
    // not be called on an empty list.
    Json last_body() const {
        auto const seen = fake_.seen();
        return seen.empty() ? Json() : Json::parse(seen.back().body);
    }

    testing::FakeBedrock fake_;
};

TEST_F(Bedrock, ChatIsStreamedPieceByPiece) {
    fake_.script(Fake::streamed({testing::bedrock_event("messageStart", R"({"role":"assistant"})"),
                                 testing::bedrock_text_delta(R"("A")"), testing::bedrock_text_delta(R"("B")"),
                                 testing::bedrock_text_delta(R"("C")"),
                                 testing::bedrock_event("messageStop", R"({"stopReason":"end_turn"})")},
                                std::chrono::milliseconds(5)));
    BedrockClient const client(options());
    std::vector<std::string> pieces;
    auto const reply = backend::invoke_bedrock(
        chat("hi"), [&](std::string_view p) { pieces.emplace_back(p); }, client);
    ASSERT_TRUE(reply) << reply.error().display();
    EXPECT_EQ(*reply, "ABC");
    // Three text events give three calls of the sink, in order and not joined; the start and stop
    // events give none.
    EXPECT_THAT(pieces, ElementsAre("A", "B", "C"));
    ASSERT_EQ(fake_.seen().size(), 1u);
    EXPECT_EQ(fake_.seen()[0].path, "/model/us.anthropic.claude-sonnet-4-6/converse-stream");
    // The whole body is compared, so an extra key would fail the test. The model is named in the
    // path and not in the body.
    EXPECT_EQ(last_body(), Json::parse(R"({"messages":[{"role":"user","content":[{"text":"hi"}]}],
                                           "system":[{"text":"be brief"}]})"));
}

// Piece boundaries carry no meaning: the decoder has to collect bytes until a frame is complete.
// Pieces of 1 and 3 bytes cut even through the four-byte length at the head of a frame, and one of
// 64 can hold the end of one frame and the start of the next.
TEST_F(Bedrock, AStreamSplitAnywhereGivesTheSameReply) {
    std::string stream;
    for (auto const* t : {R"("Hel")", R"("lo \"x\"")", R"("\u00e9")"}) stream += testing::bedrock_text_delta(t);
    for (std::size_t size : {1u, 3u, 7u, 64u}) {
        std::vector<std::string> pieces;
        for (std::size_t at = 0; at < stream.size(); at += size) pieces.push_back(stream.substr(at, size));
        fake_.script(Fake::streamed(pieces));
        BedrockClient const client(options());
        std::string seen;
        auto const reply = backend::invoke_bedrock(
            chat("hi"), [&](std::string_view p) { seen += p; }, client);
        ASSERT_TRUE(reply) << reply.error().display();
        EXPECT_EQ(*reply, "Hello \"x\"\u00e9");
        // What the sink received, joined together, must equal the returned reply, or the text
        // shown while streaming would differ from the final one.
        EXPECT_EQ(seen, *reply);
    }
}

// A delta whose text is null is skipped, not treated as an error or as an empty piece. In a
// streamed chat an empty reply is a success, whereas the one-piece call reports missing text as a
// failure.
TEST_F(Bedrock, AStreamWithoutTextReturnsEmptyAndNeverCallsTheSink) {
    fake_.script(Fake::streamed({testing::bedrock_event("messageStart", R"({"role":"assistant"})"),
                                 testing::bedrock_event("contentBlockDelta", R"({"delta":{"text":null}})"),
                                 testing::bedrock_event("messageStop", R"({"stopReason":"end_turn"})")}));
    BedrockClient const client(options());
    int calls = 0;
    auto const reply = backend::invoke_bedrock(
        chat("hi"), [&](std::string_view) { ++calls; }, client);
    ASSERT_TRUE(reply) << reply.error().display();
    EXPECT_EQ(*reply, "");
    EXPECT_EQ(calls, 0);
}

// One way for a stream to fail after it has begun. `pieces` is what the server sends, and `cut` is
// handed to the fake to break the connection after them.
struct BrokenStream {
    char const* name;
    std::vector<std::string> pieces;
    bool cut = false;
};

// Adds the parameter through WithParamInterface because Bedrock already derives from
// ::testing::Test; TestWithParam would bring in that base a second time.
class BedrockBrokenStream : public Bedrock, public ::testing::WithParamInterface<BrokenStream> {};

// Every row sends good "A" and "B" frames before the fault. The sink keeps those two, the call
// returns an error in place of the partial text, and the different causes all end in the same
// recoverable message and log line.
TEST_P(BedrockBrokenStream, KeepsWhatTheSinkSawAndReportsAnInterruption) {
    fake_.script(Fake::streamed(GetParam().pieces, {}, GetParam().cut));
    BedrockClient const client(options());
    std::vector<std::string> pieces;
    testing::LogCapture log(std::chrono::system_clock::now()); // signatures need the real time
    auto const reply = backend::invoke_bedrock(
        chat("hi"), [&](std::string_view p) { pieces.emplace_back(p); }, client);
    ASSERT_FALSE(reply);
    EXPECT_EQ(reply.error().kind(), AppError::Kind::AiService);
    EXPECT_EQ(reply.error().message(), "The AI response stream was interrupted.");
    EXPECT_TRUE(reply.error().recoverable());
    EXPECT_THAT(pieces, ElementsAre("A", "B"));
    EXPECT_THAT(log.messages(), ElementsAre("BYO Bedrock stream interrupted"));
    EXPECT_EQ(fake_.requests(), 1); // a stream that began is never sent again
}

std::string const kA = testing::bedrock_text_delta(R"("A")");
std::string const kB = testing::bedrock_text_delta(R"("B")");
// Changes one byte of a finished frame while the checksums in it stay as they were. An exclusive
// or with a nonzero value cannot leave the byte as it was; `at` must lie inside the frame.
std::string corrupt(std::string frame, std::size_t at) {
    frame[at] = static_cast<char>(frame[at] ^ 0x55);
    return frame;
}

// A frame starts with a 12-byte prelude: two lengths and their checksum. Byte 2 lies in the first
// length, so the prelude check fails; byte 20 lies behind the prelude, so only the checksum over
// the whole message notices it. Thirty bytes of a frame are a tail that never completes. The cut
// connection has whole frames but no proper end, and the unreadable event passes both checksums
// and fails as JSON. In the rows with a "C", its text must not reach the sink.
INSTANTIATE_TEST_SUITE_P(
    Table, BedrockBrokenStream,
    ::testing::Values(BrokenStream{"exception_after_deltas",
                                   {kA, kB, testing::bedrock_exception("throttlingException", "slow down")}},
                      BrokenStream{"bad_message_crc", {kA, kB, corrupt(testing::bedrock_text_delta(R"("C")"), 20)}},
                      BrokenStream{"bad_prelude_crc", {kA, kB, corrupt(testing::bedrock_text_delta(R"("C")"), 2)}},
                      BrokenStream{"truncated_tail", {kA, kB, testing::bedrock_text_delta(R"("C")").substr(0, 30)}},
                      BrokenStream{"connection_cut", {kA, kB}, true},
                      BrokenStream{"unreadable_event",
                                   {kA, kB, testing::bedrock_event("contentBlockDelta", "{not json")}}),
    [](auto const& info) { return std::string(info.param.name); });

// Only the operation differs from a chat, and it alone picks the "converse" path in place of
// "converse-stream". The reply is the text of the first content block, returned in one piece.
TEST_F(Bedrock, OtherOperationsUseConverseAndNeverTheSink) {
    fake_.script(Fake::json(R"({"output":{"message":{"role":"assistant","content":[{"text":"advice"}]}},
                                 "stopReason":"end_turn","usage":{"inputTokens":1}})"));
    BedrockClient const client(options());
    AiRequest request = chat("help");
    request.operation = AiOperation::ProjectAdvice;
    int calls = 0;
    auto const reply = backend::invoke_bedrock(
        request, [&](std::string_view) { ++calls; }, client);
    ASSERT_TRUE(reply) << reply.error().display();
    EXPECT_EQ(*reply, "advice");
    EXPECT_EQ(calls, 0);
    EXPECT_EQ(fake_.seen().back().path, "/model/us.anthropic.claude-sonnet-4-6/converse");
}

// All four answers arrive as successful responses, yet none has text in its first block: another
// kind of block comes first, the list is empty, the text is null, or there is no output. The later
// text "late" is not searched for.
TEST_F(Bedrock, AnAnswerWithoutALeadingTextBlockIsNoText) {
    for (auto const* body :
         {R"({"output":{"message":{"role":"assistant","content":[{"toolUse":{}},{"text":"late"}]}}})",
          R"({"output":{"message":{"role":"assistant","content":[]}}})",
          R"({"output":{"message":{"role":"assistant","content":[{"text":null}]}}})", R"({"output":null})"}) {
        fake_.script(Fake::json(body));
        BedrockClient const client(options());
        AiRequest request = chat("help");
        request.operation = AiOperation::TrendsInsight;
        auto const reply = backend::invoke_bedrock(
            request, [](std::string_view) {}, client);
        ASSERT_FALSE(reply) << body;
        EXPECT_EQ(reply.error().message(), "No text response from the AI provider.");
    }
}

// Checks the messages without sending them. The attachment joins the content of the last user
// message, here the third, as a block before its text, and earlier messages stay as they are. The
// bytes go out in Base64: the four of "%PDF" become "JVBERg==".
TEST_F(Bedrock, TheAttachmentGoesInFrontOfTheLastUserMessage) {
    AiRequest request{"read it",
                      {{"first", AiRole::User}, {"answer", AiRole::Assistant}, {"the statement", AiRole::User}},
                      AiAttachment{AttachmentKind::Document, 0, "%PDF"},
                      AiOperation::StatementImport};
    auto const messages = backend::build_bedrock_messages(request);
    ASSERT_TRUE(messages);
    EXPECT_EQ(*messages, Json::parse(R"([
        {"role":"user","content":[{"text":"first"}]},
        {"role":"assistant","content":[{"text":"answer"}]},
        {"role":"user","content":[{"document":{"format":"pdf","name":"statement","source":{"bytes":"JVBERg=="}}},
                                   {"text":"the statement"}]}])"));

    request.operation = AiOperation::Chat;
    // The document's name follows the operation: "statement" for a statement import, "attachment"
    // for a chat.
    EXPECT_EQ((*backend::build_bedrock_messages(request))[2]["content"][0]["document"]["name"], "attachment");

    // The number picks the format within its kind. Image format 1 is "jpeg", and image blocks
    // carry no name.
    request.attachment = AiAttachment{AttachmentKind::Image, 1, "jp"};
    EXPECT_EQ((*backend::build_bedrock_messages(request))[2]["content"][0],
              Json::parse(R"({"image":{"format":"jpeg","source":{"bytes":"anA="}}})"));

    // With no user message there is nowhere to put the attachment. It is left out and the call
    // still succeeds.
    AiRequest only_assistant{
        "s", {{"a", AiRole::Assistant}}, AiAttachment{AttachmentKind::Image, 0, "x"}, AiOperation::Chat};
    EXPECT_EQ(*backend::build_bedrock_messages(only_assistant),
              Json::parse(R"([{"role":"assistant","content":[{"text":"a"}]}])"));

    // A document format number outside the known ones fails while the messages are built. The
    // error is not recoverable, as sending the same request again could not help.
    request.attachment = AiAttachment{AttachmentKind::Document, 9, "x"};
    auto const refused = backend::build_bedrock_messages(request);
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().message(), "Failed to build document block: unknown document format");
    EXPECT_FALSE(refused.error().recoverable());
}

// The request counter runs through the whole test: 3 after the first call, 4 after the second, 7
// after the last.
TEST_F(Bedrock, ThrottlingAndServerErrorsAreRetriedClientErrorsAreNot) {
    fake_.script(Fake::failure(503, "ServiceUnavailableException"));
    fake_.script(Fake::failure(429, "ThrottlingException"));
    BedrockClient const client(options());
    AiRequest request = chat("x");
    request.operation = AiOperation::ProjectAdvice;
    auto const reply = backend::invoke_bedrock(
        request, [](std::string_view) {}, client);
    ASSERT_TRUE(reply) << reply.error().display();
    // The 503 and the 429 are each followed by another attempt; the third request finds the script
    // used up and gets the fake's ordinary answer.
    EXPECT_EQ(fake_.requests(), 3);

    fake_.script(Fake::failure(400, "ValidationException"));
    testing::LogCapture log(std::chrono::system_clock::now()); // signatures need the real time
    auto const refused = backend::invoke_bedrock(
        request, [](std::string_view) {}, client);
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().message(), "The AI provider could not be reached.");
    // One more request, not three: a 400 is final at once.
    EXPECT_EQ(fake_.requests(), 4);
    EXPECT_THAT(log.messages(), ElementsAre("BYO Bedrock converse failed (operation=project_advice)"));

    // Three failures are enough to make the client give up, so a call makes at most three attempts
    // here. Called directly, the client returns its own error with the HTTP status, which
    // invoke_bedrock turns into a general message.
    for (int i = 0; i < 3; ++i) fake_.script(Fake::failure(500));
    auto const gave_up = client.list_async_invokes();
    ASSERT_FALSE(gave_up);
    EXPECT_EQ(gave_up.error().status, 500);
    EXPECT_EQ(fake_.requests(), 7);
}

// A refusal before the first event is told apart from an interrupted stream: the user is told that
// the provider could not be reached, and the log names the failed call and operation.
TEST_F(Bedrock, AStreamRefusedBeforeItBeganIsACallFailure) {
    fake_.script(Fake::failure(403, "AccessDeniedException"));
    BedrockClient const client(options());
    testing::LogCapture log(std::chrono::system_clock::now()); // signatures need the real time
    auto const reply = backend::invoke_bedrock(
        chat("x"), [](std::string_view) {}, client);
    ASSERT_FALSE(reply);
    EXPECT_EQ(reply.error().message(), "The AI provider could not be reached.");
    EXPECT_THAT(log.messages(), ElementsAre("BYO Bedrock converse_stream failed (operation=chat)"));
}

// The key identifier is known to the server but the signature does not match, which gives a 403. A
// single refusal shows that it is not tried again, and the error text must not repeat the secret.
TEST_F(Bedrock, AWrongSecretIsRefusedByTheSignatureCheck) {
    auto o = options();
    o.credentials->secret_access_key = "not the secret";
    BedrockClient const client(o);
    auto const listed = client.list_async_invokes();
    ASSERT_FALSE(listed);
    EXPECT_EQ(listed.error().kind, BedrockError::Kind::Service);
    EXPECT_EQ(listed.error().status, 403);
    EXPECT_EQ(fake_.refused(), 1);
    EXPECT_THAT(listed.error().message, ::testing::Not(HasSubstr("not the secret")));
}

TEST_F(Bedrock, ASessionTokenIsSignedAndSent) {
    auto o = options();
    o.credentials->session_token = "session-token";
    BedrockClient const client(o);
    ASSERT_TRUE(client.list_async_invokes());
    // The token's header has to be among the signed ones, not just sent along. The names are in
    // alphabetical order, and the comma after the last one pins down the end of the list.
    EXPECT_THAT(fake_.seen().back().authorization,
                HasSubstr("SignedHeaders=host;x-amz-content-sha256;x-amz-date;x-amz-security-token,"));
}

// The first request carries the local time and is refused; the client takes the offset from the
// server's date and signs a second one, hence 2 requests and 1 refusal.
TEST_F(Bedrock, ASkewedClockIsCorrectedFromTheServersDate) {
    fake_.set_clock_ahead(std::chrono::hours(1));
    BedrockClient const client(options());
    ASSERT_TRUE(client.list_async_invokes());
    EXPECT_EQ(fake_.requests(), 2);
    EXPECT_EQ(fake_.refused(), 1);
    ASSERT_TRUE(client.list_async_invokes()); // the offset is kept
    // The second call needs one request, 3 in all. The offset belongs to the client object, so a
    // new client would have to learn it again.
    EXPECT_EQ(fake_.requests(), 3);
}

// The region is put into the endpoint's host name, so its form is checked before a request is
// built. A slash would end the host early and an "@" would turn the text before it into user
// information; a trailing dot, capitals, a space and an empty text are refused too.
TEST_F(Bedrock, ARegionThatIsNotARegionNameSendsNothing) {
    for (auto const* region : {"x.example.org/", "us-east-1.", "a@b", "EU-WEST-1", "", "eu west"}) {
        BedrockClient const client(options(region));
        auto const listed = client.list_async_invokes();
        ASSERT_FALSE(listed) << region;
        EXPECT_EQ(listed.error().kind, BedrockError::Kind::InvalidRegion);
        auto const reply = backend::invoke_bedrock(
            chat("x"), [](std::string_view) {}, client);
        ASSERT_FALSE(reply);
        EXPECT_EQ(reply.error().message(), "The AI provider could not be reached.");
    }
    // Six regions with two calls each have left no trace at the server.
    EXPECT_EQ(fake_.requests(), 0);
}

// For clients without fixed credentials, which have to find them in the environment or in the
// files under a temporary home folder.
class BedrockDefaultChain : public Bedrock {
protected:
    BedrockClientOptions chain_options() {
        auto o = options();
        o.credentials.reset();
        // Reads env_ through `this` and not from a copy, so a variable that a test sets after
        // creating the client is seen by its next request. The client must not outlive the
        // fixture.
        o.environment = [this](std::string_view name) -> std::optional<std::string> {
            auto const found = env_.find(std::string(name));
            if (found == env_.end()) return std::nullopt;
            return found->second;
        };
        return o;
    }
    // Replaces the whole file of that name under ".aws". The stream is a temporary that closes at
    // the end of the statement, so the text is on disk before the next request reads it.
    void write(std::string const& name, std::string const& text) {
        std::filesystem::create_directories(home_ / ".aws");
        std::ofstream(home_ / ".aws" / name) << text;
    }

    // Must stay declared before env_, whose initial value for HOME is taken from it; members are
    // initialised in order of declaration.
    testing::TempDir home_;
    std::map<std::string, std::string> env_{{"HOME", home_.path().string()}};
};

// Adds sources from the weakest to the strongest under one client. Each new one must take over
// although the earlier ones are still there, which the key identifier in the Authorization header
// shows.
TEST_F(BedrockDefaultChain, EnvironmentThenSharedCredentialsThenConfig) {
    BedrockClient const client(chain_options());
    auto const none = client.list_async_invokes();
    ASSERT_FALSE(none);
    EXPECT_EQ(none.error().kind, BedrockError::Kind::NoCredentials);
    EXPECT_EQ(fake_.requests(), 0);

    // In "config" the section is called "profile work", in "credentials" just "work". The keys
    // written here are used even though the section also names a credential process.
    write("config", "[profile work]\naws_access_key_id = AKIDCONFIG\naws_secret_access_key = config-secret\n"
                    "credential_process = /bin/false\n");
    // Each pair is also made known to the server, or the request would be refused whatever source
    // it came from.
    fake_.add_key("AKIDCONFIG", "config-secret");
    env_["AWS_PROFILE"] = "work";
    ASSERT_TRUE(client.list_async_invokes()); // read afresh for every request
    EXPECT_THAT(fake_.seen().back().authorization, HasSubstr("Credential=AKIDCONFIG/"));

    // Covers the file syntax as well: a comment line, and "=" with and without spaces. The
    // "default" section has an identifier but no secret and is passed over, since AWS_PROFILE
    // still selects "work".
    write("credentials", "# keys\n[default]\naws_access_key_id=AKIDDEFAULT\n[work]\n"
                         "aws_access_key_id = AKIDFILE\naws_secret_access_key = file-secret\n");
    fake_.add_key("AKIDFILE", "file-secret");
    ASSERT_TRUE(client.list_async_invokes());
    EXPECT_THAT(fake_.seen().back().authorization, HasSubstr("Credential=AKIDFILE/"));

    // Keys in the environment beat both files, even with AWS_PROFILE still set.
    env_["AWS_ACCESS_KEY_ID"] = kKeyId;
    env_["AWS_SECRET_ACCESS_KEY"] = kSecret;
    ASSERT_TRUE(client.list_async_invokes());
    EXPECT_THAT(fake_.seen().back().authorization, HasSubstr(std::string("Credential=") + kKeyId + "/"));
}

// The command would create the marker file if it ran, so its absence is the proof. A profile with
// nothing but a credential process counts as having no credentials, and the call fails without
// one.
TEST_F(BedrockDefaultChain, ACredentialProcessIsNeverRun) {
    auto const marker = home_.path() / "ran";
    write("config", "[default]\ncredential_process = /bin/touch " + marker.string() + "\n");
    BedrockClient const client(chain_options());
    auto const listed = client.list_async_invokes();
    ASSERT_FALSE(listed);
    EXPECT_EQ(listed.error().kind, BedrockError::Kind::NoCredentials);
    EXPECT_FALSE(std::filesystem::exists(marker));
}

} // namespace
} // namespace lodra::ai
