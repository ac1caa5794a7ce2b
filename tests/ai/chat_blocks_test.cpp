// Tool-call blocks: which texts are blocks, what is read from them, what is
// left once they are removed, and that long replies are searched in one pass.
#include "ai/chat_blocks.hpp"

#include <chrono>

#include <gtest/gtest.h>

#include "core/text.hpp"

#include "commands/chat.hpp"

namespace lodra::ai::chat {
namespace {

using commands::chat::parse_tool_call;

constexpr char kCall[] = R"({"tool": "query_expenses", "params": {"limit": 5}})";

// after_fence is the text between the block name and the body. The default line break makes a
// valid opening; other values test what may stand there.
std::string block(std::string_view body, std::string_view after_fence = "\n") {
    return "```tool_call" + std::string(after_fence) + std::string(body) + "\n```";
}

// The two results are independent. A block whose body cannot be read gives no tool but is still
// removed from the stored text, while a text that is no block gives no tool and stays.
struct BlockCase {
    char const* name;
    std::string reply;
    std::optional<std::string> tool; // what parse_tool_call reads
    std::string stripped;            // what is stored
};

// A block opens with three backticks and lower-case tool_call with nothing between them, then
// white space that includes a line break. It ends at the next fence. Only the first block is read,
// so an unreadable one hides those after it, but all blocks are removed. Only the outer ends of
// the remaining text are trimmed, which is why "A  B  C" keeps its double blanks.
TEST(ChatBlocks, FindingReadingAndRemoving) {
    std::vector<BlockCase> const cases = {
        {"prose then a block", "Let me look.\n" + block(kCall), "query_expenses", "Let me look."},
        {"block then prose", block(kCall) + "\nDone", "query_expenses", "Done"},
        {"no line break after the fence", "```tool_call " + std::string(kCall) + "```", std::nullopt,
         "```tool_call " + std::string(kCall) + "```"},
        {"no closing fence", "```tool_call\n" + std::string(kCall), std::nullopt,
         "```tool_call\n" + std::string(kCall)},
        {"capital letters", "```TOOL_CALL\n" + std::string(kCall) + "```", std::nullopt,
         "```TOOL_CALL\n" + std::string(kCall) + "```"},
        {"a blank before the name", "``` tool_call\n" + std::string(kCall) + "```", std::nullopt,
         "``` tool_call\n" + std::string(kCall) + "```"},
        {"blank lines around the body", block("\n\n" + std::string(kCall) + "\n\n"), "query_expenses", ""},
        {"blanks then the line break", block(kCall, " \t \n"), "query_expenses", ""},
        {"Unicode white space before the line break", block(kCall, "\u00a0\u2003\n"), "query_expenses", ""},
        {"Unicode white space in the body", block("\u2028" + std::string(kCall) + "\u3000"), "query_expenses", ""},
        {"a character that is not white space first", block(kCall, "x\n"), std::nullopt, block(kCall, "x\n")},
        {"text after the object", block(std::string(kCall) + " and more"), std::nullopt, ""},
        {"not JSON", block("query_expenses please"), std::nullopt, ""},
        {"params missing", block(R"({"tool": "query_expenses"})"), std::nullopt, ""},
        {"params null", block(R"({"tool": "query_expenses", "params": null})"), "query_expenses", ""},
        {"tool not text", block(R"({"tool": 5, "params": {}})"), std::nullopt, ""},
        {"a repeated key", block(R"({"tool": "a", "tool": "b", "params": {}})"), std::nullopt, ""},
        {"a repeated key inside params", block(R"({"tool": "a", "params": {"limit": 1, "limit": 2}})"), std::nullopt,
         ""},
        {"the array form", block(R"(["query_maintenance_status", {}])"), "query_maintenance_status", ""},
        {"an unknown tool is still a call", block(R"({"tool": "drop_tables", "params": {}})"), "drop_tables", ""},
        {"two blocks: the first is read, both removed",
         "A " + block(R"({"tool": "first", "params": {}})") + " B " + block(R"({"tool": "second", "params": {}})") +
             " C",
         "first", "A  B  C"},
        {"an unreadable first block hides the second",
         block("oops") + "\n" + block(R"({"tool": "second", "params": {}})"), std::nullopt, ""},
        {"a fence without a line break does not hide a later block",
         "```tool_call {}```\n" + block(R"({"tool": "later", "params": {}})"), "later", "```tool_call {}```"},
        {"four backticks", "`" + block(kCall), "query_expenses", "`"},
        {"an empty body", "x\n```tool_call\n```", std::nullopt, "x"},
        {"no block at all", "  Just prose.  ", std::nullopt, "Just prose."},
    };
    for (auto const& c : cases) {
        auto const call = parse_tool_call(c.reply);
        // Comparing optionals keeps "no call" apart from a call with some other tool name. Whether
        // the tool exists is not decided here, as the drop_tables row shows.
        EXPECT_EQ(call ? std::optional<std::string>(call->tool) : std::nullopt, c.tool) << c.name;
        EXPECT_EQ(strip_tool_call_blocks(c.reply), c.stripped) << c.name;
    }
}

// The values keep their form: 1.0 stays 1.0 and does not become 1. The order of keys is not kept,
// since limit is printed before merchant although it was sent after it.
TEST(ChatBlocks, ParamsAreHandedOnAsWritten) {
    auto const call =
        parse_tool_call(block(R"({"tool": "query_expenses", "params": {"merchant": "Café", "limit": 1.0}})"));
    ASSERT_TRUE(call);
    EXPECT_EQ(call->params.dump(), R"({"limit":1.0,"merchant":"Café"})");
    // A null is passed on as null and not turned into an empty object, so code that uses params
    // has to handle both.
    auto const null_params = parse_tool_call(block(R"({"tool": "x", "params": null})"));
    ASSERT_TRUE(null_params);
    EXPECT_TRUE(null_params->params.is_null());
}

// The pieces are joined before parsing, because parse_tool_call works on a whole reply. The cuts
// run from 1 to one below the length, so neither piece is empty and some cuts fall inside the
// fence or the JSON.
TEST(ChatBlocks, ABlockSplitAcrossPiecesIsFoundInTheWholeReply) {
    std::string const whole = "Checking.\n" + block(kCall);
    for (std::size_t cut = 1; cut < whole.size(); ++cut) {
        std::string joined = whole.substr(0, cut);
        joined += whole.substr(cut);
        ASSERT_TRUE(parse_tool_call(joined)) << cut;
    }
}

// Each repeated piece is 21 characters long, so the prefix holds 9,524 openings. Each fails at
// once, because a brace and not a line break follows the blank. A search that went back over the
// text for each opening would take time that grows with the square of the length.
TEST(ChatBlocks, LongRepliesAreSearchedWithoutBacktracking) {
    // Many fences that never become blocks, a long run of blanks, then a real one.
    std::string prefix;
    while (prefix.size() < 200'000) prefix += "```tool_call {\"x\":1} ";
    prefix += std::string(50'000, ' ');
    std::string const reply = prefix + block(kCall);
    auto const call = parse_tool_call(reply);
    ASSERT_TRUE(call);
    EXPECT_EQ(call->tool, "query_expenses");
    // Once the block is gone, the 50,000 blanks stand at the end and are trimmed off, while the
    // fences that are no blocks stay in the text.
    EXPECT_EQ(strip_tool_call_blocks(reply), std::string(text::trim_white_space(prefix)));

    // A 200 KB body that is not JSON, and a 50,000-character call.
    EXPECT_FALSE(parse_tool_call(block(std::string(200'000, '{'))));
    std::string const merchant(50'000, 'm');
    // The merchant is joined in between two pieces of JSON. It needs no escaping, since it
    // consists of the letter m only.
    auto const long_call =
        parse_tool_call(block(R"({"tool": "query_expenses", "params": {"merchant": ")" + merchant + "\"}}"));
    ASSERT_TRUE(long_call);
    EXPECT_EQ(long_call->params["merchant"], merchant);
}

} // namespace
} // namespace lodra::ai::chat
