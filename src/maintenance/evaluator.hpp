// When a maintenance task falls due next and how urgent it is now. Pure: no
// clock, no database, no failure. Two independent rules, each switched off by
// an interval of 0 or less:
//   distance: due at the last service reading (else the current one) plus
//             interval_km; upcoming within 500 km, due at 0, overdue below;
//   time:     due interval_months calendar months after the last service
//             date (else the base date, the vehicle's creation); upcoming
//             within 14 days, due today, overdue after.
// The task's status is the worse of the rules that apply, ok when none does.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include <date/date.h>

namespace lodra::maintenance {

// Rising severity: comparisons use this order.
enum class Status { Ok, Upcoming, Due, Overdue };

std::string_view status_text(Status status);

struct TaskEvaluationInput {
    std::optional<std::int64_t> last_service_odometer_km;
    std::string base_text; // the vehicle's created_at: "YYYY-MM-DD HH:MM:SS"
    std::optional<std::string> last_service_date;
    std::int64_t interval_km = 0;
    std::int64_t interval_months = 0;
    std::int64_t current_odometer_km = 0;
    date::year_month_day today;
};

struct TaskEvaluation {
    std::optional<std::int64_t> next_due_odometer_km;
    std::optional<std::int64_t> km_remaining;
    std::optional<std::int64_t> days_remaining;
    std::optional<date::year_month_day> next_due_date;
    // Each rule's own status, absent when the rule is off; the alert summary
    // picks the measure to report from them.
    std::optional<Status> distance_status;
    std::optional<Status> time_status;
    Status status = Status::Ok;
};

namespace evaluator {

inline constexpr std::int64_t kUpcomingKm = 500;
inline constexpr std::int64_t kUpcomingDays = 14;

TaskEvaluation evaluate_task(TaskEvaluationInput const& input);

// The date `months` calendar months after `base`, on the same day or the
// target month's last day; nothing when the result leaves years 1..9999 (the
// dates a "%Y-%m-%d" text can hold). Months are counted in 64 bits, so any
// stored interval is safe.
std::optional<date::year_month_day> add_months(date::year_month_day base, std::int64_t months);

// Where a never-serviced task's time rule starts: the first ten characters of
// the vehicle's created_at, else 1970-01-01.
date::year_month_day base_date_of(std::string_view base_text);

} // namespace evaluator
} // namespace lodra::maintenance
