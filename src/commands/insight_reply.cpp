/*
 * Reads an assistant's reply into an InsightCard and writes the card back out as JSON with one
 * extra field per reply type. A missing headline or body, or text that cannot be read as a card,
 * becomes an AppError with the same prefix the statement import uses; an unknown tone is replaced
 * instead.
 */
#include "commands/insight_reply.hpp"

#include <array>

#include "ai/reply_json.hpp"
#include "commands/import_reply.hpp"
#include "commands/model_json.hpp"

namespace lodra::commands::insights {

namespace {

using model_json::Presence;

constexpr std::array<std::string_view, 3> kCardFields = {"headline", "body", "tone"};
// The 2 matches the required headline and body; tone stands last so that an array of two texts can
// leave it out.
constexpr model_json::RecordShape kCardShape{"AiInsightPayload", kCardFields, 2};

constexpr std::string_view kDefaultTone = "calm";

std::string known_tone(std::optional<std::string> tone) {
    // The match is exact, so "Calm" or "positive " falls back to the default.
    if (tone && (*tone == "calm" || *tone == "caution" || *tone == "positive")) return std::move(*tone);
    return std::string(kDefaultTone);
}

std::expected<std::string, std::string> required_text(model_json::RecordView const& record, std::string_view name) {
    auto value = model_json::text_field(record, name, Presence::Required);
    if (!value) return std::unexpected(std::move(value).error());
    return std::move(**value);
}

std::expected<InsightCard, std::string> read_card(std::string_view json_text) {
    auto const document = TRY(model_json::read_document(json_text));
    auto const record = TRY(model_json::RecordView::of(document, kCardShape));
    InsightCard card;
    card.headline = TRY(required_text(record, "headline"));
    card.body = TRY(required_text(record, "body"));
    // Only an absent or unknown tone is replaced; an error from text_field still fails the card.
    card.tone = known_tone(TRY(model_json::text_field(record, "tone", Presence::Optional)));
    return card;
}

OrderedJson card_json(InsightCard const& card) {
    OrderedJson object = OrderedJson::object();
    object["headline"] = card.headline;
    object["body"] = card.body;
    object["tone"] = card.tone;
    return object;
}

} // namespace

Result<InsightCard> read_insight_reply(std::string_view reply) {
    auto card = read_card(ai::extract_reply_json(reply));
    if (!card) return fail(AppError::ai_service(import::kUnreadableReplyPrefix + card.error(), true));
    return std::move(*card);
}

OrderedJson TrendsInsight::to_json() const {
    auto object = card_json(card);
    object["window_label"] = window_label;
    return object;
}

OrderedJson ProjectAdvice::to_json() const {
    // The card's fields and project_name end up side by side in one flat object, with no nested
    // card.
    auto object = card_json(card);
    object["project_name"] = project_name;
    return object;
}

} // namespace lodra::commands::insights
