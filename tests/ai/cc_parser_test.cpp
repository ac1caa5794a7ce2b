// The statement import's side of the model: the file type by extension, the
// system prompt's exact text, the one JSON-extraction rule shared with the
// insight replies, and the reading and normalising of statement replies.
#include "ai/cc_parser.hpp"

#include <gtest/gtest.h>

#include "ai/reply_json.hpp"
#include "commands/import_reply.hpp"

namespace lodra::ai::cc_parser {
namespace {

// check_file_type goes by the extension alone. The content here is the plain text "bytes", which
// is no valid image or PDF, yet it is accepted and handed back unchanged in the attachment.
TEST(StatementFileType, ByLowerCaseExtensionOnly) {
    struct Case {
        std::string_view extension;
        AttachmentKind kind;
        // A raw byte, because its meaning depends on kind: it is read as an ImageFormat for images
        // and as a DocumentFormat for documents. The same number can therefore stand for two
        // formats, so kind and format must be checked together.
        std::uint8_t format;
    };
    for (auto const& each : std::initializer_list<Case>{
             {"png", AttachmentKind::Image, static_cast<std::uint8_t>(ImageFormat::Png)},
             {"jpg", AttachmentKind::Image, static_cast<std::uint8_t>(ImageFormat::Jpeg)},
             {"jpeg", AttachmentKind::Image, static_cast<std::uint8_t>(ImageFormat::Jpeg)},
             {"pdf", AttachmentKind::Document, static_cast<std::uint8_t>(DocumentFormat::Pdf)},
         }) {
        auto const attachment = check_file_type(each.extension, "bytes").value();
        EXPECT_TRUE(attachment.kind == each.kind) << each.extension;
        EXPECT_EQ(attachment.format, each.format) << each.extension;
        EXPECT_EQ(attachment.bytes, "bytes");
    }
    // "PNG" is refused because the extension is not lower-cased first, so a caller has to do that.
    // "gif" and "webp" are refused although they are image types. The empty extension is refused
    // too, and its message ends in the bare dot that is put before the extension.
    for (std::string_view const refused : {"gif", "PNG", "", "webp"}) {
        auto const outcome = check_file_type(refused, "bytes");
        ASSERT_FALSE(outcome) << refused;
        EXPECT_EQ(outcome.error().message(), "Unsupported statement file type: ." + std::string(refused));
        EXPECT_EQ(outcome.error().field(), "file_path");
    }
}

// The prompt up to the category rows, compared character for character, so a changed word or space
// in build_prompt must be repeated here. The date is fixed in the text, which is why the tests
// pass "2026-03-14". It ends in a line break, so the first category row follows directly.
constexpr std::string_view kHead =
    "You are a financial data extraction assistant. Extract transactions from the credit card statement image or "
    "PDF provided.\n"
    "\n"
    "Today's date is 2026-03-14. Use the current year for any dates that don't include a year.\n"
    "\n"
    "For each transaction, return:\n"
    "- merchant: the merchant/vendor name\n"
    "- amount_cents: the amount in cents. Always positive. Use a dot as the decimal separator when interpreting "
    "amounts. Commas in amounts should be treated as decimal separators, not thousands separators (e.g., 29,99$ "
    "means $29.99 = 2999 cents, NOT $2999). Examples: $45.67 = 4567, 29,99$ = 2999, 1 234,56$ = 123456.\n"
    "- date: the transaction date in YYYY-MM-DD format\n"
    "- suggested_category_id: the best matching budget category ID from the list below, or null if no good match\n"
    "- confidence: your confidence in the category assignment (0.0 to 1.0)\n"
    "- propose_category: OMIT this field when suggested_category_id is set. When NO existing category is a "
    "reasonable fit, instead of forcing a bad match, set suggested_category_id to null, confidence to 0.0, and "
    "provide propose_category with a short, sensible category name for this merchant. If an existing group fits, "
    "set group_id to that group's ID and omit group_name. If no existing group fits either, set group_name to a "
    "short new group name and omit group_id.\n"
    "\n"
    "Available budget categories:\n";

// The prompt after the lists. It has no line break at either end; the blank lines before it come
// from the sections in between, and each test spells them out.
constexpr std::string_view kTail =
    "If some transactions are unreadable (blurry, cut off, etc.), list them in the \"unreadable\" array with a "
    "description.\n"
    "\n"
    "Respond with ONLY valid JSON in this exact format:\n"
    "{\n"
    "  \"transactions\": [\n"
    "    { \"merchant\": \"...\", \"amount_cents\": 1234, \"date\": \"2026-01-15\", \"suggested_category_id\": 5, "
    "\"confidence\": 0.95 },\n"
    "    { \"merchant\": \"...\", \"amount_cents\": 2500, \"date\": \"2026-01-16\", \"suggested_category_id\": "
    "null, \"confidence\": 0.0, \"propose_category\": { \"name\": \"Pet Supplies\", \"group_id\": 3 } }\n"
    "  ],\n"
    "  \"unreadable\": [\"Row 3: partially cut off, amount not visible\"]\n"
    "}";

// The second name holds double quotes on purpose. The expected rows show it as "Dining "out"", so
// names go into the prompt as they are, without escaping.
std::vector<db::budget::BudgetCategory> categories() {
    db::budget::BudgetCategory groceries;
    groceries.id = 4;
    groceries.name = "Groceries";
    db::budget::BudgetCategory dining;
    dining.id = 7;
    dining.name = "Dining \"out\"";
    return {groceries, dining};
}

// Empty group and hint lists leave out their headings but keep their line breaks, so three line
// breaks stand between the last category row and the tail. With no categories either, the same
// three follow the heading directly, and no placeholder row is written.
TEST(StatementPrompt, NoGroupsAndNoHints) {
    EXPECT_EQ(build_prompt("2026-03-14", categories(), {}, {}),
              std::string(kHead) + "  - id: 4, name: \"Groceries\"\n  - id: 7, name: \"Dining \"out\"\"\n\n\n" +
                  std::string(kTail));
    EXPECT_EQ(build_prompt("2026-03-14", {}, {}, {}), std::string(kHead) + "\n\n\n" + std::string(kTail));
}

// The hint values are merchant, category id, confidence and times used, in that order. Confidence
// is printed as a whole percentage with halves rounded up: 0.7 gives 70%, and 0.125 is 12.5, which
// gives 13%. Rounding halves to the even number would give 12%. The escaped bytes in the expected
// text are the UTF-8 forms of the arrow and of é.
TEST(StatementPrompt, GroupsAndHintsWithRoundedPercentages) {
    db::budget::BudgetGroup home;
    home.id = 3;
    home.name = "Home";
    std::vector<db::expense::MerchantHint> const hints = {{"corner store", 4, 0.7, 4}, {"épicerie", 7, 0.125, 2}};
    EXPECT_EQ(build_prompt("2026-03-14", categories(), std::vector{home}, hints),
              std::string(kHead) +
                  "  - id: 4, name: \"Groceries\"\n  - id: 7, name: \"Dining \"out\"\"\n"
                  "\nAvailable budget groups:\n  - id: 3, name: \"Home\"\n\n"
                  "\nKnown merchant-category mappings from past imports (use these when the merchant matches):\n"
                  "  - \"corner store\" \xE2\x86\x92 category id 4 (used 4 times, 70% confidence)\n"
                  "  - \"\xC3\xA9picerie\" \xE2\x86\x92 category id 7 (used 2 times, 13% confidence)\n"
                  "\nWhen a merchant matches a known mapping, use that category_id directly.\n\n" +
                  std::string(kTail));
}

// Counting starts at 0, so "merchant 29" is the thirtieth hint and "merchant 30" the first one
// left out. The hints are cut in the order given, so a caller that wants the most useful ones
// listed has to put them first.
TEST(StatementPrompt, ListsTheFirstThirtyOfFiftyHints) {
    std::vector<db::expense::MerchantHint> hints;
    for (int index = 0; index < 50; ++index) hints.push_back({"merchant " + std::to_string(index), 1, 1.0, 1});
    auto const prompt = build_prompt("2026-03-14", {}, {}, hints);
    EXPECT_NE(prompt.find("\"merchant 29\""), std::string::npos);
    EXPECT_EQ(prompt.find("\"merchant 30\""), std::string::npos);
}

// The first closed fence wins, with or without a json tag in either case, and its trimmed content
// is returned. Without a closed fence the whole trimmed reply comes back. The rule only cuts text
// and does not check it: prose after an unfenced object stays in and is left for the reader to
// refuse.
TEST(ReplyJson, OneExtractionRuleForEveryReply) {
    struct Case {
        std::string_view reply;
        std::string_view json;
    };
    for (auto const& each : std::initializer_list<Case>{
             {"Here you go:\n```json\n{\"a\":1}\n```\nHope it helps.", "{\"a\":1}"},
             {"\n\n  {\"a\":1}  \n\n", "{\"a\":1}"},
             {"```\n{\"a\":1}\n```", "{\"a\":1}"},
             {"```JSON\n{\"a\":1}\n```", "{\"a\":1}"},
             {"```{\"a\":1}```", "{\"a\":1}"},
             {"```json\n{\"a\":1}", "```json\n{\"a\":1}"},             // no closing fence: the whole reply
             {"{\"a\":1} and some prose", "{\"a\":1} and some prose"}, // refused by the reader
             {"prose ```json {\"a\":1} ``` ```json {\"b\":2} ```", "{\"a\":1}"},
         })
        EXPECT_EQ(extract_reply_json(each.reply), each.json) << each.reply;
}

} // namespace
} // namespace lodra::ai::cc_parser

namespace lodra::commands::import {
namespace {

// Turns either outcome into one string, so that a test can compare a whole reading in one step:
// the error message alone on failure, otherwise the rows, the unreadable notes and both counts.
// The expected strings depend on the field order that to_json writes.
std::string reading_of(std::string_view reply) {
    auto const reading = read_statement_reply(reply);
    if (!reading) return reading.error().message();
    OrderedJson transactions = OrderedJson::array();
    for (auto const& each : reading->transactions) transactions.push_back(each.to_json());
    return transactions.dump() + " unreadable=" + OrderedJson(reading->unreadable).dump() +
           " flagged=" + std::to_string(reading->flagged_count) + " auto=" + std::to_string(reading->auto_count);
}

// The 0.8 limit belongs to the automatic side: 0.8 counts as auto and 0.79 as flagged. The second
// row also shows what is tolerated: a date that is not in the requested format is kept as written,
// a missing category id becomes null, and an unknown key is dropped.
TEST(StatementReply, ReadsTransactionsAndCountsFlaggedRows) {
    auto const reply = R"(```json
{"transactions":[
  {"merchant":"Cafe","amount_cents":450,"date":"2026-01-15","suggested_category_id":5,"confidence":0.8},
  {"merchant":"Shop","amount_cents":1200,"date":"Jan 16","confidence":0.79,"extra":"ignored"}
],"unreadable":["Row 3: cut off"]}
```)";
    EXPECT_EQ(reading_of(reply),
              R"([{"merchant":"Cafe","amount_cents":450,"date":"2026-01-15","suggested_category_id":5,)"
              R"("confidence":0.8,"propose_category":null},)"
              R"({"merchant":"Shop","amount_cents":1200,"date":"Jan 16","suggested_category_id":null,)"
              R"("confidence":0.79,"propose_category":null}] unreadable=["Row 3: cut off"] flagged=1 auto=1)");
    // Only transactions is required. A missing unreadable list reads as empty, and a statement
    // without rows is a valid result, not an error.
    EXPECT_EQ(reading_of(R"({"transactions":[]})"), "[] unreadable=[] flagged=0 auto=0");
}

// Each reply breaks one rule: no transactions key, a fractional amount, an amount given as text, a
// key that appears twice, prose after the object, an array in place of the object, and no JSON at
// all. One bad row refuses the whole reply, so no partial import comes out of it.
TEST(StatementReply, RefusesUnreadableReplies) {
    constexpr auto kPrefix = "Failed to parse the AI response: ";
    for (std::string_view const reply : {
             R"({"unreadable":[]})",
             R"({"transactions":[{"merchant":"A","amount_cents":4.5,"date":"d","confidence":1}]})",
             R"({"transactions":[{"merchant":"A","amount_cents":"450","date":"d","confidence":1}]})",
             R"({"transactions":[],"transactions":[]})",
             R"({"transactions":[]} That is all.)",
             R"([[]])",
             "no json here",
         }) {
        auto const reading = read_statement_reply(reply);
        ASSERT_FALSE(reading) << reply;
        EXPECT_TRUE(reading.error().kind() == AppError::Kind::AiService) << reply;
        EXPECT_TRUE(reading.error().recoverable());
        EXPECT_TRUE(reading.error().message().starts_with(kPrefix)) << reading.error().message();
        // The message must be longer than the prefix, so that it also says what could not be read.
        EXPECT_GT(reading.error().message().size(), std::string_view(kPrefix).size()) << reply;
    }
}

// The message names the missing key in the same way at the top level and inside a row. It does not
// say which row was at fault.
TEST(StatementReply, NamesTheMissingField) {
    EXPECT_EQ(reading_of(R"({"unreadable":[]})"), "Failed to parse the AI response: missing field `transactions`");
    EXPECT_EQ(reading_of(R"({"transactions":[{"merchant":"A","date":"d","confidence":1}]})"),
              "Failed to parse the AI response: missing field `amount_cents`");
}

// A usable proposal needs a name that is not blank after trimming. A group id of 0 or below and a
// blank group name become null, and the array form is read by position. Keeping a proposal sets
// the confidence to 0.0 whatever the model claimed. An unusable proposal is dropped alone: its
// transaction stays, with its confidence of 0.95.
TEST(StatementReply, NormalisesProposalsAndDropsOnlyUnreadableOnes) {
    struct Case {
        // Raw JSON that is pasted into the reply below, so it may be an object, an array, a string
        // or null.
        std::string_view proposal;
        std::string_view reported;
        double confidence;
    };
    for (auto const& each : std::initializer_list<Case>{
             {R"({"name":"  Pets ","group_id":0})", R"({"name":"Pets","group_id":null,"group_name":null})", 0.0},
             {R"({"name":"Pets","group_id":3,"group_name":"  "})", R"({"name":"Pets","group_id":3,"group_name":null})",
              0.0},
             {R"({"name":"Pets","group_id":-2,"group_name":" Animals "})",
              R"({"name":"Pets","group_id":null,"group_name":"Animals"})", 0.0},
             {R"(["Pets", 3])", R"({"name":"Pets","group_id":3,"group_name":null})", 0.0},
             {R"("Pets")", "null", 0.95},
             {R"({"name":"   "})", "null", 0.95},
             {R"({"group_id":3})", "null", 0.95},
             {R"({"name":"Pets","group_id":"3"})", "null", 0.95},
             {"null", "null", 0.95},
         }) {
        auto const reply = std::string(R"({"transactions":[{"merchant":"Vet","amount_cents":100,"date":"d",)") +
                           R"("suggested_category_id":5,"confidence":0.95,"propose_category":)" +
                           std::string(each.proposal) + "}]}";
        auto const reading = read_statement_reply(reply).value();
        auto const& transaction = reading.transactions.at(0);
        // An absent proposal is written as "null", so that dropped and kept proposals can share
        // one column in the table.
        auto const reported = transaction.propose_category ? transaction.propose_category->to_json().dump() : "null";
        EXPECT_EQ(reported, each.reported) << each.proposal;
        EXPECT_EQ(transaction.confidence, each.confidence) << each.proposal;
        // The category id sent by the model stays at 5 even when a proposal is kept. Code that
        // reads the result can therefore meet both at once.
        EXPECT_EQ(transaction.suggested_category_id, 5);
        // The flag is counted from the confidence after normalising. The first row arrives with
        // 0.95, which would be auto, but its kept proposal lowers it to 0.0, so it counts as
        // flagged.
        EXPECT_EQ(reading.flagged_count, each.confidence < 0.8 ? 1u : 0u);
    }
}

} // namespace
} // namespace lodra::commands::import
