// The spacing of the reloads that bring the page back after its web process
// died: the first at once, a crash loop at most once per spacing.
#include <cctype>
#include <chrono>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "bridge/page_recovery.hpp"

namespace lodra::bridge {
namespace {

using namespace std::chrono_literals;
using Clock = ReloadThrottle::Clock;
using Delay = std::optional<Clock::duration>;

struct Step {
    Clock::duration crash_at; // since the start of the case
    Delay delay;              // what the throttle answers
    bool reload_runs = true;  // the shell starts the waiting reload (when there is one)
};

struct ThrottleCase {
    char const* label;
    std::vector<Step> steps;
};

class ReloadSpacing : public ::testing::TestWithParam<ThrottleCase> {};

TEST_P(ReloadSpacing, FollowsTheCrashes) {
    ReloadThrottle throttle(5s);
    Clock::time_point const start{};
    for (std::size_t i = 0; i < GetParam().steps.size(); ++i) {
        auto const& step = GetParam().steps[i];
        Delay const delay = throttle.schedule_reload(start + step.crash_at);
        EXPECT_EQ(delay, step.delay) << "step " << i;
        if (delay && step.reload_runs) throttle.reload_started();
    }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, ReloadSpacing,
    ::testing::Values(ThrottleCase{"first crash reloads at once", {{0s, 0s}}},
                      ThrottleCase{"crashes far apart each reload at once", {{0s, 0s}, {10s, 0s}, {15s, 0s}}},
                      ThrottleCase{"a crash loop waits out the spacing", {{0s, 0s}, {1s, 4s}, {5s + 100ms, 4900ms}}},
                      ThrottleCase{"a crash while a reload waits adds nothing",
                                   {{0s, 0s}, {1s, 4s, false}, {2s, std::nullopt}, {3s, std::nullopt}}}),
    [](auto const& info) {
        std::string name;
        for (char const* c = info.param.label; *c != '\0'; ++c)
            name += std::isalnum(static_cast<unsigned char>(*c)) ? *c : '_';
        return name;
    });

TEST(ReloadThrottle, ReloadsAgainOnceTheWaitingOneStarted) {
    ReloadThrottle throttle(5s);
    Clock::time_point const start{};
    EXPECT_EQ(throttle.schedule_reload(start), Delay(0s));
    throttle.reload_started();
    EXPECT_EQ(throttle.schedule_reload(start + 1s), Delay(4s));
    EXPECT_EQ(throttle.schedule_reload(start + 2s), std::nullopt);
    throttle.reload_started(); // at start + 5s
    EXPECT_EQ(throttle.schedule_reload(start + 6s), Delay(4s));
}

} // namespace
} // namespace lodra::bridge
