// Every reader of JSON from outside stops at the same nesting limit: a
// document one level deeper, or a hundred thousand levels deeper, is refused
// before any tree of it exists.
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "ai/hosted_bedrock.hpp"
#include "app/update_manifest.hpp"
#include "bridge/command_gate.hpp"
#include "budget/template.hpp"
#include "commands/import_reply.hpp"
#include "commands/insight_reply.hpp"
#include "core/json.hpp"
#include "core/strict_json.hpp"
#include "db/spending_trends.hpp"

namespace lodra {
namespace {

using ::testing::HasSubstr;

constexpr std::size_t kFarTooDeep = 100'000;

// `levels` arrays, one inside the other.
std::string nested_arrays(std::size_t levels) { return std::string(levels, '[') + std::string(levels, ']'); }

// What a reader made of a text: "accepted", or "refused" and its reason when
// the reader gives one.
std::string accepted_or_refused(bool accepted, std::string reason = {}) {
    return accepted ? std::string("accepted") : "refused " + reason;
}

template <typename T>
std::string outcome_of(std::expected<T, std::string> const& read) {
    return read ? accepted_or_refused(true) : accepted_or_refused(false, read.error());
}

template <typename T>
std::string outcome_of(Result<T> const& read) {
    return read ? accepted_or_refused(true) : accepted_or_refused(false, read.error().display());
}

template <typename T>
std::string outcome_of(std::optional<T> const& read) {
    return accepted_or_refused(read.has_value());
}

constexpr json::FieldSpec kNameOnly[] = {{"name", json::FieldType::Text, true}};

struct ReaderCase {
    std::string_view reader;
    // A document the reader accepts, holding `deep` (an array value of any
    // nesting) where the reader ignores it, one level inside the top.
    std::function<std::string(std::string const& deep)> document;
    std::function<std::string(std::string const& text)> read;
    // The refusal names the limit (readers that give a reason).
    bool gives_reason = true;
    // The document is a whole valid one (else only the refusals are checked).
    bool accepts_deepest = true;
    // The levels the document opens around `deep`.
    std::size_t around = 1;
};

std::vector<ReaderCase> reader_cases() {
    return {
        {"statement reply", [](auto const& deep) { return R"({"transactions":[],"extra":)" + deep + "}"; },
         [](auto const& text) { return outcome_of(commands::import::read_statement_reply(text)); }},
        {"insight reply", [](auto const& deep) { return R"({"headline":"h","body":"b","extra":)" + deep + "}"; },
         [](auto const& text) { return outcome_of(commands::insights::read_insight_reply(text)); }},
        {"hosted reply frame", [](auto const& deep) { return R"({"type":"meta","extra":)" + deep + "}"; },
         [](auto const& text) { return outcome_of(ai::hosted_bedrock::read_frame(text)); }, false},
        {"hosted error body",
         [](auto const& deep) { return R"({"error":{"code":"x","message":"m"},"extra":)" + deep + "}"; },
         [](auto const& text) { return outcome_of(ai::hosted_bedrock::read_error_body(text)); }, false},
        {"strict record (vehicle database, tokens, profiles, registry)",
         [](auto const& deep) { return R"({"name":"n","extra":)" + deep + "}"; },
         [](auto const& text) { return outcome_of(json::read_record(text, kNameOnly)); }},
        {"strict record array", [](auto const& deep) { return R"([{"name":"n","extra":)" + deep + "}]"; },
         [](auto const& text) { return outcome_of(json::read_record_array(text, kNameOnly)); }, true, true, 2},
        {"budget template",
         [](auto const& deep) { return R"({"format_version":1,"name":"T","groups":[],"extra":)" + deep + "}"; },
         [](auto const& text) { return outcome_of(budget::read_template(text)); }, true, false},
        {"stored trend rows", [](auto const& deep) { return "[" + deep + "]"; },
         [](auto const& text) {
             // The rows' own check refuses an array element; the tree
             // reader must refuse first, by depth.
             return outcome_of(db::spending_trends::read_compare_rows(text));
         },
         true, false},
        {"update manifest",
         [](auto const& deep) { return R"({"version":"1.0.0","platforms":{},"extra":)" + deep + "}"; },
         [](auto const& text) { return outcome_of(app::parse_manifest(text)); }, true, false},
        {"service answers (Bedrock, OpenAI, the page's messages)",
         [](auto const& deep) { return R"({"extra":)" + deep + "}"; },
         [](auto const& text) { return outcome_of(json::parse_bounded(text)); }},
    };
}

TEST(JsonNesting, EveryOutsideReaderStopsAtTheSameDepth) {
    EXPECT_EQ(bridge::kMaximumMessageDepth, json::kMaximumNesting);
    for (auto const& row : reader_cases()) {
        SCOPED_TRACE(std::string(row.reader));
        // The containers around `deep` count; it may nest the rest.
        auto const deepest = row.document(nested_arrays(json::kMaximumNesting - row.around));
        auto const one_more = row.document(nested_arrays(json::kMaximumNesting - row.around + 1));
        auto const far_too_deep = row.document(nested_arrays(kFarTooDeep));
        if (row.accepts_deepest) {
            EXPECT_EQ(row.read(deepest), "accepted");
        }
        for (auto const* text : {&one_more, &far_too_deep}) {
            auto const outcome = row.read(*text);
            EXPECT_THAT(outcome, ::testing::StartsWith("refused"));
            if (row.gives_reason) {
                EXPECT_THAT(outcome, HasSubstr("nested deeper than 64 levels"));
            }
        }
    }
}

TEST(JsonNesting, TheBoundedParserKeepsTheDomParsersOtherRules) {
    EXPECT_EQ(json::parse_bounded(R"({"a":1,"a":2})").value(), Json::parse(R"({"a":2})"));
    EXPECT_EQ(json::parse_bounded("[1,").error(), "not valid JSON");
    EXPECT_EQ(json::parse_bounded(nested_arrays(json::kMaximumNesting)).value().dump(),
              nested_arrays(json::kMaximumNesting));
    EXPECT_EQ(json::parse_bounded(nested_arrays(json::kMaximumNesting + 1)).error(), "nested deeper than 64 levels");
    EXPECT_THAT(json::read_tree(nested_arrays(json::kMaximumNesting + 1)).error(),
                HasSubstr("nested deeper than 64 levels at line 1"));
}

} // namespace
} // namespace lodra
