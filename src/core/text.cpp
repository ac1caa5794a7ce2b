/*
 * Decodes UTF-8 one sequence at a time and builds trimming, counting, validation and lossy repair
 * on that single decoder. decode_at reports a code point, the bytes it consumed and whether they
 * were well formed; callers advance by the consumed length, which is never zero, so their loops
 * end on malformed input too. Trimming also walks backwards, through start_of_last, which tries
 * earlier starts and decodes forward again. quoted stands apart: it escapes byte by byte and does
 * not decode.
 */
#include "core/text.hpp"

#include <fmt/format.h>

namespace lodra::text {

namespace {

constexpr char32_t kReplacement = 0xFFFD;

// The flag is needed beside the code point because a text may really contain U+FFFD: the bytes EF
// BF BD decode to kReplacement with valid true.
struct Decoded {
    char32_t code_point; // kReplacement for an invalid sequence
    std::size_t length;  // bytes consumed, at least 1
    bool valid;
};

bool in_range(unsigned char byte, unsigned char low, unsigned char high) { return byte >= low && byte <= high; }

// Decodes the sequence at `pos`. For an invalid one, consumes its maximal
// subpart: the longest prefix that could still have begun a valid sequence
// (Unicode 15, section 3.9, table 3-7), and at least one byte.
Decoded decode_at(std::string_view text, std::size_t pos) {
    // There is no bounds check here: pos must be below text.size(), and later offsets are checked
    // in the loop before they are read. The cast keeps bytes from 0x80 up from turning negative
    // where char is signed.
    auto const byte = [&](std::size_t offset) { return static_cast<unsigned char>(text[pos + offset]); };
    unsigned char const lead = byte(0);
    if (lead < 0x80) return {lead, 1, true};

    // The lead byte fixes the length and, for four leads, a narrower range for the second byte.
    // After E0 or F0 the raised minimum shuts out overlong forms, after ED the lowered maximum
    // shuts out surrogates, and after F4 it shuts out values above U+10FFFF.
    std::size_t length = 0;
    unsigned char second_low = 0x80;
    unsigned char second_high = 0xBF;
    if (in_range(lead, 0xC2, 0xDF)) {
        length = 2;
    } else if (lead == 0xE0) {
        length = 3, second_low = 0xA0;
    } else if (in_range(lead, 0xE1, 0xEC) || in_range(lead, 0xEE, 0xEF)) {
        length = 3;
    } else if (lead == 0xED) {
        length = 3, second_high = 0x9F;
    } else if (lead == 0xF0) {
        length = 4, second_low = 0x90;
    } else if (in_range(lead, 0xF1, 0xF3)) {
        length = 4;
    } else if (lead == 0xF4) {
        length = 4, second_high = 0x8F;
    } else {
        // Stray continuation bytes, C0, C1 and F5 to FF can never begin a sequence, so one byte is
        // consumed.
        return {kReplacement, 1, false};
    }

    // The mask drops the length marker from the lead. For E2 82 AC, length 3 gives mask 0x0F and
    // the value 0x2; the loop then makes it 0x82 and finally 0x20AC.
    char32_t code_point = lead & (0xFF >> (length + 1));
    for (std::size_t index = 1; index < length; ++index) {
        if (pos + index >= text.size()) return {kReplacement, index, false};
        unsigned char const next = byte(index);
        bool const fits = index == 1 ? in_range(next, second_low, second_high) : in_range(next, 0x80, 0xBF);
        // The byte that does not fit is left unconsumed, since it may begin a sequence itself: E2
        // 41 gives one invalid byte, then the letter A.
        if (!fits) return {kReplacement, index, false};
        code_point = (code_point << 6) | (next & 0x3F);
    }
    return {code_point, length, true};
}

void append_utf8(std::string& out, char32_t code_point) {
    if (code_point < 0x80) {
        out += static_cast<char>(code_point);
    } else if (code_point < 0x800) {
        out += static_cast<char>(0xC0 | (code_point >> 6));
        out += static_cast<char>(0x80 | (code_point & 0x3F));
    } else if (code_point < 0x10000) {
        out += static_cast<char>(0xE0 | (code_point >> 12));
        out += static_cast<char>(0x80 | ((code_point >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (code_point & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (code_point >> 18));
        out += static_cast<char>(0x80 | ((code_point >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((code_point >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (code_point & 0x3F));
    }
}

// The start of the last scalar value that ends exactly at `end`, found by
// stepping back over continuation bytes and decoding forward again.
std::size_t start_of_last(std::string_view text, std::size_t end) {
    // Requiring the decoded length to equal the step back rejects a valid sequence that ends
    // before `end`.
    for (std::size_t back = 1; back <= 4 && back <= end; ++back) {
        auto const decoded = decode_at(text, end - back);
        if (decoded.valid && decoded.length == back) return end - back;
    }
    return end - 1;
}

} // namespace

bool is_white_space(char32_t c) {
    return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 ||
           (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F || c == 0x205F || c == 0x3000;
}

std::string_view trim_white_space(std::string_view text) {
    std::size_t begin = 0;
    while (begin < text.size()) {
        auto const decoded = decode_at(text, begin);
        if (!decoded.valid || !is_white_space(decoded.code_point)) break;
        begin += decoded.length;
    }
    std::size_t end = text.size();
    while (end > begin) {
        std::size_t const start = start_of_last(text, end);
        auto const decoded = decode_at(text, start);
        // An invalid tail stops the trimming, so malformed bytes at the end are kept in the
        // result.
        if (!decoded.valid || decoded.length != end - start || !is_white_space(decoded.code_point)) break;
        end = start;
    }
    // The result is a view into the caller's text and must not outlive it.
    return text.substr(begin, end - begin);
}

std::size_t count_scalar_values(std::string_view text) {
    std::size_t count = 0;
    for (std::size_t pos = 0; pos < text.size(); pos += decode_at(text, pos).length) ++count;
    return count;
}

std::size_t utf8_sequence_length(std::string_view text, std::size_t pos) {
    auto const decoded = decode_at(text, pos);
    return decoded.valid ? decoded.length : 0;
}

bool is_valid_utf8(std::string_view bytes) {
    for (std::size_t pos = 0; pos < bytes.size();) {
        auto const length = utf8_sequence_length(bytes, pos);
        if (length == 0) return false;
        pos += length;
    }
    return true;
}

std::string to_valid_utf8(std::string_view bytes) {
    std::string out;
    // This is exact for valid input only; a single invalid byte grows to three, so 41 FF 42
    // becomes 41 EF BF BD 42.
    out.reserve(bytes.size());
    for (std::size_t pos = 0; pos < bytes.size();) {
        auto const decoded = decode_at(bytes, pos);
        if (decoded.valid) {
            out.append(bytes.substr(pos, decoded.length));
        } else {
            append_utf8(out, kReplacement);
        }
        pos += decoded.length;
    }
    return out;
}

std::string quoted(std::string_view text) {
    std::string out = "\"";
    for (char const ch : text) {
        auto const byte = static_cast<unsigned char>(ch);
        switch (ch) {
        case '"': out += "\\\""; break;
        case '\\': out += "\\\\"; break;
        case '\t': out += "\\t"; break;
        case '\r': out += "\\r"; break;
        case '\n': out += "\\n"; break;
        case '\0': out += "\\0"; break;
        default:
            if (byte < 0x20 || byte == 0x7F) {
                out += fmt::format("\\u{{{:x}}}", byte);
            } else {
                out += ch;
            }
        }
    }
    out += '"';
    return out;
}

} // namespace lodra::text
