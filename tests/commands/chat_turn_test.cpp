// The chat commands through the dispatcher on a real profile, with the turn
// sent to a fake Bedrock Runtime scripted per test: the events in order, the
// rows stored, what each request carried, the failure of each step, and
// other commands answering while the model is still writing.
#include "commands/chat.hpp"

#include <condition_variable>
#include <fstream>
#include <future>
#include <mutex>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "ai/ai_state.hpp"
#include "ai/chat.hpp"
#include "ai/chat_prompt.hpp"
#include "commands/datasets.hpp"
#include "commands/registry.hpp"
#include "commands/states.hpp"
#include "core/base64.hpp"
#include "core/task_pool.hpp"
#include "db/database.hpp"
#include "fakes/fake_bedrock.hpp"
#include "fakes/fake_openai.hpp"
#include "storage/datasets.hpp"
#include "support/event_stream_frames.hpp"
#include "support/log_capture.hpp"
#include "support/manifest_check.hpp"
#include "support/temp_dir.hpp"

namespace lodra::commands::chat {
namespace {

using ::testing::ElementsAre;
using testing::FakeBedrock;
using ::testing::HasSubstr;

// The payload is kept as dumped text, so two events are equal only when key order and escaping
// match too. A test can therefore compare against a literal such as {"chunk":"","done":true}.
struct Event {
    std::string name;
    std::string payload; // compact JSON
    friend bool operator==(Event const&, Event const&) = default;
};
void PrintTo(Event const& event, std::ostream* out) { *out << event.name << " " << event.payload; }

// The text goes through json::quote so that line breaks and quotes in a piece are escaped as they
// are in the dumped payload. The keys are written in the order in which the payload is expected to
// carry them.
Event chunk(std::string_view text) {
    return {"chat:response-chunk", R"({"chunk":)" + json::quote(text) + R"(,"done":false})"};
}
// The event that closes one model reply, not one turn: a turn that runs a tool has two of them,
// one before the tool starts and one after the follow-up.
Event done() { return {"chat:response-chunk", R"({"chunk":"","done":true})"}; }
Event tool_executing(std::string_view tool) { return {"chat:tool-executing", json::quote(tool)}; }

// A host whose event delivery can be stopped at the first piece of a reply,
// so a test can act while a turn is in the middle of its model call.
class TurnHost final : public Host {
public:
    explicit TurnHost(std::filesystem::path dir) : dir_(std::move(dir)) {}
    // A worker may still be waiting inside emit() when a test ends early, for example on a failed
    // ASSERT between hold() and release(). Releasing first lets it go on; otherwise wait_idle()
    // would wait for a task that can't finish. Both come before any member is destroyed, since the
    // tasks use them.
    ~TurnHost() override {
        release();
        pool_.wait_idle();
    }

    ManagedStates& states() override { return states_; }
    Result<std::filesystem::path> app_data_dir() override { return dir_; }
    // The task runs on a pool thread, so a test thread can go on while a turn is in progress.
    void spawn(std::function<void()> task) override { pool_.post(std::move(task)); }

    // Called from pool threads. The event is recorded before the hold is looked at, so a held
    // event is already in events(). An empty hold_event_ matches any event name.
    void emit(std::string_view event, OrderedJson payload) override {
        std::unique_lock lock(mutex_);
        events_.push_back({std::string(event), payload.dump()});
        if (holding_ && (hold_event_.empty() || hold_event_ == event)) {
            held_ = true;
            changed_.notify_all();
            // Waiting gives up mutex_, so the test can still call events() and release() while
            // this thread is stopped here. The predicate makes a stray wake-up harmless.
            changed_.wait(lock, [&] { return !holding_; });
        }
    }

    // Holds the next event (of that name only, when one is given).
    void hold(std::string event = {}) {
        // release() leaves held_ set, so it is cleared here. Without that, the wait_until_held()
        // of a second hold would return at once on the state of the first.
        std::lock_guard lock(mutex_);
        holding_ = true;
        held_ = false;
        hold_event_ = std::move(event);
    }
    // Returns once a matching event has arrived after hold(). There is no time limit, so the
    // scripted turn has to reach that event.
    void wait_until_held() {
        std::unique_lock lock(mutex_);
        changed_.wait(lock, [&] { return held_; });
    }
    // Also fine when nothing is held: the flag is already false and there is nobody to wake. The
    // destructor and the profile test rely on this.
    void release() {
        std::lock_guard lock(mutex_);
        holding_ = false;
        changed_.notify_all();
    }
    // Returns a copy made under the lock, because a worker may add events while the test walks
    // through the list.
    std::vector<Event> events() const {
        std::lock_guard lock(mutex_);
        return events_;
    }

private:
    std::filesystem::path dir_;
    ManagedStates states_;
    mutable std::mutex mutex_;
    std::condition_variable changed_;
    bool holding_ = false;
    std::string hold_event_;
    bool held_ = false;
    std::vector<Event> events_;
    // Declared last and so destroyed first, while the mutex, the states and the event list that
    // its tasks touch still exist. With four threads, a turn held in emit() takes up one and
    // leaves three for other commands.
    TaskPool pool_{4};
};

// What a command replied: the result as JSON text when ok is true, the error as JSON text when it
// is false.
struct Answer {
    bool ok = false;
    std::string text;
};

// The columns of chat_messages that the tests compare. Ids and conversation ids are left out, so
// rows can be written as plain literals.
struct Row {
    std::string role;
    std::string content;
    std::string type;
    friend bool operator==(Row const&, Row const&) = default;
};
// PrintToString quotes the content and escapes line breaks, which keeps a failed comparison of
// fenced blocks readable on one line.
void PrintTo(Row const& row, std::ostream* out) {
    *out << row.role << "/" << row.type << ": " << ::testing::PrintToString(row.content);
}

// The fake is given this pair and the client signs with the same pair, so the two have to stay
// equal.
constexpr char kKeyId[] = "AKIDCHAT";
constexpr char kSecret[] = "chat/secret";
// A complete, readable tool call with no line break after the closing fence. It serves both as
// scripted model output and as the stored content expected after trimming.
constexpr char kToolCall[] = "```tool_call\n{\"tool\": \"query_expenses\", \"params\": {}}\n```";

std::string piece(std::string_view text) { return testing::bedrock_text_delta(json::quote(text)); }
// Each text becomes one piece of the stream, and the tests expect one chunk event per piece. Where
// a text is split is therefore part of what is tested.
FakeBedrock::Reply reply_of(std::vector<std::string_view> texts) {
    std::vector<std::string> pieces;
    for (auto text : texts) pieces.push_back(piece(text));
    return FakeBedrock::streamed(std::move(pieces));
}

class ChatTurn : public ::testing::Test {
protected:
    // The database is opened and handed to the host's states before any command runs. The host and
    // the fixture share one DbState, so rows() sees what the commands wrote. The Bedrock backend
    // is only the default; a test may replace it through use_backend().
    ChatTurn() {
        bedrock_.add_key(kKeyId, kSecret);
        db_->lock().value()->connection = db::open_database(dir_ / "lodra.db").value();
        host_.states().manage(db_);
        use_backend(bedrock_backend());
    }

    // Points both clients at the local fakes. The retry base of one millisecond keeps the pause
    // before a retry from slowing the tests.
    ai::ClientSettings settings() const {
        ai::ClientSettings s;
        s.bedrock_pattern = bedrock_.endpoint_pattern();
        s.openai_base = openai_.api_base();
        s.retry_base = std::chrono::milliseconds(1);
        return s;
    }
    std::optional<ai::AiBackend> bedrock_backend() const {
        return ai::AiBackend{ai::make_bedrock_client(settings(), "us-east-1",
                                                     ai::sigv4::Credentials{kKeyId, kSecret, std::nullopt}, "lodra")};
    }
    // Dereferences without a check, which holds because the constructor has already called
    // use_backend() and so registered the state.
    ai::AiStateLock& ai_state() { return *host_.states().get<ai::AiStateLock>(); }
    // The first call registers an AiStateLock; later calls replace the backend inside the same
    // object, under its lock. An empty optional stands for having no provider set up.
    void use_backend(std::optional<ai::AiBackend> backend) {
        auto state = host_.states().get<ai::AiStateLock>();
        if (!state) {
            host_.states().manage(std::make_shared<ai::AiStateLock>(ai::AiState{}));
            state = host_.states().get<ai::AiStateLock>();
        }
        state->lock().guard->backend = std::move(backend);
    }

    // Sends a command through the dispatcher and returns at once. The promise is shared with the
    // reply callback because that callback can outlive this function. A command has to reply
    // exactly once: a second set_value would throw, and a promise dropped unanswered makes get()
    // throw broken_promise.
    std::future<Answer> start(std::string_view name, Json arguments) {
        auto promise = std::make_shared<std::promise<Answer>>();
        auto future = promise->get_future();
        Reply reply([promise](ReplyStatus status, std::string text) {
            promise->set_value({status == ReplyStatus::Resolved, std::move(text)});
        });
        EXPECT_TRUE(dispatch(name, Payload(std::move(arguments)), host_, std::move(reply)));
        return future;
    }
    // Blocks until the command has replied. A turn that is to be held has to go through start()
    // instead, or the test would never reach its release().
    Answer call(std::string_view name, Json arguments) { return start(name, std::move(arguments)).get(); }
    // Optional arguments that are not given are left out of the JSON altogether, not sent as null.
    // Without a conversation id the turn opens a new conversation.
    Answer send(std::string message, std::optional<std::int64_t> conversation = std::nullopt,
                std::optional<std::string> attachment = std::nullopt) {
        Json arguments{{"message", message}, {"agent_id", "budget-helper"}};
        if (conversation) arguments["conversation_id"] = *conversation;
        if (attachment) arguments["attachment_path"] = *attachment;
        return call("send_chat_message", arguments);
    }

    // Category 1, "Groceries", in group 1.
    void add_groceries() {
        // The group goes in first because the category row refers to it. Both ids are fixed so
        // that tests can pass budget_category_id 1 without looking it up.
        db_->with_database([](db::Connection& connection) -> Result<void> {
               TRY(connection.execute("INSERT INTO budget_groups (id, name) VALUES (1, 'Home')"));
               TRY(connection.execute("INSERT INTO budget_categories (id, group_id, name, target_cents) "
                                      "VALUES (1, 1, 'Groceries', 100)"));
               return {};
           })
            .value();
    }

    // Rows of all conversations in the active database, in id order, which is the order in which
    // the turn stored them.
    std::vector<Row> rows() {
        return db_
            ->with_database([](db::Connection& c) -> Result<std::vector<Row>> {
                auto statement = TRY(c.prepare("SELECT role, content, message_type FROM chat_messages ORDER BY id"));
                std::vector<Row> out;
                while (TRY(statement.step()))
                    out.push_back({statement.column_text(0), statement.column_text(1), statement.column_text(2)});
                return out;
            })
            .value();
    }
    std::int64_t conversations() {
        return db_
            ->with_database([](db::Connection& c) -> Result<std::int64_t> {
                auto statement = TRY(c.prepare("SELECT COUNT(*) FROM chat_conversations"));
                TRY(statement.step());
                return statement.column_int64(0);
            })
            .value();
    }
    // The Converse request bodies the fake received, in order.
    std::vector<Json> requests() const {
        std::vector<Json> bodies;
        for (auto const& seen : bedrock_.seen()) bodies.push_back(Json::parse(seen.body));
        return bodies;
    }

    testing::TempDir dir_;
    TurnHost host_{dir_.path()};
    std::shared_ptr<storage::DbState> db_ = std::make_shared<storage::DbState>();
    FakeBedrock bedrock_;
    testing::FakeOpenAi openai_{"sk-chat"};
};

// The text of each turn of a Converse request, and its role.
std::vector<std::string> turn_texts(Json const& request) {
    std::vector<std::string> texts;
    for (auto const& message : request["messages"])
        for (auto const& block : message["content"])
            if (block.contains("text"))
                texts.push_back(message["role"].get<std::string>() + ": " + block["text"].get<std::string>());
    return texts;
}

// Uses a registry of its own, so the check looks at what register_chat_commands() adds and nothing
// else.
TEST_F(ChatTurn, RowsMatchTheManifest) {
    Registry registry;
    register_chat_commands(registry);
    testing::expect_rows_match_manifest(registry, {"list_conversations", "get_chat_messages", "send_chat_message",
                                                   "execute_chat_action", "record_chat_action_cancelled",
                                                   "validate_chat_attachment"});
}

TEST_F(ChatTurn, AFirstMessageStartsAConversationAndStoresTheTrimmedReply) {
    testing::LogCapture log(std::chrono::system_clock::now());
    // The trailing spaces and line break show where trimming happens: the events pass on the raw
    // pieces, while the stored row is trimmed. The logged length is the raw one: 5 for "Hello"
    // plus 9 for the second piece makes 14, against 11 characters stored.
    bedrock_.script(reply_of({"Hello", " there  \n"}));
    auto const answer = send("  What did I spend on groceries this month, roughly speaking?");
    ASSERT_TRUE(answer.ok) << answer.text;
    EXPECT_EQ(answer.text, R"({"conversation_id":1,"user_message_id":1})");
    EXPECT_THAT(host_.events(), ElementsAre(chunk("Hello"), chunk(" there  \n"), done()));
    EXPECT_THAT(rows(),
                ElementsAre(Row{"user", "  What did I spend on groceries this month, roughly speaking?", "chat"},
                            Row{"assistant", "Hello there", "chat"}));
    // The expected title has 38 characters. With the two leading spaces of the message that makes
    // 40, so the spaces count towards the cut although the title itself no longer shows them.
    auto const listed = call("list_conversations", {{"agent_id", "budget-helper"}});
    EXPECT_THAT(listed.text,
                HasSubstr(R"("title":"What did I spend on groceries this mon","agent_id":"budget-helper")"));
    EXPECT_THAT(log.messages(), ElementsAre("Chat message received, conversation: 1",
                                            "Sending chat message to AI (1 turns, attachment=false)",
                                            "AI invocation routed (operation=chat, provider=byo_bedrock)",
                                            "Chat response complete (14 chars)"));

    auto const request = requests().at(0);
    auto const system = request["system"][0]["text"].get<std::string>();
    auto const today = ai::chat::today_ymd();
    EXPECT_THAT(system, HasSubstr("- Today's date is " + today + ".\n"));
    // Equal first and last positions mean that the full date occurs exactly once. The budget
    // summary names only the year and month, so it doesn't count as a second match.
    EXPECT_EQ(system.find(today), system.rfind(today));
    EXPECT_TRUE(system.ends_with("Current Financial Data:\nBudget Summary (" + today.substr(0, 7) +
                                 "):\n  Total budget: 0 cents\n  Total spent: 0 cents\n  Remaining: 0 cents\n\n"
                                 "Budget Groups: none yet.\n\nBudget Categories:\n\nAccounts:\n\nAssets:\n\n"
                                 "No income recorded for the current month.\n\n"
                                 "Maintenance Tracking: No vehicles registered.\n\n\n"));

    // The next message of the conversation carries the history.
    bedrock_.script(reply_of({"Sure."}));
    // Passing conversation 1 continues it. The question comes back in the history with its leading
    // spaces, hence three spaces after "user:" below, while the reply comes back trimmed.
    ASSERT_TRUE(send("And last month?", 1).ok);
    EXPECT_THAT(turn_texts(requests().at(1)),
                ElementsAre("user:   What did I spend on groceries this month, roughly speaking?",
                            "assistant: Hello there", "user: And last month?"));
    EXPECT_EQ(conversations(), 1);
}

TEST_F(ChatTurn, ATurnWithAToolStreamsRunsItOnceAndAsksAgain) {
    auto const picture = dir_ / "receipt.png";
    // The length is given explicitly: 8 bytes of PNG signature and 4 letters make 12. The stream
    // is a temporary, so the file is flushed and closed at the end of this statement, before the
    // turn reads it.
    std::ofstream(picture, std::ios::binary) << std::string("\x89PNG\r\n\x1a\nfake", 12);
    // The fence arrives split across two pieces.
    bedrock_.script(reply_of({"Let me check.\n``", "`tool_call\n{\"tool\": \"query_expenses\", \"params\": {}}\n```"}));
    // The follow-up asks for the tool again. It must not start another round: one tool-executing
    // event and two requests are expected, and the block is missing from the stored reply although
    // it was streamed.
    std::string const follow_up = std::string("You spent `$5.00`.\n") + kToolCall;
    bedrock_.script(reply_of({follow_up}));

    auto const answer = send("What did I spend?", std::nullopt, picture.string());
    ASSERT_TRUE(answer.ok) << answer.text;
    std::string const first = "Let me check.\n" + std::string(kToolCall);
    EXPECT_THAT(host_.events(), ElementsAre(chunk("Let me check.\n``"),
                                            chunk("`tool_call\n{\"tool\": \"query_expenses\", \"params\": {}}\n```"),
                                            done(), tool_executing("query_expenses"), chunk(follow_up), done()));
    auto const stored = rows();
    ASSERT_EQ(stored.size(), 4u);
    EXPECT_EQ(stored[0], (Row{"user", "What did I spend?", "chat"}));
    // The first reply is stored with its block and marked tool_call. The type is what later
    // separates the exchange from ordinary chat rows.
    EXPECT_EQ(stored[1], (Row{"assistant", first, "tool_call"}));
    EXPECT_EQ(stored[2].role, "user");
    EXPECT_EQ(stored[2].type, "tool_result");
    EXPECT_THAT(stored[2].content, HasSubstr("Tool result"));
    EXPECT_EQ(stored[3], (Row{"assistant", "You spent `$5.00`.", "chat"}));

    auto const sent = requests();
    ASSERT_EQ(sent.size(), 2u);
    // Both requests of a turn carry the same system prompt; the tool result reaches the model as a
    // user turn instead.
    EXPECT_EQ(sent[0]["system"], sent[1]["system"]);
    EXPECT_THAT(turn_texts(sent[1]),
                ElementsAre("user: What did I spend?", "assistant: " + first, "user: " + stored[2].content));
    std::string const png_bytes("\x89PNG\r\n\x1a\nfake", 12);
    auto const png_base64 = base64::encode(std::as_bytes(std::span(png_bytes)));
    // The file goes with both requests, in the last user turn.
    for (auto const& request : sent) {
        // In the first request the last user turn is the question, in the second it is the tool
        // result. The image comes first in its content in both.
        auto const& content = request["messages"].back()["content"];
        ASSERT_TRUE(content[0].contains("image")) << content.dump();
        EXPECT_EQ(content[0]["image"]["format"], "png");
        EXPECT_EQ(content[0]["image"]["source"]["bytes"], png_base64);
    }
    // Later turns do not carry it, and no longer show the tool exchange.
    bedrock_.script(reply_of({"ok"}));
    // Four rows are stored by now, but only the two of type chat go into the history. With the new
    // message that makes three texts; with the tool rows included it would be five.
    ASSERT_TRUE(send("thanks", 1).ok);
    EXPECT_FALSE(requests().at(2)["messages"].back()["content"][0].contains("image"));
    EXPECT_THAT(turn_texts(requests().at(2)),
                ElementsAre("user: What did I spend?", "assistant: You spent `$5.00`.", "user: thanks"));
}

// The block can't be parsed, so no tool runs and no follow-up is requested. Cutting it out leaves
// nothing, and the empty reply is still stored, so the question keeps its answer row.
TEST_F(ChatTurn, AReplyMadeOnlyOfAnUnreadableBlockStoresAnEmptyReply) {
    bedrock_.script(reply_of({"```tool_call\nnot json\n```"}));
    ASSERT_TRUE(send("hi").ok);
    EXPECT_THAT(rows(), ElementsAre(Row{"user", "hi", "chat"}, Row{"assistant", "", "chat"}));
    EXPECT_EQ(bedrock_.requests(), 1);
}

TEST_F(ChatTurn, AToolCallNestedFarTooDeepRunsNoToolAndIsStoredWithoutTheBlock) {
    // About 200 KB of model output: params a hundred thousand arrays deep.
    std::size_t const levels = 100'000;
    // The brackets are balanced and the fence is complete, so depth is the only thing that sets
    // this block apart from a call that would run. The turn still succeeds and keeps the text
    // before the block.
    std::string const block = "```tool_call\n{\"tool\": \"query_expenses\", \"params\": " + std::string(levels, '[') +
                              std::string(levels, ']') + "}\n```";
    bedrock_.script(reply_of({"Let me look.\n" + block}));
    auto const answer = send("What did I spend?");
    ASSERT_TRUE(answer.ok) << answer.text;
    EXPECT_THAT(rows(),
                ElementsAre(Row{"user", "What did I spend?", "chat"}, Row{"assistant", "Let me look.", "chat"}));
    EXPECT_EQ(bedrock_.requests(), 1);
    for (auto const& event : host_.events()) EXPECT_NE(event.name, "chat:tool-executing");
}

// One scripted failure: the replies the fake gives in order, the rows that must remain, and the
// error and log text. A null error_kind leaves the kind unchecked. The log prefix tells a failed
// first request from a failed follow-up.
struct FailureCase {
    char const* name;
    std::vector<FakeBedrock::Reply> script;
    std::vector<Row> rows;
    char const* error_kind;
    char const* log_prefix;
};

// The failing step decides what stays. A first reply cut off after "par" leaves only the question,
// since partial text is not stored. A refused follow-up leaves the question, the tool call and its
// result.
TEST_F(ChatTurn, AFailedStepKeepsWhatWasStoredAndSendsNoClosingEvent) {
    std::vector<FailureCase> const cases = {
        {"first request refused",
         {FakeBedrock::failure(400, "ValidationException")},
         {{"user", "Q", "chat"}},
         "ai_service",
         "Chat AI error: "},
        {"first request cut",
         {FakeBedrock::streamed({piece("par")}, {}, true)},
         {{"user", "Q", "chat"}},
         nullptr,
         "Chat AI error: "},
        {"follow-up refused",
         {reply_of({kToolCall}), FakeBedrock::failure(400, "ValidationException")},
         {{"user", "Q", "chat"}, {"assistant", kToolCall, "tool_call"}, {"user", "<result>", "tool_result"}},
         "ai_service",
         "Chat AI error (tool follow-up): "},
    };
    // Zero means that no conversation exists yet. The first case creates conversation 1 even
    // though its turn fails, and the later cases go on in it.
    std::int64_t conversation = 0;
    for (auto const& c : cases) {
        SCOPED_TRACE(c.name);
        testing::LogCapture log(std::chrono::system_clock::now());
        host_.states()
            .get<storage::DbState>()
            ->with_database([](db::Connection& connection) -> Result<void> {
                // Only messages are removed, so the next case starts with no rows but can still
                // use conversation 1.
                TRY(connection.execute("DELETE FROM chat_messages"));
                return {};
            })
            .value();
        // The host keeps the events of all cases, so this marks where those of the current case
        // begin.
        auto const before = host_.events().size();
        for (auto const& reply : c.script) bedrock_.script(reply);
        auto const answer = conversation ? send("Q", conversation) : send("Q");
        conversation = 1;
        ASSERT_FALSE(answer.ok);
        if (c.error_kind) {
            EXPECT_THAT(answer.text, HasSubstr(std::string(R"("type":")") + c.error_kind));
        }
        auto stored = rows();
        // The text of a tool result isn't under test here, so a fixed word takes its place. Only
        // the follow-up case reaches three rows.
        if (stored.size() == 3) stored[2].content = "<result>";
        EXPECT_EQ(stored, c.rows);
        auto const events = host_.events();
        for (auto i = before; i < events.size(); ++i) {
            // A closing event is allowed only directly before a tool starts, where it ends the
            // first reply. If it is the last event, the comparison sees an empty name and fails,
            // which is how a turn that failed yet announced its end is caught.
            if (events[i] == done()) {
                EXPECT_EQ(i + 1 < events.size() ? events[i + 1].name : "", "chat:tool-executing");
            }
        }
        bool logged = false;
        // Level and prefix have to be on the same line. The follow-up prefix doesn't contain the
        // plain one, because "error" is followed by a space there and by a colon in the other.
        for (auto const& line : log.lines())
            logged |= line.find(" ERROR ") != std::string::npos && line.find(c.log_prefix) != std::string::npos;
        EXPECT_TRUE(logged);
    }
}

TEST_F(ChatTurn, RefusalsBeforeTheModelStoreNothing) {
    auto const folder = dir_ / "folder.pdf";
    // A directory with a file's name: the path exists, but there is no file content to read.
    std::filesystem::create_directory(folder);
    // The arguments are written out in full because send() can't produce a missing message or an
    // id of the wrong type.
    struct Case {
        char const* name;
        Json arguments;
        char const* expected; // a part of the refusal
    };
    // The cases share one database, as none may leave anything behind. The first three are refused
    // for their arguments; the last gets as far as the insert, where the foreign key rejects
    // conversation 42.
    std::vector<Case> const cases = {
        {"conversation id as text",
         {{"message", "hi"}, {"conversation_id", "5"}, {"agent_id", "a"}},
         "conversation_id"},
        {"no message", {{"agent_id", "a"}}, "message"},
        {"unreadable attachment",
         {{"message", "hi"}, {"agent_id", "a"}, {"attachment_path", folder.string()}},
         R"("field":"attachment_unreadable")"},
        {"unknown conversation", {{"message", "hi"}, {"agent_id", "a"}, {"conversation_id", 42}}, "FOREIGN KEY"},
    };
    for (auto const& c : cases) {
        auto const answer = call("send_chat_message", c.arguments);
        EXPECT_FALSE(answer.ok) << c.name;
        EXPECT_THAT(answer.text, HasSubstr(c.expected)) << c.name;
    }
    EXPECT_TRUE(rows().empty());
    EXPECT_EQ(conversations(), 0);
    EXPECT_TRUE(host_.events().empty());
    EXPECT_EQ(bedrock_.requests(), 0);
}

TEST_F(ChatTurn, WithoutAUsableProviderTheMessageStaysAndNothingIsSent) {
    // The first pass has no backend at all, the second one that works but is not Bedrock. Chat
    // treats both as not configured, and neither fake receives a request.
    for (auto backend : {std::optional<ai::AiBackend>(),
                         std::optional<ai::AiBackend>(ai::AiBackend{ai::make_openai_client(settings(), "sk-chat")})}) {
        use_backend(backend);
        auto const answer = send("hi");
        EXPECT_FALSE(answer.ok);
        EXPECT_THAT(answer.text, HasSubstr("not_configured"));
    }
    EXPECT_EQ(openai_.requests(), 0);
    EXPECT_EQ(bedrock_.requests(), 0);
    // One row per pass: the question is stored before the turn fails for lack of a provider, so
    // the user doesn't lose it.
    EXPECT_THAT(rows(), ElementsAre(Row{"user", "hi", "chat"}, Row{"user", "hi", "chat"}));
    EXPECT_TRUE(host_.events().empty());
}

TEST_F(ChatTurn, PoisonedLocksAndNoProfileAreExactErrorsWithNothingStored) {
    db_->lock().value().poison();
    EXPECT_EQ(send("hi").text, R"({"message":"poisoned lock: another task failed inside","type":"database"})");
    // The provider is copied before anything is stored.
    ai_state().lock().guard.poison();
    // The database lock is still poisoned from the step above. Getting the AI error now shows that
    // the AI state is read before the database.
    EXPECT_EQ(send("hi").text, R"({"message":"AI state lock poisoned","type":"database"})");
    EXPECT_EQ(bedrock_.requests(), 0);
    EXPECT_TRUE(host_.events().empty());
}

TEST(ChatTurnWithoutProfile, NoOpenDatabaseIsNotConfigured) {
    // A state in which no database was ever opened. The functions are called directly here,
    // without the dispatcher, so the error kind can be compared instead of its JSON text.
    storage::DbState closed;
    ai::AiStateLock ai_state{ai::AiState{}};
    testing::TempDir dir;
    TurnHost host(dir.path());
    host.states().manage(std::make_shared<ai::AiStateLock>(ai::AiState{}));
    auto const refused = send_chat_message(host, closed, ai_state, "hi", std::nullopt, "budget-helper", std::nullopt);
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().kind(), AppError::Kind::NotConfigured);
    EXPECT_EQ(get_chat_messages(closed, 1).error().kind(), AppError::Kind::NotConfigured);
    EXPECT_EQ(list_conversations(closed, "budget-helper").error().kind(), AppError::Kind::NotConfigured);
    EXPECT_EQ(record_chat_action_cancelled(closed, 1, "create_expense").error().kind(), AppError::Kind::NotConfigured);
    EXPECT_TRUE(host.events().empty());
}

TEST_F(ChatTurn, OtherCommandsAnswerWhileTheModelIsWriting) {
    add_groceries();
    bedrock_.script(reply_of({"Still ", "writing"}));
    // Holds the first event, whatever its name, which here is the first piece of the reply. The
    // question is stored by then, while the reply is not.
    host_.hold();
    auto pending = start("send_chat_message", {{"message", "hi"}, {"agent_id", "budget-helper"}});
    host_.wait_until_held();

    // These calls wait for their answers while the turn is stopped. If the turn kept the database
    // locked during the model call, they would never return. The id 1 is known in advance because
    // the database is new.
    auto const messages = call("get_chat_messages", {{"conversation_id", 1}});
    ASSERT_TRUE(messages.ok) << messages.text;
    EXPECT_THAT(messages.text, HasSubstr(R"("content":"hi")"));
    auto const expense =
        call("create_expense",
             {{"merchant", "Shop"}, {"amount_cents", 500}, {"budget_category_id", 1}, {"date", "2026-03-10"}});
    EXPECT_TRUE(expense.ok) << expense.text;

    host_.release();
    auto const answer = pending.get();
    ASSERT_TRUE(answer.ok) << answer.text;
    EXPECT_THAT(rows().back(), (Row{"assistant", "Still writing", "chat"}));
}

TEST_F(ChatTurn, TheStoreCommands) {
    bedrock_.script(reply_of({"A"}));
    ASSERT_TRUE(send("Q").ok);

    auto const unknown = call("get_chat_messages", {{"conversation_id", 9}});
    EXPECT_FALSE(unknown.ok);
    // Reading an unknown conversation is a validation error that names the field. Recording a
    // cancel for one, further down, comes back as a database error instead.
    EXPECT_EQ(unknown.text, R"({"field":"conversation_id","message":"Conversation not found","type":"validation"})");

    // Capture starts after the turn, so the list holds only what the cancel command logs.
    testing::LogCapture log(std::chrono::system_clock::now());
    auto const cancelled =
        call("record_chat_action_cancelled", {{"conversation_id", 1}, {"action_type", "batch_actions"}});
    ASSERT_TRUE(cancelled.ok) << cancelled.text;
    EXPECT_EQ(cancelled.text, "null");
    EXPECT_THAT(log.messages(), ElementsAre("Chat action cancelled: batch_actions"));
    EXPECT_EQ(rows().back(), (Row{"assistant", std::string(kCancelledNotice), "chat"}));

    // Action types are compared with case: Create_Expense is refused although create_expense is
    // known.
    auto const refused =
        call("record_chat_action_cancelled", {{"conversation_id", 1}, {"action_type", "Create_Expense"}});
    EXPECT_EQ(refused.text, R"({"message":"Unknown action type: Create_Expense","type":"validation"})");
    auto const missing =
        call("record_chat_action_cancelled", {{"conversation_id", 77}, {"action_type", "create_expense"}});
    EXPECT_THAT(missing.text, HasSubstr(R"("type":"database")"));
    // The question, the reply and one notice. The two failed cancels added nothing.
    EXPECT_EQ(rows().size(), 3u);

    auto const shown = call("get_chat_messages", {{"conversation_id", 1}});
    EXPECT_EQ(Json::parse(shown.text).size(), 3u);
}

TEST_F(ChatTurn, AProposedCardIsStoredAndRunsOnlyWhenConfirmed) {
    // The card names its category by name, so "Groceries" has to exist for the confirmed action to
    // find it.
    add_groceries();
    std::string const card = "```action\n{\"action\": true, \"action_type\": \"create_expense\", \"params\": "
                             "{\"merchant\": \"Costco\", \"amount_cents\": 4500, \"category_name\": \"Groceries\", "
                             "\"date\": \"2026-03-14\"}}\n```";
    bedrock_.script(reply_of({"Here is the card.\n", card}));
    ASSERT_TRUE(send("Add $45 at Costco for groceries today").ok);
    // Unlike a tool_call block, an action block stays in the stored reply, since it is the
    // proposal that the user still has to confirm.
    EXPECT_EQ(rows().back(), (Row{"assistant", "Here is the card.\n" + card, "chat"}));

    // The opening fence with its line break is 10 characters and the closing one with the break
    // before it is 4. Starting at 10 and taking the size less 14 therefore leaves just the JSON of
    // the card.
    auto const confirmed =
        call("execute_chat_action", {{"action_type", "create_expense"},
                                     {"params", Json::parse(card.substr(10, card.size() - 14))["params"]},
                                     {"conversation_id", 1}});
    ASSERT_TRUE(confirmed.ok) << confirmed.text;
    EXPECT_THAT(confirmed.text, HasSubstr(R"("success":true)"));
    auto const counts =
        db_->with_database([](db::Connection& c) -> Result<std::pair<std::int64_t, std::int64_t>> {
               auto expenses = TRY(c.prepare("SELECT COUNT(*) FROM expenses WHERE amount_cents = 4500"));
               TRY(expenses.step());
               auto audits = TRY(c.prepare("SELECT COUNT(*) FROM audit_log WHERE action = 'chat_action'"));
               TRY(audits.step());
               return std::pair{expenses.column_int64(0), audits.column_int64(0)};
           })
            .value();
    // Exactly one expense and one audit entry. Had the proposal already been carried out when the
    // reply came in, confirming it would have made two expenses.
    EXPECT_EQ(counts, (std::pair<std::int64_t, std::int64_t>{1, 1}));
    // The message of the action's result is also added to the conversation as its latest row.
    EXPECT_EQ(rows().back().content, Json::parse(confirmed.text)["message"].get<std::string>());

    ASSERT_TRUE(call("record_chat_action_cancelled", {{"conversation_id", 1}, {"action_type", "create_expense"}}).ok);
    EXPECT_EQ(rows().back(), (Row{"assistant", std::string(kCancelledNotice), "chat"}));
}

// Rows of conversation 1 in the profile file at `path`, read on a connection
// of their own (whichever profile is active).
std::vector<Row> conversation_rows(std::filesystem::path const& path) {
    auto connection = db::Connection::open(path).value();
    auto statement = connection
                         .prepare("SELECT role, content, message_type FROM chat_messages WHERE conversation_id = 1 "
                                  "ORDER BY id")
                         .value();
    std::vector<Row> out;
    while (statement.step().value())
        out.push_back({statement.column_text(0), statement.column_text(1), statement.column_text(2)});
    return out;
}

// Profiles "default" and B each hold a conversation 1 (B also an expense the
// tool would list). A turn starts in "default", and B becomes active while it
// waits on the model: at the first reply, at the tool, at the follow-up. The
// turn fails with the recoverable profile-changed error; B is untouched and
// never reaches the model; "default" keeps the question.
TEST_F(ChatTurn, ATurnStaysInTheProfileItStartedIn) {
    namespace registry = lodra::storage::datasets;
    registry::ensure_registry(dir_.path()).value();
    ASSERT_TRUE(datasets::switch_dataset(host_, "default"));
    auto const other = datasets::create_dataset(host_).value().id;
    auto const file_a = registry::dataset_database_path(dir_.path(), "default");
    auto const file_b = registry::dataset_database_path(dir_.path(), other);
    // db_ follows the active profile, so the same calls fill each file in turn. Both files get a
    // conversation 1 and a category 1, so a turn that wrote to the wrong profile would meet no
    // foreign key error and only the comparison of rows would show it. The loop ends with B
    // active.
    for (auto const& [id, rent] : {std::pair<std::string, char const*>{"default", "A rent"}, {other, "B rent"}}) {
        ASSERT_TRUE(datasets::switch_dataset(host_, id));
        add_groceries();
        db_->with_database([&](db::Connection& connection) -> Result<void> {
               auto const conversation = TRY(db::chat::create_conversation(connection, "Earlier", "budget-helper"));
               TRY(db::chat::add_message(connection, conversation.id, "user", "Earlier question", "chat"));
               TRY(db::chat::add_message(connection, conversation.id, "assistant", "Earlier answer", "chat"));
               TRY(connection.execute("INSERT INTO expenses (merchant, amount_cents, budget_category_id, date, "
                                      "source) VALUES (?1, 180000, 1, '2026-03-01', 'manual')",
                                      std::string(rent)));
               return {};
           })
            .value();
    }
    auto const b_before = conversation_rows(file_b);

    // The reply stops at its gate between pieces, so the model call is still open when the profile
    // is switched.
    auto const gated = [](std::vector<std::string_view> texts, std::shared_ptr<testing::ReplyGate> gate) {
        auto reply = reply_of(std::move(texts));
        reply.gate = std::move(gate);
        reply.gate_before_piece = 1;
        return reply;
    };
    struct Case {
        char const* name;
        bool tool_call;                        // the first reply asks for the tool
        bool hold_at_tool;                     // the switch comes as the tool starts, not during a reply
        bool gate_follow_up;                   // the switch comes during the follow-up reply
        std::vector<std::string> stored_types; // what "default" gains, in order
        int requests;
    };
    // In the second case the tool has been announced but the profile has changed by the time it
    // would read, so the call is stored without a result and no second request goes out. In the
    // third the result was stored before the switch, and only the follow-up reply is lost.
    std::vector<Case> const cases = {
        {"during the first reply", false, false, false, {"chat"}, 1},
        {"as the tool starts", true, true, false, {"chat", "tool_call"}, 1},
        {"during the follow-up reply", true, false, true, {"chat", "tool_call", "tool_result"}, 2},
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_TRUE(datasets::switch_dataset(host_, "default"));
        // Taken anew for each case, because "default" keeps the rows that the earlier cases added.
        auto const a_before = conversation_rows(file_a);
        auto const requests_before = bedrock_.requests();
        auto const gate = std::make_shared<testing::ReplyGate>();
        if (c.tool_call) {
            bedrock_.script(reply_of({kToolCall}));
            if (c.gate_follow_up) bedrock_.script(gated({"You spent ", "$1,800.00 on rent."}, gate));
        } else {
            bedrock_.script(gated({"Your salary is ", "$5,000.00."}, gate));
        }
        // The hold is by name so that the chunks of the first reply pass and the turn stops only
        // when the tool is about to run.
        if (c.hold_at_tool) host_.hold("chat:tool-executing");

        auto pending = start("send_chat_message",
                             {{"message", "What did I spend?"}, {"agent_id", "budget-helper"}, {"conversation_id", 1}});
        if (c.hold_at_tool) {
            host_.wait_until_held();
        } else {
            ASSERT_TRUE(gate->wait_until_reached());
        }
        // The turn is known to be waiting at this point, so the switch falls in the intended step
        // and doesn't depend on timing.
        ASSERT_TRUE(datasets::switch_dataset(host_, other));
        // Both are opened whatever the case; the one that is not in use has nobody waiting on it.
        host_.release();
        gate->open();
        auto const answer = pending.get();

        EXPECT_FALSE(answer.ok);
        EXPECT_EQ(answer.text, R"({"message":"The active profile changed while the assistant was answering. )"
                               R"(Please try again.","recoverable":true,"type":"ai_service"})");
        EXPECT_EQ(conversation_rows(file_b), b_before);
        EXPECT_EQ(bedrock_.requests() - requests_before, c.requests);
        // Looks through every request so far, not just those of this case. The expense "B rent"
        // exists only in B, so finding it would mean that B's data had been sent to the model.
        for (auto const& request : bedrock_.seen()) EXPECT_EQ(request.body.find("B rent"), std::string::npos);
        auto const a_after = conversation_rows(file_a);
        ASSERT_EQ(a_after.size(), a_before.size() + c.stored_types.size());
        EXPECT_EQ(a_after[a_before.size()], (Row{"user", "What did I spend?", "chat"}));
        for (std::size_t i = 0; i < c.stored_types.size(); ++i)
            EXPECT_EQ(a_after[a_before.size() + i].type, c.stored_types[i]);
    }
}

TEST(ChatPrompt, TheFilledPromptCarriesTheDateAndTheContextOnce) {
    // The context itself contains {today}, which must come out unchanged. If the date were filled
    // in after the context, it would replace that text as well and appear twice.
    auto const prompt = ai::chat::fill_system_prompt("2031-07-04", "CONTEXT {today} LINES\n");
    EXPECT_EQ(prompt.find("2031-07-04"), prompt.rfind("2031-07-04"));
    EXPECT_THAT(prompt, HasSubstr("- Today's date is 2031-07-04.\n"));
    EXPECT_TRUE(prompt.ends_with("\nCurrent Financial Data:\nCONTEXT {today} LINES\n\n"));
    EXPECT_TRUE(prompt.starts_with("You are a helpful financial assistant for a personal finance app."));
    EXPECT_EQ(prompt.find("{financial_context}"), std::string::npos);
    // Its example is a call our own reader accepts.
    auto const example = parse_tool_call(prompt);
    ASSERT_TRUE(example);
    EXPECT_EQ(example->tool, "query_expenses");
    // Comparing the dumped text also fixes the value types: limit has to be the number 10, not a
    // string.
    EXPECT_EQ(
        example->params.dump(),
        R"({"category_name":"Groceries","date_from":"2026-01-01","date_to":"2026-01-31","limit":10,"merchant":"Costco","sort":"date_desc"})");
    // The model learns from the prompt how to open its blocks, so both fences have to appear in
    // the form the tests above use in scripted replies.
    for (auto const* fence : {"```tool_call\n", "```action\n"}) EXPECT_THAT(prompt, HasSubstr(fence));
    EXPECT_THAT(prompt, HasSubstr(R"(Valid action_types: "create_expense", "create_budget_category", "batch_actions", )"
                                  R"("update_balance", "create_account", "update_asset_value")"));
}

} // namespace
} // namespace lodra::commands::chat
