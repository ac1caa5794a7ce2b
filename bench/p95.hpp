// The 95th percentile of a benchmark's timed samples, in microseconds, for
// the "p95_us" counter of the benchmarks that report one.
#pragma once

#include <algorithm>
#include <chrono>
#include <vector>

namespace lodra::bench {

using SampleClock = std::chrono::steady_clock;

inline double p95_us(std::vector<SampleClock::duration> samples) {
    if (samples.empty()) return 0;
    std::sort(samples.begin(), samples.end());
    auto const at = std::min(samples.size() - 1, samples.size() * 95 / 100);
    return std::chrono::duration<double, std::micro>(samples[at]).count();
}

} // namespace lodra::bench
