/*
 * Works out how long the shell must wait before reloading a page whose process died.
 */
#include "bridge/page_recovery.hpp"

#include <algorithm>

namespace lodra::bridge {

std::optional<ReloadThrottle::Clock::duration> ReloadThrottle::schedule_reload(Clock::time_point now) {
    if (waiting_) return std::nullopt;
    // With 5 s spacing, a reload planned for second 10 and a crash at second 12 give a wait of 3
    // s. The very first crash gives zero.
    Clock::time_point const earliest = last_reload_ ? *last_reload_ + spacing_ : now;
    Clock::time_point const reload_at = std::max(now, earliest);
    last_reload_ = reload_at;
    waiting_ = true;
    return reload_at - now;
}

} // namespace lodra::bridge
