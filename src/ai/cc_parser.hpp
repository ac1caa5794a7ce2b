// What the statement import asks of the model and how it hands over the
// file: the file type of a statement by its extension, the system prompt
// with the profile's categories, groups and learned merchant hints, and the
// fixed user text. The reply is read in commands/import_reply.hpp, and the
// request sent by commands/import.cpp.
#pragma once

#include <cstddef>
#include <span>
#include <string>
#include <string_view>

#include "ai/request.hpp"
#include "core/error.hpp"
#include "db/budget.hpp"
#include "db/expense_query.hpp"

namespace lodra::ai::cc_parser {

inline constexpr char const* kLogTarget = "lodra_lib::ai::cc_parser";

// A transaction whose confidence is below this counts as flagged.
inline constexpr double kAutoConfidenceThreshold = 0.8;
// Hint rows listed in the prompt, of the at most 50 read.
inline constexpr std::size_t kPromptMerchantHints = 30;
inline constexpr char const* kStatementUserText = "Extract all transactions from this credit card statement.";

// The attachment for a statement of this (lower-case) extension: png and
// jpg/jpeg are pictures, pdf a document. Anything else is
// AppError::Validation, field `file_path`, "Unsupported statement file type:
// .<extension>". The bytes are not looked at.
Result<AiAttachment> check_file_type(std::string_view extension, std::string bytes);

// The system text: the extraction rules, today's date, every category and
// group as "  - id: N, name: \"...\"", and the first 30 hints as
// "  - \"key\" → category id N (used U times, P% confidence)" with P the
// score in percent rounded half away from zero. Names are inserted as stored.
std::string build_prompt(std::string_view today, std::span<db::budget::BudgetCategory const> categories,
                         std::span<db::budget::BudgetGroup const> groups,
                         std::span<db::expense::MerchantHint const> hints);

} // namespace lodra::ai::cc_parser
