// Reading the model's answer to a statement: the JSON cut out of the reply
// (ai::extract_reply_json), read with the model-JSON reader as one object
// {"transactions": [...], "unreadable": [...]}, each transaction's category
// proposal normalised, and the flagged and automatic rows counted.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/error.hpp"
#include "core/json.hpp"

namespace lodra::commands::import {

inline constexpr char const* kUnreadableReplyPrefix = "Failed to parse the AI response: ";

// A new category the model proposes for a merchant no category fits.
struct ProposedCategory {
    std::string name;
    std::optional<std::int64_t> group_id;
    std::optional<std::string> group_name;

    OrderedJson to_json() const;
    friend bool operator==(ProposedCategory const&, ProposedCategory const&) = default;
};

// One transaction as the page receives it for review.
struct StatementTransaction {
    std::string merchant;
    std::int64_t amount_cents = 0;
    std::string date; // as the model wrote it
    std::optional<std::int64_t> suggested_category_id;
    double confidence = 0;
    std::optional<ProposedCategory> propose_category;

    OrderedJson to_json() const;
};

struct StatementReading {
    std::vector<StatementTransaction> transactions;
    std::vector<std::string> unreadable;
    std::size_t flagged_count = 0; // confidence below 0.8
    std::size_t auto_count = 0;
};

// The reading of a whole reply, or AppError::AiService (recoverable)
// "Failed to parse the AI response: <reader's text>". A proposal that cannot
// be read only drops itself.
Result<StatementReading> read_statement_reply(std::string_view reply);

// A proposal kept only with a name that is not blank (trimmed); a group id
// not above 0 and a blank group name become none. Nothing for a value that
// is not a readable proposal.
std::optional<ProposedCategory> normalise_proposal(Json const& value);

} // namespace lodra::commands::import
