/*
 * Finds the JSON in a model's reply by plain text search for fences, trying the most specific form
 * first. The result is a view, so the reply's text must outlive it.
 */
#include "ai/reply_json.hpp"

#include <optional>

#include "core/text.hpp"

namespace lodra::ai {

namespace {

constexpr std::string_view kFence = "```";
constexpr std::string_view kJsonOpener = "```json";

// The text from `start` to the next fence, or nothing without one.
std::optional<std::string_view> up_to_next_fence(std::string_view reply, std::size_t start) {
    auto const close = reply.find(kFence, start);
    if (close == std::string_view::npos) return std::nullopt;
    return reply.substr(start, close - start);
}

} // namespace

std::string_view extract_reply_json(std::string_view reply) {
    if (auto const opener = reply.find(kJsonOpener); opener != std::string_view::npos) {
        // An opener that is never closed does not end the search: control falls to the general
        // case, and from there to the whole reply if no pair is found.
        if (auto const inside = up_to_next_fence(reply, opener + kJsonOpener.size()))
            return text::trim_white_space(*inside);
    }
    if (auto const fence = reply.find(kFence); fence != std::string_view::npos) {
        auto start = fence + kFence.size();
        if (auto const line_end = reply.find('\n', start); line_end != std::string_view::npos) start = line_end + 1;
        if (auto const inside = up_to_next_fence(reply, start)) return text::trim_white_space(*inside);
    }
    return text::trim_white_space(reply);
}

} // namespace lodra::ai
