// Percentiles of a benchmark's timed samples: the "p95_us" counter of the
// benchmarks that report one in microseconds, and any rank of samples kept in
// milliseconds.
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

// The sample at `rank` (0.5 the median, 0.95 the p95); 0 for no samples.
inline double percentile(std::vector<double> samples, double rank) {
    if (samples.empty()) return 0;
    std::ranges::sort(samples);
    auto const at = std::min(samples.size() - 1, static_cast<std::size_t>(rank * static_cast<double>(samples.size())));
    return samples[at];
}

} // namespace lodra::bench
