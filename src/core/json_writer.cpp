#include "core/json_writer.hpp"

#include <charconv>

namespace lodra::json {

namespace {

// Length of the UTF-8 sequence starting at text[index], or 0 when it is not
// a well-formed sequence (overlong forms, surrogates and values above
// U+10FFFF included).
std::size_t utf8_sequence_length(std::string_view text, std::size_t index) {
    auto const byte = [&](std::size_t at) { return static_cast<unsigned char>(text[at]); };
    unsigned char const lead = byte(index);
    auto continuation = [&](std::size_t at, unsigned char low = 0x80, unsigned char high = 0xBF) {
        return at < text.size() && byte(at) >= low && byte(at) <= high;
    };
    if (lead < 0x80) return 1;
    if (lead >= 0xC2 && lead <= 0xDF) return continuation(index + 1) ? 2 : 0;
    if (lead == 0xE0) return continuation(index + 1, 0xA0) && continuation(index + 2) ? 3 : 0;
    if ((lead >= 0xE1 && lead <= 0xEC) || lead == 0xEE || lead == 0xEF)
        return continuation(index + 1) && continuation(index + 2) ? 3 : 0;
    if (lead == 0xED) return continuation(index + 1, 0x80, 0x9F) && continuation(index + 2) ? 3 : 0;
    if (lead == 0xF0)
        return continuation(index + 1, 0x90) && continuation(index + 2) && continuation(index + 3) ? 4 : 0;
    if (lead >= 0xF1 && lead <= 0xF3)
        return continuation(index + 1) && continuation(index + 2) && continuation(index + 3) ? 4 : 0;
    if (lead == 0xF4)
        return continuation(index + 1, 0x80, 0x8F) && continuation(index + 2) && continuation(index + 3) ? 4 : 0;
    return 0;
}

} // namespace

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
    value(name);
    out_.push_back(':');
    needs_comma_ = false;
}

void Writer::value(std::int64_t number) {
    separate();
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
            auto const length = utf8_sequence_length(text, index);
            if (length == 0) {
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
