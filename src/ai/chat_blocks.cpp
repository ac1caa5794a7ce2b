#include "ai/chat_blocks.hpp"

#include "core/text.hpp"

namespace lodra::ai::chat {

namespace {

constexpr std::string_view kClosingFence = "```";

// The code point of the well-formed UTF-8 sequence of `length` bytes at `pos`.
char32_t decode(std::string_view text, std::size_t pos, std::size_t length) {
    auto const byte = [&](std::size_t offset) { return static_cast<unsigned char>(text[pos + offset]); };
    if (length == 1) return byte(0);
    char32_t code_point = byte(0) & (0xFF >> (length + 1));
    for (std::size_t index = 1; index < length; ++index) code_point = (code_point << 6) | (byte(index) & 0x3F);
    return code_point;
}

struct WhiteSpaceRun {
    std::size_t end = 0;                       // first position after the run
    std::optional<std::size_t> last_line_feed; // position of the run's last "\n"
};

WhiteSpaceRun white_space_run(std::string_view text, std::size_t pos) {
    WhiteSpaceRun run;
    while (pos < text.size()) {
        auto const length = text::utf8_sequence_length(text, pos);
        if (length == 0 || !text::is_white_space(decode(text, pos, length))) break;
        if (text[pos] == '\n') run.last_line_feed = pos;
        pos += length;
    }
    run.end = pos;
    return run;
}

} // namespace

std::optional<ToolCallBlock> find_tool_call_block(std::string_view reply, std::size_t from) {
    while (from < reply.size()) {
        auto const fence = reply.find(kToolCallFence, from);
        if (fence == std::string_view::npos) return std::nullopt;
        auto const run = white_space_run(reply, fence + kToolCallFence.size());
        if (!run.last_line_feed) {
            from = fence + 1; // not a block; a later fence may still be one
            continue;
        }
        auto const body_begin = *run.last_line_feed + 1;
        auto const closing = reply.find(kClosingFence, body_begin);
        // Without closing backticks here there are none after any later fence either.
        if (closing == std::string_view::npos) return std::nullopt;
        return ToolCallBlock{fence, closing + kClosingFence.size(), reply.substr(body_begin, closing - body_begin)};
    }
    return std::nullopt;
}

std::string strip_tool_call_blocks(std::string_view reply) {
    std::string kept;
    std::size_t copied = 0;
    while (auto const block = find_tool_call_block(reply, copied)) {
        kept.append(reply.substr(copied, block->begin - copied));
        copied = block->end;
    }
    kept.append(reply.substr(copied));
    return std::string(text::trim_white_space(kept));
}

} // namespace lodra::ai::chat
