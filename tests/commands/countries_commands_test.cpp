// `get_countries` and `get_subdivisions` through the dispatcher on the
// built-in data: the compact replies as the page receives them, the trimmed
// but case-sensitive lookup, the empty lists that stand in for errors, and a
// catalogue whose document does not parse.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "commands/countries.hpp"
#include "commands/registry.hpp"
#include "support/manifest_check.hpp"
#include "support/temp_dir.hpp"

namespace lodra::commands {
namespace {

// Sends country and subdivision lookups through a command registry, then checks the raw reply text
// where its layout matters and the parsed list where only the content does. The fixture registers
// the commands, and its call helper packs the arguments into a payload, dispatches it and collects
// what the reply callback receives. The host runs a spawned task on the spot, so an answer from
// such a task is there when dispatch returns and nothing has to wait. One test skips the
// dispatcher and gives the list functions an unparsable catalogue.
class InlineHost final : public Host {
public:
    ManagedStates& states() override { return states_; }
    void emit(std::string_view, OrderedJson) override {}
    Result<std::filesystem::path> app_data_dir() override { return dir_.path(); }
    void spawn(std::function<void()> task) override { task(); }

private:
    ManagedStates states_;
    testing::TempDir dir_;
};

struct Answer {
    ReplyStatus status{};
    std::string text;
};

class CountriesCommands : public ::testing::Test {
protected:
    CountriesCommands() { register_country_commands(registry_); }

    // Replies go into a vector rather than a single slot, so a command that answers twice or not
    // at all fails the size check. Without a reply the result is a default Answer, because front()
    // on an empty vector is undefined.
    Answer call(std::string_view name, Json arguments = Json::object()) {
        std::vector<Answer> answers;
        Reply reply([&](ReplyStatus status, std::string text) { answers.push_back({status, std::move(text)}); });
        EXPECT_TRUE(dispatch(registry_, name, Payload(std::move(arguments)), host_, std::move(reply)));
        EXPECT_EQ(answers.size(), 1u);
        return answers.empty() ? Answer{} : answers.front();
    }

    Answer subdivisions(std::string const& code) { return call("get_subdivisions", Json{{"country_code", code}}); }

    InlineHost host_;
    Registry registry_;
};

TEST_F(CountriesCommands, CountriesInCodeOrder) {
    auto const answer = call("get_countries");
    EXPECT_EQ(answer.status, ReplyStatus::Resolved);
    // Matched on the raw text, since parsing would hide extra spaces and a changed key order.
    EXPECT_THAT(answer.text, ::testing::StartsWith(R"([{"code":"AD","name_en":"Andorra","name_fr":"Andorre"},)"));
    auto const list = Json::parse(answer.text);
    EXPECT_EQ(list.back()["code"], "ZW");
    for (auto const& country : list) EXPECT_EQ(country.size(), 3u) << country.dump();
}

TEST_F(CountriesCommands, CanadaEndsWithYukonWithoutAFrenchName) {
    auto const answer = subdivisions("CA");
    EXPECT_EQ(answer.status, ReplyStatus::Resolved);
    auto const list = Json::parse(answer.text);
    ASSERT_EQ(list.size(), 13u);
    EXPECT_EQ(list.front().dump(), R"({"code":"CA-AB","name_en":"Alberta","name_fr":"Alberta"})");
    EXPECT_THAT(answer.text, ::testing::EndsWith(R"({"code":"CA-YT","name_en":"Yukon","name_fr":null}])"));
}

TEST_F(CountriesCommands, CodeIsTrimmedButCaseCounts) {
    auto const canada = subdivisions("CA").text;
    EXPECT_EQ(subdivisions(" CA ").text, canada);
    // U+00A0 is a no-break space and U+2003 an em space, so trimming ASCII white space alone would
    // leave both in the code.
    EXPECT_EQ(subdivisions("\t\u00a0CA\u2003\n").text, canada) << "Unicode white space is trimmed too";
    // "C A" keeps its inner space because only the ends are trimmed, and "CA-QC" is a subdivision
    // code, not a country code. A miss still resolves, so the page sees no error.
    for (char const* empty : {"ca", "AQ", "ZZ", "", "   ", "C A", "CA-QC"}) {
        auto const answer = subdivisions(empty);
        EXPECT_EQ(answer.status, ReplyStatus::Resolved) << empty;
        EXPECT_EQ(answer.text, "[]") << empty;
    }
}

TEST_F(CountriesCommands, AnOutlyingAreaIsACountryAndASubdivision) {
    EXPECT_THAT(subdivisions("US").text, ::testing::HasSubstr(R"({"code":"US-AS","name_en":"American Samoa",)"));
    EXPECT_EQ(subdivisions("AS").text, "[]");
}

TEST_F(CountriesCommands, ArgumentRefusals) {
    // The inner quotes are part of the expected text: the refusal arrives as a JSON string.
    EXPECT_EQ(call("get_subdivisions").text, R"("command get_subdivisions missing required key country_code")");
    EXPECT_EQ(call("get_subdivisions", Json{{"country_code", 5}}).text,
              "\"invalid args `country_code` for command `get_subdivisions`: invalid type: integer `5`, expected a "
              "string\"");
}

TEST_F(CountriesCommands, RowsAgreeWithTheManifest) {
    testing::expect_rows_match_manifest(registry_, {"get_countries", "get_subdivisions"});
}

TEST(CountriesUnparsable, ListsAreEmpty) {
    storage::countries::CountryCatalog const broken("not json");
    EXPECT_TRUE(country_summaries(broken).empty());
    EXPECT_TRUE(subdivisions_of(broken, "CA").empty());
}

} // namespace
} // namespace lodra::commands
