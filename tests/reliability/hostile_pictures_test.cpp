// Hostile pictures against the database lock: a JPEG whose refinement scan
// repeats, set as a project picture while another command waits for the
// lock. CI runs a small picture with 150 repeats; the long run, by hand:
//   LODRA_PICTURE_SCANS=5000 LODRA_PICTURE_SIDE=4000 tests/support/with-keyring
//     build/lodra_tests --gtest_filter='HostilePictures*'
// prints how long the picture took and how long the other command waited.
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <future>
#include <string>

#include <gtest/gtest.h>

#include "commands/projects.hpp"
#include "commands/registry.hpp"
#include "core/json.hpp"
#include "support/ledger_profile.hpp"
#include "support/picture_fixtures.hpp"
#include "support/temp_dir.hpp"

namespace lodra::commands {
namespace {

std::size_t from_environment(char const* name, std::size_t fallback) {
    char const* const text = std::getenv(name);
    if (text == nullptr || *text == '\0') return fallback;
    return static_cast<std::size_t>(std::strtoull(text, nullptr, 10));
}

using Clock = std::chrono::steady_clock;

double seconds_since(Clock::time_point start) { return std::chrono::duration<double>(Clock::now() - start).count(); }

TEST(HostilePictures, ARepeatedScanNeitherHoldsTheLockNorMakesAThumbnail) {
    std::size_t const repeats = from_environment("LODRA_PICTURE_SCANS", 150);
    auto const side = static_cast<std::uint32_t>(from_environment("LODRA_PICTURE_SIDE", 64));
    // 4:3, as a photo: 4000 gives 4000 x 3000, inside the 12-megapixel limit.
    auto const picture = testing::pictures::jpeg_with_repeated_refinement(side, side * 3 / 4, repeats);
    ASSERT_LE(picture.size(), std::size_t{4'194'304}) << "more repeats than a picked file may hold";

    testing::TempDir files;
    auto const path = files / "scans.jpg";
    testing::pictures::write_file(path, picture);
    Registry registry;
    register_project_commands(registry);
    testing::LedgerProfile profile;
    profile.exec("INSERT INTO projects (name, target_cents) VALUES ('Trip', 100)");

    auto const start = Clock::now();
    auto setting = std::async(std::launch::async, [&] {
        return profile.call(registry, "set_project_image",
                            (R"({"project_id":1,"file_path":)" + json::quote(path.string()) + "}").c_str());
    });
    // Another command taking the lock meanwhile.
    auto const asked = Clock::now();
    auto const count = profile.state().with_database([](db::Connection& connection) -> Result<std::int64_t> {
        auto statement = TRY(connection.prepare("SELECT COUNT(*) FROM projects"));
        TRY(statement.step());
        return statement.column_int64(0);
    });
    double const lock_wait = seconds_since(asked);
    auto const answer = setting.get();
    double const whole = seconds_since(start);

    ASSERT_TRUE(count);
    EXPECT_TRUE(answer.resolved()) << answer.text;
    EXPECT_EQ(profile.scalar("SELECT COUNT(*) FROM project_images WHERE thumbnail_bytes IS NULL"), 1);
    std::printf("hostile picture (%u x %u, %zu repeated scans, %zu bytes): set in %.3f s, "
                "another command waited %.3f s for the lock\n",
                side, side * 3 / 4, repeats, picture.size(), whole, lock_wait);
}

} // namespace
} // namespace lodra::commands
