// Budget templates meet the database: validation of a template document,
// the apply that turns one into groups and categories (one transaction, its
// audit row after the commit), and the template file's export document and
// import reader.
//
// The caller holds the DbState lock for every call that takes a connection.
#pragma once

#include <cstddef>
#include <filesystem>
#include <string>
#include <string_view>

#include "budget/template.hpp"
#include "core/error.hpp"
#include "db/connection.hpp"

namespace lodra::db::budget_template {

inline constexpr std::string_view kLogTarget = "lodra_lib::db::budget_template";

// The largest template file that is read; a larger one is refused unread.
inline constexpr std::size_t kMaxTemplateFileBytes = 1'048'576;

inline constexpr std::size_t kMaxNameScalarValues = 100;
inline constexpr std::size_t kMaxCategories = 100;
inline constexpr std::int64_t kMaxTargetCents = 100'000'000;
// What a category without a suggested target (or with 0) is created with:
// a stored target must be at least one cent.
inline constexpr std::int64_t kDefaultTargetCents = 100;

// The words the audit row records as the apply's source.
inline constexpr std::string_view kSourceSystem = "system";
inline constexpr std::string_view kSourceImport = "import";

// File error "This file is not a valid Lodra budget template.".
AppError invalid_template_error();

// The first broken rule, in this order: a newer format version; another
// version; no groups; per group in order its trimmed name (1 to 100 scalar
// values), at least one category, and per category its trimmed name and a
// target in 0..100,000,000 when given; at most 100 categories in all.
Result<void> validate_template(lodra::budget::SystemBudgetTemplate const& document);

// Validates, then creates in one transaction every template group whose
// normalised name no active group (nor an earlier group of the template)
// has, each with all its categories; skipped groups are reported by their
// trimmed names. The audit row is written after the commit and never fails
// the apply.
Result<lodra::budget::TemplateApplyResult>
apply_template(Connection& connection, lodra::budget::SystemBudgetTemplate const& document, std::string_view source);

// The "budget_template" / "apply" audit row; a failure is logged at ERROR.
void record_template_applied(Connection& connection, lodra::budget::SystemBudgetTemplate const& document,
                             std::string_view source, std::int32_t groups_created, std::int32_t categories_created);

// The pretty JSON of the active budget as a nameless-target template named
// "My Budget"; File errors when there is nothing to export or it is too large.
Result<std::string> build_export_template(Connection& connection);

// "budget-template-<slug of name>-<date>.json".
std::string export_file_name(std::string_view template_name, std::string_view date_text);

// The chosen path, with ".json" appended unless its file name already ends
// with it in any ASCII letter case.
std::filesystem::path ensure_json_extension(std::filesystem::path const& chosen);

// Reads the template file at `path` (a regular file of at most 1 MiB, UTF-8,
// leading byte order marks dropped), then applies it with source "import".
Result<lodra::budget::TemplateApplyResult> read_template_file(Connection& connection,
                                                              std::filesystem::path const& path);

// The template document of a file's bytes: the read and parse half of
// read_template_file, for callers that have the bytes already.
Result<lodra::budget::SystemBudgetTemplate> parse_template_bytes(std::string_view bytes);

} // namespace lodra::db::budget_template
