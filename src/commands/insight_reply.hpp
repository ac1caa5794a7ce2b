// Reading the card the two one-shot assistants answer with: a headline, a
// body and a tone, cut out of the reply by ai::extract_reply_json and read
// with the model-JSON reader as an object or as an array of two or three
// texts. A tone other than exactly "calm", "caution" or "positive" becomes
// "calm".
#pragma once

#include <string>
#include <string_view>

#include "core/error.hpp"
#include "core/json.hpp"

namespace lodra::commands::insights {

struct InsightCard {
    std::string headline;
    std::string body;
    std::string tone;
};

// The card, or AppError::AiService (recoverable) "Failed to parse the AI
// response: <reader's text>".
Result<InsightCard> read_insight_reply(std::string_view reply);

// The reply of "generate_trends_insight".
struct TrendsInsight {
    InsightCard card;
    std::string window_label;
    OrderedJson to_json() const;
};

// The reply of "generate_project_advice".
struct ProjectAdvice {
    InsightCard card;
    std::string project_name;
    OrderedJson to_json() const;
};

} // namespace lodra::commands::insights
