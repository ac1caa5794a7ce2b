// The country reference data: the shape and order of the built-in document
// (its totals depend on the iso-codes release it was generated from, so only
// structure, order and a few well-known lists are asserted), the reader's
// rules on hand-written documents, and the one-time load with its single
// error log.
#include <algorithm>
#include <regex>
#include <set>
#include <thread>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "core/json.hpp"
#include "storage/countries.hpp"
#include "storage/iso3166_data.hpp"
#include "support/log_capture.hpp"

namespace lodra::storage::countries {
namespace {

using ::testing::ElementsAre;
using ::testing::HasSubstr;

// Keeps the order of the list, so the matchers can check order as well as content.
std::vector<std::string> codes_of(std::vector<Subdivision> const& subdivisions) {
    std::vector<std::string> codes;
    for (auto const& subdivision : subdivisions) codes.push_back(subdivision.code);
    return codes;
}

// ------------------------------------------------------- built-in document

TEST(CountriesDocument, LayoutOfTheEmbeddedText) {
    auto const text = embedded_iso3166_json();
    // Sixteen bytes is exactly the length of the expected start, so the whole slice is compared,
    // including the CRLF and the indent of two spaces.
    EXPECT_THAT(std::string(text.substr(0, 16)), ::testing::StartsWith("{\r\n  \"_source\": "));
    // Every line ends in CRLF.
    for (std::size_t at = text.find('\n'); at != std::string_view::npos; at = text.find('\n', at + 1))
        ASSERT_EQ(text[at - 1], '\r') << "bare line feed at byte " << at;

    // Parsed into the ordered type because the next check is about the order of keys in the text,
    // which a container sorted by key would hide.
    auto const document = OrderedJson::parse(text);
    std::vector<std::string> keys;
    for (auto const& item : document.items()) keys.push_back(item.key());
    EXPECT_THAT(keys, ElementsAre("_source", "_source_retrieved_at", "_generated_by", "countries"));
}

// The committed list is iso-codes 4.15.0's: a new release is a deliberate
// change of these figures, made with the generator, never a side effect of
// the build machine's packages.
TEST(CountriesDocument, FollowsThePinnedIsoCodesRelease) {
    auto const document = OrderedJson::parse(embedded_iso3166_json());
    EXPECT_EQ(document["_source"],
              "iso-codes 4.15.0 (Debian): ISO 3166-1 and ISO 3166-2 lists with their French translations");
    EXPECT_EQ(document["_source_retrieved_at"], "2023-04-27");

    std::size_t subdivisions = 0;
    std::vector<std::string> without_french_name;
    // The two fields above come from the raw document, the figures from here on from the parsed
    // list, so an entry lost by the reader would change them too.
    for (auto const& country : countries()) {
        subdivisions += country.subdivisions.size();
        if (!country.name_fr) without_french_name.push_back(country.code);
    }
    EXPECT_EQ(countries().size(), 249u);
    EXPECT_EQ(subdivisions, 5127u);
    EXPECT_THAT(without_french_name, ElementsAre("TR")) << "that release's catalogue has no entry for Türkiye";
}

TEST(CountriesDocument, SubdivisionsKeyOnlyWhereACountryHasSome) {
    auto const document = OrderedJson::parse(embedded_iso3166_json());
    for (auto const& country : document["countries"]) {
        SCOPED_TRACE(country["code"].get<std::string>());
        std::vector<std::string> keys;
        for (auto const& item : country.items()) keys.push_back(item.key());
        // Keys in this order, the optional ones left out rather than null or empty.
        std::vector<std::string> const order = {"code", "name_en", "name_fr", "subdivisions"};
        // Gives a key its place in the list above. A country without a French name has code,
        // name_en and subdivisions, so ranks 0, 1 and 3, which is still ascending; name_en before
        // code would give 1, 0 and fail.
        auto const rank = [&](std::string const& key) { return std::ranges::find(order, key) - order.begin(); };
        EXPECT_TRUE(std::ranges::is_sorted(keys, {}, rank));
        if (country.contains("subdivisions")) {
            // A country without subdivisions leaves the key out, so an empty list here would be a
            // second way to say the same thing.
            EXPECT_FALSE(country["subdivisions"].empty());
        }
    }
    auto const find = [&](char const* code) {
        for (auto const& country : document["countries"])
            if (country["code"] == code) return country;
        // Gives the lambda a value to return when no country matches; a match is returned as a
        // copy.
        return OrderedJson();
    };
    EXPECT_FALSE(find("AQ").contains("subdivisions"));
    EXPECT_FALSE(find("AS").contains("subdivisions"));
    EXPECT_TRUE(find("CA").contains("subdivisions"));
}

TEST(CountriesBuiltIn, CountriesInCodeOrder) {
    auto const& list = countries();
    // Stops here on an empty list, since front() and back() below need at least one element.
    ASSERT_FALSE(list.empty());
    EXPECT_EQ(list.front().code, "AD");
    EXPECT_EQ(list.front().name_en, "Andorra");
    EXPECT_EQ(list.front().name_fr, std::optional<std::string>("Andorre"));
    EXPECT_EQ(list.back().code, "ZW");

    std::regex const alpha_2("[A-Z]{2}");
    for (std::size_t index = 0; index < list.size(); ++index) {
        // regex_match has to cover the whole text, so a code of three letters fails as well.
        EXPECT_TRUE(std::regex_match(list[index].code, alpha_2)) << list[index].code;
        if (index > 0) {
            // Strictly less, so a code that appears twice fails along with one out of order.
            EXPECT_LT(list[index - 1].code, list[index].code);
        }
    }
}

TEST(CountriesBuiltIn, SubdivisionsBelongToTheirCountryInCodeOrder) {
    // Shared by all countries, so a code must be unique in the whole document and not only within
    // its own list.
    std::set<std::string> seen;
    for (auto const& country : countries()) {
        // Built from the country's own code: under CA, "CA-QC" matches, while "US-QC" and a suffix
        // of four characters do not.
        std::regex const own("^" + country.code + "-[A-Z0-9]{1,3}$");
        for (std::size_t index = 0; index < country.subdivisions.size(); ++index) {
            auto const& code = country.subdivisions[index].code;
            EXPECT_TRUE(std::regex_match(code, own)) << code;
            EXPECT_TRUE(seen.insert(code).second) << "duplicate " << code;
            if (index > 0) {
                EXPECT_LT(country.subdivisions[index - 1].code, code);
            }
        }
    }
}

TEST(CountriesBuiltIn, CanadasThirteen) {
    auto const* canada = find_country("CA");
    ASSERT_NE(canada, nullptr);
    EXPECT_EQ(canada->name_en, "Canada");
    EXPECT_THAT(codes_of(canada->subdivisions),
                ElementsAre("CA-AB", "CA-BC", "CA-MB", "CA-NB", "CA-NL", "CA-NS", "CA-NT", "CA-NU", "CA-ON", "CA-PE",
                            "CA-QC", "CA-SK", "CA-YT"));
    auto const& subdivisions = canada->subdivisions;
    EXPECT_EQ(subdivisions[0], (Subdivision{"CA-AB", "Alberta", "Alberta"}));
    EXPECT_EQ(subdivisions[1], (Subdivision{"CA-BC", "British Columbia", "Colombie-Britannique"}));
    EXPECT_EQ(subdivisions[10], (Subdivision{"CA-QC", "Quebec", "Québec"}));
    // Without a translation the French name stays absent and is not filled with the English one.
    // Alberta above differs: there the same text is given as its French name.
    EXPECT_EQ(subdivisions[12], (Subdivision{"CA-YT", "Yukon", std::nullopt}));
}

TEST(CountriesBuiltIn, FlatListsKeepTheDataSetsCodesAndRemarks) {
    auto const* france = find_country("FR");
    ASSERT_NE(france, nullptr);
    auto const codes = codes_of(france->subdivisions);
    // Gives the index of a code, or the size of the list when it is absent.
    auto const position = [&](char const* code) { return std::ranges::find(codes, code) - codes.begin(); };
    EXPECT_EQ(codes.front(), "FR-01");
    // Code order, not name order: departments, then overseas ones, then regions.
    EXPECT_LT(position("FR-95"), position("FR-971"));
    EXPECT_LT(position("FR-971"), position("FR-ARA"));
    // Closes the chain: an absent code would have the position codes.size(), so 95 < 971 < ARA <
    // size also proves that all three are present.
    EXPECT_LT(position("FR-ARA"), static_cast<std::ptrdiff_t>(codes.size()));

    auto const* britain = find_country("GB");
    ASSERT_NE(britain, nullptr);
    auto const wales = std::ranges::find(britain->subdivisions, std::string("GB-WLS"), &Subdivision::code);
    ASSERT_NE(wales, britain->subdivisions.end());
    // The remark in square brackets is part of the name in the data and must come through
    // unchanged.
    EXPECT_EQ(wales->name_en, "Wales [Cymru GB-CYM]");

    auto const* states = find_country("US");
    ASSERT_NE(states, nullptr);
    // American Samoa appears here as a subdivision and also as a country of its own, AS, whose
    // list is empty as checked below.
    EXPECT_THAT(codes_of(states->subdivisions), ::testing::Contains("US-AS"));
    EXPECT_THAT(codes_of(states->subdivisions), ::testing::Contains("US-DC"));
    EXPECT_TRUE(find_country("AS")->subdivisions.empty());
}

// No folding of letter case and no trimming: "ca" and " CA" are as unknown as "ZZ", and the answer
// is a null pointer, not an error.
TEST(CountriesBuiltIn, FindComparesBytes) {
    EXPECT_NE(find_country("CA"), nullptr);
    EXPECT_EQ(find_country("ca"), nullptr);
    EXPECT_EQ(find_country(" CA"), nullptr);
    EXPECT_EQ(find_country("ZZ"), nullptr);
    EXPECT_EQ(find_country(""), nullptr);
}

// ----------------------------------------------------------------- reader

struct ParseCase {
    // Also becomes part of the test's name, so it may hold only letters, digits and underscores
    // and must be unique in the list.
    char const* label;
    std::string document;
    std::string error_part; // empty: parses
};

class CountriesParse : public ::testing::TestWithParam<ParseCase> {};

TEST_P(CountriesParse, Document) {
    auto const& c = GetParam();
    auto const parsed = parse_iso3166(c.document);
    if (c.error_part.empty()) {
        EXPECT_TRUE(parsed) << parsed.error();
    } else {
        ASSERT_FALSE(parsed);
        // Looks for a part of the message only, so a case fixes the reason or the position and
        // leaves the rest of the wording free.
        EXPECT_THAT(parsed.error(), HasSubstr(c.error_part));
    }
}

// A depth of 3 gives "[[[]]]": balanced and valid, so only the depth can make the reader refuse
// it.
std::string nested_arrays(int depth) { return std::string(depth, '[') + std::string(depth, ']'); }

// The object around the arrays is a level too, so 126 arrays make 127 levels and pass, while 127
// make 128 and fail, even in a value that is skipped. A "countries" key inside a skipped value
// does not count as a duplicate. After the document only white space may follow: in
// {"countries":[]} x the stray letter is character 18, which the error reports.
INSTANTIATE_TEST_SUITE_P(
    Countries, CountriesParse,
    ::testing::Values(
        ParseCase{"Minimal", R"({"countries":[]})", ""},
        ParseCase{"OtherTopLevelKeysSkippedWhateverTheirValue",
                  R"({"_source":{"deep":[1,2,{"countries":5}]},"countries":[],"_x":null})", ""},
        ParseCase{"TrailingJsonWhiteSpace", "{\"countries\":[]}\r\n \t", ""},
        ParseCase{
            "UnknownKeysInsideRecordsSkipped",
            R"({"countries":[{"code":"CA","name_en":"Canada","flag":"x","subdivisions":[{"code":"CA-QC","name_en":"Quebec","type":"Province"}]}]})",
            ""},
        ParseCase{"NestingJustInsideTheLimit", R"({"_deep":)" + nested_arrays(126) + R"(,"countries":[]})", ""},
        ParseCase{"NestingBeyondTheLimit", R"({"_deep":)" + nested_arrays(127) + R"(,"countries":[]})",
                  "recursion limit exceeded"},
        ParseCase{"MissingCountries", R"({"_source":"x"})", "missing field `countries`"},
        ParseCase{"SecondCountries", R"({"countries":[],"countries":[]})", "duplicate field `countries`"},
        ParseCase{"TrailingCharacters", R"({"countries":[]} x)", "line 1, column 18"},
        ParseCase{"NotAnObject", R"([])", "expected an object"},
        ParseCase{"CountryWithoutCode", R"({"countries":[{"name_en":"Nowhere"}]})", "missing field `code`"},
        ParseCase{"SubdivisionWithoutName",
                  R"({"countries":[{"code":"CA","name_en":"Canada","subdivisions":[{"code":"CA-QC"}]}]})",
                  "missing field `name_en`"},
        ParseCase{"NumericName", R"({"countries":[{"code":"CA","name_en":5}]})", "expected a string"},
        ParseCase{"SubdivisionsNotAList", R"({"countries":[{"code":"CA","name_en":"Canada","subdivisions":null}]})",
                  "expected a sequence"},
        ParseCase{"BrokenJson", "{\"countries\":[\n{]}", "line 2"}),
    [](auto const& info) { return std::string(info.param.label); });

TEST(CountriesParse, OptionalMembers) {
    auto const parsed = parse_iso3166(
        R"({"countries":[{"code":"AA","name_en":"A","name_fr":null},{"code":"BB","name_en":"B","name_fr":"Bé","subdivisions":[]}]})");
    ASSERT_TRUE(parsed) << parsed.error();
    ASSERT_EQ(parsed->size(), 2u);
    // A null French name is read as absent, whereas a null in place of the subdivisions list is
    // refused by a case above.
    EXPECT_EQ((*parsed)[0].name_fr, std::nullopt);
    // The key is missing here and holds an empty list in the second record; a missing list is no
    // error but reads as empty.
    EXPECT_TRUE((*parsed)[0].subdivisions.empty());
    EXPECT_EQ((*parsed)[1].name_fr, std::optional<std::string>("Bé"));
}

// -------------------------------------------------------------- one load

TEST(CountriesCatalog, DocumentThatDoesNotParseIsLoggedOnceAndLeavesEmptyLists) {
    // Set up before the catalog, so the error is caught whether parsing happens on construction or
    // on first use.
    testing::LogCapture log;
    CountryCatalog const catalog("{\"countries\": [oops]}");
    EXPECT_TRUE(catalog.countries().empty());
    EXPECT_EQ(catalog.find_country("CA"), nullptr);
    // Asks again after the failure: a catalog that tried to parse once more would log a second
    // line and break the count below.
    EXPECT_TRUE(catalog.countries().empty());

    auto const lines = log.lines();
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_THAT(lines[0], HasSubstr("ERROR lodra_lib::profile_store: Failed to parse bundled iso3166.json: "));
    // The stray word starts right after the bracket, at character 16 of the only line.
    EXPECT_THAT(lines[0], HasSubstr("line 1, column 16"));
}

TEST(CountriesCatalog, ConcurrentFirstReadersShareOneParse) {
    CountryCatalog const catalog(embedded_iso3166_json());
    // Sized before any thread starts, so each reader writes to its own element and the vector
    // never moves its storage meanwhile.
    std::vector<std::vector<CountryEntry> const*> seen(8);
    std::vector<std::thread> readers;
    for (std::size_t index = 0; index < seen.size(); ++index)
        readers.emplace_back([&, index] { seen[index] = &catalog.countries(); });
    // All readers must have finished before the pointers are compared, and before the catalog they
    // use is destroyed.
    for (auto& reader : readers) reader.join();
    for (auto const* list : seen) {
        // Compares addresses, not contents: two parses would give equal lists in different places.
        EXPECT_EQ(list, seen.front());
        EXPECT_FALSE(list->empty());
    }
}

} // namespace
} // namespace lodra::storage::countries
