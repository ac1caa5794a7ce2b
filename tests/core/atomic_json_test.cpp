// The atomic JSON writer: its byte-exact layout, where the temporary file
// goes, and each failure in the order of the steps that raise it, with the
// target left as it was.
#include "core/atomic_json.hpp"

#include <fstream>
#include <sstream>

#include <gtest/gtest.h>

#include "support/temp_dir.hpp"

namespace lodra::json {
namespace {

namespace fs = std::filesystem;

// Binary mode keeps the bytes as they are on disk. A file that can't be opened gives an empty
// string, so a missing file shows up as a failed comparison, not as an exception.
std::string read_bytes(fs::path const& file) {
    std::ifstream in(file, std::ios::binary);
    std::ostringstream bytes;
    bytes << in.rdbuf();
    return bytes.str();
}

// The stream is a temporary, so it is flushed and closed at the end of the statement and the next
// step sees the complete file. The parent folder must already exist, since a failed open is silent
// here.
void write_bytes(fs::path const& file, std::string_view bytes) { std::ofstream(file, std::ios::binary) << bytes; }

TEST(AtomicJsonLayout, PrettyFormIsByteExact) {
    OrderedJson value;
    value["text"] = "quote \" back\\ tab\t nl\n bell\x07 del\x7f caf\xc3\xa9 /";
    value["null"] = nullptr;
    value["flag"] = false;
    // The largest 32-bit unsigned value, which a trip through a signed 32-bit integer would turn
    // into -1.
    value["count"] = 4294967295u;
    value["empty_array"] = OrderedJson::array();
    value["empty_object"] = OrderedJson::object();
    value["nested"] = OrderedJson::array({OrderedJson{{"a", 1}}, -2});

    // Keys come out in insertion order, not sorted, empty containers stay on one line, and no
    // newline follows the last brace.
    EXPECT_EQ(to_pretty(value).value(),
              "{\n"
              "  \"text\": \"quote \\\" back\\\\ tab\\t nl\\n bell\\u0007 del\x7f caf\xc3\xa9 /\",\n"
              "  \"null\": null,\n"
              "  \"flag\": false,\n"
              "  \"count\": 4294967295,\n"
              "  \"empty_array\": [],\n"
              "  \"empty_object\": {},\n"
              "  \"nested\": [\n"
              "    {\n"
              "      \"a\": 1\n"
              "    },\n"
              "    -2\n"
              "  ]\n"
              "}");
}

TEST(AtomicJsonLayout, EmptyArrayIsWrittenAsTwoBytes) {
    testing::TempDir dir;
    ASSERT_TRUE(write_json_atomic(dir / "x.json", OrderedJson::array()));
    EXPECT_EQ(read_bytes(dir / "x.json"), "[]");
}

// Only the last extension is replaced: b.c.txt keeps "b.c", and a name without one gains the whole
// suffix. The result stays in the target's folder, so the final rename never crosses file systems.
TEST(AtomicJsonTempPath, ReplacesTheExtension) {
    EXPECT_EQ(temp_path_for("/a/datasets.json"), fs::path("/a/datasets.json.tmp"));
    EXPECT_EQ(temp_path_for("/a/cache"), fs::path("/a/cache.json.tmp"));
    EXPECT_EQ(temp_path_for("/a/b.c.txt"), fs::path("/a/b.c.json.tmp"));
}

TEST(AtomicJsonWrite, CreatesParentsReplacesTheTargetAndLeavesNoTempFile) {
    testing::TempDir dir;
    auto const target = dir / "deep" / "er" / "x.json";
    ASSERT_TRUE(write_json_atomic(target, OrderedJson{{"v", 1}}));
    // The second write meets existing folders and an existing target, and neither may count as a
    // failure.
    ASSERT_TRUE(write_json_atomic(target, OrderedJson{{"v", 2}}));
    EXPECT_EQ(read_bytes(target), "{\n  \"v\": 2\n}");
    EXPECT_FALSE(fs::exists(dir / "deep" / "er" / "x.json.tmp"));
}

// Each row sets up one obstacle; the first step that meets one reports it
// and the target keeps its previous content.
struct FailureCase {
    // Becomes the test's suffix, so it must be unique and hold only letters, digits or
    // underscores.
    char const* name;
    // Runs inside the test body, on a fresh temporary folder for each row.
    std::function<fs::path(fs::path const&)> arrange; // returns the target
    OrderedJson value;
    char const* message_prefix;
};

class AtomicJsonFailure : public ::testing::TestWithParam<FailureCase> {};

TEST_P(AtomicJsonFailure, ReportsTheFirstFailingStep) {
    auto const& c = GetParam();
    testing::TempDir dir;
    auto const target = c.arrange(dir.path());
    // False for a missing target and also for a folder, so the content comparison below applies
    // just to rows that first write a regular file.
    bool const had_target = fs::is_regular_file(target);
    std::string const before = had_target ? read_bytes(target) : "";

    auto const written = write_json_atomic(target, c.value);
    // Must stop the test here, because a successful result has no error to read below.
    ASSERT_FALSE(written);
    EXPECT_EQ(written.error().kind(), AppError::Kind::File);
    EXPECT_TRUE(written.error().message().starts_with(c.message_prefix)) << written.error().message();
    if (had_target) {
        EXPECT_EQ(read_bytes(target), before);
    }
}

OrderedJson const kGood = OrderedJson{{"v", 1}};
// The byte 0xff can't occur in UTF-8. Building the value doesn't check this; the exception comes
// when it is serialised.
OrderedJson const kNotUtf8 = OrderedJson{{"v", "\xff"}};

// Rows follow the order of the writer's steps. In the first, appending an empty component leaves a
// trailing separator, so the path has no file name.
INSTANTIATE_TEST_SUITE_P(
    Steps, AtomicJsonFailure,
    ::testing::Values(FailureCase{"NoFileName", [](fs::path const& dir) { return dir / "folder" / ""; }, kGood,
                                  "Invalid JSON file path"},
                      FailureCase{"ParentBlockedByAFile",
                                  [](fs::path const& dir) {
                                      write_bytes(dir / "blocker", "file");
                                      return dir / "blocker" / "sub" / "x.json";
                                  },
                                  kGood, "Failed to create parent dir: "},
                      // The parent is created before serialising, so with both faults the
                      // parent wins.
                      FailureCase{"ParentBeforeSerialize",
                                  [](fs::path const& dir) {
                                      // Here the file itself is the parent, so the path exists but
                                      // isn't a folder.
                                      write_bytes(dir / "blocker", "file");
                                      return dir / "blocker" / "x.json";
                                  },
                                  kNotUtf8, "Failed to create parent dir: "},
                      FailureCase{"TextNotUtf8",
                                  [](fs::path const& dir) {
                                      // The old content makes the row also prove that the target
                                      // survives.
                                      write_bytes(dir / "x.json", "old");
                                      return dir / "x.json";
                                  },
                                  kNotUtf8,
                                  "Failed to serialize JSON data: [json.exception.type_error.316] invalid UTF-8"},
                      FailureCase{"TempPathIsAFolder",
                                  [](fs::path const& dir) {
                                      write_bytes(dir / "x.json", "old");
                                      // A folder can't be opened for writing, so the failure comes
                                      // before the target is touched.
                                      fs::create_directory(dir / "x.json.tmp");
                                      return dir / "x.json";
                                  },
                                  kGood, "Failed to write JSON temp file: Is a directory"},
                      FailureCase{"TargetIsAFolder",
                                  [](fs::path const& dir) {
                                      // A file can't be renamed over a folder.
                                      fs::create_directories(dir / "x.json" / "kept");
                                      return dir / "x.json";
                                  },
                                  kGood, "Failed to finalize JSON file: Is a directory"}),
    [](auto const& info) { return std::string(info.param.name); });

TEST(AtomicJsonWrite, FailedRenameLeavesTheTempFileAndTheTargetsContent) {
    testing::TempDir dir;
    fs::create_directories(dir / "x.json" / "kept");
    ASSERT_FALSE(write_json_atomic(dir / "x.json", kGood));
    EXPECT_TRUE(fs::exists(dir / "x.json" / "kept"));
    // The temporary file was complete before the rename was tried, so it holds the full new text.
    EXPECT_EQ(read_bytes(dir / "x.json.tmp"), "{\n  \"v\": 1\n}");
}

} // namespace
} // namespace lodra::json
