// The built-in maintenance catalog: the twelve kinds of routine work the
// program knows by key, each with its default distance and time interval.
// It is compiled in, never stored: vehicle creation seeds a schedule from it,
// adding a task checks keys against it, task statuses report its intervals as
// the defaults, and the page reads it whole. The order is part of the
// contract (template order and reply order).
//
// Also the nickname rule of a vehicle, which depends on nothing stored.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "core/json.hpp"

namespace lodra::maintenance::catalog {

struct Baseline {
    std::string_view task_type_key;
    std::int64_t interval_km = 0;     // 0: the type has no distance rule
    std::int64_t interval_months = 0; // 0: the type has no time rule
};

inline constexpr std::array<Baseline, 12> kBaselines = {{
    {"engine_oil_filter", 8000, 6},
    {"transmission_fluid", 60000, 48},
    {"brake_fluid", 40000, 24},
    {"coolant", 80000, 48},
    {"power_steering_fluid", 80000, 48},
    {"brake_pads", 50000, 36},
    {"brake_discs", 90000, 60},
    {"engine_air_filter", 24000, 12},
    {"cabin_air_filter", 24000, 12},
    {"spark_plugs", 100000, 60},
    {"shock_absorbers", 80000, 48},
    {"battery_replacement", 0, 48},
}};

// Keys of user-defined tasks start with this; no catalog key does.
inline constexpr std::string_view kCustomPrefix = "custom_";

// The entry whose key equals `key` exactly (case-sensitive, untrimmed).
std::optional<Baseline> baseline_for(std::string_view key);

// Whether the key names a user-defined task (its first seven bytes).
bool is_custom_key(std::string_view key);

// The reply of get_maintenance_task_baselines: the whole catalog as
// {"task_type_key","interval_km","interval_months"} objects, in order.
struct BaselineList {
    OrderedJson to_json() const;
};

// "2019 Toyota Corolla": year, trimmed make, trimmed model, each when present
// and not blank, joined by one blank; "Vehicle" when nothing is left.
std::string vehicle_display_name(std::optional<std::string> const& make, std::optional<std::string> const& model,
                                 std::optional<std::int32_t> year);

} // namespace lodra::maintenance::catalog
