/*
 * Turns a statement file and the profile's data into the parts of an import request:
 * check_file_type wraps the file's bytes as an attachment labelled by its extension, and
 * build_prompt assembles the system text. The prompt is a fixed frame of three constants, with the
 * date, categories, groups and merchant hints written between them. The row helpers put line
 * breaks only between rows, so build_prompt supplies every break around a list. Nothing is kept
 * between calls.
 */
#include "ai/cc_parser.hpp"

#include <algorithm>
#include <cmath>

#include <fmt/format.h>

namespace lodra::ai::cc_parser {

namespace {

constexpr std::string_view kIntroduction =
    "You are a financial data extraction assistant. Extract transactions from the credit card statement image or "
    "PDF provided.\n\n";

// The keys named here are the ones shown in kReplyFormat's sample, so a renamed key has to change
// in both. A propose_category goes only with a null suggested_category_id, and carries either
// group_id or group_name, not both.
constexpr std::string_view kFieldRules =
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
    "short new group name and omit group_id.\n";

// The two sample rows show both shapes: a matched one without propose_category, and an unmatched
// one with a null category and a proposal. The latter's confidence of 0.0 lies below
// kAutoConfidenceThreshold, so such a row counts as flagged.
constexpr std::string_view kReplyFormat =
    "If some transactions are unreadable (blurry, cut off, etc.), list them in the \"unreadable\" array with a "
    "description.\n\n"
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

// Row needs only an `id` and a `name` that fmt can print, which lets categories and groups share
// one layout. An empty span appends nothing.
template <typename Row>
void append_id_name_lines(std::string& prompt, std::span<Row const> rows) {
    for (std::size_t index = 0; index < rows.size(); ++index) {
        if (index > 0) prompt += '\n';
        fmt::format_to(std::back_inserter(prompt), "  - id: {}, name: \"{}\"", rows[index].id, rows[index].name);
    }
}

void append_hint_lines(std::string& prompt, std::span<db::expense::MerchantHint const> hints) {
    // first() requires a count no larger than the span, hence the min: 12 hints give 12 lines, 45
    // give the leading 30. The caller's order therefore decides which hints are kept.
    auto const listed = hints.first(std::min(hints.size(), kPromptMerchantHints));
    for (std::size_t index = 0; index < listed.size(); ++index) {
        auto const& hint = listed[index];
        if (index > 0) prompt += '\n';
        // std::round takes halves away from zero: 0.125 shows as 13%.
        auto const percent = static_cast<long long>(std::round(hint.confidence_score * 100.0));
        fmt::format_to(std::back_inserter(prompt), "  - \"{}\" \u2192 category id {} (used {} times, {}% confidence)",
                       hint.merchant, hint.budget_category_id, hint.usage_count, percent);
    }
}

} // namespace

Result<AiAttachment> check_file_type(std::string_view extension, std::string bytes) {
    AiAttachment attachment;
    attachment.bytes = std::move(bytes);
    if (extension == "png") {
        attachment.kind = AttachmentKind::Image;
        // The format is a bare number whose meaning depends on the kind: an ImageFormat for
        // pictures, a DocumentFormat for pdf. The two have to be set together.
        attachment.format = static_cast<std::uint8_t>(ImageFormat::Png);
    } else if (extension == "jpg" || extension == "jpeg") {
        attachment.kind = AttachmentKind::Image;
        attachment.format = static_cast<std::uint8_t>(ImageFormat::Jpeg);
    } else if (extension == "pdf") {
        attachment.kind = AttachmentKind::Document;
        attachment.format = static_cast<std::uint8_t>(DocumentFormat::Pdf);
    } else {
        return fail(AppError::validation(fmt::format("Unsupported statement file type: .{}", extension), "file_path"));
    }
    return attachment;
}

std::string build_prompt(std::string_view today, std::span<db::budget::BudgetCategory const> categories,
                         std::span<db::budget::BudgetGroup const> groups,
                         std::span<db::expense::MerchantHint const> hints) {
    std::string prompt;
    prompt.reserve(4096 + categories.size() * 48 + groups.size() * 48 + kPromptMerchantHints * 96);
    prompt += kIntroduction;
    fmt::format_to(std::back_inserter(prompt),
                   "Today's date is {}. Use the current year for any dates that don't include a year.\n\n", today);
    prompt += kFieldRules;

    prompt += "\nAvailable budget categories:\n";
    append_id_name_lines(prompt, categories);
    prompt += '\n';

    // Without groups the heading is left out too, whereas the category heading above is written
    // even for an empty list.
    if (!groups.empty()) {
        prompt += "\nAvailable budget groups:\n";
        append_id_name_lines(prompt, groups);
        prompt += '\n';
    }
    prompt += '\n';

    if (!hints.empty()) {
        prompt += "\nKnown merchant-category mappings from past imports (use these when the merchant matches):\n";
        append_hint_lines(prompt, hints);
        // The first break ends the last hint's line, the second leaves a blank one.
        prompt += "\n\nWhen a merchant matches a known mapping, use that category_id directly.\n";
    }
    // Without hints this is the third break in a row after the last listed row, which gives two
    // blank lines; after hints it gives one.
    prompt += '\n';

    prompt += kReplyFormat;
    return prompt;
}

} // namespace lodra::ai::cc_parser
