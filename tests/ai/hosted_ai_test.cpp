// The hosted AI service: its wire records, the reply stream's frame order,
// the status cache windows on a pinned monotonic clock, and whole attempts
// against a loopback hosted AI service and sign-in service.
#include "ai/hosted_bedrock.hpp"

#include <cstdlib>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "auth/session_manager.hpp"
#include "fakes/fake_hosted_ai.hpp"
#include "fakes/fake_sign_in_service.hpp"
#include "support/failing_credential_store.hpp"
#include "support/log_capture.hpp"

namespace lodra::ai::hosted_bedrock {
namespace {

using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::IsEmpty;
using Kind = HostedOutcome::Kind;
using testing::FakeHostedAi;
using testing::HostedReply;
using testing::ndjson_reply;
using testing::status_body;

// ------------------------------------------------------------ wire records

struct FrameCase {
    // The views point at string literals, which outlive the table. The fields left out of a row
    // default to empty and are still compared, so a meta or end frame must leave them empty.
    std::string_view line;
    std::optional<WireFrame::Kind> kind; // none: unreadable
    std::string_view text = {};
    std::string_view code = {};
    std::string_view message = {};
};

TEST(HostedWire, FramesAreReadStrictly) {
    // Member order and unknown members do not matter, and white space after the object, a CR
    // included, is accepted. A required member that is absent or null, a repeated member, a second
    // object or a different case in the type makes the line unreadable. The message of an error
    // frame may be absent, which reads as empty, but not null.
    std::vector<FrameCase> const cases{
        {R"({"type":"meta"})", WireFrame::Kind::Meta},
        {R"({"id":1,"type":"meta","model":null,"x":[1,2]})", WireFrame::Kind::Meta},
        {R"({"text":"Hel","extra":{"a":1},"type":"delta"})", WireFrame::Kind::Delta, "Hel"},
        {R"({"type":"delta","text":""})", WireFrame::Kind::Delta, ""},
        {R"({"type":"delta","text":null})", std::nullopt},
        {R"({"type":"delta"})", std::nullopt},
        {R"({"type":"end","stop_reason":"max_tokens"})", WireFrame::Kind::End},
        {R"({"type":"end"})", std::nullopt},
        {R"({"type":"error","code":"quota_exhausted"})", WireFrame::Kind::Error, "", "quota_exhausted", ""},
        {R"({"type":"error","code":"x","message":"why"})", WireFrame::Kind::Error, "", "x", "why"},
        {R"({"type":"error","code":"x","message":null})", std::nullopt},
        {R"({"type":"error","message":"why"})", std::nullopt},
        {R"({"type":"Delta","text":"a"})", std::nullopt},
        {R"({"text":"a"})", std::nullopt},
        {R"({"type":"delta","text":"a","text":"b"})", std::nullopt},
        {"{\"type\":\"meta\"}\r", WireFrame::Kind::Meta},
        {"{\"type\":\"meta\"} \t", WireFrame::Kind::Meta},
        {"\r", std::nullopt},
        {" ", std::nullopt},
        {R"(["type","meta"])", std::nullopt},
        {R"({"type":"meta"}{"type":"meta"})", std::nullopt},
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.line);
        auto const frame = read_frame(c.line);
        // Checked before the frame is opened, so a row that should be unreadable and is not stops
        // the test here instead of reaching an empty kind.
        ASSERT_EQ(frame.has_value(), c.kind.has_value());
        if (!frame) continue;
        EXPECT_EQ(frame->kind, *c.kind);
        EXPECT_EQ(frame->text, c.text);
        EXPECT_EQ(frame->code, c.code);
        EXPECT_EQ(frame->message, c.message);
    }
}

TEST(HostedWire, StatusAndErrorBodies) {
    // The members come in another order than the record's and a negative count is taken as it
    // stands; the reader checks types, not whether the numbers make sense.
    EXPECT_EQ(read_status(R"({"period":"p","charged_count":-1,"premium":true,"monthly_request_limit":20,"x":1})"),
              (WireStatus{true, 20, -1, "p"}));
    // The limit must be written as an integer: 20.0 and 2e1 are refused although both equal 20,
    // and 9223372036854775808 is one more than a signed 64-bit integer holds.
    for (std::string_view const bad : {
             R"({"premium":true,"monthly_request_limit":20.0,"charged_count":0,"period":"p"})",
             R"({"premium":true,"monthly_request_limit":2e1,"charged_count":0,"period":"p"})",
             R"({"premium":true,"monthly_request_limit":9223372036854775808,"charged_count":0,"period":"p"})",
             R"({"premium":true,"monthly_request_limit":20,"charged_count":0})",
             R"({"premium":null,"monthly_request_limit":20,"charged_count":0,"period":"p"})",
             R"({"premium":"true","monthly_request_limit":20,"charged_count":0,"period":"p"})",
         })
        EXPECT_EQ(read_status(bad), std::nullopt) << bad;

    // A code is required but a message is not. An absent message becomes empty text, while a null
    // one makes the whole body unreadable, as in the error frames.
    auto const error = read_error_body(R"({"error":{"code":"quota_exhausted"}})");
    ASSERT_TRUE(error);
    EXPECT_EQ(error->code, "quota_exhausted");
    EXPECT_EQ(error->message, "");
    EXPECT_EQ(read_error_body(R"({"error":{"code":"c","message":"m"}})")->message, "m");
    for (std::string_view const bad : {"", "not json", R"({"code":"c"})", R"({"error":{"message":"m"}})",
                                       R"({"error":{"code":"c","message":null}})"})
        EXPECT_EQ(read_error_body(bad), std::nullopt) << bad;
}

TEST(HostedWire, TheRequestBodyKeepsItsOrderAndPutsTheFileOnTheLastUserMessage) {
    AiRequest const request{"",
                            {{"first", AiRole::User}, {"", AiRole::Assistant}, {"third", AiRole::User}},
                            AiAttachment{AttachmentKind::Image, 1, "\x01\x02\x03"},
                            AiOperation::Chat};
    auto const body = build_hosted_request(request);
    auto const text = body.dump();
    // The id differs in each request, so it is taken from the body itself and put into the
    // expected text; its form is checked separately below.
    auto const id = body["client_request_id"].get<std::string>();
    EXPECT_EQ(text, R"({"operation":"chat","system":"","messages":[)"
                    R"({"role":"user","content":[{"type":"text","text":"first"}]},)"
                    R"({"role":"assistant","content":[{"type":"text","text":""}]},)"
                    R"({"role":"user","content":[{"type":"text","text":"third"},)"
                    R"({"type":"image","format":"jpeg","data_base64":"AQID"}]}],"client_request_id":")" +
                        id + "\"}");
    // The form of a random UUID: 36 characters with hyphens at 8, 13, 18 and 23, the version digit
    // 4 at index 14, and one of 8, 9, a or b at index 19.
    ASSERT_EQ(id.size(), 36u);
    EXPECT_EQ(id[14], '4');
    EXPECT_THAT(std::string("89ab"), HasSubstr(std::string(1, id[19])));
    for (std::size_t i : {8u, 13u, 18u, 23u}) EXPECT_EQ(id[i], '-');
    EXPECT_NE(build_hosted_request(request)["client_request_id"], id);

    // With no user message there is nowhere to put the file, so it is left out and the assistant
    // message keeps its single text part.
    AiRequest const only_assistant{
        "s", {{"a", AiRole::Assistant}}, AiAttachment{AttachmentKind::Document, 3, "x"}, AiOperation::StatementImport};
    EXPECT_EQ(build_hosted_request(only_assistant)["messages"][0]["content"].size(), 1u);
    AiRequest const spreadsheet{
        "s", {{"a", AiRole::User}}, AiAttachment{AttachmentKind::Document, 3, "x"}, AiOperation::StatementImport};
    // The format number is read together with the kind: image 1 became jpeg above, and document 3
    // becomes xls here. The file follows the text, at index 1.
    EXPECT_EQ(build_hosted_request(spreadsheet)["messages"][0]["content"][1]["format"], "xls");
}

// ------------------------------------------------------------ reply stream

struct StreamCase {
    std::string_view name;
    std::vector<std::string> chunks;
    bool body_ends = true; // false: the connection breaks after the chunks
    Kind kind;
    std::string_view code;
    // Which of the two is compared depends on the kind: a Reply is checked by its text, the other
    // outcomes by their message.
    std::string_view text; // reply text, or the message
    std::vector<std::string> sink;
    // The exact log lines in order; an empty list demands that nothing was logged.
    std::vector<std::string> log;
    // Set for the rows whose error frame says quota_exhausted, since the remembered status is then
    // out of date.
    bool clears_status = false;
};

// The line feed is a separate literal because inside a raw string \n would be a backslash and an
// n.
std::string const kMeta = R"({"type":"meta"})"
                          "\n";
std::string const kEnd = R"({"type":"end","stop_reason":"end_turn"})"
                         "\n";
// One complete line. Apart from the text it takes 27 bytes, the line feed included, so delta("x")
// has 28; the size tests below build on this.
std::string delta(std::string_view text) { return OrderedJson{{"type", "delta"}, {"text", text}}.dump() + "\n"; }

constexpr char kInterrupted[] = "The hosted AI response was interrupted.";
constexpr char kNotCompleted[] = "Hosted AI could not complete the request.";
// Committed means that meta had been seen when the stream ended.
std::string abnormal(bool committed) {
    return std::string("Hosted AI stream ended abnormally (operation=chat, committed=") +
           (committed ? "true" : "false") + ")";
}

TEST(HostedReplyStream, FrameOrderTable) {
    std::string const split = delta("Hel");
    // The meta frame decides how a failure counts: before it the outcome is Declined, after it
    // Failed. An error frame supplies its own code and message and adds no log line, while other
    // bad endings give hosted_unavailable and the abnormal line. An empty line is skipped, but a
    // line holding just a CR is unparseable, and a last line without its line feed is not read. In
    // the split row the first chunk stops after the seven characters {"type" of the delta.
    std::vector<StreamCase> const cases{
        {"whole reply", {kMeta, delta("Hel"), delta("lo"), kEnd}, true, Kind::Reply, "", "Hello", {"Hel", "lo"}, {}},
        {"line split across chunks, two lines in one chunk",
         {kMeta + split.substr(0, 7), split.substr(7) + delta("lo"), kEnd},
         true,
         Kind::Reply,
         "",
         "Hello",
         {"Hel", "lo"},
         {}},
        {"CRLF line ends and empty lines",
         {"\n" + kMeta, "\n\n" + delta("a").insert(delta("a").size() - 1, "\r"),
          kEnd.substr(0, kEnd.size() - 1) + "\r\n"},
         true,
         Kind::Reply,
         "",
         "a",
         {"a"},
         {}},
        {"a blank line of CR LF is unparseable",
         {kMeta, "\r\n", kEnd},
         true,
         Kind::Failed,
         "hosted_unavailable",
         kInterrupted,
         {},
         {"Hosted AI emitted an unparseable frame (operation=chat)", abnormal(true)}},
        {"no end frame",
         {kMeta, delta("a")},
         true,
         Kind::Failed,
         "hosted_unavailable",
         kInterrupted,
         {"a"},
         {abnormal(true)}},
        {"end frame without its line feed is never read",
         {kMeta, delta("a"), kEnd.substr(0, kEnd.size() - 1)},
         true,
         Kind::Failed,
         "hosted_unavailable",
         kInterrupted,
         {"a"},
         {abnormal(true)}},
        {"delta before meta",
         {delta("a"), kMeta},
         true,
         Kind::Declined,
         "hosted_unavailable",
         kNotCompleted,
         {},
         {"Hosted AI sent a delta before meta (operation=chat)", abnormal(false)}},
        {"end before meta",
         {kEnd},
         true,
         Kind::Declined,
         "hosted_unavailable",
         kNotCompleted,
         {},
         {"Hosted AI sent end before meta (operation=chat)", abnormal(false)}},
        {"error frame before meta",
         {R"({"type":"error","code":"quota_exhausted","message":"No calls left."})"
          "\n"},
         true,
         Kind::Declined,
         "quota_exhausted",
         "No calls left.",
         {},
         {},
         true},
        {"error frame after meta",
         {kMeta, delta("a"),
          R"({"type":"error","code":"quota_exhausted"})"
          "\n"},
         true,
         Kind::Failed,
         "quota_exhausted",
         "",
         {"a"},
         {},
         true},
        {"delta after end still counts, second meta and end change nothing",
         {kMeta, kMeta, delta("a"), kEnd, delta("b"), kEnd},
         true,
         Kind::Reply,
         "",
         "ab",
         {"a", "b"},
         {}},
        {"empty delta reaches the sink", {kMeta, delta(""), kEnd}, true, Kind::Reply, "", "", {""}, {}},
        {"nothing but an empty body",
         {},
         true,
         Kind::Declined,
         "hosted_unavailable",
         kNotCompleted,
         {},
         {abnormal(false)}},
        {"connection lost after meta",
         {kMeta, delta("a")},
         false,
         Kind::Failed,
         "hosted_unavailable",
         kInterrupted,
         {"a"},
         {abnormal(true)}},
        {"connection lost before meta",
         {},
         false,
         Kind::Declined,
         "hosted_unavailable",
         kNotCompleted,
         {},
         {abnormal(false)}},
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.name);
        testing::LogCapture log;
        // Stored beforehand so that the row can tell whether the stream dropped it. It is well
        // within its lifetime on the real clock, which this test leaves in place.
        cache_status("sub", WireStatus{true, 1, 0, "p"});
        std::vector<std::string> sink;
        ChunkSink const collect = [&](std::string_view piece) { sink.emplace_back(piece); };
        ReplyStream stream(AiOperation::Chat, collect);
        std::optional<HostedOutcome> outcome;
        // The first outcome is final and later chunks are not offered. In the row with a delta
        // before meta, the meta line is therefore never taken.
        for (auto const& chunk : c.chunks)
            if (!outcome) outcome = stream.take(chunk);
        // No outcome from the chunks means that the end of the body decides: finish for a body
        // that ended in order, broken for a lost connection.
        if (!outcome) outcome = c.body_ends ? stream.finish() : stream.broken();
        EXPECT_EQ(outcome->kind, c.kind);
        EXPECT_EQ(outcome->code, c.code);
        EXPECT_EQ(c.kind == Kind::Reply ? outcome->text : outcome->message, c.text);
        EXPECT_EQ(sink, c.sink);
        EXPECT_EQ(log.messages(), c.log);
        EXPECT_EQ(cached_status("sub").has_value(), !c.clears_status);
        // The cache is shared by the whole process and would carry this row's status into later
        // tests.
        clear_status_cache();
    }
}

TEST(HostedReplyStream, AChunkThatLeavesMoreThanOneMebibytePendingEndsTheStream) {
    ChunkSink const ignore = [](std::string_view) {};
    // Many complete lines of 28 bytes, until the chunk is just over the limit. No single line is
    // long: the limit is applied to all the bytes waiting, before they are cut into lines.
    std::string many_lines;
    while (many_lines.size() <= kMaxPendingBytes) many_lines += delta("x");
    testing::LogCapture log;
    ReplyStream stream(AiOperation::TrendsInsight, ignore);
    // Meta is taken first and leaves nothing pending, so the outcome is Failed and the logged byte
    // count is exactly the size of the next chunk.
    ASSERT_EQ(stream.take(kMeta), std::nullopt);
    auto const outcome = stream.take(many_lines);
    ASSERT_TRUE(outcome);
    EXPECT_EQ(outcome->kind, Kind::Failed);
    EXPECT_THAT(log.messages(),
                ElementsAre("Hosted AI sent an oversized NDJSON line (operation=trends_insight, bytes=" +
                                std::to_string(many_lines.size()) + ")",
                            "Hosted AI stream ended abnormally (operation=trends_insight, committed=true)"));

    // Exactly the limit, as one line without its line feed yet, is still taken.
    ReplyStream at_limit(AiOperation::Chat, ignore);
    // The limit itself is allowed and one byte more is not. Without a line feed the spaces just
    // wait; as a line they would be unparseable.
    EXPECT_EQ(at_limit.take(std::string(kMaxPendingBytes, ' ')), std::nullopt);
}

// ------------------------------------------------------------ status cache

TEST(HostedStatusCache, WindowsRunOnTheMonotonicClock) {
    // Time stands still unless the test advances it, so both sides of each window can be checked
    // without sleeping.
    ScopedStatusClock clock(MonotonicTime{} + std::chrono::hours(1));
    clear_status_cache();
    WireStatus const status{true, 10, 3, "p"};
    cache_status("a", status);
    // A status lives for less than 300 seconds: it is there at 299 and gone at exactly 300.
    clock.advance(std::chrono::seconds(299));
    EXPECT_EQ(cached_status("a"), status);
    clock.advance(std::chrono::seconds(1));
    EXPECT_EQ(cached_status("a"), std::nullopt);

    // The mark follows the same rule with 60 seconds: it holds at 59.999 and has ended at 60.
    mark_unavailable("a");
    clock.advance(std::chrono::milliseconds(59'999));
    EXPECT_TRUE(recently_unavailable("a"));
    EXPECT_FALSE(recently_unavailable("b")); // another account: the mark goes
    EXPECT_FALSE(recently_unavailable("a"));
    // Set again because the question about account b has just removed it.
    mark_unavailable("a");
    clock.advance(std::chrono::seconds(60));
    EXPECT_FALSE(recently_unavailable("a"));

    // A status of another account is dropped, with the mark.
    cache_status("a", status);
    mark_unavailable("a");
    // Marking the account drops its status, so it is stored once more; otherwise the check that
    // asking for b also clears a would prove nothing.
    cache_status("a", status);
    EXPECT_EQ(cached_status("b"), std::nullopt);
    EXPECT_EQ(cached_status("a"), std::nullopt);
    EXPECT_FALSE(recently_unavailable("a"));

    cache_status("a", status);
    // A 429 drops the status, a 500 leaves it alone, and a 503 drops it and sets the mark as well.
    note_rejection_status(429, "a");
    EXPECT_EQ(cached_status("a"), std::nullopt);
    cache_status("a", status);
    note_rejection_status(500, "a");
    EXPECT_EQ(cached_status("a"), status);
    note_rejection_status(503, "a");
    EXPECT_EQ(cached_status("a"), std::nullopt);
    EXPECT_TRUE(recently_unavailable("a"));
    clear_status_cache();
    EXPECT_FALSE(recently_unavailable("a"));
}

// ------------------------------------------------------------ whole attempts

// Keeps LODRA_CLOUD_AI_API_URL as the test sets it, restored afterwards.
class ScopedOverride {
public:
    explicit ScopedOverride(char const* value) {
        // The old value is copied before set runs, because changing the environment may invalidate
        // the pointer from getenv.
        if (char const* old = std::getenv(kName)) saved_ = old;
        set(value);
    }
    ~ScopedOverride() { set(saved_ ? saved_->c_str() : nullptr); }
    // A copy would restore the variable a second time, at the wrong moment.
    ScopedOverride(ScopedOverride const&) = delete;
    ScopedOverride& operator=(ScopedOverride const&) = delete;

private:
    // A null value removes the variable, which is not the same as setting it to an empty string.
    static void set(char const* value) {
        if (value != nullptr)
            ::setenv(kName, value, 1);
        else
            ::unsetenv(kName);
    }
    static constexpr char const* kName = "LODRA_CLOUD_AI_API_URL";
    // Empty when the variable was not set before, so the destructor removes it again.
    std::optional<std::string> saved_;
};

// Goes into the token as its sub claim and is also the key under which the service's status is
// cached.
std::string const kSubject = "sub-123";

// A signed-in account on the fake sign-in service, the fake hosted AI
// service, and the monotonic clock pinned.
class HostedAttempt : public ::testing::Test {
protected:
    // The status cache outlives the fixture, so it is emptied before and after each test. The
    // destructor's body runs while the members still exist, thus with the clock still pinned.
    HostedAttempt() { clear_status_cache(); }
    ~HostedAttempt() override { clear_status_cache(); }

    // Stores a session whose token carries the given scope. The expiry is counted from the wall
    // clock, so advancing clock_ does not age the session. A failed assertion here leaves this
    // helper but not the test that called it.
    void sign_in(std::string_view scope = "openid lodra-api/ai.invoke", std::int64_t seconds_left = 3600) {
        auth::StoredSession const session{.access_token =
                                              testing::mint_jwt(OrderedJson{{"sub", kSubject}, {"scope", scope}}),
                                          .id_token = sign_in_.id_token_for({}),
                                          .refresh_token = "refresh-0",
                                          .expires_at = auth::unix_now() + seconds_left};
        ASSERT_TRUE(manager_->save_signed_in_session(session));
    }

    // Runs one whole attempt against service_ as the test has set it up. The pieces are added to
    // sink_, which is not emptied between attempts.
    HostedOutcome attempt(AiRequest const& request, bool force_refresh = false) {
        return invoke_hosted(service_, request, collect_, force_refresh);
    }
    static AiRequest chat() { return AiRequest{"sys", {{"hello", AiRole::User}}, std::nullopt, AiOperation::Chat}; }

    testing::LogCapture log_;
    // Removes any override from the surrounding environment, so that the attempts go to the fake
    // service's address in service_.
    ScopedOverride const no_override_{nullptr};
    ScopedStatusClock clock_{MonotonicTime{} + std::chrono::hours(1)};
    testing::FakeSignInService sign_in_;
    FakeHostedAi hosted_;
    // The order of the members matters: the manager needs the address of sign_in_, and service_
    // needs hosted_ and the manager. They are built from top to bottom and destroyed in reverse.
    std::shared_ptr<auth::SessionManager> manager_ =
        std::make_shared<auth::SessionManager>(std::make_shared<testing::FailingCredentialStore>(),
                                               auth::SignInService{.base_url = sign_in_.base_url(),
                                                                   .client_id = testing::FakeSignInService::kClientId,
                                                                   .request_timeout = std::chrono::seconds(5)});
    HostedService service_{.built_in_base_url = hosted_.base_url(),
                           .session = manager_,
                           .invoke_timeout = std::chrono::seconds(5),
                           .status_timeout = std::chrono::seconds(5),
                           .cancel = std::nullopt};
    std::vector<std::string> sink_;
    ChunkSink const collect_ = [this](std::string_view piece) { sink_.emplace_back(piece); };
};

TEST_F(HostedAttempt, SignedOutNeverContactsTheService) {
    // Without a session the service does not apply at all, which is neither a refusal nor worth a
    // log line.
    EXPECT_EQ(attempt(chat()).kind, Kind::NotApplicable);
    EXPECT_FALSE(premium_status(service_));
    EXPECT_THAT(hosted_.received(), IsEmpty());
    EXPECT_THAT(log_.lines(), IsEmpty());
}

TEST_F(HostedAttempt, ASessionWithoutTheScopeAsksToSignInAgain) {
    sign_in("openid email");
    // Stored up front to show that the missing scope costs the account its cached status, although
    // the service was never asked.
    cache_status(kSubject, WireStatus{true, 10, 0, "p"});
    auto const outcome = attempt(chat());
    EXPECT_EQ(outcome.kind, Kind::Declined);
    EXPECT_EQ(outcome.code, "reauthentication_required");
    EXPECT_EQ(outcome.message, "Please sign in again to use Lodra Cloud AI.");
    EXPECT_THAT(hosted_.received(), IsEmpty());
    EXPECT_EQ(cached_status(kSubject), std::nullopt); // an account that may not use it: forgotten
}

TEST_F(HostedAttempt, AStreamedReplyReachesTheSinkInOrder) {
    sign_in();
    hosted_.queue_reply({200, ndjson_reply({"Hel", "lo"}), std::chrono::milliseconds(20), false, false});
    auto const outcome = attempt(chat());
    EXPECT_EQ(outcome.kind, Kind::Reply);
    EXPECT_EQ(outcome.text, "Hello");
    EXPECT_THAT(sink_, ElementsAre("Hel", "lo"));
    auto const received = hosted_.received();
    // The cache starts out empty, so the first attempt has to read the status before it may post.
    ASSERT_EQ(received.size(), 2u); // the status first, then the call
    EXPECT_EQ(received[0].path, "/v1/ai/status");
    EXPECT_EQ(received[1].path, "/v1/ai/invoke");
    EXPECT_EQ(received[1].refusal, "");
    EXPECT_EQ(received[0].authorization, received[1].authorization);

    // The status is fresh now: the next call is the POST alone, with a new id.
    EXPECT_EQ(attempt(chat()).kind, Kind::Reply);
    EXPECT_EQ(hosted_.count("/v1/ai/status"), 1u);
    // received() has to be called again to see the newer request. Index 0 is the status read, 1
    // the first post and 2 the second.
    auto const again = hosted_.received();
    EXPECT_NE(Json::parse(again[1].body)["client_request_id"], Json::parse(again[2].body)["client_request_id"]);
}

TEST_F(HostedAttempt, TextThatIsNotUtf8IsSentWithReplacementCharacters) {
    sign_in();
    // The bytes FF and E9 are not valid UTF-8 where they stand, and JSON text must be UTF-8. Each
    // is replaced by U+FFFD, the bytes EF BF BD, and the request still goes out.
    auto const outcome = attempt(AiRequest{"sys\xff", {{"caf\xe9", AiRole::User}}, std::nullopt, AiOperation::Chat});
    EXPECT_EQ(outcome.kind, Kind::Reply);
    auto const received = hosted_.received();
    ASSERT_EQ(received.size(), 2u);
    auto const body = Json::parse(received[1].body);
    EXPECT_EQ(body["system"], "sys\xEF\xBF\xBD");
    EXPECT_EQ(body["messages"][0]["content"][0]["text"], "caf\xEF\xBF\xBD");
}

TEST_F(HostedAttempt, NotPremiumOrNoCallsLeftGoesToTheOwnProviderWithoutAPost) {
    sign_in();
    // Not premium, exactly at the limit and one past it: the comparison must cover 21 of 20 as
    // well as 20 of 20.
    for (auto const& body : {status_body(false), status_body(true, 20, 20), status_body(true, 20, 21)}) {
        // Without this the second and third rows would use the status cached by the first and
        // never see their own body.
        clear_status_cache();
        hosted_.set_status(200, body);
        EXPECT_EQ(attempt(chat()).kind, Kind::NotApplicable) << body;
    }
    EXPECT_EQ(hosted_.count("/v1/ai/invoke"), 0u);
    EXPECT_THAT(log_.lines(), IsEmpty());
}

struct RefusalCase {
    int status;
    // Owned text, because one row takes its body from a temporary that is gone once the table is
    // built.
    std::string body;
    std::string_view code;
    std::string_view message;
};

TEST_F(HostedAttempt, RefusalsCarryTheServicesCodeOrTheStatussOwn) {
    sign_in();
    // A readable error body wins over the status, even a 502. An empty body, one that is not JSON,
    // or {} falls back to a code chosen by the status and a fixed message. A body with a code but
    // no message keeps the empty message. A 201 is refused although its body is a proper reply
    // line, since only 200 opens a stream.
    std::vector<RefusalCase> const cases{
        {429, R"({"error":{"code":"quota_exhausted","message":"No calls left."}})", "quota_exhausted",
         "No calls left."},
        {500, "", "hosted_unavailable", "Hosted AI rejected the request."},
        {401, "not json", "unauthorized", "Hosted AI rejected the request."},
        {400, "", "validation", "Hosted AI rejected the request."},
        {403, R"({"error":{"code":"premium_required"}})", "premium_required", ""},
        {413, "{}", "payload_too_large", "Hosted AI rejected the request."},
        {415, "", "unsupported_encoding", "Hosted AI rejected the request."},
        {201, ndjson_reply({"x"})[0], "hosted_unavailable", "Hosted AI rejected the request."},
        {502, R"({"error":{"code":"model_busy","message":"Busy."}})", "model_busy", "Busy."},
    };
    // The cache is deliberately not emptied between rows. The first row reads the status, the 429
    // makes the second read it again, and the 403 makes the sixth do so, which gives the three
    // reads counted at the end.
    for (auto const& c : cases) {
        SCOPED_TRACE(c.status);
        hosted_.queue_reply({c.status, {c.body}, {}, false, false});
        auto const outcome = attempt(chat());
        EXPECT_EQ(outcome.kind, Kind::Declined);
        EXPECT_EQ(outcome.code, c.code);
        EXPECT_EQ(outcome.message, c.message);
        // The log collects the lines of all rows, so the last one belongs to this attempt.
        EXPECT_EQ(log_.messages().back(), "Hosted AI invoke rejected (operation=chat, status=" +
                                              std::to_string(c.status) + ", code=" + std::string(c.code) + ")");
    }
    // 429 and 403 forgot the status: it was read again after each.
    EXPECT_EQ(hosted_.count("/v1/ai/status"), 3u);
}

TEST_F(HostedAttempt, A503MarksTheAccountUnavailableForSixtySeconds) {
    sign_in();
    // The replies are used in the order queued: the first post gets the 503, and the second is
    // kept for the attempt after the rest period.
    hosted_.queue_reply({503, {""}, {}, false, false});
    hosted_.queue_reply({200, ndjson_reply({"back"}), {}, false, false});
    EXPECT_EQ(attempt(chat()).code, "hosted_unavailable");
    auto const sent = hosted_.received().size();

    // One second short of the window, the attempt is declined on the spot. The request count stays
    // the same, so neither the status nor the call was sent, and the premium query keeps quiet
    // too.
    clock_.advance(std::chrono::seconds(59));
    auto const resting = attempt(chat());
    EXPECT_EQ(resting.kind, Kind::Declined);
    EXPECT_EQ(resting.message, "Hosted AI is temporarily unavailable.");
    EXPECT_FALSE(premium_status(service_));
    EXPECT_EQ(hosted_.received().size(), sent);

    clock_.advance(std::chrono::seconds(1));
    EXPECT_EQ(attempt(chat()).text, "back");
    EXPECT_EQ(hosted_.count("/v1/ai/status"), 2u); // the mark had dropped the status too
}

TEST_F(HostedAttempt, StatusReadFailuresDeclineWithoutTheCall) {
    sign_in();
    for (auto const& [status, body] :
         std::vector<std::pair<int, std::string>>{{401, ""}, {204, ""}, {200, "{}"}, {200, R"({"premium":true})"}}) {
        // None of these failures is cached or marks the account: a mark would give the next row
        // the message about being temporarily unavailable instead.
        hosted_.set_status(status, body);
        auto const outcome = attempt(chat());
        EXPECT_EQ(outcome.kind, Kind::Declined);
        EXPECT_EQ(outcome.code, "hosted_unavailable");
        EXPECT_EQ(outcome.message, "Hosted AI status could not be read.");
    }
    EXPECT_EQ(hosted_.count("/v1/ai/invoke"), 0u);
    // Four rows but two lines: a status other than 200 is logged, while a 200 with an unreadable
    // body is declined silently.
    EXPECT_THAT(log_.messages(),
                ElementsAre("Hosted AI status read returned 401", "Hosted AI status read returned 204"));
}

TEST_F(HostedAttempt, ABrokenStreamAfterMetaIsFinalAndBeforeItMayFallBack) {
    sign_in();
    // Meta and one piece arrive before the connection breaks. The user has already seen text, so
    // the outcome is Failed and not one that lets another provider answer.
    hosted_.queue_reply({200, {kMeta, delta("partial")}, {}, false, true});
    auto const cut = attempt(chat());
    EXPECT_EQ(cut.kind, Kind::Failed);
    EXPECT_EQ(cut.message, kInterrupted);
    EXPECT_THAT(sink_, ElementsAre("partial"));

    // The same break before any meta line: nothing was shown, so the attempt is merely Declined.
    hosted_.queue_reply({200, {}, {}, false, true});
    EXPECT_EQ(attempt(chat()).kind, Kind::Declined);
}

TEST_F(HostedAttempt, AStalledStreamEndsAtTheTimeLimit) {
    sign_in();
    // This limit runs in real time. The pinned clock_ is never advanced here, and the attempt ends
    // all the same.
    service_.invoke_timeout = std::chrono::milliseconds(700);
    hosted_.queue_reply({200, {kMeta, delta("a")}, {}, true, false});
    auto const outcome = attempt(chat());
    // Lets the stalled reply go before the checks, so it is released even if one of them fails.
    hosted_.release();
    EXPECT_EQ(outcome.kind, Kind::Failed);
    EXPECT_THAT(sink_, ElementsAre("a"));
    EXPECT_THAT(log_.messages(), ElementsAre(abnormal(true)));
}

TEST_F(HostedAttempt, AnOverLongLineOnTheWireEndsTheStream) {
    sign_in();
    // The line never gets its line feed, and its 24 characters before the text push it over the
    // limit. How the bytes are split on the way decides when that is noticed, so the logged count
    // is not compared.
    hosted_.queue_reply(
        {200, {kMeta, R"({"type":"delta","text":")" + std::string(kMaxPendingBytes, 'x')}, {}, false, false});
    auto const outcome = attempt(chat());
    EXPECT_EQ(outcome.kind, Kind::Failed);
    EXPECT_THAT(log_.messages().front(), HasSubstr("Hosted AI sent an oversized NDJSON line (operation=chat, bytes="));
}

TEST_F(HostedAttempt, AReplyLongerThanTheCapEndsAsABrokenStream) {
    sign_in();
    // Long enough that the time limit does not end the reply before the cap does.
    service_.invoke_timeout = std::chrono::seconds(60);
    // Well-formed frames, 1 MiB a chunk, until a mebibyte past the cap; the
    // end frame would follow, so only the cap can stop it.
    std::string const line = delta(std::string(64 * 1024 - 32, 'x'));
    // A line has 64 * 1024 - 32 + 27 = 65531 bytes, so 16 of them fit, 1048496 bytes in all; a
    // 17th would exceed 1 MiB.
    std::string chunk;
    while (chunk.size() + line.size() <= std::size_t{1} << 20) chunk += line;
    std::vector<std::string> chunks{kMeta};
    std::uint64_t sent = kMeta.size();
    // Stops once more than the cap plus one chunk is queued, so the cap is passed well before the
    // end frame could be reached.
    while (sent <= kMaxReplyStreamBytes + chunk.size()) {
        chunks.push_back(chunk);
        sent += chunk.size();
    }
    chunks.push_back(kEnd);
    hosted_.queue_reply({200, std::move(chunks), {}, false, false});

    auto const outcome = attempt(chat());
    EXPECT_EQ(outcome.kind, Kind::Failed);
    EXPECT_EQ(outcome.code, "hosted_unavailable");
    EXPECT_EQ(outcome.message, kInterrupted);
    // The partial text is not handed back in the outcome, although the sink has already received
    // pieces of it.
    EXPECT_EQ(outcome.text, "");
    std::uint64_t shown = 0;
    // The cap counts the whole stream with its JSON around the text, so the text shown must stay
    // within it.
    for (auto const& piece : sink_) shown += piece.size();
    EXPECT_LE(shown, kMaxReplyStreamBytes);
    EXPECT_THAT(log_.messages(), ElementsAre(abnormal(true)));
}

TEST_F(HostedAttempt, AnUnreachableServiceIsLoggedAndDeclined) {
    sign_in();
    // With a fresh status in the cache the attempt goes straight to the post, so that is the
    // request which fails.
    cache_status(kSubject, WireStatus{true, 10, 0, "p"});
    {
        // The address is taken while the server runs. The server is gone at the end of the block,
        // so nothing answers there any more.
        testing::LoopbackServer closed;
        closed.start();
        service_.built_in_base_url = closed.url("");
    }
    auto const outcome = attempt(chat());
    EXPECT_EQ(outcome.kind, Kind::Declined);
    EXPECT_EQ(outcome.message, "Hosted AI could not be reached.");
    EXPECT_THAT(log_.messages(), ElementsAre("Hosted AI invoke transport failure (operation=chat, timeout=false)"));
}

TEST_F(HostedAttempt, TheOverrideVariableAimsTheClientElsewhereOrNowhere) {
    sign_in();
    // The .invalid domain is reserved and never resolves, so a reply below can only have come
    // through the override.
    service_.built_in_base_url = "https://hosted-ai.invalid";
    {
        // The slash at the end is accepted. The temporary string may end with this statement,
        // because setenv keeps a copy of its own.
        ScopedOverride const aimed(hosted_.base_url().append("/").c_str());
        EXPECT_EQ(attempt(chat()).kind, Kind::Reply);
    }
    // In the first two the loopback address is only user information and the host is x.example.
    // The others have a scheme in capitals and a loopback address other than 127.0.0.1. A refused
    // value turns the service off; it does not fall back to the built-in address.
    for (char const* refused :
         {"http://127.0.0.1:1@x.example", "http://[::1]@x.example", "HTTP://localhost:1", "http://127.0.0.2:1"}) {
        ScopedOverride const bad(refused);
        EXPECT_EQ(attempt(chat()).kind, Kind::NotApplicable) << refused;
        EXPECT_FALSE(premium_status(service_)) << refused;
    }
    // The one post is from the accepted override; the refused values caused none.
    EXPECT_EQ(hosted_.count("/v1/ai/invoke"), 1u);
    for (auto const& line : log_.lines()) EXPECT_THAT(line, ::testing::Not(HasSubstr("x.example")));
}

// ------------------------------------------------------------ premium

TEST_F(HostedAttempt, PremiumIsReadOnceAndCached) {
    // Being premium does not depend on calls left: 20 of 20 used is still premium, although an
    // attempt with that status would not be made.
    sign_in();
    hosted_.set_status(200, status_body(true, 20, 20)); // quota used up: still premium
    EXPECT_TRUE(premium_status(service_));
    EXPECT_TRUE(premium_status(service_));
    EXPECT_EQ(hosted_.count("/v1/ai/status"), 1u);
    // Moves exactly to the end of the window, so the next query reads the service again and sees
    // the changed answer.
    clock_.advance(kStatusFreshFor);
    hosted_.set_status(200, status_body(false));
    EXPECT_FALSE(premium_status(service_));
    EXPECT_EQ(hosted_.count("/v1/ai/status"), 2u);
}

TEST_F(HostedAttempt, PremiumRetriesOnceWithARenewedSession) {
    sign_in();
    // One 401 is queued. The session is then renewed through its refresh token and the status read
    // a second time with the new access token, which succeeds.
    hosted_.queue_status(401, "");
    EXPECT_TRUE(premium_status(service_));
    ASSERT_EQ(sign_in_.token_requests().size(), 1u);
    EXPECT_EQ(sign_in_.token_requests()[0].fields.at("grant_type"), "refresh_token");
    auto const received = hosted_.received();
    ASSERT_EQ(received.size(), 2u);
    EXPECT_NE(received[0].authorization, received[1].authorization);

    // The success above was cached and would answer the next query without a request.
    clear_status_cache();
    hosted_.queue_status(401, "");
    // The renewed token is refused as well, and there is no third read. Two reads in each half
    // give 4 in all, with one refresh in each.
    hosted_.queue_status(401, "");
    EXPECT_FALSE(premium_status(service_));
    EXPECT_EQ(sign_in_.token_requests().size(), 2u);
    EXPECT_EQ(hosted_.count("/v1/ai/status"), 4u);
}

TEST_F(HostedAttempt, AFailedRefreshSignsTheServiceOut) {
    sign_in();
    hosted_.queue_status(401, "");
    // The sign-in service rejects the refresh token, so there is no new access token to try and
    // the status is not read a second time.
    sign_in_.script_next_token_reply({400, R"({"error":"invalid_grant"})"});
    EXPECT_FALSE(premium_status(service_));
    EXPECT_EQ(hosted_.count("/v1/ai/status"), 1u);
}

TEST_F(HostedAttempt, ForcedRefreshSendsTheNewToken) {
    sign_in();
    // std::get throws if no access was granted, which fails the test. No token request is made for
    // this call, since the session still has an hour left; the one counted below belongs to the
    // forced refresh.
    auto const before = std::get<Access>(hosted_access(service_, false));
    auto const after = hosted_access(service_, true);
    ASSERT_TRUE(std::holds_alternative<Access>(after));
    EXPECT_NE(std::get<Access>(after).access_token, before.access_token);
    EXPECT_EQ(std::get<Access>(after).sub, kSubject);
    EXPECT_EQ(sign_in_.token_requests().size(), 1u);
}

} // namespace
} // namespace lodra::ai::hosted_bedrock
