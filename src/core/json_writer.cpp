/*
 * Appends compact JSON straight to one output string, with a single flag deciding where commas go.
 * Each value or opening bracket first passes through separate(), which writes the comma owed by
 * the previous sibling. Nesting isn't tracked, so callers must pair begin and end calls
 * themselves.
 */
#include "core/json_writer.hpp"

#include <charconv>

#include "core/text.hpp"

namespace lodra::json {

void Writer::separate() {
    if (needs_comma_) out_.push_back(',');
    needs_comma_ = true;
}

void Writer::begin_object() {
    separate();
    out_.push_back('{');
    needs_comma_ = false;
}

void Writer::end_object() {
    // The closed container counts as a written value, so a following sibling gets its comma, even
    // after an empty `{}`.
    out_.push_back('}');
    needs_comma_ = true;
}

void Writer::begin_array() {
    separate();
    out_.push_back('[');
    needs_comma_ = false;
}

void Writer::end_array() {
    out_.push_back(']');
    needs_comma_ = true;
}

void Writer::key(std::string_view name) {
    // A name is escaped like any text; clearing the flag afterwards keeps a comma from following
    // the colon.
    value(name);
    out_.push_back(':');
    needs_comma_ = false;
}

void Writer::value(std::int64_t number) {
    separate();
    // The longest std::int64_t, the minimum, takes 20 characters, so the conversion can't run out
    // of room.
    char digits[24];
    auto const written = std::to_chars(digits, digits + sizeof digits, number);
    out_.append(digits, written.ptr);
}

void Writer::value(bool flag) {
    separate();
    out_.append(flag ? "true" : "false");
}

void Writer::null() {
    separate();
    out_.append("null");
}

void Writer::value(std::string_view text) {
    separate();
    out_.push_back('"');
    static constexpr char kHex[] = "0123456789abcdef";
    std::size_t run_start = 0; // bytes written as they are are appended in runs
    std::size_t index = 0;
    auto flush_run = [&] { out_.append(text.data() + run_start, index - run_start); };
    while (index < text.size()) {
        auto const byte = static_cast<unsigned char>(text[index]);
        if (byte >= 0x80) {
            auto const length = text::utf8_sequence_length(text, index);
            if (length == 0) {
                // Leaves the literal unclosed, so the output is unusable once valid_ is false.
                valid_ = false;
                return;
            }
            index += length;
            continue;
        }
        if (byte >= 0x20 && byte != '"' && byte != '\\') {
            ++index;
            continue;
        }
        flush_run();
        switch (byte) {
        case '"': out_.append("\\\""); break;
        case '\\': out_.append("\\\\"); break;
        case '\b': out_.append("\\b"); break;
        case '\t': out_.append("\\t"); break;
        case '\n': out_.append("\\n"); break;
        case '\f': out_.append("\\f"); break;
        case '\r': out_.append("\\r"); break;
        default:
            out_.append("\\u00");
            out_.push_back(kHex[byte >> 4]);
            out_.push_back(kHex[byte & 0x0F]);
        }
        run_start = ++index;
    }
    flush_run();
    out_.push_back('"');
}

} // namespace lodra::json
