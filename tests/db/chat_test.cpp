// The chat store on a real profile database: conversations and messages,
// the rows the page sees and the rows the model sees, and the history a
// turn folds from them.
#include "db/chat.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "commands/chat.hpp"
#include "support/ledger_profile.hpp"

namespace lodra::db::chat {
namespace {

using ::testing::ElementsAre;

// Every TEST_F gets a new fixture object, and with it a new profile_, so no test sees another's
// rows. Several tests depend on that: they count whole tables without a WHERE clause, or build
// dates out of ids that must stay small.
class ChatStore : public ::testing::Test {
protected:
    Connection& db() { return profile_.command_connection(); }

    // Returns only the id, which is all most tests need. The default agent matters: it is the same
    // one under which rows stored without an agent are listed.
    std::int64_t conversation(std::string const& title = "t", std::string const& agent = "budget-helper") {
        return create_conversation(db(), title, agent).value().id;
    }
    std::int64_t add(std::int64_t conversation_id, std::string_view role, std::string_view content,
                     std::string_view type = kChatType) {
        return add_message(db(), conversation_id, role, content, type).value().id;
    }

    testing::LedgerProfile profile_;
};

TEST_F(ChatStore, ACreatedConversationIsReadBackWithItsAgent) {
    auto const created = create_conversation(db(), "Hello there", "tax-helper").value();
    EXPECT_GT(created.id, 0);
    EXPECT_EQ(created.title, "Hello there");
    EXPECT_EQ(created.agent_id, "tax-helper");
    // 19 is the length of a "YYYY-MM-DD HH:MM:SS" stamp, the form the other tests write into these
    // columns by hand.
    EXPECT_EQ(created.created_at.size(), 19u);
    // Comparing the dumped text also fixes the order of the keys, which a field-by-field check
    // would let slip.
    EXPECT_EQ(created.to_json().dump(), R"({"id":)" + std::to_string(created.id) +
                                            R"(,"title":"Hello there","agent_id":"tax-helper","created_at":")" +
                                            created.created_at + R"(","updated_at":")" + created.updated_at + R"("})");
    EXPECT_TRUE(conversation_exists(db(), created.id).value());
    EXPECT_FALSE(conversation_exists(db(), created.id + 1).value());
}

TEST_F(ChatStore, AddingAMessageTouchesItsConversation) {
    auto const id = conversation();
    // Stamps resolve only to the second, so a touch made right after creation could leave the same
    // text. Moving the row back to the year 2000 makes the change visible.
    profile_.exec("UPDATE chat_conversations SET updated_at = '2000-01-01 00:00:00'");
    auto const message = add_message(db(), id, kUserRole, "Hi", kChatType).value();
    EXPECT_EQ(message.conversation_id, id);
    EXPECT_EQ(message.role, "user");
    EXPECT_EQ(message.content, "Hi");
    EXPECT_EQ(message.message_type, "chat");
    // The stamps are compared as text. This works because fixed-width fields, largest unit first,
    // sort in time order.
    EXPECT_EQ(profile_.scalar("SELECT COUNT(*) FROM chat_conversations WHERE updated_at > '2000-01-01 00:00:00'"), 1);
    EXPECT_EQ(message.to_json().dump(), R"({"id":)" + std::to_string(message.id) + R"(,"conversation_id":)" +
                                            std::to_string(id) +
                                            R"(,"role":"user","content":"Hi","message_type":"chat","created_at":")" +
                                            message.created_at + R"("})");
}

TEST_F(ChatStore, AMessageForAnUnknownConversationFailsOnTheForeignKey) {
    auto const refused = add_message(db(), 999, kUserRole, "Hi", kChatType);
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().kind(), AppError::Kind::Database);
    // The refused insert must leave nothing behind, so the count covers the whole table.
    EXPECT_EQ(profile_.scalar("SELECT COUNT(*) FROM chat_messages"), 0);
}

TEST_F(ChatStore, ConversationsAreListedByAgentMostRecentFirst) {
    auto const older = conversation("older");
    auto const newer = conversation("newer");
    auto const other = conversation("other", "tax-helper");
    // Gives each row its own day from its id: id 2 becomes 2026-01-02. The pattern yields a proper
    // date only while ids have one digit.
    profile_.exec("UPDATE chat_conversations SET updated_at = '2026-01-0' || id || ' 00:00:00'");
    // The conversation created first now has the latest update, so a list ordered by id or by
    // creation would fail the checks below.
    profile_.exec("UPDATE chat_conversations SET updated_at = '2026-02-01 00:00:00' WHERE id = ?1", older);
    auto const listed = list_conversations(db(), "budget-helper").value();
    ASSERT_EQ(listed.size(), 2u);
    EXPECT_EQ(listed[0].id, older);
    EXPECT_EQ(listed[1].id, newer);
    EXPECT_EQ(list_conversations(db(), "tax-helper").value().front().id, other);
    EXPECT_TRUE(list_conversations(db(), "nobody").value().empty());
    // A conversation stored before agents existed belongs to the default one.
    profile_.exec("INSERT INTO chat_conversations (title) VALUES ('legacy')");
    // The legacy row was inserted with a title only, yet it joins the two listed above, which
    // makes three.
    EXPECT_EQ(list_conversations(db(), "budget-helper").value().size(), 3u);
}

TEST_F(ChatStore, ThePageSeesChatRowsAndTheModelAlsoSeesTheTurnInProgress) {
    auto const id = conversation();
    auto const q = add(id, kUserRole, "Q");
    auto const call = add(id, kAssistantRole, "call", kToolCallType);
    auto const result = add(id, kUserRole, "result", kToolResultType);
    // Reduces rows to their ids, so one ElementsAre checks both which rows come back and in what
    // order.
    auto const ids = [](std::vector<ChatMessage> const& rows) {
        std::vector<std::int64_t> out;
        for (auto const& row : rows) out.push_back(row.id);
        return out;
    };
    EXPECT_THAT(ids(get_chat_messages(db(), id).value()), ElementsAre(q));
    // No chat row follows the call and its result yet, so the turn is still open and the model
    // needs both.
    EXPECT_THAT(ids(get_context_messages(db(), id).value()), ElementsAre(q, call, result));
    // A stored answer closes the turn. The tool rows then drop out of the context too, and both
    // reads give the same two rows.
    auto const answer = add(id, kAssistantRole, "A");
    EXPECT_THAT(ids(get_chat_messages(db(), id).value()), ElementsAre(q, answer));
    EXPECT_THAT(ids(get_context_messages(db(), id).value()), ElementsAre(q, answer));
}

// ------------------------------------------------------------ the history

struct Row {
    std::string_view role;
    std::string_view content;
    std::string_view type = kChatType;
};
// Holds just the role and text of a folded turn, with the equality that EXPECT_EQ needs to compare
// whole vectors.
struct Turn {
    ai::AiRole role;
    std::string content;
    friend bool operator==(Turn const&, Turn const&) = default;
};
// GoogleTest finds this overload by argument-dependent lookup and uses it in failure messages.
// PrintToString quotes and escapes the text, so a joined turn shows as user: "Q1\n\nQ2" on one
// line.
void PrintTo(Turn const& turn, std::ostream* out) {
    *out << (turn.role == ai::AiRole::User ? "user: " : "assistant: ") << ::testing::PrintToString(turn.content);
}

struct HistoryCase {
    char const* name;
    std::vector<Row> rows;
    std::vector<Turn> turns;
};

constexpr auto U = ai::AiRole::User;
constexpr auto A = ai::AiRole::Assistant;

// The cases agree on these rules: tool rows count only after the last chat row, neighbouring rows
// of one role are joined by a blank line, and assistant turns at either end are dropped. In the
// failed follow-up, Q2 comes after the call and result, so both are left out. Q1 and Q2 then stand
// side by side and become one user turn.
TEST_F(ChatStore, HistoryFoldsTheStoredRowsIntoAlternatingTurns) {
    std::vector<HistoryCase> const cases = {
        {"plain exchange", {{"user", "A"}, {"assistant", "B"}, {"user", "C"}}, {{U, "A"}, {A, "B"}, {U, "C"}}},
        {"tool exchange in progress",
         {{"user", "Q"}, {"assistant", "call", kToolCallType}, {"user", "result", kToolResultType}},
         {{U, "Q"}, {A, "call"}, {U, "result"}}},
        {"finished tool exchange is left out",
         {{"user", "Q"},
          {"assistant", "call", kToolCallType},
          {"user", "result", kToolResultType},
          {"assistant", "answer"},
          {"user", "next"}},
         {{U, "Q"}, {A, "answer"}, {U, "next"}}},
        {"Q1 and Q2 after a failed follow-up",
         {{"user", "Q1"}, {"assistant", "call", kToolCallType}, {"user", "result", kToolResultType}, {"user", "Q2"}},
         {{U, "Q1\n\nQ2"}}},
        {"an action outcome joins the reply",
         {{"user", "add it"}, {"assistant", "card"}, {"assistant", "Added"}, {"user", "thanks"}},
         {{U, "add it"}, {A, "card\n\nAdded"}, {U, "thanks"}}},
        {"a leading assistant row is dropped", {{"assistant", "hello"}, {"user", "hi"}}, {{U, "hi"}}},
        {"a trailing assistant turn is dropped", {{"user", "hi"}, {"assistant", "hello"}}, {{U, "hi"}}},
        {"only assistant rows", {{"assistant", "a"}, {"assistant", "b"}}, {}},
        {"nothing stored", {}, {}},
    };
    for (auto const& c : cases) {
        // All cases share one database but get a conversation each, so rows leaking from an
        // earlier case would also break the comparison.
        auto const id = conversation(c.name);
        for (auto const& row : c.rows) add(id, row.role, row.content, row.type);
        auto const history = commands::chat::load_history(profile_.state(), id).value();
        std::vector<Turn> got;
        // Copies each turn into the local type, which can be compared and printed.
        for (auto const& turn : history) got.push_back({turn.role, turn.content});
        EXPECT_EQ(got, c.turns) << c.name;
    }
}

TEST_F(ChatStore, TheTitleIsTheFirstFortyCharactersTrimmed) {
    struct Case {
        std::string message;
        std::string title;
    };
    std::string const forty_one(41, 'x');
    // The accented letter takes two bytes in UTF-8, so 45 of them are 90 bytes and the expected 40
    // are 80. A limit counted in bytes would keep only 20 letters.
    std::string accented;
    for (int i = 0; i < 45; ++i) accented += "é";
    std::string forty_accented;
    for (int i = 0; i < 40; ++i) forty_accented += "é";
    // The case with 39 letters and " tail" shows that trimming follows the cut: the first 40
    // characters end in a blank, which is then removed, leaving 39. U+3000, the ideographic space,
    // is trimmed like an ordinary one, and a blank message gives an empty title.
    std::vector<Case> const cases = {
        {"How much did I spend?", "How much did I spend?"},
        {forty_one, std::string(40, 'x')},
        {"   leading blanks", "leading blanks"},
        {std::string(39, 'a') + " tail", std::string(39, 'a')},
        {"\u3000wide space\u3000", "wide space"},
        {accented, forty_accented},
        {"", ""},
        {"   ", ""},
    };
    for (auto const& c : cases) EXPECT_EQ(commands::chat::conversation_title(c.message), c.title) << c.message;
}

} // namespace
} // namespace lodra::db::chat
