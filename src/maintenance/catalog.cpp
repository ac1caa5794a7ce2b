/*
 * Looks up the compiled-in catalog by scanning it from the front, and builds a vehicle's display
 * name from its optional parts, without keeping state or failing.
 */
#include "maintenance/catalog.hpp"

#include <vector>

#include "core/text.hpp"

namespace lodra::maintenance::catalog {

std::optional<Baseline> baseline_for(std::string_view key) {
    for (auto const& entry : kBaselines)
        if (entry.task_type_key == key) return entry;
    return std::nullopt;
}

bool is_custom_key(std::string_view key) { return key.starts_with(kCustomPrefix); }

OrderedJson BaselineList::to_json() const {
    OrderedJson list = OrderedJson::array();
    for (auto const& entry : kBaselines) {
        OrderedJson one = OrderedJson::object();
        one["task_type_key"] = std::string(entry.task_type_key);
        // A rule the type lacks goes out as 0, not null: battery_replacement reports interval_km
        // 0.
        one["interval_km"] = entry.interval_km;
        one["interval_months"] = entry.interval_months;
        list.push_back(std::move(one));
    }
    return list;
}

std::string vehicle_display_name(std::optional<std::string> const& make, std::optional<std::string> const& model,
                                 std::optional<std::int32_t> year) {
    std::vector<std::string> parts;
    if (year) parts.push_back(std::to_string(*year));
    // Each name is tested after trimming, so a blank one adds neither a word nor a separator:
    // 2019, make "  " and model "Corolla" give "2019 Corolla".
    for (auto const* named : {&make, &model}) {
        if (!*named) continue;
        auto const trimmed = text::trim_white_space(**named);
        if (!trimmed.empty()) parts.emplace_back(trimmed);
    }
    if (parts.empty()) return "Vehicle";
    std::string joined;
    for (auto const& part : parts) {
        if (!joined.empty()) joined += ' ';
        joined += part;
    }
    return joined;
}

} // namespace lodra::maintenance::catalog
