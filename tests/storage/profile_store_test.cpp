// The profile documents on real files in a temp folder: the date-of-birth
// table on fixed days, the order of the save checks, the exact file a save
// writes, the reading rules with their quarantine and warnings, and saves of
// one account running at the same time.
#include "storage/profile_store.hpp"

#include <atomic>
#include <cstdlib>
#include <ctime>
#include <fstream>
#include <sstream>
#include <thread>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "support/scoped_time_zone.hpp"
#include <gmock/gmock.h>

#include "core/atomic_json.hpp"
#include "core/clock.hpp"
#include "core/dates.hpp"
#include "support/log_capture.hpp"
#include "support/named_pipe.hpp"
#include "support/temp_dir.hpp"

namespace lodra::storage::profile_store {
namespace {

namespace fs = std::filesystem;
using ::testing::ElementsAre;
using ::testing::IsEmpty;

// Account used by most tests. document_text writes it as cognito_sub by default, so that the
// content agrees with the file name built by profile_path.
constexpr char const* kSub = "user-1";

// Binary mode keeps line endings as they are, which the exact comparisons rely on. A file that
// cannot be opened reads as an empty string.
std::string read_bytes(fs::path const& file) {
    std::ifstream in(file, std::ios::binary);
    std::ostringstream bytes;
    bytes << in.rdbuf();
    return bytes.str();
}

// Creates missing parent folders and replaces an existing file. The temporary stream is closed at
// the end of its statement, so the bytes are written out before the caller goes on.
void write_bytes(fs::path const& file, std::string_view bytes) {
    fs::create_directories(file.parent_path());
    std::ofstream(file, std::ios::binary) << bytes;
}

// Does not check that the day exists: 30 February would give a value whose ok() is false, so
// callers must pass real dates.
date::year_month_day day(int year, unsigned month, unsigned day_of_month) {
    return date::year{year} / date::month{month} / date::day{day_of_month};
}

// The time point is in UTC. The default of noon keeps the date the same in time zones a few hours
// either side of it.
clock::TimePoint at(date::year_month_day on, std::chrono::hours hour = std::chrono::hours(12)) {
    return date::sys_days{on} + hour;
}

using testing::ScopedTimeZone;

// A valid version-1 document of `sub`, with room for extra members.
std::string document_text(std::string_view sub = kSub, std::string_view extra = "") {
    // The extra text lands between first_name and created_at, so a caller must end it with its own
    // comma, as in "last_name": null followed by a comma. Doubled braces are fmt's escape for a
    // single one.
    return fmt::format(R"({{"schema_version": 1, "cognito_sub": "{}", "first_name": "Ada", {})"
                       R"("created_at": "2026-01-02T03:04:05+00:00", "updated_at": "2026-01-02T03:04:05+00:00"}})",
                       sub, extra);
}

// ------------------------------------------------------- date of birth

struct BirthDateCase {
    date::year_month_day today;
    std::string_view text;
    std::string_view error; // empty: accepted
};

// Runs without files, clock or time zone, because validate_birth_date is handed today's date as an
// argument.
class ProfileStoreBirthDate : public ::testing::TestWithParam<BirthDateCase> {};

TEST_P(ProfileStoreBirthDate, FollowsTheCalendarAgeRule) {
    auto const& c = GetParam();
    auto const checked = validate_birth_date(c.text, c.today);
    // An accepted date comes back exactly as given, so the input text is also the expected value.
    if (c.error.empty()) {
        ASSERT_TRUE(checked) << checked.error().message();
        EXPECT_EQ(*checked, c.text);
    } else {
        ASSERT_FALSE(checked) << *checked;
        EXPECT_EQ(checked.error().kind(), AppError::Kind::Validation);
        EXPECT_EQ(checked.error().field(), "birth_date");
        EXPECT_EQ(checked.error().message(), c.error);
    }
}

// These texts are compared character for character with the messages of the checks. kFormat and
// kUnder18 serve the save tests further down too.
constexpr char const* kFormat = "Date of birth must be in YYYY-MM-DD format";
constexpr char const* kFuture = "Date of birth cannot be in the future";
constexpr char const* kUnder18 = "You must be at least 18 years old";
constexpr char const* kTooOld = "Date of birth is too far in the past";

// Each row reads today, input, expected message. The future check comes before the age check:
// 2026-03-15 seen from 2026-03-14 is reported as future, not as under 18. Age counts completed
// years: on 2026-03-14 someone born 1905-03-15 is still 120 and passes, while someone born
// 1905-03-14 has turned 121 and is refused. The malformed rows show that no trimming, missing
// zero, sign or time part is tolerated here; trimming is left to the save.
INSTANTIATE_TEST_SUITE_P(
    Cases, ProfileStoreBirthDate,
    ::testing::Values(
        // The 18th birthday is today; the day before it the person is 17.
        BirthDateCase{day(2026, 3, 14), "2008-03-14", ""}, BirthDateCase{day(2026, 3, 13), "2008-03-14", kUnder18},
        BirthDateCase{day(2026, 3, 14), "2008-03-15", kUnder18},
        // Today is not in the future, but nobody born today is 18.
        BirthDateCase{day(2026, 3, 14), "2026-03-14", kUnder18}, BirthDateCase{day(2026, 3, 14), "2026-03-15", kFuture},
        BirthDateCase{day(2026, 3, 14), "2099-01-01", kFuture},
        // Age 120 is the oldest accepted.
        BirthDateCase{day(2026, 3, 14), "1906-03-14", ""}, BirthDateCase{day(2026, 3, 14), "1905-03-15", ""},
        BirthDateCase{day(2026, 3, 14), "1905-03-14", kTooOld}, BirthDateCase{day(2026, 3, 14), "0001-01-01", kTooOld},
        // Born on 29 February: the birthday is 1 March in other years.
        BirthDateCase{day(2026, 2, 28), "2008-02-29", kUnder18}, BirthDateCase{day(2026, 3, 1), "2008-02-29", ""},
        BirthDateCase{day(2024, 2, 29), "2006-02-28", ""}, BirthDateCase{day(2024, 2, 28), "2006-02-28", ""},
        BirthDateCase{day(2024, 2, 27), "2006-02-28", kUnder18}, BirthDateCase{day(2028, 2, 29), "1908-02-29", ""},
        BirthDateCase{day(2028, 2, 29), "1907-02-28", kTooOld},
        // Malformed dates.
        BirthDateCase{day(2026, 3, 14), "2008-3-14", kFormat}, BirthDateCase{day(2026, 3, 14), "2008-03-4", kFormat},
        BirthDateCase{day(2026, 3, 14), "2007-02-29", kFormat}, BirthDateCase{day(2026, 3, 14), "2008-02-30", kFormat},
        BirthDateCase{day(2026, 3, 14), "2008-04-31", kFormat}, BirthDateCase{day(2026, 3, 14), "2008-13-01", kFormat},
        BirthDateCase{day(2026, 3, 14), "2008-00-10", kFormat}, BirthDateCase{day(2026, 3, 14), "14/03/2008", kFormat},
        BirthDateCase{day(2026, 3, 14), "2008/03/14", kFormat},
        BirthDateCase{day(2026, 3, 14), "2008-03-14T00:00:00", kFormat},
        BirthDateCase{day(2026, 3, 14), "20080314", kFormat}, BirthDateCase{day(2026, 3, 14), "+2008-03-14", kFormat},
        BirthDateCase{day(2026, 3, 14), "2008-03-14 ", kFormat},
        BirthDateCase{day(2026, 3, 14), "yesterday", kFormat}));

// Saving takes today's date from the local calendar, not from UTC.
TEST(ProfileStoreSave, BirthDateIsJudgedOnTheLocalDate) {
    testing::TempDir dir;
    // 2026-02-28 23:30 UTC is already 1 March east of UTC+1.
    clock::ScopedPin pin(date::sys_days{day(2026, 2, 28)} + std::chrono::hours(23) + std::chrono::minutes(30));
    // Born on 29 February 2008, this person turns 18 on 1 March 2026, so the one day between the
    // two local dates decides the result.
    ProfileInput const input{.birth_date = "2008-02-29"};
    {
        // Here it is still 28 February at 23:30, so the person is 17. Each zone has its own block
        // so that the first has ended before the second begins.
        ScopedTimeZone zone("UTC0");
        auto const saved = save_profile(dir.path(), kSub, input);
        ASSERT_FALSE(saved);
        EXPECT_EQ(saved.error().message(), kUnder18);
    }
    {
        // POSIX zone strings count westwards, hence the minus sign for east. The same instant is
        // 01:30 on 1 March here, and the person is 18.
        ScopedTimeZone zone("XYZ-02"); // two hours east of UTC
        auto const saved = save_profile(dir.path(), kSub, input);
        ASSERT_TRUE(saved) << saved.error().message();
        EXPECT_EQ(saved->birth_date, "2008-02-29");
    }
}

// ----------------------------------------------------------- save checks

// A small reference list: one country with subdivisions and one without.
constexpr std::string_view kTestCountries = R"({"countries": [
    {"code": "CA", "name_en": "Canada", "name_fr": "Canada",
     "subdivisions": [{"code": "CA-ON", "name_en": "Ontario", "name_fr": "Ontario"},
                      {"code": "CA-QC", "name_en": "Quebec", "name_fr": "Québec"}]},
    {"code": "AQ", "name_en": "Antarctica", "name_fr": "Antarctique"}]})";

struct SaveCase {
    // Becomes part of the test name through the generator at the end of the table, so it must be
    // unique and hold only letters, digits or underscores.
    std::string_view name;
    ProfileInput input;
    std::string_view field; // empty: saved
    std::string_view error;
};

// Pins the clock and the zone so that today is 2026-03-14 in each run, and passes its own small
// country list so that the cases do not depend on the built-in one.
class ProfileStoreSaveChecks : public ::testing::TestWithParam<SaveCase> {
protected:
    testing::TempDir dir_;
    clock::ScopedPin pin_{at(day(2026, 3, 14))};
    ScopedTimeZone zone_{"UTC0"};
    countries::CountryCatalog catalog_{kTestCountries};
};

TEST_P(ProfileStoreSaveChecks, ReportTheFirstFailureInOrder) {
    auto const& c = GetParam();
    // A folder that does not exist yet: if it is still absent after a refusal, the save has
    // written nothing there.
    auto const folder = dir_ / "profiles";
    auto const saved = save_profile(folder, kSub, c.input, catalog_);
    if (c.error.empty()) {
        ASSERT_TRUE(saved) << saved.error().message();
        return;
    }
    ASSERT_FALSE(saved);
    EXPECT_EQ(saved.error().kind(), AppError::Kind::Validation);
    EXPECT_EQ(saved.error().field(), c.field);
    EXPECT_EQ(saved.error().message(), c.error);
    // Nothing is created before every check has passed.
    EXPECT_FALSE(fs::exists(folder));
}

// Codes are matched exactly, so "ca" and "ON" are refused, but values are trimmed first, so " ZZ "
// is reported as ZZ. Blank text counts as absent: a country of two spaces leads to the message
// asking for a country. The pairing works one way: a currency without a bracket is saved, a
// bracket without a currency is not. The combined cases each hold at least two failures and expect
// the earlier one. Designated initialisers must follow the declaration order of ProfileInput,
// which is not the order of the checks.
INSTANTIATE_TEST_SUITE_P(
    Cases, ProfileStoreSaveChecks,
    ::testing::Values(SaveCase{"AllAbsent", {}, "", ""},
                      SaveCase{"FullSubdivisionCode", {.country_code = "CA", .subdivision_code = "CA-ON"}, "", ""},
                      SaveCase{"CountryWithoutSubdivision", {.country_code = "AQ"}, "", ""},
                      SaveCase{"CurrencyWithoutBracket", {.income_bracket_currency = "EUR"}, "", ""},
                      SaveCase{"LowerCaseCountry", {.country_code = "ca"}, "country_code", "Invalid country code: ca"},
                      SaveCase{"UnknownCountry", {.country_code = " ZZ "}, "country_code", "Invalid country code: ZZ"},
                      SaveCase{"SubdivisionWithoutPrefix",
                               {.country_code = "CA", .subdivision_code = "ON"},
                               "subdivision_code",
                               "Invalid state, province, or region code: ON"},
                      SaveCase{"SubdivisionOfAnotherCase",
                               {.country_code = "CA", .subdivision_code = "ca-on"},
                               "subdivision_code",
                               "Invalid state, province, or region code: ca-on"},
                      SaveCase{"SubdivisionWithoutCountry",
                               {.country_code = "  ", .subdivision_code = "CA-ON"},
                               "subdivision_code",
                               "Select a country before selecting a state, province, or region"},
                      SaveCase{"CountryWithoutSubdivisionList",
                               {.country_code = "AQ", .subdivision_code = " AQ-01 "},
                               "subdivision_code",
                               "No state, province, or region is available for the selected country: AQ-01"},
                      SaveCase{"UnknownBracket",
                               {.income_bracket = "Under_50k"},
                               "income_bracket",
                               "Invalid income bracket: Under_50k"},
                      SaveCase{"UnknownCurrency",
                               {.income_bracket = "under_50k", .income_bracket_currency = " xyz "},
                               "income_bracket_currency",
                               "Invalid income bracket currency: XYZ"},
                      // Full Unicode upper-casing: one letter can become two.
                      SaveCase{"CurrencyUpperCasedInFull",
                               {.income_bracket_currency = "straße"},
                               "income_bracket_currency",
                               "Invalid income bracket currency: STRASSE"},
                      SaveCase{"BracketWithoutCurrency",
                               {.income_bracket = "under_50k", .income_bracket_currency = " "},
                               "income_bracket_currency",
                               "Select the currency your income bracket is in"},
                      // Several failures at once: birth date, country, subdivision,
                      // bracket, currency, pairing.
                      SaveCase{"BirthDateFirst",
                               {.birth_date = "2008-02-30", .income_bracket = "x", .country_code = "ca"},
                               "birth_date",
                               kFormat},
                      SaveCase{"CountryBeforeSubdivision",
                               {.income_bracket = "x", .country_code = "ca", .subdivision_code = "nowhere"},
                               "country_code",
                               "Invalid country code: ca"},
                      SaveCase{"SubdivisionBeforeBracket",
                               {.income_bracket = "x", .subdivision_code = "CA-ON"},
                               "subdivision_code",
                               "Select a country before selecting a state, province, or region"},
                      SaveCase{"BracketBeforeCurrency",
                               {.income_bracket = "x", .income_bracket_currency = "xyz"},
                               "income_bracket",
                               "Invalid income bracket: x"},
                      SaveCase{"CurrencyBeforePairing",
                               {.income_bracket_currency = "xyz"},
                               "income_bracket_currency",
                               "Invalid income bracket currency: XYZ"}),
    [](auto const& info) { return std::string(info.param.name); });

TEST(ProfileStoreSave, AccountIdentifierIsCheckedBeforeAnything) {
    testing::TempDir dir;
    // The explicit length 3 keeps the NUL inside the last text. Built from a plain pointer it
    // would end at the NUL and become "x", and the case would be lost.
    for (std::string_view const sub :
         std::initializer_list<std::string_view>{"", "../escape", "a.b", "user 1", std::string_view("x\0y", 3)}) {
        SCOPED_TRACE(sub);
        // Wrong as well, so an error on cognito_sub shows that the identifier is looked at before
        // the birth date.
        ProfileInput const input{.birth_date = "not a date"};
        auto const saved = save_profile(dir / "profiles", sub, input);
        ASSERT_FALSE(saved);
        EXPECT_EQ(saved.error().field(), "cognito_sub");
        EXPECT_EQ(saved.error().message(), "Invalid account identifier");
        auto const loaded = load_profile(dir / "profiles", sub);
        ASSERT_FALSE(loaded);
        EXPECT_EQ(loaded.error().message(), "Invalid account identifier");
    }
    // Looks at the parent of the profiles folder on purpose: "../escape" joined to that folder
    // would put its file here.
    EXPECT_TRUE(fs::is_empty(dir.path()));
}

// The currency is upper-cased in full before it is checked, and stored as
// the bare code.
TEST(ProfileStoreSave, CurrencyIsStoredAsTheBareUpperCaseCode) {
    testing::TempDir dir;
    // The first pair also covers trimming, with a leading space and a trailing tab.
    for (auto const& [given, stored] : {std::pair{" usd\t", "USD"}, std::pair{"Pln", "PLN"},
                                        std::pair{"u\u017Fd", "USD"}}) { // long s upper-cases to S
        auto const saved = save_profile(dir.path(), kSub, {.income_bracket_currency = given});
        ASSERT_TRUE(saved) << given << ": " << saved.error().message();
        EXPECT_EQ(saved->income_bracket_currency, stored);
    }
    // The dotless i upper-cases to I, the sharp s to SS.
    auto const refused = save_profile(dir.path(), kSub, {.income_bracket_currency = "\u0131nr\u00DF"});
    ASSERT_FALSE(refused);
    // The message quotes the converted text: four letters went in, and the sharp s made them five.
    EXPECT_EQ(refused.error().message(), "Invalid income bracket currency: INRSS");
}

// With an empty reference list every country is refused, and a save without
// one still works.
TEST(ProfileStoreSave, EmptyReferenceListRefusesEveryCountry) {
    testing::TempDir dir;
    // A well-formed document with an empty array, so the refusal below comes from the lookup and
    // not from a list that failed to parse.
    countries::CountryCatalog const empty(R"({"countries": []})");
    auto const refused = save_profile(dir.path(), kSub, {.country_code = "CA"}, empty);
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().message(), "Invalid country code: CA");
    EXPECT_TRUE(save_profile(dir.path(), kSub, {.first_name = "Ada"}, empty));
}

// The built-in list is the one used by default.
TEST(ProfileStoreSave, BuiltInReferenceListByDefault) {
    testing::TempDir dir;
    // No catalog is passed. The test relies on the built-in data having CA-QC under Canada and no
    // subdivisions for Antarctica, so a change to those entries has to be matched here.
    auto const saved = save_profile(dir.path(), kSub, {.country_code = "CA", .subdivision_code = "CA-QC"});
    ASSERT_TRUE(saved) << saved.error().message();
    auto const refused = save_profile(dir.path(), kSub, {.country_code = "AQ", .subdivision_code = "AQ-01"});
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().message(), "No state, province, or region is available for the selected country: AQ-01");
}

// ------------------------------------------------------ writing and reading

class ProfileStoreFiles : public ::testing::Test {
protected:
    // Two levels below the temporary folder, and neither exists at the start, so a first save has
    // to create both.
    fs::path folder() const { return dir_ / "data" / "profiles"; }
    fs::path document() const { return profile_path(folder(), kSub); }
    fs::path quarantined() const { return quarantine_path(folder(), kSub); }

    // load_profile has two layers: an error when reading fails, and an empty optional when there
    // is no usable document. This unwraps the outer one and records a test failure on an error, so
    // a test that expects an error must call load_profile directly.
    std::optional<UserProfile> load() {
        auto loaded = load_profile(folder(), kSub);
        EXPECT_TRUE(loaded) << loaded.error().message();
        return loaded ? *loaded : std::nullopt;
    }

    testing::TempDir dir_;
    ScopedTimeZone zone_{"UTC0"};
    // The time given here is the one that saves in this fixture stamp. Its 250 milliseconds make
    // the fraction visible in the timestamps, as in 12:00:00.250.
    testing::LogCapture log_{at(day(2026, 3, 14)) + std::chrono::milliseconds(250)};
};

TEST_F(ProfileStoreFiles, FirstSaveCreatesTheFolderAndWritesTheWholeDocument) {
    // A missing document is a normal answer, an empty optional, and not an error.
    EXPECT_EQ(load(), std::nullopt);
    EXPECT_FALSE(fs::exists(folder())); // reading creates nothing

    auto const saved = save_profile(folder(), kSub,
                                    {.first_name = "  Ada ",
                                     .last_name = " ",
                                     .birth_date = " 1990-12-10\t",
                                     .income_bracket = "100k_149k",
                                     .income_bracket_currency = " cad ",
                                     .country_code = "CA",
                                     .subdivision_code = "CA-ON"});
    ASSERT_TRUE(saved) << saved.error().message();
    // Compares the whole file, so the order of members, the two-space indent and the missing final
    // newline are all fixed. The blank last name is written as null rather than left out, and the
    // other texts are stored trimmed.
    EXPECT_EQ(read_bytes(document()), R"({
  "schema_version": 1,
  "cognito_sub": "user-1",
  "first_name": "Ada",
  "last_name": null,
  "birth_date": "1990-12-10",
  "income_bracket": "100k_149k",
  "income_bracket_currency": "CAD",
  "country_code": "CA",
  "subdivision_code": "CA-ON",
  "created_at": "2026-03-14T12:00:00.250+00:00",
  "updated_at": "2026-03-14T12:00:00.250+00:00"
})");
    EXPECT_EQ(load(), *saved);
    // The temporary file beside the document must be gone once the save has finished.
    EXPECT_FALSE(fs::exists(json::temp_path_for(document())));
}

TEST_F(ProfileStoreFiles, LaterSaveKeepsCreatedAtAndClearsWhatIsNotSent) {
    ASSERT_TRUE(save_profile(folder(), kSub, {.first_name = "Ada", .country_code = "CA"}));
    // Moves the time on for the second save. It falls on a whole second, so the expected text has
    // no fraction, unlike created_at from the first save.
    clock::ScopedPin later(at(day(2026, 4, 1), std::chrono::hours(8)));
    auto const saved = save_profile(folder(), kSub, {.last_name = "Lovelace"});
    ASSERT_TRUE(saved) << saved.error().message();
    EXPECT_EQ(saved->created_at, "2026-03-14T12:00:00.250+00:00");
    EXPECT_EQ(saved->updated_at, "2026-04-01T08:00:00+00:00");
    // A save replaces the document and does not merge into it: fields that were not sent become
    // empty, and of the old values checked here just created_at is carried over.
    EXPECT_EQ(saved->first_name, std::nullopt);
    EXPECT_EQ(saved->country_code, std::nullopt);
    EXPECT_EQ(saved->last_name, "Lovelace");
    EXPECT_EQ(load(), *saved);
}

TEST_F(ProfileStoreFiles, LoadingReturnsFieldsAsStoredWithoutTheSaveRules) {
    // Loading checks form, version and account only.
    write_bytes(document(), document_text(kSub, R"("birth_date": "soon", "country_code": "zz", "extra": [1, {}], )"));
    auto const loaded = load();
    ASSERT_TRUE(loaded);
    // A save would refuse this value and the country below, yet loading hands both back, so
    // callers cannot take a loaded profile as having passed the save checks.
    EXPECT_EQ(loaded->birth_date, "soon");
    EXPECT_EQ(loaded->country_code, "zz");
    EXPECT_EQ(loaded->last_name, std::nullopt);
    // The extra member is gone after the next save.
    ASSERT_TRUE(save_profile(folder(), kSub, {}));
    EXPECT_EQ(read_bytes(document()).find("extra"), std::string::npos);
    EXPECT_THAT(log_.messages(), IsEmpty());
}

// What loading makes of a document: usable, moved aside, or left alone.
enum class Outcome { Loaded, Quarantined, IgnoredVersion, IgnoredAccount };

struct DocumentCase {
    std::string_view name;
    // Owns its text, because many cases are joined together at run time and a view of such a
    // temporary would dangle.
    std::string text;
    Outcome outcome;
};

// Combines the file fixture with WithParamInterface instead of TestWithParam, since the fixture
// already derives from ::testing::Test and a second copy of that base would be ambiguous.
class ProfileStoreDocuments : public ProfileStoreFiles, public ::testing::WithParamInterface<DocumentCase> {};

TEST_P(ProfileStoreDocuments, LoadByTheReadingRules) {
    auto const& c = GetParam();
    write_bytes(document(), c.text);
    // Planted before loading so that both sides can be seen: quarantining must overwrite it, and
    // the other outcomes must leave it as it is.
    write_bytes(quarantined(), "an older quarantined copy");

    // The helper also expects that load_profile reports no error, so an unusable document reads as
    // no profile in each of these cases.
    auto const loaded = load();
    EXPECT_EQ(loaded.has_value(), c.outcome == Outcome::Loaded);
    switch (c.outcome) {
    case Outcome::Loaded: EXPECT_THAT(log_.messages(), IsEmpty()); break;
    case Outcome::Quarantined:
        // Moved aside, replacing the older copy.
        EXPECT_FALSE(fs::exists(document()));
        EXPECT_EQ(read_bytes(quarantined()), c.text);
        EXPECT_THAT(log_.messages(),
                    ElementsAre("Profile document could not be parsed; quarantined as *.json.corrupt"));
        break;
    case Outcome::IgnoredVersion:
        // An ignored document is well formed and may belong to another version or account, so it
        // stays in place byte for byte and only a warning is logged.
        EXPECT_EQ(read_bytes(document()), c.text);
        EXPECT_THAT(log_.messages(), ElementsAre("Profile document has unrecognized schema_version 2; ignoring it"));
        break;
    case Outcome::IgnoredAccount:
        EXPECT_EQ(read_bytes(document()), c.text);
        EXPECT_THAT(log_.messages(),
                    ElementsAre("Profile document cognito_sub does not match its filename; ignoring it"));
        break;
    }
    if (c.outcome != Outcome::Quarantined) {
        EXPECT_EQ(read_bytes(quarantined()), "an older quarantined copy");
    }
}

// Replaces the first "1" in the text. That is the version digit, because schema_version is the
// first member and its key holds no digit; with_version("1.5") gives "schema_version": 1.5. Moving
// another member to the front of document_text would break this.
std::string with_version(std::string_view version) {
    auto text = document_text();
    text.replace(text.find("1"), 1, version);
    return text;
}

// Quarantine is for text that does not parse into the expected shape; a whole number other than 1
// parses, so version 2 is merely ignored. 1.0 is refused although it equals 1, and 4294967296 is
// one more than 32 bits can hold. Keys are case-sensitive: "First_name" is an extra member and may
// hold a number, while "Schema_version" leaves the required key missing. A repeated key is refused
// even with the same value. A form feed is not JSON white space, so it counts as trailing garbage.
INSTANTIATE_TEST_SUITE_P(
    Cases, ProfileStoreDocuments,
    ::testing::Values(
        DocumentCase{"Valid", document_text(), Outcome::Loaded},
        DocumentCase{"TrailingWhiteSpace", document_text() + " \t\r\n", Outcome::Loaded},
        DocumentCase{"ExtraMembers", document_text(kSub, R"("theme": "dark", "First_name": 5, )"), Outcome::Loaded},
        DocumentCase{"NullOptionals", document_text(kSub, R"("last_name": null, "country_code": null, )"),
                     Outcome::Loaded},
        DocumentCase{"NotJson", "this is not json", Outcome::Quarantined},
        DocumentCase{"Empty", "", Outcome::Quarantined},
        DocumentCase{"TrailingGarbage", document_text() + " }", Outcome::Quarantined},
        DocumentCase{"SecondDocument", document_text() + document_text(), Outcome::Quarantined},
        DocumentCase{"TrailingFormFeed", document_text() + "\f", Outcome::Quarantined},
        DocumentCase{"ByteOrderMark", "\xEF\xBB\xBF" + document_text(), Outcome::Quarantined},
        DocumentCase{"DuplicateMember", document_text(kSub, R"("first_name": "Bea", )"), Outcome::Quarantined},
        DocumentCase{"DuplicateRequiredMember", document_text(kSub, R"("cognito_sub": "user-1", )"),
                     Outcome::Quarantined},
        DocumentCase{"MissingRequiredMember", R"({"schema_version": 1, "cognito_sub": "user-1", "created_at": "x"})",
                     Outcome::Quarantined},
        DocumentCase{"KeyInOtherCase",
                     R"({"Schema_version": 1, "cognito_sub": "user-1", "created_at": "x", "updated_at": "x"})",
                     Outcome::Quarantined},
        DocumentCase{"NumberForText", document_text(kSub, R"("last_name": 5, )"), Outcome::Quarantined},
        DocumentCase{"NullForRequiredText",
                     R"({"schema_version": 1, "cognito_sub": null, "created_at": "x", "updated_at": "x"})",
                     Outcome::Quarantined},
        DocumentCase{"NegativeVersion", with_version("-1"), Outcome::Quarantined},
        DocumentCase{"FractionalVersion", with_version("1.5"), Outcome::Quarantined},
        DocumentCase{"FloatVersion", with_version("1.0"), Outcome::Quarantined},
        DocumentCase{"TextVersion", with_version("\"1\""), Outcome::Quarantined},
        DocumentCase{"VersionAbove32Bits", with_version("4294967296"), Outcome::Quarantined},
        DocumentCase{"ArrayDocument", "[" + document_text() + "]", Outcome::Quarantined},
        DocumentCase{"OtherVersion", with_version("2"), Outcome::IgnoredVersion},
        DocumentCase{"OtherAccount", document_text("user-2"), Outcome::IgnoredAccount},
        DocumentCase{"AccountInOtherCase", document_text("USER-1"), Outcome::IgnoredAccount}),
    [](auto const& info) { return std::string(info.param.name); });

TEST_F(ProfileStoreFiles, DocumentThatIsNotUtf8IsAReadFailureAndStays) {
    // 0xC3 opens a two-byte UTF-8 sequence, but 0x28 is an opening bracket and not a continuation
    // byte, so the text is invalid although the JSON around it is well formed.
    auto const text = document_text(kSub, "\"last_name\": \"\xC3\x28\", ");
    write_bytes(document(), text);
    auto const loaded = load_profile(folder(), kSub);
    ASSERT_FALSE(loaded);
    // Unlike broken JSON, this reaches the caller as an error, and the file is neither moved nor
    // changed.
    EXPECT_EQ(loaded.error().kind(), AppError::Kind::File);
    EXPECT_EQ(loaded.error().message(), "Failed to read profile: the file is not UTF-8 text");
    EXPECT_EQ(read_bytes(document()), text);
    EXPECT_FALSE(fs::exists(quarantined()));
}

TEST_F(ProfileStoreFiles, UnreadableDocumentFailsLoadAndSaveAlike) {
    fs::create_directories(document()); // a folder where the file should be
    auto const loaded = load_profile(folder(), kSub);
    ASSERT_FALSE(loaded);
    EXPECT_EQ(loaded.error().kind(), AppError::Kind::File);
    EXPECT_EQ(loaded.error().message(), "Failed to read profile: Is a directory");

    // A save reads the existing document first, to carry created_at over. When that read fails the
    // save stops with the same message, before a temporary file is left behind.
    auto const saved = save_profile(folder(), kSub, {.first_name = "Ada"});
    ASSERT_FALSE(saved);
    EXPECT_EQ(saved.error().message(), "Failed to read profile: Is a directory");
    EXPECT_TRUE(fs::is_directory(document()));
    EXPECT_FALSE(fs::exists(json::temp_path_for(document())));
}

// A pipe at the document's name would hold the reader until something
// wrote to it; it is refused at once like any other unreadable document.
TEST_F(ProfileStoreFiles, ANamedPipeAtTheDocumentsNameIsRefusedWithoutWaiting) {
    fs::create_directories(folder());
    // The folder must exist before the pipe can be created in it.
    testing::NamedPipe pipe(document());
    for (bool const saving : {false, true}) {
        SCOPED_TRACE(saving ? "save" : "load");
        auto const finished = testing::finishes_within(std::chrono::seconds(10), document(), [&]() -> AppError {
            // Both branches take error() directly, as refusal is the one result expected here.
            if (saving) return save_profile(folder(), kSub, {.first_name = "Ada"}).error();
            return load_profile(folder(), kSub).error();
        });
        // An empty result means that the call did not finish within the ten seconds.
        ASSERT_TRUE(finished.has_value()) << "the profile document was waited on";
        EXPECT_EQ(*finished, AppError::file("Failed to read profile: not a regular file"));
    }
    // status() looks at the directory entry without opening the pipe, so this check cannot block.
    EXPECT_EQ(fs::status(document()).type(), fs::file_type::fifo) << "left where it was";
}

TEST_F(ProfileStoreFiles, FolderThatCannotBeCreated) {
    // A plain file takes the name of the parent folder, so creating "data/profiles" below it has
    // to fail.
    write_bytes(dir_ / "data", "a file in the way");
    auto const saved = save_profile(folder(), kSub, {});
    ASSERT_FALSE(saved);
    EXPECT_EQ(saved.error().kind(), AppError::Kind::File);
    EXPECT_EQ(saved.error().message(), "Failed to create profiles dir: Not a directory");
}

TEST_F(ProfileStoreFiles, SaveReplacesAnIgnoredDocumentWithAFreshOne) {
    write_bytes(document(), with_version("2"));
    auto const saved = save_profile(folder(), kSub, {.first_name = "Ada"});
    ASSERT_TRUE(saved) << saved.error().message();
    // The ignored document carries a created_at of 2026-01-02. It is not taken over, so the new
    // profile starts at the current time.
    EXPECT_EQ(saved->created_at, "2026-03-14T12:00:00.250+00:00");
    EXPECT_EQ(load(), *saved);
}

TEST_F(ProfileStoreFiles, SaveMovesAnUnparsableDocumentAsideFirst) {
    write_bytes(document(), "{ broken");
    auto const saved = save_profile(folder(), kSub, {.first_name = "Ada"});
    ASSERT_TRUE(saved) << saved.error().message();
    // Nothing can be recovered from the broken text, so both stamps come from this save.
    EXPECT_EQ(saved->created_at, saved->updated_at);
    // The old bytes are kept under the quarantine name and are not lost to the new document.
    EXPECT_EQ(read_bytes(quarantined()), "{ broken");
    EXPECT_EQ(load(), *saved);
}

// A document copied under another account's name is not that account's.
TEST_F(ProfileStoreFiles, DocumentCopiedToAnotherAccountReadsAsNone) {
    ASSERT_TRUE(save_profile(folder(), "account-a", {.first_name = "Ada"}));
    fs::copy_file(profile_path(folder(), "account-a"), profile_path(folder(), "account-b"));
    auto const loaded = load_profile(folder(), "account-b");
    ASSERT_TRUE(loaded);
    // The outer result succeeds and the inner optional is empty: the account simply has no
    // profile.
    EXPECT_EQ(*loaded, std::nullopt);
    EXPECT_THAT(log_.messages(), ElementsAre("Profile document cognito_sub does not match its filename; ignoring it"));
}

TEST_F(ProfileStoreFiles, ConcurrentSavesOfOneAccountAllSucceed) {
    constexpr int kWriters = 8;
    constexpr int kSavesEach = 20;
    std::vector<std::thread> writers;
    // Counted from the writer threads and checked after the join, so the counter has to be atomic.
    std::atomic<int> failures{0};
    for (int writer = 0; writer < kWriters; ++writer) {
        // The writer number is captured by value, because the loop variable changes while the
        // threads run.
        writers.emplace_back([&, writer] {
            for (int save = 0; save < kSavesEach; ++save) {
                auto const name = fmt::format("writer {} save {}", writer, save);
                // 8 writers with 20 saves each make 160 saves of the same file, none of which may
                // fail because of another.
                if (!save_profile(folder(), kSub, ProfileInput{.first_name = name})) ++failures;
                auto const loaded = load_profile(folder(), kSub);
                // After its own save a thread must find a document, whoever wrote it last. An
                // empty optional would mean that the file was missing or unusable for a moment.
                if (!loaded || !*loaded) ++failures;
            }
        });
    }
    for (auto& writer : writers) writer.join();
    EXPECT_EQ(failures.load(), 0);
    EXPECT_TRUE(load().has_value());
    EXPECT_FALSE(fs::exists(json::temp_path_for(document())));
    // A reader that met half-written text would have moved it aside, so a quarantined file here
    // would betray a torn write.
    EXPECT_FALSE(fs::exists(quarantined()));
}

TEST_F(ProfileStoreFiles, RemovingTheFolder) {
    EXPECT_TRUE(remove_profiles_dir(folder())); // missing: fine
    ASSERT_TRUE(save_profile(folder(), kSub, {}));
    // A second file beside the document, to show that removal takes the whole folder with its
    // contents.
    write_bytes(quarantined(), "x");
    ASSERT_TRUE(remove_profiles_dir(folder()));
    EXPECT_FALSE(fs::exists(folder()));
    // The parent folder is outside the removal and stays.
    EXPECT_TRUE(fs::exists(dir_ / "data"));
}

// ------------------------------------------------------------ helpers

TEST(ProfileStoreHelpers, TrimmingAndPairing) {
    EXPECT_EQ(trim_optional_text(std::nullopt), std::nullopt);
    EXPECT_EQ(trim_optional_text(""), std::nullopt);
    // Unicode white space: no-break space, ideographic space, line separator.
    EXPECT_EQ(trim_optional_text("\u00A0\u3000 \t\n"), std::nullopt);
    // Trimming works on the ends alone and leaves the two-byte letter inside the name whole.
    EXPECT_EQ(trim_optional_text("\u00A0 Zoë \u2028"), "Zoë");

    EXPECT_TRUE(require_paired_field(std::nullopt, std::nullopt, "f", "m"));
    // Blank text counts as absent, so there is nothing to pair. The next call has both values, and
    // the one after that has a first value with a blank partner, which is refused.
    EXPECT_TRUE(require_paired_field(" ", std::nullopt, "f", "m"));
    EXPECT_TRUE(require_paired_field("a", "b", "f", "m"));
    auto const refused = require_paired_field("a", " ", "f", "m");
    ASSERT_FALSE(refused);
    // The argument order differs: require_paired_field takes the field and then the message, while
    // AppError::validation takes the message first.
    EXPECT_EQ(refused.error(), AppError::validation("m", "f"));
}

TEST(ProfileStoreHelpers, PathsOfAnAccount) {
    // The path helpers just join names; these folders need not exist.
    EXPECT_EQ(profiles_dir("/data"), fs::path("/data/profiles"));
    EXPECT_EQ(profile_path("/data/profiles", "u_1"), fs::path("/data/profiles/u_1.json"));
    // The suffix follows the full name, so a quarantined copy no longer ends in .json and cannot
    // be taken for the account's document.
    EXPECT_EQ(quarantine_path("/data/profiles", "u_1"), fs::path("/data/profiles/u_1.json.corrupt"));
}

} // namespace
} // namespace lodra::storage::profile_store
