// Full case mapping: the characters whose mapping depends on the language
// elsewhere, the ones that change length, and the final form of sigma, with
// the default locale set to languages that have their own rules.
#include "core/full_case.hpp"

#include <string>

#include <unicode/uloc.h>

#include <gtest/gtest.h>

namespace lodra::text {
namespace {

// Both expectations are mapped from text, not from each other, because full mapping does not
// round-trip: sharp s becomes SS, which would lower to ss.
struct CaseRow {
    char const* label;
    std::string text;
    std::string upper;
    std::string lower;
};

// Some literals are split because a hex escape swallows every hex digit after it: "\x9F" followed
// directly by e would be read as one escape. In the sigma rows, CF 82 is the final form and CF 83
// the medial one; the final form needs a letter before it and none after, so a full stop still
// counts as the end of the word.
std::vector<CaseRow> const kRows = {
    {"ascii", "Rent 2026", "RENT 2026", "rent 2026"},
    {"dotted capital I lowers to i and a combining dot", "\xC4\xB0stanbul", "\xC4\xB0STANBUL", "i\xCC\x87stanbul"},
    {"plain I lowers to i, not the dotless form", "IRMAK", "IRMAK", "irmak"},
    {"plain i uppers to I, not the dotted capital", "iris", "IRIS", "iris"},
    {"dotless i uppers to plain I", "\xC4\xB1", "I", "\xC4\xB1"},
    {"sharp s stays in lower case and doubles in upper",
     "Stra\xC3\x9F"
     "e",
     "STRASSE",
     "stra\xC3\x9F"
     "e"},
    {"capital sharp s lowers to sharp s", "\xE1\xBA\x9E", "\xE1\xBA\x9E", "\xC3\x9F"},
    {"ligature fi becomes two letters",
     "\xEF\xAC\x81"
     "n",
     "FIN",
     "\xEF\xAC\x81"
     "n"},
    {"sigma at the end of a word takes the final form",
     "\xCE\x9F\xCE\x94\xCE\x9F\xCE\xA3 \xCE\x9F\xCE\x94\xCE\x9F\xCE\xA3.",
     "\xCE\x9F\xCE\x94\xCE\x9F\xCE\xA3 \xCE\x9F\xCE\x94\xCE\x9F\xCE\xA3.",
     "\xCE\xBF\xCE\xB4\xCE\xBF\xCF\x82 \xCE\xBF\xCE\xB4\xCE\xBF\xCF\x82."},
    {"sigma inside a word keeps the medial form", "\xCE\xA3\xCE\x91", "\xCE\xA3\xCE\x91", "\xCF\x83\xCE\xB1"},
    {"a sigma on its own is not word-final", "\xCE\xA3", "\xCE\xA3", "\xCF\x83"},
    {"iota with dialytika and tonos becomes three characters", "\xCE\x90", "\xCE\x99\xCC\x88\xCC\x81", "\xCE\x90"},
    {"title-case digraph", "\xC7\x85", "\xC7\x84", "\xC7\x86"},
    {"roman numeral", "\xE2\x85\xB0\xE2\x85\xA0", "\xE2\x85\xA0\xE2\x85\xA0", "\xE2\x85\xB0\xE2\x85\xB0"},
    {"invalid bytes become a replacement character first",
     "a\xFF"
     "B",
     "A\xEF\xBF\xBD"
     "B",
     "a\xEF\xBF\xBD"
     "b"},
    {"empty", "", "", ""},
};

// Sets ICU's default locale for the life of the object (what a null locale
// would pick up) and puts the previous one back.
class ScopedDefaultLocale {
public:
    // The previous name is copied before the default changes, as ICU owns the string it returns. A
    // failed change is reported with EXPECT because gtest's ASSERT macros cannot be used in a
    // constructor.
    explicit ScopedDefaultLocale(char const* locale) : previous_(uloc_getDefault()) {
        UErrorCode status = U_ZERO_ERROR;
        uloc_setDefault(locale, &status);
        EXPECT_TRUE(U_SUCCESS(status)) << locale;
    }
    // The default locale is shared by the whole process, so it is put back even when the test
    // fails early.
    ~ScopedDefaultLocale() {
        UErrorCode status = U_ZERO_ERROR;
        uloc_setDefault(previous_.c_str(), &status);
    }

private:
    std::string previous_;
};

class FullCase : public ::testing::TestWithParam<char const*> {};

TEST_P(FullCase, MapsTheSameUnderEveryDefaultLocale) {
    // The object needs a name: an unnamed temporary would end with this statement, and the rows
    // would run under the old default.
    ScopedDefaultLocale const locale(GetParam());
    for (auto const& row : kRows) {
        EXPECT_EQ(to_upper_full(row.text), row.upper) << row.label;
        EXPECT_EQ(to_lower_full(row.text), row.lower) << row.label;
    }
}

// Turkish and Azeri pair i with a dotted capital, and Greek drops accents in capitals, so a
// mapping that followed the default locale would break rows of the table.
INSTANTIATE_TEST_SUITE_P(Locales, FullCase, ::testing::Values("en_US", "tr_TR", "az_AZ", "lt_LT", "el_GR", "nl_NL"));

// The 20,000 input bytes grow to 30,000 when lowered and 60,000 when uppered, so a result buffer
// sized from the input would be too small. The tails show that the last characters were not cut
// off.
TEST(FullCaseLength, LongTextsGrowWhereTheirCharactersDo) {
    std::string capitals;
    std::string iotas;
    for (int i = 0; i < 10'000; ++i) {
        capitals += "\xC4\xB0"; // 2 bytes, 3 once lowered
        iotas += "\xCE\x90";    // 2 bytes, 6 once uppered
    }
    auto const lowered = to_lower_full(capitals);
    // Checked first with ASSERT, since size() - 6 would wrap round on a shorter result and make
    // substr throw.
    ASSERT_EQ(lowered.size(), 30'000u);
    EXPECT_EQ(lowered.substr(lowered.size() - 6), "i\xCC\x87i\xCC\x87");
    auto const uppered = to_upper_full(iotas);
    ASSERT_EQ(uppered.size(), 60'000u);
    EXPECT_EQ(uppered.substr(uppered.size() - 6), "\xCE\x99\xCC\x88\xCC\x81");
}

} // namespace
} // namespace lodra::text
