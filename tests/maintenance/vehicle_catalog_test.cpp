// The vehicle make and model catalog against real folders and a loopback
// stand-in for the vehicle database: file names, name clean-up, freshness,
// strict reading of the documents, the models command's cache-first rule and
// fetch outcomes, and the start-up refresh.
#include "maintenance/vehicle_catalog.hpp"

#include <fstream>
#include <limits>
#include <thread>

#include <gtest/gtest.h>

#include "app/console_host.hpp"
#include "app/startup.hpp"
#include "commands/maintenance.hpp"
#include "commands/vehicle_fetches.hpp"
#include "core/clock.hpp"
#include "core/logging.hpp"
#include "storage/cloud_datasets.hpp"
#include "support/log_capture.hpp"
#include "support/temp_dir.hpp"
#include "support/vehicle_database_fake.hpp"

namespace lodra::maintenance::catalog {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using Names = std::vector<std::optional<std::string>>;

// Binary mode keeps the bytes as stored, so layout and line ends can be compared exactly. A
// missing file reads as an empty string.
std::string read_text(fs::path const& path) {
    std::ifstream file(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
}

void write_text(fs::path const& path, std::string const& text) {
    fs::create_directories(path.parent_path());
    // The temporary stream closes at the end of this statement, so the whole text is in the file
    // before the caller goes on.
    std::ofstream(path, std::ios::binary) << text;
}

// Seconds and nanoseconds are added separately to keep the fraction, which the one-nanosecond
// checks below depend on. A text that does not parse throws from value() and fails the test.
clock::TimePoint at(char const* rfc3339) {
    auto const instant = storage::datasets::parse_rfc3339(rfc3339).value();
    return clock::TimePoint(std::chrono::seconds(instant.seconds)) +
           std::chrono::duration_cast<clock::TimePoint::duration>(std::chrono::nanoseconds(instant.nanoseconds));
}

// ASCII letters are lowered, each run of other characters becomes one underscore, and underscores
// at the ends are dropped; "unknown" is used if nothing remains. The two bytes of the non-ASCII
// letter in "Citro\xC3\xABn" therefore give a single underscore, and "Land   Rover" and
// "Land-Rover" share one file.
TEST(VehicleCatalogNames, ModelFileNames) {
    struct Case {
        char const* make;
        std::int32_t year;
        char const* file;
    } const cases[] = {
        {"Mercedes-Benz", 2021, "mercedes_benz_2021.json"}, {"  Land   Rover ", 2019, "land_rover_2019.json"},
        {"Citro\xC3\xABn", 2015, "citro_n_2015.json"},      {"!?-", 2020, "unknown_2020.json"},
        {"Land-Rover", 2019, "land_rover_2019.json"},       {"\xC3\x89TOILE", 2001, "_toile_2001.json"},
    };
    for (auto const& each : cases) {
        // The make that starts with a non-ASCII letter is compared with "toile_2001.json", because
        // the separator its bytes turn into stands at the start and is dropped.
        auto const expected = std::string(each.file) == "_toile_2001.json" ? "toile_2001.json" : each.file;
        EXPECT_EQ(models_cache_path("/c", each.make, each.year), fs::path("/c/models") / expected) << each.make;
    }
}

// The make is trimmed first, then encoded per UTF-8 byte, so one accented letter gives two
// escapes. A slash is escaped too, as it would otherwise split the make into two path segments.
TEST(VehicleCatalogNames, MakesAreEncodedByteByByte) {
    EXPECT_EQ(encode_make(" Land Rover "), "Land%20Rover");
    EXPECT_EQ(encode_make("Citro\xC3\xABn"), "Citro%C3%ABn");
    EXPECT_EQ(encode_make("a-b.c_d~e/f?"), "a-b.c_d~e%2Ff%3F");
}

// Names are trimmed, empty and null ones dropped, and of duplicates the first spelling stays, so "
// Ford" wins over "FORD". Sorting ignores ASCII case as well: plain byte order would put "Ab"
// before "a".
TEST(VehicleCatalogNames, Normalisation) {
    struct Case {
        Names in;
        std::vector<std::string> out;
    } const cases[] = {
        {{" Ford", "FORD", "Alfa Romeo", "", std::nullopt, " \t"}, {"Alfa Romeo", "Ford"}},
        {{"\xC3\x89lan", "\xC3\xA9lan"}, {"\xC3\x89lan", "\xC3\xA9lan"}}, // only ASCII letters fold for duplicates
        {{"b", "B", "a"}, {"a", "b"}},
        {{"Ab", "a"}, {"a", "Ab"}},
        {{}, {}},
    };
    for (auto const& each : cases) EXPECT_EQ(normalize_names(each.in), each.out);
}

// The expiry is the cached time plus the lifetime in days, and the entry is stale only strictly
// after it: 2026-01-01 plus 180 days is 2026-06-30, and that very instant is still fresh.
TEST(VehicleCatalogNames, StalenessBoundaries) {
    CatalogMeta meta{"2026-01-01T00:00:00.5+00:00", 180, 1};
    EXPECT_FALSE(is_stale(meta, at("2026-06-30T00:00:00.5Z")));
    EXPECT_TRUE(is_stale(meta, at("2026-06-30T00:00:00.500000001Z")));
    // 02:00 at offset +02:00 is midnight UTC, so this expiry falls on 2026-06-30T00:00:00Z only if
    // the offset is applied.
    meta.cached_at = "2026-01-01T02:00:00+02:00";
    EXPECT_FALSE(is_stale(meta, at("2026-06-30T00:00:00Z")));
    meta.ttl_days = 0;
    EXPECT_FALSE(is_stale(meta, at("2026-01-01T00:00:00Z")));
    EXPECT_TRUE(is_stale(meta, at("2026-01-01T00:00:00.000000001Z")));
    meta.ttl_days = std::numeric_limits<std::int64_t>::max();
    EXPECT_TRUE(is_stale(meta, at("2026-01-01T00:00:00Z"))) << "an expiry past the time range is stale";
    // A negative lifetime puts the expiry before the cached time, and the smallest value must not
    // wrap round into a fresh answer.
    meta.ttl_days = std::numeric_limits<std::int64_t>::min();
    EXPECT_TRUE(is_stale(meta, at("2026-01-01T00:00:00Z")));
    // A cached time that cannot be read counts as stale, whatever the lifetime says.
    meta = {"yesterday", 180, 1};
    EXPECT_TRUE(is_stale(meta, at("2026-01-01T00:00:00Z")));
}

// Gives each test an empty app folder, a pinned clock and a host whose commands ask the fake. The
// constructor body runs once all members exist, so the fake's address is registered before a test
// makes its first call.
class VehicleCatalog : public ::testing::Test {
protected:
    VehicleCatalog() { host_.states().manage(std::make_shared<VehicleDatabaseAddress>(fake_.base_url())); }

    fs::path app_dir() const { return dir_.path(); }
    fs::path dir() const { return catalog_dir(app_dir()); }

    // Runs the command and returns its reply as JSON text. An error is recorded as a failure and
    // gives an empty string, which matches none of the replies the tests expect.
    std::string models_reply(char const* make, std::int32_t year) {
        auto const answer = commands::maintenance::get_vehicle_models(host_, make, year);
        EXPECT_TRUE(answer.has_value());
        return answer ? answer->to_json().dump() : std::string();
    }

    testing::LogCapture log_; // pins the clock: 2026-03-14T09:26:53.589793Z
    testing::TempDir dir_;
    testing::VehicleDatabaseFake fake_;
    // Declared last so that it is destroyed first, while the folder, the fake and the log capture
    // still exist.
    app::ConsoleHost host_{dir_.path(), 2};
};

// A missing folder is not an error for either command: the list is empty and the status reports a
// stale catalog without a date.
TEST_F(VehicleCatalog, AnEmptyFolderAnswersFromNothing) {
    EXPECT_EQ(commands::maintenance::get_vehicle_makes(host_)->to_json().dump(), "[]");
    EXPECT_EQ(commands::maintenance::get_vehicle_catalog_status(host_)->to_json().dump(),
              R"({"available":false,"cachedAt":null,"stale":true})");
}

// One bad entry discards the whole document: a missing or null name, a repeated member, or text
// after the closing brace. Unknown members and another schema version are accepted. The two files
// are judged apart, and the status passes on the cached time as written, even "not a time". In the
// row dated 2025-09-14 the lifetime ended on 2026-03-13, a day before the pinned clock, so it is
// stale.
TEST_F(VehicleCatalog, DocumentsAreReadWholeOrNotAtAll) {
    struct Case {
        char const* makes;
        char const* meta;
        char const* makes_reply;
        char const* status;
    } const cases[] = {
        {R"({"makes":[{"name":"Audi","id":3},{"name":"BMW"}],"extra":[1,{"a":2}]})",
         R"({"cached_at":"2026-03-01T00:00:00+00:00","ttl_days":180,"schema_version":7})",
         R"([{"name":"Audi"},{"name":"BMW"}])",
         R"({"available":true,"cachedAt":"2026-03-01T00:00:00+00:00","stale":false})"},
        {R"({"makes":[]})", R"({"cached_at":"not a time","ttl_days":180,"schema_version":1})", "[]",
         R"({"available":false,"cachedAt":"not a time","stale":true})"},
        {R"({"makes":[{"name":"Audi"},{}]})", R"({"cached_at":"2026-03-01T00:00:00Z","ttl_days":180})", "[]",
         R"({"available":false,"cachedAt":null,"stale":true})"},
        {R"({"makes":[{"name":"Audi","name":"BMW"}]})",
         R"({"cached_at":"2025-09-14T09:26:53.589793+00:00","ttl_days":180,"schema_version":1})", "[]",
         R"({"available":false,"cachedAt":"2025-09-14T09:26:53.589793+00:00","stale":true})"},
        {R"({"makes":[{"name":null}]})",
         R"({"cached_at":"2025-09-15T09:26:53.589793+00:00","ttl_days":180,"schema_version":1} x)", "[]",
         R"({"available":false,"cachedAt":null,"stale":true})"},
    };
    for (auto const& each : cases) {
        SCOPED_TRACE(each.makes);
        write_text(dir() / "makes.json", each.makes);
        write_text(dir() / "meta.json", each.meta);
        EXPECT_EQ(commands::maintenance::get_vehicle_makes(host_)->to_json().dump(), each.makes_reply);
        EXPECT_EQ(commands::maintenance::get_vehicle_catalog_status(host_)->to_json().dump(), each.status);
    }
    // Without makes.json the catalog is unavailable yet not stale, since staleness comes from
    // meta.json alone.
    fs::remove(dir() / "makes.json");
    write_text(dir() / "meta.json", R"({"cached_at":"2026-03-01T00:00:00Z","ttl_days":180,"schema_version":1})");
    EXPECT_EQ(commands::maintenance::get_vehicle_catalog_status(host_)->to_json().dump(),
              R"({"available":false,"cachedAt":"2026-03-01T00:00:00Z","stale":false})");
}

TEST_F(VehicleCatalog, ModelsComeFromTheCacheFirst) {
    // An empty stored list is still an answer and must not lead to a fetch. The file is found by
    // its name; the make and year written inside it are not compared with the request.
    write_text(dir() / "models" / "honda_2020.json", R"({"make":"x","year":1,"models":[]})");
    EXPECT_EQ(models_reply(" HONDA ", 2020), "[]");
    write_text(dir() / "models" / "honda_2020.json",
               R"({"make":"x","year":1,"models":[{"name":"Zed"},{"name":"Accord"}]})");
    // Stored names come back in file order: sorting would put "Accord" first.
    EXPECT_EQ(models_reply("Honda", 2020), R"([{"name":"Zed"},{"name":"Accord"}])");
    EXPECT_EQ(fake_.requests(), 0);
}

// A cache miss leads to one request, and the cleaned list is both returned and stored. " Defender
// " and "DEFENDER" become one entry, while the null and empty names disappear.
TEST_F(VehicleCatalog, AFetchedListIsStoredUnderTheTrimmedMake) {
    fake_.set_models({"Range Rover", " Defender ", "DEFENDER", std::nullopt, ""});
    EXPECT_EQ(models_reply("  Land Rover ", 2019), R"([{"name":"Defender"},{"name":"Range Rover"}])");
    EXPECT_EQ(fake_.targets(), (std::vector<std::string>{
                                   "/api/vehicles/GetModelsForMakeYear/make/Land%20Rover/modelyear/2019?format=json"}));
    // Compares the exact bytes: two-space indent, no line end after the last brace, and the make
    // trimmed but otherwise spelled as the caller gave it.
    EXPECT_EQ(
        read_text(dir() / "models" / "land_rover_2019.json"),
        "{\n  \"make\": \"Land Rover\",\n  \"year\": 2019,\n  \"models\": [\n    {\n      \"name\": \"Defender\"\n"
        "    },\n    {\n      \"name\": \"Range Rover\"\n    }\n  ]\n}");
    // This spelling leads to the same file name, so the stored list answers and the request count
    // stays at 1.
    EXPECT_EQ(models_reply("land-rover", 2019), R"([{"name":"Defender"},{"name":"Range Rover"}])");
    EXPECT_EQ(fake_.requests(), 1);

    fake_.set_models({"C3"});
    EXPECT_EQ(models_reply("Citro\xC3\xABn", 2015), R"([{"name":"C3"}])");
    EXPECT_EQ(fake_.targets().back(),
              "/api/vehicles/GetModelsForMakeYear/make/Citro%C3%ABn/modelyear/2015?format=json");
}

// Every row asks for the same make and year, so a result stored by one row would answer the next
// without a request. The last two rows are good replies with no usable name: they log nothing, but
// are not stored either.
TEST_F(VehicleCatalog, FailedOrEmptyFetchesAnswerEmptyAndStoreNothing) {
    using Script = testing::VehicleDatabaseFake::Script;
    struct Case {
        char const* label;
        Script script;
        Names names;
        std::vector<std::string> lines;
    } const cases[] = {
        {"404",
         Script{404, std::nullopt},
         {"A"},
         {"NHTSA models fetch returned status 404 Not Found for Kia 2020",
          "Models fetch failed for Kia 2020: AI service unreachable"}},
        {"bad JSON",
         Script{200, std::string("{\"Results\": [")},
         {},
         {"NHTSA models response parse failed: ", "Models fetch failed for Kia 2020: AI service unreachable"}},
        {"twice Results",
         Script{200, std::string(R"({"Results":[],"Results":[]})")},
         {},
         {"NHTSA models response parse failed: duplicate member \"Results\"",
          "Models fetch failed for Kia 2020: AI service unreachable"}},
        {"cut",
         Script{200, std::nullopt, 0ms, true},
         {"Rio"},
         {"NHTSA models fetch failed for Kia 2020: ", "Models fetch failed for Kia 2020: AI service unreachable"}},
        {"no Results", Script{200, std::string(R"({"Count":0})")}, {}, {}},
        {"null names", Script{}, {std::nullopt, " "}, {}},
    };
    int requests = 0;
    for (auto const& each : cases) {
        SCOPED_TRACE(each.label);
        fake_.script_models(each.script);
        fake_.set_models(each.names);
        // The captured log grows over all rows, so the lines of this row start at this index.
        auto const before = log_.messages().size();
        EXPECT_EQ(models_reply("Kia", 2020), "[]");
        EXPECT_EQ(fake_.requests(), ++requests) << "failures are not remembered";
        EXPECT_FALSE(fs::exists(dir() / "models" / "kia_2020.json"));
        auto const messages = log_.messages();
        // Stops on a different count, because the loop below indexes by the expected lines; an
        // extra log line fails too.
        ASSERT_EQ(messages.size() - before, each.lines.size());
        // Only the start of each line is compared, since some rows leave out the detail that
        // follows the colon.
        for (std::size_t index = 0; index < each.lines.size(); ++index)
            EXPECT_TRUE(messages[before + index].starts_with(each.lines[index])) << messages[before + index];
    }
}

TEST_F(VehicleCatalog, BadArgumentsAreRefusedBeforeAnyRequest) {
    // Both arguments are bad here, and the error names the make, so the make is checked before the
    // year.
    EXPECT_EQ(commands::maintenance::get_vehicle_models(host_, "  ", 3000).error(),
              AppError::validation("Make is required", "make"));
    EXPECT_EQ(commands::maintenance::get_vehicle_models(host_, "Kia", 1899).error(),
              AppError::validation("Year must be between 1900 and 2100", "year"));
    EXPECT_EQ(fake_.requests(), 0);
    // A refused call does not even create the catalog folder.
    EXPECT_FALSE(fs::exists(dir()));
}

TEST_F(VehicleCatalog, TwoFetchesOfOneMakeAndYearLeaveAReadableFile) {
    fake_.set_models({"Rio", "Soul"});
    // The delay keeps the first fetch open long enough for the second thread to miss the cache as
    // well, so that both may write the same file.
    fake_.script_models({200, std::nullopt, 50ms, false});
    FetchSettings const settings{fake_.base_url()};
    std::vector<std::string> first, second;
    std::jthread a([&] { first = get_models(dir(), "Kia", 2020, settings); });
    std::jthread b([&] { second = get_models(dir(), "KIA", 2020, settings); });
    // Both threads must have ended before their results are read, as they fill these vectors by
    // reference.
    a.join();
    b.join();
    EXPECT_EQ(first, (std::vector<std::string>{"Rio", "Soul"}));
    EXPECT_EQ(second, first);
    // A third spelling reads the same file, which must hold one complete list and not a mixture of
    // two writes.
    auto const stored = read_cached_models(dir(), "kia", 2020);
    ASSERT_TRUE(stored.has_value());
    EXPECT_EQ(stored->models, first);
    // The temporary file must be gone once both writers are done.
    EXPECT_FALSE(fs::exists(dir() / "models" / "kia_2020.json.tmp"));
}

TEST_F(VehicleCatalog, AStalledPeerEndsInTheFailurePath) {
    fake_.script_makes({200, std::nullopt, 1500ms, false});
    FetchSettings settings{fake_.base_url()};
    // The answer takes 1500 ms, so the 200 ms limit ends the request first.
    settings.options.request_timeout = 200ms;
    auto const fetched = fetch_makes(settings);
    ASSERT_FALSE(fetched);
    EXPECT_EQ(fetched.error(), AppError::unavailable());
    EXPECT_TRUE(log_.messages().back().starts_with("NHTSA makes fetch failed: ")) << log_.messages().back();
}

// The steps share one folder and build on each other: each starts from the files and the request
// count the step before it left, so their order matters.
TEST_F(VehicleCatalog, RefreshDecisions) {
    FetchSettings const settings{fake_.base_url()};
    // Nothing stored: fetched, makes first, then meta with the time written to the microsecond.
    fake_.set_makes({"Toyota", " audi", std::nullopt});
    // Called directly rather than through the host, so its files and log lines can be checked as
    // soon as it returns.
    refresh_catalog_in_background(app_dir(), settings);
    EXPECT_EQ(fake_.targets(), (std::vector<std::string>{"/api/vehicles/GetMakesForVehicleType/car?format=json"}));
    EXPECT_EQ(read_cached_makes(dir()), (std::vector<std::string>{"audi", "Toyota"}));
    EXPECT_EQ(
        read_text(dir() / "meta.json"),
        "{\n  \"cached_at\": \"2026-03-14T09:26:53.589793+00:00\",\n  \"ttl_days\": 180,\n  \"schema_version\": 1\n}");

    // Fresh: no request, whatever makes.json holds.
    fs::remove(dir() / "makes.json");
    // Freshness is decided by meta.json alone, so a missing makes.json does not bring on a new
    // request while the lifetime runs.
    refresh_catalog_in_background(app_dir(), settings);
    EXPECT_EQ(fake_.requests(), 1);
    EXPECT_EQ(log_.messages().back(), "Vehicle catalog cache is fresh; skipping background refresh");

    // Stale, and the service lists nothing: the files stay as they were.
    write_text(dir() / "makes.json", R"({"makes":[{"name":"Old"}]})");
    // 180 days from 2025-01-01 end on 2025-06-30, well before the pinned clock, so this and the
    // later steps go on to the service.
    write_text(dir() / "meta.json", R"({"cached_at":"2025-01-01T00:00:00Z","ttl_days":180,"schema_version":1})");
    fake_.set_makes({});
    refresh_catalog_in_background(app_dir(), settings);
    EXPECT_EQ(fake_.requests(), 2);
    EXPECT_EQ(read_text(dir() / "makes.json"), R"({"makes":[{"name":"Old"}]})");
    auto messages = log_.messages();
    // The last line also appears after an empty list, so it marks a refresh that ended without an
    // error, not that makes.json was written.
    EXPECT_EQ(std::vector<std::string>(messages.end() - 3, messages.end()),
              (std::vector<std::string>{"Starting background vehicle catalog refresh",
                                        "NHTSA returned no makes; keeping existing cache",
                                        "Vehicle catalog makes cache refreshed"}));

    // A failing service: logged, files unchanged.
    fake_.script_makes({503, std::nullopt});
    refresh_catalog_in_background(app_dir(), settings);
    messages = log_.messages();
    EXPECT_EQ(std::vector<std::string>(messages.end() - 2, messages.end()),
              (std::vector<std::string>{"NHTSA makes fetch returned status 503 Service Unavailable",
                                        "Vehicle catalog refresh failed: vehicle database unreachable"}));
    EXPECT_EQ(read_text(dir() / "makes.json"), R"({"makes":[{"name":"Old"}]})");

    // A makes file that cannot be written: meta.json is not touched.
    fake_.script_makes({});
    fake_.set_makes({"Kia"});
    fs::remove(dir() / "makes.json");
    // A non-empty folder under the file's name makes the final replacement fail, after the fetch
    // itself has succeeded.
    fs::create_directories(dir() / "makes.json" / "blocker");
    refresh_catalog_in_background(app_dir(), settings);
    EXPECT_TRUE(log_.messages().back().starts_with(
        "Vehicle catalog refresh failed: File error: Failed to finalize JSON file: "))
        << log_.messages().back();
    // The old date must survive: a new one would make the catalog look fresh for 180 days although
    // no makes were stored.
    EXPECT_NE(read_text(dir() / "meta.json").find("2025-01-01"), std::string::npos);
}

TEST_F(VehicleCatalog, QuittingDoesNotWaitForAStalledService) {
    // The service holds its answer for two minutes: a host that waited for it
    // would end only after the answer came.
    fake_.script_makes({200, std::nullopt, 120s, false});
    {
        // A host of its own in an inner block, so that its destructor, the step under test, runs
        // before the checks below.
        app::ConsoleHost host(app_dir(), 1);
        host.states().manage(std::make_shared<VehicleDatabaseAddress>(fake_.base_url()));
        // The loop that follows waits until the request has reached the fake. Without it the host
        // could end before the fetch began, and the test would prove nothing.
        commands::spawn_vehicle_catalog_refresh(host, app_dir());
        while (fake_.requests() == 0) std::this_thread::yield();
    }
    // Still zero after the host is gone, so its destructor did not wait for the answer.
    EXPECT_EQ(fake_.answered(), 0);
    fake_.release();
    // The interrupted fetch takes the ordinary failure path, and its line is already logged when
    // the destructor returns.
    EXPECT_TRUE(log_.messages().back().starts_with("Vehicle catalog refresh failed: vehicle database unreachable"));
    EXPECT_FALSE(fs::exists(dir() / "makes.json"));
}

// Start-up against the fake: the first start fills the catalog, the second
// sends nothing.
TEST(VehicleCatalogStartup, TheFirstStartFillsTheCatalogAndTheSecondAsksNothing) {
    // Pins 23:00 UTC on 2026-12-17, the time expected in cachedAt below. Both starts see the same
    // instant, so the second finds a fresh catalog.
    clock::ScopedPin pin(std::chrono::sys_days{std::chrono::year{2026} / 12 / 17} + 23h);
    testing::TempDir dir;
    testing::VehicleDatabaseFake fake;
    fake.set_makes({"Honda", "Acura"});
    for (int start = 0; start < 2; ++start) {
        // A new host for each start on the same folder, so the second start must find the catalog
        // in the stored files.
        app::ConsoleHost host(dir.path() / "app");
        // Registered before setup, because setup starts the refresh and must find the fake's
        // address by then.
        host.states().manage(std::make_shared<VehicleDatabaseAddress>(fake.base_url()));
        ASSERT_TRUE(app::setup(host));
        // The refresh runs in the background, so the status and the request count are settled only
        // after this wait.
        host.wait_for_tasks();
        log::uninstall();
        EXPECT_EQ(commands::maintenance::get_vehicle_catalog_status(host)->to_json().dump(),
                  R"({"available":true,"cachedAt":"2026-12-17T23:00:00+00:00","stale":false})");
        // The count covers both starts: the first sends the one request, and the second must leave
        // it at 1.
        EXPECT_EQ(fake.requests(), 1) << "start " << start;
    }
    EXPECT_EQ(read_cached_makes(catalog_dir(dir.path() / "app")), (std::vector<std::string>{"Acura", "Honda"}));
}

} // namespace
} // namespace lodra::maintenance::catalog
