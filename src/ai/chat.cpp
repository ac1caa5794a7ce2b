/*
 * Runs one chat request through the caller's send function and turns each streamed piece into a
 * page event. The pieces serve display only: the returned text is the whole reply that send hands
 * back, not a sum of the events.
 */
#include "ai/chat.hpp"

#include "core/dates.hpp"
#include "core/logging.hpp"
#include "core/text.hpp"

namespace lodra::ai::chat {

OrderedJson response_chunk(std::string_view chunk, bool done) {
    OrderedJson payload = OrderedJson::object();
    // A piece is normally whole text; a provider that cut one inside a
    // character must not make the event unwritable.
    payload["chunk"] = text::is_valid_utf8(chunk) ? std::string(chunk) : text::to_valid_utf8(chunk);
    payload["done"] = done;
    return payload;
}

void emit_response_chunk(EventSink const& events, std::string_view chunk) {
    events(kResponseChunkEvent, response_chunk(chunk, false));
}

Result<std::string> send_chat_turn(std::vector<AiMessage> turns, std::string system,
                                   std::optional<AiAttachment> attachment, EventSink const& events,
                                   SendRequest const& send) {
    // Has to come before the request is built, which moves the turns and the attachment away.
    log::info(kLogTarget, "Sending chat message to AI ({} turns, attachment={})", turns.size(), attachment.has_value());
    AiRequest request{std::move(system), std::move(turns), std::move(attachment), AiOperation::Chat};
    // TRY leaves the function here on an error, which is why a failed request does not reach the
    // closing event.
    auto reply =
        TRY(send(std::move(request), [&events](std::string_view piece) { emit_response_chunk(events, piece); }));
    events(kResponseChunkEvent, response_chunk("", true));
    log::info(kLogTarget, "Chat response complete ({} chars)", text::count_scalar_values(reply));
    return reply;
}

std::string today_ymd() { return dates::format_iso_date(dates::today_local()); }

} // namespace lodra::ai::chat
