// The one source of "now" for the whole core. Tests pin it so that dates,
// log file names and timestamps are predictable.
#pragma once

#include <chrono>
#include <optional>

namespace lodra::clock {

using TimePoint = std::chrono::system_clock::time_point;

// The current time (UTC), or the pinned time while a pin is active.
TimePoint now();

// Pins now() to a fixed time for as long as the object lives; pins nest and
// are restored in reverse order. Meant for tests.
class ScopedPin {
public:
    explicit ScopedPin(TimePoint pinned);
    ~ScopedPin();
    ScopedPin(ScopedPin const&) = delete;
    ScopedPin& operator=(ScopedPin const&) = delete;

    // Moves the pinned time, e.g. across a midnight.
    void set(TimePoint pinned);

private:
    std::optional<TimePoint> previous_;
};

} // namespace lodra::clock
