#include "core/clock.hpp"

#include <atomic>

namespace lodra::clock {

namespace {
// Nanoseconds since the epoch of the pinned time; kUnpinned when no pin is
// active. An atomic keeps now() lock-free on every thread.
constexpr std::int64_t kUnpinned = INT64_MIN;
std::atomic<std::int64_t> pinned_ns{kUnpinned};

std::int64_t to_ns(TimePoint time) {
    return std::chrono::duration_cast<std::chrono::nanoseconds>(time.time_since_epoch()).count();
}
TimePoint from_ns(std::int64_t ns) {
    return TimePoint(std::chrono::duration_cast<TimePoint::duration>(std::chrono::nanoseconds(ns)));
}
} // namespace

TimePoint now() {
    auto const pinned = pinned_ns.load(std::memory_order_acquire);
    if (pinned == kUnpinned) return std::chrono::system_clock::now();
    return from_ns(pinned);
}

ScopedPin::ScopedPin(TimePoint pinned) {
    auto const old = pinned_ns.exchange(to_ns(pinned), std::memory_order_acq_rel);
    if (old != kUnpinned) previous_ = from_ns(old);
}

ScopedPin::~ScopedPin() { pinned_ns.store(previous_ ? to_ns(*previous_) : kUnpinned, std::memory_order_release); }

void ScopedPin::set(TimePoint pinned) { pinned_ns.store(to_ns(pinned), std::memory_order_release); }

} // namespace lodra::clock
