// Read-only expense queries for the AI assistant and the statement import:
// the assistant's filtered search, the import's duplicate test and its
// strongest merchant-to-category hints, and the LIKE-pattern routine the
// search uses.
//
// Guarantees:
//   1. nothing here writes, takes the DbState lock or opens a transaction;
//      callers hold the lock around each call;
//   2. a filter value never changes a statement's structure: every text and
//      id is bound as a parameter; only the clamped integer limit and one of
//      two fixed ORDER BY texts are written into the SQL;
//   3. LIKE wildcards in a search text match literally (escape_like, with
//      the backslash as the ESCAPE character of every LIKE clause).
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/error.hpp"
#include "db/connection.hpp"

namespace lodra::db::expense {

// Row limits of query_expenses_filtered: a given limit is clamped into
// [kMinQueryLimit, kMaxQueryLimit]; no limit means kDefaultQueryLimit.
inline constexpr std::int64_t kMinQueryLimit = 1;
inline constexpr std::int64_t kMaxQueryLimit = 100;
inline constexpr std::int64_t kDefaultQueryLimit = 50;

// The one sort word that gives oldest first; anything else is newest first.
inline constexpr std::string_view kSortDateAscending = "date_asc";

// At most this many hints come back from top_merchant_hints.
inline constexpr int kMaxMerchantHints = 50;

// Every field is optional; an absent field does not filter.
struct ExpenseQueryFilter {
    std::optional<std::string> date_from{};           // date >= it (text comparison)
    std::optional<std::string> date_to{};             // date <= it (text comparison)
    std::optional<std::string> merchant{};            // merchant contains it (literal, ASCII case-insensitive)
    std::optional<std::int64_t> budget_category_id{}; // exactly this category
    std::optional<std::string> category_name{};       // category name contains it (as merchant)
    std::optional<std::int64_t> limit{};              // clamped to 1..100; absent: 50
    std::optional<std::string> sort{};                // "date_asc": oldest first; else newest first
};

// One result row of query_expenses_filtered.
struct ExpenseQueryRow {
    std::int64_t id = 0;
    std::string merchant;
    std::int64_t amount_cents = 0;
    std::string category_name; // the name of the expense's category, soft-deleted ones included
    std::string date;
    std::string source;

    friend bool operator==(ExpenseQueryRow const&, ExpenseQueryRow const&) = default;
};

// One transaction of a statement, tested against the recorded expenses.
struct DuplicateProbe {
    std::string merchant;
    std::string date;
    std::int64_t amount_cents = 0;
};

// One learned merchant-to-category hint of the statement import.
struct MerchantHint {
    std::string merchant;
    std::int64_t budget_category_id = 0;
    double confidence_score = 0;
    std::int64_t usage_count = 0;

    friend bool operator==(MerchantHint const&, MerchantHint const&) = default;
};

// The expenses matching every present filter, joined with their category's
// name, newest first unless sort is "date_asc" (ties on date broken by
// created_at in the same direction), at most the clamped limit.
Result<std::vector<ExpenseQueryRow>> query_expenses_filtered(Connection& connection, ExpenseQueryFilter const& filter);

// The LIMIT a filter's limit stands for: absent 50, else clamped to 1..100.
std::int64_t effective_query_limit(std::optional<std::int64_t> limit);

// A LIKE pattern (for ESCAPE '\') that matches `text` literally anywhere in
// a value: backslashes doubled first, then % and _ escaped, then wrapped in
// %...%. The empty text gives "%%", which matches every value.
std::string escape_like(std::string_view text);

// The 0-based positions, ascending, of the probes for which an expense with
// the same merchant (ASCII letters compared without case, nothing trimmed),
// the same date and the same amount exists, whatever its source. The first
// failure ends the test with its error; no partial list is returned.
Result<std::vector<std::size_t>> is_duplicate_expense(Connection& connection,
                                                      std::vector<DuplicateProbe> const& probes);

// The hints with the largest confidence_score * usage_count, largest first,
// at most 50. Hints of deleted categories are not filtered here: deleting a
// category deletes its hints.
Result<std::vector<MerchantHint>> top_merchant_hints(Connection& connection);

} // namespace lodra::db::expense
