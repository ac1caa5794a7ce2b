// When the page's web process dies (a crash, the memory limit), the shell
// reloads the entry page so the window does not stay blank. A page that
// kills its process again at once must not make that a busy loop: reloads
// are spaced at least kReloadSpacing apart, and a crash while a reload is
// already waiting adds nothing. The shell owns the timer; this decides when.
#pragma once

#include <chrono>
#include <optional>

namespace lodra::bridge {

inline constexpr std::chrono::steady_clock::duration kReloadSpacing = std::chrono::seconds(5);

class ReloadThrottle {
public:
    using Clock = std::chrono::steady_clock;

    explicit ReloadThrottle(Clock::duration spacing = kReloadSpacing) : spacing_(spacing) {}

    // The page's process died at `now`: how long to wait before reloading, or
    // nothing when a reload is already waiting.
    std::optional<Clock::duration> schedule_reload(Clock::time_point now);

    // The waiting reload has been started.
    void reload_started() { waiting_ = false; }

private:
    Clock::duration spacing_;
    std::optional<Clock::time_point> last_reload_;
    bool waiting_ = false;
};

} // namespace lodra::bridge
