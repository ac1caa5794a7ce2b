/*
 * Upper-cases a text one code point at a time. to_upper_full first turns the input into valid
 * UTF-8, because GLib's cursor functions assume it; append_upper then looks each code point up in
 * the sorted table of multi-character forms and falls back to GLib's single-character mapping, and
 * append_utf8 encodes the result. Nothing is remembered between characters, so a character's
 * neighbours never change its mapping.
 */
#include "storage/full_upper_case.hpp"

#include <algorithm>
#include <array>
#include <utility>

#include <glib.h>

#include "core/text.hpp"

namespace lodra::storage {

namespace {

// The characters whose upper-case form is more than one character (the
// unconditional multi-character mappings of Unicode's SpecialCasing data),
// sorted by code point. Every other character maps to its simple upper-case
// form, which GLib's tables give without regard to the locale.
constexpr std::pair<char32_t, char32_t const*> kMultiCharacterUpper[] = {
    {0x00DF, U"SS"}, {0x0149, U"\u02BCN"}, {0x01F0, U"J\u030C"},
    {0x0390, U"\u0399\u0308\u0301"}, {0x03B0, U"\u03A5\u0308\u0301"}, {0x0587, U"\u0535\u0552"},
    {0x1E96, U"H\u0331"}, {0x1E97, U"T\u0308"}, {0x1E98, U"W\u030A"},
    {0x1E99, U"Y\u030A"}, {0x1E9A, U"A\u02BE"}, {0x1F50, U"\u03A5\u0313"},
    {0x1F52, U"\u03A5\u0313\u0300"}, {0x1F54, U"\u03A5\u0313\u0301"}, {0x1F56, U"\u03A5\u0313\u0342"},
    {0x1F80, U"\u1F08\u0399"}, {0x1F81, U"\u1F09\u0399"}, {0x1F82, U"\u1F0A\u0399"},
    {0x1F83, U"\u1F0B\u0399"}, {0x1F84, U"\u1F0C\u0399"}, {0x1F85, U"\u1F0D\u0399"},
    {0x1F86, U"\u1F0E\u0399"}, {0x1F87, U"\u1F0F\u0399"}, {0x1F88, U"\u1F08\u0399"},
    {0x1F89, U"\u1F09\u0399"}, {0x1F8A, U"\u1F0A\u0399"}, {0x1F8B, U"\u1F0B\u0399"},
    {0x1F8C, U"\u1F0C\u0399"}, {0x1F8D, U"\u1F0D\u0399"}, {0x1F8E, U"\u1F0E\u0399"},
    {0x1F8F, U"\u1F0F\u0399"}, {0x1F90, U"\u1F28\u0399"}, {0x1F91, U"\u1F29\u0399"},
    {0x1F92, U"\u1F2A\u0399"}, {0x1F93, U"\u1F2B\u0399"}, {0x1F94, U"\u1F2C\u0399"},
    {0x1F95, U"\u1F2D\u0399"}, {0x1F96, U"\u1F2E\u0399"}, {0x1F97, U"\u1F2F\u0399"},
    {0x1F98, U"\u1F28\u0399"}, {0x1F99, U"\u1F29\u0399"}, {0x1F9A, U"\u1F2A\u0399"},
    {0x1F9B, U"\u1F2B\u0399"}, {0x1F9C, U"\u1F2C\u0399"}, {0x1F9D, U"\u1F2D\u0399"},
    {0x1F9E, U"\u1F2E\u0399"}, {0x1F9F, U"\u1F2F\u0399"}, {0x1FA0, U"\u1F68\u0399"},
    {0x1FA1, U"\u1F69\u0399"}, {0x1FA2, U"\u1F6A\u0399"}, {0x1FA3, U"\u1F6B\u0399"},
    {0x1FA4, U"\u1F6C\u0399"}, {0x1FA5, U"\u1F6D\u0399"}, {0x1FA6, U"\u1F6E\u0399"},
    {0x1FA7, U"\u1F6F\u0399"}, {0x1FA8, U"\u1F68\u0399"}, {0x1FA9, U"\u1F69\u0399"},
    {0x1FAA, U"\u1F6A\u0399"}, {0x1FAB, U"\u1F6B\u0399"}, {0x1FAC, U"\u1F6C\u0399"},
    {0x1FAD, U"\u1F6D\u0399"}, {0x1FAE, U"\u1F6E\u0399"}, {0x1FAF, U"\u1F6F\u0399"},
    {0x1FB2, U"\u1FBA\u0399"}, {0x1FB3, U"\u0391\u0399"}, {0x1FB4, U"\u0386\u0399"},
    {0x1FB6, U"\u0391\u0342"}, {0x1FB7, U"\u0391\u0342\u0399"}, {0x1FBC, U"\u0391\u0399"},
    {0x1FC2, U"\u1FCA\u0399"}, {0x1FC3, U"\u0397\u0399"}, {0x1FC4, U"\u0389\u0399"},
    {0x1FC6, U"\u0397\u0342"}, {0x1FC7, U"\u0397\u0342\u0399"}, {0x1FCC, U"\u0397\u0399"},
    {0x1FD2, U"\u0399\u0308\u0300"}, {0x1FD3, U"\u0399\u0308\u0301"}, {0x1FD6, U"\u0399\u0342"},
    {0x1FD7, U"\u0399\u0308\u0342"}, {0x1FE2, U"\u03A5\u0308\u0300"}, {0x1FE3, U"\u03A5\u0308\u0301"},
    {0x1FE4, U"\u03A1\u0313"}, {0x1FE6, U"\u03A5\u0342"}, {0x1FE7, U"\u03A5\u0308\u0342"},
    {0x1FF2, U"\u1FFA\u0399"}, {0x1FF3, U"\u03A9\u0399"}, {0x1FF4, U"\u038F\u0399"},
    {0x1FF6, U"\u03A9\u0342"}, {0x1FF7, U"\u03A9\u0342\u0399"}, {0x1FFC, U"\u03A9\u0399"},
    {0xFB00, U"FF"}, {0xFB01, U"FI"}, {0xFB02, U"FL"},
    {0xFB03, U"FFI"}, {0xFB04, U"FFL"}, {0xFB05, U"ST"},
    {0xFB06, U"ST"}, {0xFB13, U"\u0544\u0546"}, {0xFB14, U"\u0544\u0535"},
    {0xFB15, U"\u0544\u053B"}, {0xFB16, U"\u054E\u0546"}, {0xFB17, U"\u0544\u053D"},
};

// append_upper finds entries by binary search, so an entry out of order could be missed and
// quietly get its single-character form; this stops the build instead. Equal neighbours count as
// sorted, so a duplicate would compile and the first of the two would be used.
static_assert(std::ranges::is_sorted(kMultiCharacterUpper, {}, &std::pair<char32_t, char32_t const*>::first));

void append_utf8(std::string& out, char32_t code_point) {
    // g_unichar_to_utf8 needs room for six bytes and writes no terminator, so the append goes by
    // the returned length.
    std::array<char, 6> buffer{};
    int const length = g_unichar_to_utf8(static_cast<gunichar>(code_point), buffer.data());
    out.append(buffer.data(), static_cast<std::size_t>(length));
}

void append_upper(std::string& out, char32_t code_point) {
    auto const special = std::ranges::lower_bound(kMultiCharacterUpper, code_point, {},
                                                  &std::pair<char32_t, char32_t const*>::first);
    // lower_bound gives the first entry not below the code point, which need not be a match: for
    // "a" (U+0061) it is the 0x00DF entry, the comparison fails and GLib supplies "A". Above
    // 0xFB17 it gives the end, which must be ruled out before the entry is read.
    if (special != std::end(kMultiCharacterUpper) && special->first == code_point) {
        // The mapped literals end in a zero character, which stops the walk: U+FB03 appends "F",
        // "F" and "I".
        for (char32_t const* mapped = special->second; *mapped != 0; ++mapped) append_utf8(out, *mapped);
        return;
    }
    append_utf8(out, static_cast<char32_t>(g_unichar_toupper(static_cast<gunichar>(code_point))));
}

} // namespace

std::string to_upper_full(std::string_view text) {
    auto const valid = text::to_valid_utf8(text);
    std::string upper;
    // Only a starting capacity, since the result can be longer: U+0390 takes two bytes, its
    // three-character form six.
    upper.reserve(valid.size());
    // The end is found by size, so a U+0000 inside the text does not cut it short. The cursor
    // meets the end exactly because the text is valid: each step is as long as the lead byte
    // announces, and a truncated sequence would carry it past.
    for (char const* cursor = valid.data(); cursor != valid.data() + valid.size(); cursor = g_utf8_next_char(cursor))
        append_upper(upper, static_cast<char32_t>(g_utf8_get_char(cursor)));
    return upper;
}

} // namespace lodra::storage
