// Paths from outside reach a file only when it is a regular file: a pipe, a
// folder, a device, a missing file and links to each are refused, and a pipe
// is refused at once, never waited on.
#include "core/regular_file.hpp"

#include <fstream>

#include <gtest/gtest.h>

#include "support/named_pipe.hpp"
#include "support/temp_dir.hpp"

namespace lodra::files {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

constexpr auto kNoWait = 10s; // far beyond a refusal; a wait on the pipe would never end by itself

struct PathCase {
    char const* name;
    // A plain function pointer, which named functions and lambdas without captures both convert
    // to.
    fs::path (*make)(fs::path const& dir); // returns the path to try
    // One text serves both check_regular_file and open_regular_file, so the two must refuse in the
    // same words.
    std::optional<std::string> refusal;    // none: accepted
    // True only when nothing exists at the path. A path below a plain file is refused for a
    // different reason and does not count as missing.
    bool missing = false;
};

fs::path regular(fs::path const& dir) {
    // The temporary stream closes at the end of this statement, so the content is on disk before
    // the path is returned.
    std::ofstream(dir / "file.txt") << "content";
    return dir / "file.txt";
}

// Only the path leaves this function; the cases need the pipe to stay on disk after the object is
// gone.
fs::path pipe_at(fs::path const& dir) {
    testing::NamedPipe pipe(dir / "pipe");
    return pipe.path();
}

class RegularFile : public ::testing::TestWithParam<PathCase> {};

TEST_P(RegularFile, IsCheckedAndOpenedOnlyWhenRegular) {
    testing::TempDir dir;
    auto const path = GetParam().make(dir.path());
    auto const& expected = GetParam().refusal;

    auto const checked = check_regular_file(path);
    // The check and the later open are judged separately on the same path, so neither can lean on
    // the other's verdict.
    EXPECT_EQ(checked.has_value(), !expected.has_value());
    if (!checked && expected) {
        EXPECT_EQ(checked.error().text, *expected);
        EXPECT_EQ(checked.error().missing(), GetParam().missing);
    }

    // Opening a pipe for reading normally blocks until a writer appears, so the open runs under a
    // time limit. There are two layers of optional: the outer one is empty if the limit passed,
    // the inner one is empty if the file was opened and read, and otherwise holds the refusal.
    auto const answer = testing::finishes_within(kNoWait, path, [&] {
        auto opened = open_regular_file(path);
        if (!opened) return std::optional<std::string>(opened.error().text);
        auto bytes = read_up_to(*opened, 1024);
        return bytes ? std::optional<std::string>() : std::optional<std::string>(bytes.error());
    });
    ASSERT_TRUE(answer.has_value()) << "open_regular_file waited on " << path;
    EXPECT_EQ(*answer, expected);
}

// Links are judged by what they lead to: one to a regular file is accepted, one to a pipe is
// refused like the pipe, and a dangling one counts as missing.
INSTANTIATE_TEST_SUITE_P(
    Cases, RegularFile,
    ::testing::Values(
        PathCase{"regular_file", &regular, std::nullopt},
        PathCase{"link_to_regular_file",
                 [](fs::path const& dir) {
                     fs::create_symlink(regular(dir), dir / "link");
                     return dir / "link";
                 },
                 std::nullopt},
        PathCase{"missing", [](fs::path const& dir) { return dir / "nothing"; }, "No such file or directory", true},
        PathCase{"dangling_link",
                 [](fs::path const& dir) {
                     fs::create_symlink(dir / "gone", dir / "link");
                     return dir / "link";
                 },
                 "No such file or directory", true},
        PathCase{"folder",
                 [](fs::path const& dir) {
                     fs::create_directory(dir / "folder");
                     return dir / "folder";
                 },
                 "Is a directory"},
        PathCase{"named_pipe", &pipe_at, "not a regular file"},
        PathCase{"link_to_named_pipe",
                 [](fs::path const& dir) {
                     fs::create_symlink(pipe_at(dir), dir / "link");
                     return dir / "link";
                 },
                 "not a regular file"},
        PathCase{"device", [](fs::path const&) { return fs::path("/dev/null"); }, "not a regular file"},
        PathCase{"under_a_file", [](fs::path const& dir) { return regular(dir) / "inner"; }, "Not a directory"}),
    [](auto const& info) { return std::string(info.param.name); });

TEST(RegularFile, ReadsUpToTheCapAndNoFurther) {
    testing::TempDir dir;
    std::ofstream(dir / "ten.bin") << "0123456789";
    auto file = open_regular_file(dir / "ten.bin").value();
    auto const first = read_up_to(file, 4).value();
    // Fatal, because the next line reads index 3.
    ASSERT_EQ(first.size(), 4u);
    EXPECT_EQ(static_cast<char>(first[3]), '3');
    // The open file keeps its position: 4 of the 10 bytes are gone, so asking for 100 gives the
    // remaining 6 and no error.
    EXPECT_EQ(read_up_to(file, 100).value().size(), 6u) << "the rest, from where the first read stopped";
}

} // namespace
} // namespace lodra::files
