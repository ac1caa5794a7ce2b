// Whether the money recently set aside for a project keeps up with what it
// needs per month to reach its target by its date. Pure: the caller passes
// today and the row.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include <date/date.h>

#include "core/json.hpp"
#include "core/json_writer.hpp"
#include "core/record.hpp"
#include "db/projects.hpp"

namespace lodra::projects {

struct ProjectPace {
    std::int64_t project_id = 0;
    std::optional<std::int64_t> required_monthly_cents; // both amounts or neither
    std::optional<std::int64_t> actual_monthly_cents;
    std::string status; // "good", "caution", "over" or "neutral"

    OrderedJson to_json() const;
    void write_json(json::Writer& writer) const;
    friend bool operator==(ProjectPace const&, ProjectPace const&) = default;
};

// The first day of the recent window: three calendar months before today,
// the month's last day when it is shorter (2026-05-31 gives 2026-02-28);
// today itself when that would fall before year 0.
date::year_month_day pace_window_start(date::year_month_day today);

// The first rule that applies: target reached "good"; nothing saved by a
// project younger than a whole month "neutral"; no usable target date
// "neutral"; a target date already past "over"; else the monthly average of
// the window (recent / 3) against the monthly need: at least the need
// "good", at least 75% of it "caution", below "over".
ProjectPace compute_pace(std::string_view today, db::projects::PaceInputRow const& row);

} // namespace lodra::projects

namespace lodra {
template <>
struct RecordTraits<projects::ProjectPace> {
    using T = projects::ProjectPace;
    static constexpr std::string_view name = "ProjectPace";
    static constexpr auto fields = std::make_tuple(
        field("project_id", &T::project_id), field("required_monthly_cents", &T::required_monthly_cents),
        field("actual_monthly_cents", &T::actual_monthly_cents), field("status", &T::status));
};
} // namespace lodra
