/*
 * Drives the process-wide log from install to uninstall in temporary folders and compares the
 * files it leaves behind, mostly byte for byte. A typical test pins the clock, installs, writes
 * through the level helpers, through write or through spdlog itself, uninstalls, and then reads
 * the day files back. The pinned time sets both the stamp on a line and the file it goes to, while
 * plain spdlog calls carry the real clock. Only one log can be installed at a time, so the fixture
 * removes it after a test to let the next one install its own.
 */
#include "core/logging.hpp"

#include "core/clock.hpp"
#include "support/temp_dir.hpp"

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <regex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>
#include <spdlog/spdlog.h>
#include <unistd.h>

namespace lodra::log {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using lodra::testing::TempDir;

// Adds date and time of day in nanoseconds, then casts to the clock's own duration, because a
// ScopedPin takes exactly that time point type.
clock::TimePoint utc(std::chrono::year_month_day date, std::chrono::nanoseconds time_of_day) {
    return std::chrono::time_point_cast<clock::TimePoint::duration>(std::chrono::sys_days{date} + time_of_day);
}

// Binary mode keeps line ends as they are on disk. A file that cannot be opened reads as an empty
// string, so a test that cares about existence has to ask for it separately.
std::string read_file(fs::path const& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

// Directory iteration has no defined order, so the names are sorted. With zero-padded dates in the
// names, that is also the order of the days.
std::vector<std::string> file_names(fs::path const& folder) {
    std::vector<std::string> names;
    for (auto const& entry : fs::directory_iterator(folder)) names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

// Splits on raw newlines only, so a newline that slipped into a message unescaped would show up as
// an extra line in the count.
std::vector<std::string> split_lines(std::string const& text) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
}

// Every test installs its own log; whatever happens, the next one starts clean.
class LogTest : public ::testing::Test {
protected:
    // Runs even when a fatal assertion has cut the test body short, and before dir is destroyed,
    // so the log is gone before its folder. After a test that has already uninstalled, the second
    // call does nothing.
    void TearDown() override { uninstall(); }
    TempDir dir;
};
using LogFile = LogTest;
using LogInstall = LogTest;
using LogWrite = LogTest;

TEST(LogFileName, IsPrefixFullStopAndDate) { EXPECT_EQ(file_name_for_date("2026-12-17"), "lodra.log.2026-12-17"); }

TEST_F(LogFile, GoldenLinesAcrossUtcMidnight) {
    using std::chrono::December;
    // The 123456 ns are 123.456 microseconds, which the six-digit stamp shows as .000123.
    clock::ScopedPin pin(utc(2026y / December / 17, 23h + 59min + 59s + 123456ns));
    ASSERT_TRUE(install(dir.path()));

    info(target::kDb, "Database opened at {}", "/x");
    write(Level::Info, target::kApp, "Registry read", {{"profiles", "2"}, {"path", "/home/a b/datasets.json"}});
    // The last nanosecond of the day has to be cut to .999999. Rounding up would carry into the
    // next second and so stamp the line with the next date.
    pin.set(utc(2026y / December / 17, 23h + 59min + 59s + 999999999ns));
    warn(target::kApp, "An AI credential could not be migrated and will be retried on the next launch ({})", "denied");
    write(Level::Error, "lodra_lib::sync", "Sync failed", {{"reason", "disk full"}});

    // Zero nanoseconds past midnight already belongs to the new day, so this line must open the
    // second file with no gap or overlap at the boundary.
    pin.set(utc(2026y / December / 18, 0ns));
    info(target::kApp, "After midnight");
    pin.set(utc(2026y / December / 18, 1h + 2min + 3s + 4us));
    error(target::kDb, "Still {}", "here");
    uninstall();

    // Comparing the whole listing also proves that no other file was left in the folder.
    EXPECT_EQ(file_names(dir.path()), (std::vector<std::string>{"lodra.log.2026-12-17", "lodra.log.2026-12-18"}));
    EXPECT_EQ(read_file(dir / "lodra.log.2026-12-17"),
              "2026-12-17T23:59:59.000123Z  INFO lodra_lib::db: Database opened at /x\n"
              "2026-12-17T23:59:59.000123Z  INFO lodra_lib: Registry read profiles=2 path=/home/a b/datasets.json\n"
              "2026-12-17T23:59:59.999999Z  WARN lodra_lib: An AI credential could not be migrated and will be "
              "retried on the next launch (denied)\n"
              "2026-12-17T23:59:59.999999Z ERROR lodra_lib::sync: Sync failed reason=disk full\n");
    EXPECT_EQ(read_file(dir / "lodra.log.2026-12-18"), "2026-12-18T00:00:00.000000Z  INFO lodra_lib: After midnight\n"
                                                       "2026-12-18T01:02:03.000004Z ERROR lodra_lib::db: Still here\n");
}

TEST_F(LogFile, NoTextCanForgeALine) {
    using std::chrono::December;
    clock::ScopedPin pin(utc(2026y / December / 17, 8h));
    ASSERT_TRUE(install(dir.path()));

    // A link from the command line that tries to append an ERROR line, and a
    // name that tries to move the cursor and erase what a terminal shows.
    std::string const link = "lodra://auth/callback?code=1\n2026-12-17T08:00:00.000000Z ERROR lodra_lib: forged";
    std::string const name = "Rent\x1b[2K\r\nPaid\t\x7f\x01";
    info(target::kApp, "Deep link ignored: {} is not the auth callback", link);
    write(Level::Warn, target::kDb, "Category renamed", {{"name", name}});
    // Text that comes in through spdlog's own functions bypasses info and write, so it needs the
    // same escaping as theirs.
    spdlog::error("through spdlog: {}", name);
    uninstall();

    // spdlog stamps its own records with the real clock, perhaps another day.
    std::string all;
    for (auto const& file : file_names(dir.path())) all += read_file(dir / file);
    auto lines = split_lines(all);
    // Three records must give exactly three lines. A raw newline from link or name would raise the
    // count.
    ASSERT_EQ(lines.size(), 3u);
    // The record from spdlog may sort before or after the pinned ones, depending on the real date,
    // so it is found by not having the pinned hour.
    auto const spdlog_line =
        std::ranges::find_if(lines, [](auto const& line) { return !line.starts_with("2026-12-17T08"); });
    ASSERT_NE(spdlog_line, lines.end());
    EXPECT_TRUE(spdlog_line->ends_with(" ERROR lodra_lib: through spdlog: Rent\\x1b[2K\\r\\nPaid\\t\\x7f\\x01"))
        << *spdlog_line;
    // With that line taken out, the two pinned ones remain in the order they were written, and
    // fixed indexes work.
    lines.erase(spdlog_line);
    EXPECT_EQ(lines[0], "2026-12-17T08:00:00.000000Z  INFO lodra_lib: Deep link ignored: lodra://auth/callback?code=1"
                        "\\n2026-12-17T08:00:00.000000Z ERROR lodra_lib: forged is not the auth callback");
    EXPECT_EQ(lines[1], "2026-12-17T08:00:00.000000Z  WARN lodra_lib::db: Category renamed "
                        "name=Rent\\x1b[2K\\r\\nPaid\\t\\x7f\\x01");
}

TEST_F(LogFile, LateRecordOfEarlierDayGoesToThatDaysFile) {
    using std::chrono::March;
    clock::ScopedPin pin(utc(2027y / March / 1, 10s));
    ASSERT_TRUE(install(dir.path()));
    info(target::kApp, "first");
    pin.set(utc(2027y / March / 2, 10s));
    info(target::kApp, "second");
    // Setting the clock back imitates a record stamped before midnight that arrives after one from
    // the new day. The file follows the record's own time, not the latest day seen, and the
    // earlier file is appended to, not emptied.
    pin.set(utc(2027y / March / 1, 11s));
    info(target::kApp, "late");
    uninstall();

    EXPECT_EQ(read_file(dir / "lodra.log.2027-03-01"), "2027-03-01T00:00:10.000000Z  INFO lodra_lib: first\n"
                                                       "2027-03-01T00:00:11.000000Z  INFO lodra_lib: late\n");
    EXPECT_EQ(read_file(dir / "lodra.log.2027-03-02"), "2027-03-02T00:00:10.000000Z  INFO lodra_lib: second\n");
}

TEST_F(LogFile, DebugIsDropped) {
    using std::chrono::January;
    clock::ScopedPin pin(utc(2026y / January / 5, 12h));
    ASSERT_TRUE(install(dir.path()));
    // Debug records are tried by all three ways in: write, the formatting helper and spdlog. A
    // single line in the file shows that each was filtered.
    write(Level::Debug, target::kApp, "written through write");
    debug(target::kApp, "written through {}", "debug");
    spdlog::debug("written through spdlog");
    info(target::kApp, "kept");
    uninstall();

    EXPECT_EQ(read_file(dir / "lodra.log.2026-01-05"), "2026-01-05T12:00:00.000000Z  INFO lodra_lib: kept\n");
}

TEST_F(LogFile, TwoInstallsOnTheSameDayAppendToOneFile) {
    using std::chrono::June;
    clock::ScopedPin pin(utc(2026y / June / 30, 8h));
    ASSERT_TRUE(install(dir.path()));
    info(target::kApp, "first start");
    uninstall();

    // Twelve hours later the UTC date is unchanged, so the second install must open the existing
    // file for appending; truncating it would lose the first line.
    pin.set(utc(2026y / June / 30, 20h));
    ASSERT_TRUE(install(dir.path()));
    info(target::kApp, "second start");
    uninstall();

    EXPECT_EQ(file_names(dir.path()), std::vector<std::string>{"lodra.log.2026-06-30"});
    EXPECT_EQ(read_file(dir / "lodra.log.2026-06-30"), "2026-06-30T08:00:00.000000Z  INFO lodra_lib: first start\n"
                                                       "2026-06-30T20:00:00.000000Z  INFO lodra_lib: second start\n");
}

TEST_F(LogFile, InstallCreatesTodaysFileBeforeAnyLine) {
    using std::chrono::June;
    clock::ScopedPin pin(utc(2026y / June / 1, 0ns));
    ASSERT_TRUE(install(dir.path()));
    // Checked apart from the content, because read_file returns an empty string for a missing file
    // too.
    EXPECT_TRUE(fs::exists(dir / "lodra.log.2026-06-01"));
    EXPECT_EQ(read_file(dir / "lodra.log.2026-06-01"), "");
}

TEST_F(LogFile, DirectSpdlogCallsLandInTheSameFileWithTheAppTarget) {
    ASSERT_TRUE(install(dir.path()));
    spdlog::info("through spdlog {}", 42);
    spdlog::warn("careful");
    // Critical has no label of its own in the file: the line is expected to say ERROR.
    spdlog::critical("very bad");
    uninstall();

    // spdlog stamps these with the real clock, so only the time's shape is checked.
    std::string all;
    for (auto const& name : file_names(dir.path())) all += read_file(dir / name);
    auto const lines = split_lines(all);
    ASSERT_EQ(lines.size(), 3u);
    std::regex const time(R"(\d{4}-\d{2}-\d{2}T\d{2}:\d{2}:\d{2}\.\d{6}Z)");
    // Two spaces follow the Z because level names are padded on the left to five characters, which
    // lines up INFO and WARN with ERROR.
    EXPECT_TRUE(std::regex_match(lines[0], std::regex(R"(\S+Z  INFO lodra_lib: through spdlog 42)")));
    EXPECT_TRUE(std::regex_match(lines[1], std::regex(R"(\S+Z  WARN lodra_lib: careful)")));
    EXPECT_TRUE(std::regex_match(lines[2], std::regex(R"(\S+Z ERROR lodra_lib: very bad)")));
    // The stamp is 27 characters: 10 for the date, 1 for T, 8 for the time, 1 for the full stop, 6
    // digits and 1 for Z.
    for (auto const& line : lines) EXPECT_TRUE(std::regex_match(line.substr(0, 27), time)) << line;
}

TEST_F(LogFile, SpdlogGlobalSettingsDoNotChangeFilterOrFormat) {
    using std::chrono::May;
    clock::ScopedPin pin(utc(2026y / May / 9, 9h));
    ASSERT_TRUE(install(dir.path()));
    // Both setters also act on loggers already registered with spdlog. If the log took its filter
    // or layout from there, debug lines would appear and the kept line would shrink to its bare
    // message.
    spdlog::set_level(spdlog::level::trace);
    spdlog::set_pattern("%v");
    write(Level::Debug, target::kApp, "dropped");
    // This overload takes the time from the caller, so the record carries the pinned date and
    // would land in the very file checked below if it got past the filter.
    spdlog::default_logger()->log(clock::now(), {}, spdlog::level::debug, "dropped too");
    info(target::kApp, "kept");
    uninstall();
    // Put spdlog's own defaults back for whatever runs next in this process.
    spdlog::set_level(spdlog::level::info);
    spdlog::set_pattern("%+");

    EXPECT_EQ(read_file(dir / "lodra.log.2026-05-09"), "2026-05-09T09:00:00.000000Z  INFO lodra_lib: kept\n");
}

TEST_F(LogFile, ConcurrentWritersProduceWholeLinesOnly) {
    // Keep this at ten or fewer: the pattern below reads the thread number as a single digit.
    constexpr int kThreads = 8;
    constexpr int kLinesPerThread = 400;
    using std::chrono::July;
    clock::ScopedPin pin(utc(2026y / July / 4, 12h));
    ASSERT_TRUE(install(dir.path()));

    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([t] {
            auto const target = "lodra_lib::worker" + std::to_string(t);
            for (int i = 0; i < kLinesPerThread; ++i)
                write(i % 2 ? Level::Warn : Level::Info, target, "a fairly long message to widen the window",
                      {{"thread", std::to_string(t)}, {"seq", std::to_string(i)}});
        });
    }
    // All writers must have finished before uninstall, since writes after it are no-ops and their
    // lines would be missing from the count.
    for (auto& thread : threads) thread.join();
    uninstall();

    auto const lines = split_lines(read_file(dir / "lodra.log.2026-07-04"));
    // 8 threads times 400 lines is 3200; a lost or split line changes the number.
    ASSERT_EQ(lines.size(), static_cast<size_t>(kThreads * kLinesPerThread));
    std::regex const shape(R"(2026-07-04T12:00:00\.000000Z ( INFO| WARN) lodra_lib::worker(\d): )"
                           R"(a fairly long message to widen the window thread=(\d) seq=(\d+))");
    // Holds the sequence number expected next from each thread. Lines of different threads may
    // interleave freely, but within one thread they must count up from 0 without a gap.
    std::vector<int> next_seq(kThreads, 0);
    for (auto const& line : lines) {
        std::smatch match;
        ASSERT_TRUE(std::regex_match(line, match, shape)) << line;
        // The thread number appears in the target and again in the fields. If the two differ, the
        // line was put together from two threads' records.
        ASSERT_EQ(match[2], match[3]) << line;
        int const thread = std::stoi(match[3]);
        int const seq = std::stoi(match[4]);
        EXPECT_EQ(seq, next_seq[thread]) << "lines of one thread stay in order";
        // Group 1 includes the padding space, and odd numbers were written as warnings.
        EXPECT_EQ(match[1], seq % 2 ? " WARN" : " INFO");
        next_seq[thread] = seq + 1;
    }
}

TEST_F(LogFile, FailedDaySwitchIsSilentAndRecovers) {
    using std::chrono::August;
    using std::chrono::September;
    auto const folder = dir / "logs";
    clock::ScopedPin pin(utc(2026y / August / 31, 23h));
    ASSERT_TRUE(install(folder));
    info(target::kApp, "before");

    // The folder disappears and a plain file takes its name: the next day's
    // file cannot be opened.
    fs::rename(folder, dir / "logs.old");
    std::ofstream(folder).put('x');
    // Moving to the next day forces the log to open a new file, which is the step that now fails.
    pin.set(utc(2026y / September / 1, 0ns));
    ::testing::internal::CaptureStderr();
    ::testing::internal::CaptureStdout();
    // The failed write must neither throw nor fall back to the terminal, hence both streams are
    // captured around this one call.
    info(target::kApp, "lost");
    EXPECT_EQ(::testing::internal::GetCapturedStdout(), "");
    EXPECT_EQ(::testing::internal::GetCapturedStderr(), "");

    fs::remove(folder);
    fs::create_directory(folder);
    // The clock has not moved, so this shows that opening is tried again on the next record, not
    // just at the next change of day. The lost line was not kept for later: only this one reaches
    // the new file.
    info(target::kApp, "after");
    uninstall();

    // The earlier line went along with the renamed folder and is untouched by the failure.
    EXPECT_EQ(read_file(dir / "logs.old" / "lodra.log.2026-08-31"),
              "2026-08-31T23:00:00.000000Z  INFO lodra_lib: before\n");
    EXPECT_EQ(read_file(folder / "lodra.log.2026-09-01"), "2026-09-01T00:00:00.000000Z  INFO lodra_lib: after\n");
}

TEST_F(LogInstall, FailsWithTheFacilitysMessageWhenTheFileCannotBeCreated) {
    // A plain file where a parent folder should be: no folder can be made
    // there, whoever runs the test.
    std::ofstream(dir / "blocker").put('x');
    auto const result = install(dir / "blocker" / "logs");
    ASSERT_FALSE(result);
    // The message has to name the log file, so that whoever reads it can tell what could not be
    // created.
    EXPECT_NE(result.error().find("lodra.log."), std::string::npos) << result.error();
    EXPECT_FALSE(is_installed());

    // Nothing was left half installed.
    EXPECT_TRUE(install(dir / "ok"));
}

TEST_F(LogInstall, FailsWhenTheFolderIsNotWritable) {
    // Permission bits do not hold root back, so the install would succeed there and the test would
    // prove nothing.
    if (::geteuid() == 0) GTEST_SKIP() << "root writes into read-only folders";
    auto const folder = dir / "read-only";
    fs::create_directory(folder);
    // Read and execute without write lets the folder be listed and entered, but no file can be
    // created in it.
    fs::permissions(folder, fs::perms::owner_read | fs::perms::owner_exec);
    auto const result = install(folder);
    // Write permission comes back before the assertions, because a failing ASSERT returns at once
    // and would leave a read-only folder behind.
    fs::permissions(folder, fs::perms::owner_all);
    ASSERT_FALSE(result);
    EXPECT_FALSE(result.error().empty());
    EXPECT_FALSE(is_installed());
}

TEST_F(LogInstall, CreatesAMissingFolder) {
    using std::chrono::June;
    clock::ScopedPin pin(utc(2026y / June / 1, 0ns));
    // Neither a nor b exists yet, so install has to create the whole chain of folders.
    ASSERT_TRUE(install(dir / "a" / "b"));
    EXPECT_TRUE(fs::exists(dir / "a" / "b" / "lodra.log.2026-06-01"));
}

TEST_F(LogInstall, SecondInstallFailsAndKeepsTheFirst) {
    using std::chrono::June;
    clock::ScopedPin pin(utc(2026y / June / 1, 0ns));
    ASSERT_TRUE(install(dir / "first"));
    auto const again = install(dir / "second");
    ASSERT_FALSE(again);
    EXPECT_FALSE(again.error().empty());
    // Naming the folder already in use is refused as well; install is not idempotent.
    EXPECT_FALSE(install(dir / "first"));
    EXPECT_TRUE(is_installed());

    info(target::kApp, "still here");
    uninstall();
    // The refusal has to come before any work on disk, so the second folder must not even have
    // been created.
    EXPECT_FALSE(fs::exists(dir / "second"));
    EXPECT_EQ(read_file(dir / "first" / "lodra.log.2026-06-01"),
              "2026-06-01T00:00:00.000000Z  INFO lodra_lib: still here\n");
}

TEST_F(LogInstall, UninstallPutsSpdlogsDefaultLoggerBack) {
    // Holding this pointer keeps the earlier logger alive, so the comparison at the end is about
    // the same object and not a reused address.
    auto const before = spdlog::default_logger();
    ASSERT_TRUE(install(dir.path()));
    EXPECT_NE(spdlog::default_logger(), before);
    EXPECT_EQ(spdlog::default_logger()->name(), target::kApp);
    uninstall();
    EXPECT_EQ(spdlog::default_logger(), before);
}

TEST_F(LogWrite, CallsBeforeInstallAndAfterUninstallAreNoOps) {
    EXPECT_FALSE(is_installed());
    // Uninstalling with nothing installed is allowed; TearDown relies on it.
    uninstall();
    write(Level::Error, target::kApp, "nowhere", {{"a", "b"}});
    info(target::kApp, "nowhere {}", 1);
    EXPECT_TRUE(fs::is_empty(dir.path()));

    using std::chrono::June;
    clock::ScopedPin pin(utc(2026y / June / 1, 0ns));
    ASSERT_TRUE(install(dir.path()));
    EXPECT_TRUE(is_installed());
    uninstall();
    EXPECT_FALSE(is_installed());
    // The file made by the install above is still there, so a late write that got through would
    // show in it.
    error(target::kApp, "nowhere either");
    EXPECT_EQ(read_file(dir / "lodra.log.2026-06-01"), "");
}

} // namespace
} // namespace lodra::log
