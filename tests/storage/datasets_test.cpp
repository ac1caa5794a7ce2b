// The profile registry files: the first-start registry and its exact bytes,
// the strict reader, ids and their folders, label numbers and the counter
// file, and the unusable-id rule (skipped when listed, kept when rewritten).
#include "storage/datasets.hpp"

#include <fstream>
#include <future>
#include <regex>
#include <set>
#include <sstream>
#include <stdexcept>
#include <thread>

#include <gtest/gtest.h>

#include "storage/local_datasets.hpp"
#include "support/log_capture.hpp"
#include "support/temp_dir.hpp"

namespace lodra::storage::datasets {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono;

// Binary mode keeps line endings as they are, so comparisons made with this text are exact to the
// byte. A file that cannot be opened reads as an empty string, not as an error.
std::string read_bytes(fs::path const& file) {
    std::ifstream in(file, std::ios::binary);
    std::ostringstream bytes;
    bytes << in.rdbuf();
    return bytes.str();
}

// Replaces whatever the file held. The stream is a temporary that closes at the end of the
// statement, so the bytes are in the file before the next line of a test reads it. The parent
// folder must exist already.
void write_bytes(fs::path const& file, std::string_view bytes) { std::ofstream(file, std::ios::binary) << bytes; }

// Builds the instant that a test pins or formats. Days plus nanoseconds add up in nanoseconds, and
// the cast then brings the sum to the clock's own unit, so `at(day, 9h + 500ms)` is half a second
// past nine UTC.
clock::TimePoint at(sys_days day, nanoseconds time_of_day) {
    return clock::TimePoint(duration_cast<clock::TimePoint::duration>(day.time_since_epoch() + time_of_day));
}

// The two optional members are left out and so stay absent. The fixed creation time keeps entries
// equal whenever their id, label and default flag are equal.
Dataset local(std::string id, std::string label, bool is_default = false) {
    return Dataset{.id = std::move(id),
                   .label = std::move(label),
                   .kind = DatasetKind::Local,
                   .is_default = is_default,
                   .created_at = "2026-01-01T00:00:00+00:00"};
}

// ------------------------------------------------------------- first start

constexpr char const* kFirstStartRegistry = R"([
  {
    "id": "default",
    "label": "Default",
    "kind": "local",
    "cognito_sub": null,
    "linked_from": null,
    "is_default": true,
    "created_at": "2026-03-14T09:26:53.589793+00:00"
  }
])";

// Runs the same call under two different clock times. Had the second start built a new entry, its
// creation time would be in 2027 and both the returned entry and the file bytes would differ.
TEST(DatasetsEnsure, FirstStartWritesTheDefaultEntryAndASecondStartLeavesItUntouched) {
    testing::TempDir app;
    {
        // The pin lasts only for this block, so it is gone before the later one is set. The 589793
        // microseconds are there to make all six fraction digits show up in the stored text.
        clock::ScopedPin pin(at(sys_days{2026y / 3 / 14}, 9h + 26min + 53s + 589793us));
        auto const entries = ensure_registry(app.path()).value();
        ASSERT_EQ(entries.size(), 1u);
        EXPECT_EQ(entries[0], (Dataset{"default", "Default", DatasetKind::Local, std::nullopt, std::nullopt, true,
                                       "2026-03-14T09:26:53.589793+00:00"}));
    }
    EXPECT_EQ(read_bytes(app / "datasets.json"), kFirstStartRegistry);
    auto const written_at = fs::last_write_time(app / "datasets.json");

    clock::ScopedPin later(at(sys_days{2027y / 1 / 1}, 0h));
    auto const again = ensure_registry(app.path()).value();
    ASSERT_EQ(again.size(), 1u);
    EXPECT_EQ(again[0].created_at, "2026-03-14T09:26:53.589793+00:00");
    EXPECT_EQ(read_bytes(app / "datasets.json"), kFirstStartRegistry);
    // Equal bytes alone would not reveal a rewrite with the same content; the unchanged write time
    // does.
    EXPECT_EQ(fs::last_write_time(app / "datasets.json"), written_at);
    EXPECT_FALSE(fs::exists(app / "datasets.json.tmp"));
}

// An existing but empty file must not pass for a first start. Both the empty text and the one cut
// off inside a string have to give an error, and the bytes must survive so that a person can still
// repair the file.
TEST(DatasetsEnsure, DamagedRegistryIsReportedAndLeftAsItWas) {
    for (std::string_view const damaged : {std::string_view(""), std::string_view("[\n  {\n    \"id\": \"def")}) {
        testing::TempDir app;
        write_bytes(app / "datasets.json", damaged);
        auto const ensured = ensure_registry(app.path());
        ASSERT_FALSE(ensured);
        EXPECT_EQ(ensured.error().kind(), AppError::Kind::File);
        // Only the start of the message is compared, because the position and the parser's wording
        // after it differ between the two damaged texts.
        EXPECT_TRUE(ensured.error().message().starts_with("Failed to parse dataset registry: parse error at line "))
            << ensured.error().message();
        EXPECT_EQ(read_bytes(app / "datasets.json"), damaged);
    }
}

// A folder in the file's place makes the read fail whatever rights the test runs with, which
// removing read permission would not do for root. The end of the message is the system's own text
// for that error.
TEST(DatasetsEnsure, UnreadableRegistryIsAReadError) {
    testing::TempDir app;
    fs::create_directory(app / "datasets.json");
    auto const ensured = ensure_registry(app.path());
    ASSERT_FALSE(ensured);
    EXPECT_EQ(ensured.error().message(), "Failed to read dataset registry: Is a directory");
}

// ------------------------------------------------------------------ reader

constexpr char const* kTail = R"("is_default": false, "created_at": "2026-01-01T00:00:00+00:00")";

// One row of the table. A row sets either `entry` or `error`, and an absent `entry` is what marks
// the row as a failure. The name becomes part of the test's name, so it has to be unique and made
// of characters that a test name may hold.
struct ReaderCase {
    char const* name;
    std::string text;
    std::optional<Dataset> entry; // the single entry read, when it reads
    std::string error = {};       // the reader's message otherwise
};

class DatasetsReader : public ::testing::TestWithParam<ReaderCase> {};

// The successful branch insists on exactly one element, so a row that should read must hold a
// single entry. Failures are compared as whole messages, position included.
TEST_P(DatasetsReader, FollowsTheTable) {
    auto const& c = GetParam();
    auto const parsed = parse_registry(c.text);
    if (c.entry) {
        ASSERT_TRUE(parsed) << parsed.error();
        ASSERT_EQ(parsed->size(), 1u);
        EXPECT_EQ(parsed->front(), *c.entry);
    } else {
        ASSERT_FALSE(parsed);
        EXPECT_EQ(parsed.error(), c.error);
    }
}

Dataset const kPlain{"p1", "Home", DatasetKind::Local, std::nullopt, std::nullopt, false, "2026-01-01T00:00:00+00:00"};

// Lines and columns count from 1. A wrong string or null is reported at its last character: in
// `[{"id": null` the null fills columns 9 to 12, giving column 12. A missing member is reported at
// the closing brace, here column 94, since only there is it known to be absent. The 7 that is no
// object stands at column 90 but is reported at 91. A null counts as an occurrence, so null
// followed by "a" is a duplicate. Names nested inside an unknown member count neither as
// duplicates nor as wrong types.
INSTANTIATE_TEST_SUITE_P(
    Table, DatasetsReader,
    ::testing::Values(
        ReaderCase{"AllSevenMembers",
                   std::string(R"([{"id": "p1", "label": "Home", "kind": "cloud-linked", "cognito_sub": "sub-1",)"
                               R"( "linked_from": "x", )") +
                       kTail + "}]",
                   Dataset{"p1", "Home", DatasetKind::CloudLinked, "sub-1", "x", false, "2026-01-01T00:00:00+00:00"}},
        ReaderCase{"AnyMemberOrder",
                   R"([{"created_at": "2026-01-01T00:00:00+00:00", "is_default": false, "kind": "local",)"
                   R"( "label": "Home", "id": "p1"}])",
                   kPlain},
        ReaderCase{"MissingOptionalsAreAbsent",
                   std::string(R"([{"id": "p1", "label": "Home", "kind": "local", )") + kTail + "}]", kPlain},
        ReaderCase{"NullOptionalsAreAbsent",
                   std::string(R"([{"id": "p1", "label": "Home", "kind": "local", "cognito_sub": null,)"
                               R"( "linked_from": null, )") +
                       kTail + "}]",
                   kPlain},
        ReaderCase{"UnknownMembersAreIgnoredWhateverTheirValue",
                   std::string(R"([{"id": "p1", "colour": {"id": 5, "x": [1, {"label": 2}]}, "n": -1.5,)"
                               R"( "label": "Home", "kind": "local", "extra": null, )") +
                       kTail + "}]",
                   kPlain},
        ReaderCase{"DuplicateMember",
                   std::string("[\n  {\n    \"id\": \"p1\",\n    \"id\": \"p2\",\n") +
                       R"( "label": "Home", "kind": "local", )" + kTail + "}]",
                   std::nullopt, "duplicate member \"id\" at line 4, column 8"},
        ReaderCase{"DuplicateOptionalMember",
                   std::string(
                       R"([{"id": "p1", "label": "Home", "kind": "local", "linked_from": null, "linked_from": "a", )") +
                       kTail + "}]",
                   std::nullopt, "duplicate member \"linked_from\" at line 1, column 82"},
        ReaderCase{"MissingRequiredMember", std::string(R"([{"id": "p1", "kind": "local", )") + kTail + "}]",
                   std::nullopt, "missing member \"label\" at line 1, column 94"},
        ReaderCase{"UnknownKind", std::string(R"([{"id": "p1", "label": "Home", "kind": "shared", )") + kTail + "}]",
                   std::nullopt,
                   "unknown value \"shared\" for member \"kind\", expected \"local\" or \"cloud-linked\" at line 1, "
                   "column 47"},
        ReaderCase{"WrongType",
                   R"([{"id": "p1", "label": "Home", "kind": "local", "is_default": "no", "created_at": "x"}])",
                   std::nullopt,
                   "invalid type for member \"is_default\": expected a boolean, found a string at line 1, column 66"},
        ReaderCase{"NullForARequiredText",
                   std::string(R"([{"id": null, "label": "Home", "kind": "local", )") + kTail + "}]", std::nullopt,
                   "invalid type for member \"id\": expected a string, found null at line 1, column 12"},
        ReaderCase{"ObjectForAnOptionalText",
                   std::string(R"([{"id": "p1", "label": "Home", "kind": "local", "cognito_sub": {}, )") + kTail + "}]",
                   std::nullopt,
                   "invalid type for member \"cognito_sub\": expected a string or null, found an object at line 1, "
                   "column 64"},
        ReaderCase{"NotAnArray", R"({"id": "p1"})", std::nullopt, "expected an array at line 1, column 1"},
        ReaderCase{"ElementNotAnObject",
                   R"([{"id": "p1", "label": "Home", "kind": "local", "is_default": false,)"
                   R"( "created_at": "x"}, 7])",
                   std::nullopt, "expected an object at line 1, column 91"},
        ReaderCase{"TruncatedFile", "[\n  {\n    \"id\": \"p1\",\n    \"lab", std::nullopt,
                   "parse error at line 4, column 9: syntax error while parsing object key - invalid string: missing "
                   "closing quote; last read: '\"lab'; expected string literal"},
        ReaderCase{"TrailingGarbage", "[] x", std::nullopt,
                   "parse error at line 1, column 4: syntax error while parsing value - invalid literal; last read: "
                   "'[] x'; expected end of input"},
        ReaderCase{"EmptyFile", "", std::nullopt,
                   "parse error at line 1, column 1: syntax error while parsing value - unexpected end of input; "
                   "expected '[', '{', or a literal"}),
    [](auto const& info) { return std::string(info.param.name); });

// Blank space around and inside the array is accepted. A registry without entries is valid,
// whereas a file without any text is a parse error.
TEST(DatasetsReader, EmptyArrayHoldsNoEntries) { EXPECT_TRUE(parse_registry(" [ ] \n").value().empty()); }

TEST(DatasetsWriter, AlwaysWritesTheSevenMembersInOrder) {
    // The input lacks both optional members, so the output shows that absent values are written
    // out as null and not dropped.
    auto const parsed =
        parse_registry(std::string(R"([{"id": "p1", "label": "Home", "kind": "local", )") + kTail + "}]");
    EXPECT_EQ(json::to_compact(registry_to_json(parsed.value())).value(),
              R"([{"id":"p1","label":"Home","kind":"local","cognito_sub":null,"linked_from":null,)"
              R"("is_default":false,"created_at":"2026-01-01T00:00:00+00:00"}])");
}

// -------------------------------------------------------------- ids, paths

TEST(DatasetsIds, UsableIdsAreOneTo128LettersDigitsOrDashes) {
    // The last entry, 128 characters long, sits exactly on the upper limit; its counterpart in the
    // next list is one longer and must fail.
    for (std::string const& usable : std::vector<std::string>{
             "default", "a", "ABC-123", "3f2b8c1e-0d4a-4f6e-9b7a-1c2d3e4f5a6b", std::string(128, 'x')})
        EXPECT_TRUE(is_usable_id(usable)) << usable;
    // An id is used as a folder name, so separators and dots must be refused: ".." would otherwise
    // lead out of the "datasets" folder. Refusing the dot also means that no usable id can equal a
    // temporary name such as an id followed by ".deleting". The accented letter shows that only
    // ASCII letters count.
    for (std::string const& unusable :
         std::vector<std::string>{"", "a b", "a.b", "a/b", "a_b", "..", "caf\xc3\xa9", std::string(129, 'x')})
        EXPECT_FALSE(is_usable_id(unusable)) << unusable;
}

TEST(DatasetsIds, NewIdsAreDistinctLowerCaseUuidVersion4) {
    // The fixed 4 opening the third group is the version, and the fourth group must open with 8,
    // 9, a or b, which is the variant. Upper-case digits do not match.
    std::regex const uuid_v4("^[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}$");
    std::set<std::string> seen;
    for (int draw = 0; draw < 1000; ++draw) {
        auto const id = new_dataset_id();
        ASSERT_TRUE(std::regex_match(id, uuid_v4)) << id;
        ASSERT_TRUE(is_usable_id(id));
        seen.insert(id);
    }
    // The set drops repeats, so a size below the number of draws means that an id came up twice.
    EXPECT_EQ(seen.size(), 1000u);
}

TEST(DatasetsPaths, DefaultIsTheApplicationFolderAndEveryOtherIdASubfolder) {
    fs::path const app = "/data/com.lodra.finances";
    EXPECT_EQ(dataset_dir(app, "default"), app);
    // The comparison with "default" is exact, letter case included, so this spelling is an
    // ordinary id with its own subfolder.
    EXPECT_EQ(dataset_dir(app, "Default"), app / "datasets" / "Default");
    EXPECT_EQ(dataset_dir(app, "p1"), app / "datasets" / "p1");
    EXPECT_EQ(dataset_database_path(app, "default"), app / "lodra.db");
    EXPECT_EQ(dataset_database_path(app, "p1"), app / "datasets" / "p1" / "lodra.db");
}

// Fractions come in groups of three digits: none, 3, 6 or 9, whichever is the shortest that loses
// nothing. Half a second is therefore written ".500" and not ".5", and one microsecond needs six
// digits.
TEST(DatasetsCreatedAt, UsesTheFewestExactFractionDigits) {
    auto const day = sys_days{2026y / 3 / 14};
    EXPECT_EQ(format_created_at(at(day, 9h)), "2026-03-14T09:00:00+00:00");
    EXPECT_EQ(format_created_at(at(day, 9h + 500ms)), "2026-03-14T09:00:00.500+00:00");
    EXPECT_EQ(format_created_at(at(day, 9h + 1us)), "2026-03-14T09:00:00.000001+00:00");
    EXPECT_EQ(format_created_at(at(day, 9h + 123456789ns)), "2026-03-14T09:00:00.123456789+00:00");
    // The last nanosecond of the day must not be rounded, which would carry it into the next date.
    EXPECT_EQ(format_created_at(at(day, 23h + 59min + 59s + 999999999ns)), "2026-03-14T23:59:59.999999999+00:00");
}

// ------------------------------------------------------------ label numbers

TEST(DatasetsLabelNumber, OnlyExactCanonicalNumbersCount) {
    struct Row {
        std::string_view label;
        std::optional<std::uint32_t> number;
    };
    // A label counts only if writing its number back gives the same label, which rules out leading
    // zeros, signs and stray spaces. 4294967295 is the largest 32-bit value; one more gives no
    // number at all instead of wrapping to 0.
    for (auto const& row : {Row{"Local Profile 0", 0u}, Row{"Local Profile 12", 12u},
                            Row{"Local Profile 4294967295", 4294967295u}, Row{"Local Profile 012", std::nullopt},
                            Row{"Local Profile 1x", std::nullopt}, Row{"Local Profile ", std::nullopt},
                            Row{"Local Profile +1", std::nullopt}, Row{"Local Profile -1", std::nullopt},
                            Row{"local profile 1", std::nullopt}, Row{"Local Profile 1 ", std::nullopt},
                            Row{" Local Profile 1", std::nullopt}, Row{"Local Profile 4294967296", std::nullopt},
                            Row{"Local Profile 99999999999", std::nullopt}, Row{"Local  Profile 1", std::nullopt}})
        EXPECT_EQ(parse_local_label_number(row.label), row.number) << row.label;
}

// Every entry that must be passed over carries a number above 7: 50 on the default profile, 40 on
// the cloud one, 30 under an unusable id, and 12 written with a leading zero. Dropping any one of
// these conditions would change the result.
TEST(DatasetsLabelNumber, HighestCountsOnlyUsableLocalNonDefaultEntries) {
    auto cloud = local("c1", "Local Profile 40");
    cloud.kind = DatasetKind::CloudLinked;
    std::vector<Dataset> const entries{local("default", "Local Profile 50", true), cloud,
                                       local("bad id", "Local Profile 30"),        local("p1", "Local Profile 7"),
                                       local("p2", "Local Profile 012"),           local("p3", "Groceries")};
    EXPECT_EQ(highest_local_label_number(entries), 7u);
    // With no entries the highest number is 0, from which the next one becomes 1.
    EXPECT_EQ(highest_local_label_number({}), 0u);
}

// The result is one more than the larger argument, whichever side it is on: 5 and 9 give 10, 12
// and 3 give 13. At the 32-bit maximum the number stays where it is, because adding one would wrap
// round to 0.
TEST(DatasetsLabelNumber, NextNumberSaturates) {
    EXPECT_EQ(next_local_label_number(0, 0), 1u);
    EXPECT_EQ(next_local_label_number(5, 9), 10u);
    EXPECT_EQ(next_local_label_number(12, 3), 13u);
    EXPECT_EQ(next_local_label_number(4294967295u, 0), 4294967295u);
    EXPECT_EQ(next_local_label_number(1, 4294967295u), 4294967295u);
    EXPECT_EQ(local_label(10), "Local Profile 10");
}

// Reading has no error result, so a missing, damaged or out-of-range counter looks the same as one
// that has issued nothing. Unknown members are ignored, but a repeated `highest_issued` spoils the
// whole file even though each value alone would be valid.
TEST(DatasetsLabelSequence, ReadsAsZeroUnlessWellFormed) {
    struct Row {
        std::optional<std::string_view> file; // nullopt: no file
        std::uint32_t value;
    };
    for (auto const& row :
         {Row{std::nullopt, 0}, Row{"", 0}, Row{"{}", 0}, Row{"garbage", 0}, Row{R"({"highest_issued": 5})", 5},
          Row{R"({"other": [1], "highest_issued": 7})", 7}, Row{R"({"highest_issued": 4294967295})", 4294967295u},
          Row{R"({"highest_issued": 4294967296})", 0}, Row{R"({"highest_issued": -1})", 0},
          Row{R"({"highest_issued": 2.5})", 0}, Row{R"({"highest_issued": "5"})", 0},
          Row{R"({"highest_issued": 5, "highest_issued": 6})", 0}, Row{R"({"highest_issued": 5} x)", 0},
          Row{R"([5])", 0}}) {
        // A new folder for each row keeps the file of one row from being read by the next, which
        // matters most for the row without a file.
        testing::TempDir app;
        if (row.file) write_bytes(app / "local-label-sequence.json", *row.file);
        EXPECT_EQ(read_label_sequence(app.path()), row.value) << row.file.value_or("(no file)");
    }
}

TEST(DatasetsLabelSequence, IsWrittenAsOneMember) {
    testing::TempDir app;
    ASSERT_TRUE(write_label_sequence(app.path(), 42));
    // The text is indented by two spaces and has no newline at the end; reading it back afterwards
    // shows that the reader accepts what the writer produces.
    EXPECT_EQ(read_bytes(app / "local-label-sequence.json"), "{\n  \"highest_issued\": 42\n}");
    EXPECT_EQ(read_label_sequence(app.path()), 42u);
}

// ------------------------------------------------------ unusable ids, lock

TEST(DatasetsListing, UnusableIdsAreSkippedWithOneWarningPerListingButKeptOnRewrite) {
    // Capturing starts before the registry is written, so a warning from any other call would also
    // land in the messages and break the exact comparison below.
    testing::LogCapture log;
    testing::TempDir app;
    auto missing_optionals = local("p2", "Second");
    // Usable and unusable entries alternate, so a listing has to keep the order of the usable ones
    // while skipping between them, and a rewrite has to put the others back in their places.
    std::vector<Dataset> const entries{local("default", "Default", true),
                                       local("bad id", "Spaced"),
                                       local("p1", "First"),
                                       local("a\"b", "Quoted"),
                                       local("", "Empty"),
                                       local(std::string(129, 'x'), "Long"),
                                       missing_optionals};
    ASSERT_TRUE(write_registry(app.path(), entries));

    // Two rounds show that the warnings belong to each listing: four unusable ids give eight
    // messages, not four remembered from the first time.
    for (int listing = 0; listing < 2; ++listing) {
        auto const listed = list_datasets(app.path()).value();
        ASSERT_EQ(listed.size(), 3u);
        EXPECT_EQ(listed[0].id, "default");
        EXPECT_EQ(listed[1].id, "p1");
        EXPECT_EQ(listed[2].id, "p2");
    }
    std::string const long_id(129, 'x');
    // The messages follow the order of the file. A quote inside an id is escaped, so the end of
    // the id stays recognisable, and an empty id appears as a bare pair of quotes.
    std::vector<std::string> const once{"Dataset registry entry has an unusable id \"bad id\"; skipping it",
                                        "Dataset registry entry has an unusable id \"a\\\"b\"; skipping it",
                                        "Dataset registry entry has an unusable id \"\"; skipping it",
                                        "Dataset registry entry has an unusable id \"" + long_id + "\"; skipping it"};
    auto expected = once;
    // The second copy is taken from `once`, since a vector must not be given iterators into itself
    // to insert.
    expected.insert(expected.end(), once.begin(), once.end());
    EXPECT_EQ(log.messages(), expected);
    ASSERT_FALSE(log.lines().empty());
    EXPECT_NE(log.lines()[0].find(" WARN lodra_lib::datasets: "), std::string::npos) << log.lines()[0];

    // Renaming rewrites the whole file. If it started from the filtered listing, the four unusable
    // entries would be lost for good.
    ASSERT_TRUE(rename_dataset(app.path(), "p1", "Renamed"));
    // This reader returns every entry, unusable ids included, so sizes and positions can be
    // compared with what was first written.
    auto const all = read_registry(app / "datasets.json").value();
    ASSERT_EQ(all.size(), entries.size());
    for (std::size_t index = 0; index < all.size(); ++index) EXPECT_EQ(all[index].id, entries[index].id);
    EXPECT_EQ(all[2].label, "Renamed");
}

// An operation that ends abnormally inside the registry lock (here by an
// exception from a step) must not keep later registry operations waiting.
TEST(DatasetsLock, AnOperationThatThrowsInsideDoesNotBlockLaterOnes) {
    testing::TempDir app;
    ensure_registry(app.path()).value();
    auto const victim = create_local_dataset(app.path()).value().id;
    // One step function serves both operations, each of which throws at its own step: creation at
    // the database migration, deletion just before the profile is taken off the list. The victim
    // is therefore still listed when the later rename and deletion look for it.
    auto const throwing = [](ProfileStep step) -> Result<void> {
        if (step == ProfileStep::MigrateDatabase || step == ProfileStep::UnlistProfile)
            throw std::runtime_error("failure inside the registry lock");
        return {};
    };
    EXPECT_THROW((void)create_local_dataset(app.path(), throwing), std::runtime_error);
    EXPECT_THROW((void)delete_dataset(app.path(), victim, std::nullopt, {}, throwing), std::runtime_error);

    // On another thread, so that a lock left held fails the test instead of
    // hanging it.
    auto later = std::async(std::launch::async, [&] {
        auto const created = create_local_dataset(app.path());
        auto const renamed = rename_dataset(app.path(), victim, "Still here");
        // Deletes the same profile whose deletion was broken off earlier, so the abandoned attempt
        // must not have used up or blocked the entry.
        auto const deleted = delete_dataset(app.path(), victim, std::nullopt, {});
        return created && renamed && deleted;
    });
    ASSERT_EQ(later.wait_for(std::chrono::seconds(60)), std::future_status::ready) << "the registry lock was kept";
    // Also passes on an exception thrown on the other thread, which then fails the test here.
    EXPECT_TRUE(later.get());
}

// The first and last of the three usable entries share the id "a", so stopping at the first match
// would leave one behind. The survivors keep their order.
TEST(DatasetsEntries, RemoveDropsEveryMatchAndIdFreeChecksEntriesAndFolder) {
    testing::TempDir app;
    std::vector<Dataset> entries{local("a", "1"), local("b", "2"), local("a", "3"), local("bad id", "4")};
    remove_dataset_entry(entries, "a");
    ASSERT_EQ(entries.size(), 2u);
    EXPECT_EQ(entries[0].label, "2");
    EXPECT_EQ(entries[1].label, "4");

    // No folder exists at this path, so the refusal can come only from the entries. An entry with
    // an unusable id still occupies that id.
    EXPECT_EQ(ensure_dataset_id_free(entries, "bad id", app / "x").error().message(), "Dataset bad id already exists");
    // The opposite case: nothing lists "c", but a folder of that name is enough to refuse it, so a
    // new profile never takes over the files of an unlisted one.
    fs::create_directories(app / "datasets" / "c");
    EXPECT_EQ(ensure_dataset_id_free(entries, "c", app / "datasets" / "c").error().message(),
              "Dataset c already exists");
    EXPECT_TRUE(ensure_dataset_id_free(entries, "d", app / "datasets" / "d"));
}

} // namespace
} // namespace lodra::storage::datasets
