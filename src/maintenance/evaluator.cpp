/*
 * Works out one task's next due odometer reading and date, and rates what remains of each.
 * evaluate_task hands the same TaskEvaluation to both rules; each fills its own fields only, or
 * leaves them empty when its interval is below 1, and the higher severity wins. Results that leave
 * their range are clamped or replaced by a fallback, so no error path exists.
 */
#include "maintenance/evaluator.hpp"

#include <algorithm>
#include <limits>

#include "core/dates.hpp"
#include "core/text.hpp"

namespace lodra::maintenance {

std::string_view status_text(Status status) {
    switch (status) {
    case Status::Ok: return "ok";
    case Status::Upcoming: return "upcoming";
    case Status::Due: return "due";
    case Status::Overdue: return "overdue";
    }
    return "ok";
}

namespace evaluator {

namespace {

constexpr date::year_month_day kEpoch{date::year{1970}, date::month{1}, date::day{1}};

// The window is inclusive: with 500 km, 500 left is Upcoming and 501 is Ok.
Status rate(std::int64_t remaining, std::int64_t upcoming_window) {
    if (remaining < 0) return Status::Overdue;
    if (remaining == 0) return Status::Due;
    if (remaining <= upcoming_window) return Status::Upcoming;
    return Status::Ok;
}

// Readings and intervals may each be up to 2^63-1: the due reading stops at
// the largest one instead of wrapping into a negative (and "overdue") figure.
std::int64_t saturating_add(std::int64_t base, std::int64_t interval) {
    std::int64_t sum = 0;
    if (__builtin_add_overflow(base, interval, &sum))
        return interval > 0 ? std::numeric_limits<std::int64_t>::max() : std::numeric_limits<std::int64_t>::min();
    return sum;
}

// Overflow with a positive right side can only pass the minimum, and with a negative one only the
// maximum, so the sign of right picks the limit.
std::int64_t saturating_subtract(std::int64_t left, std::int64_t right) {
    std::int64_t difference = 0;
    if (__builtin_sub_overflow(left, right, &difference))
        return right > 0 ? std::numeric_limits<std::int64_t>::min() : std::numeric_limits<std::int64_t>::max();
    return difference;
}

void apply_distance_rule(TaskEvaluationInput const& input, TaskEvaluation& out) {
    if (input.interval_km < 1) return;
    // Without a service reading the full interval remains: at 52000 km with 8000, due at 60000.
    // Last serviced at 44400, the task is due at 52400, and the 400 km left rate as Upcoming.
    auto const base = input.last_service_odometer_km.value_or(input.current_odometer_km);
    auto const next_due = saturating_add(base, input.interval_km);
    auto const remaining = saturating_subtract(next_due, input.current_odometer_km);
    out.next_due_odometer_km = next_due;
    out.km_remaining = remaining;
    out.distance_status = rate(remaining, kUpcomingKm);
}

void apply_time_rule(TaskEvaluationInput const& input, TaskEvaluation& out) {
    if (input.interval_months < 1) return;
    std::optional<date::year_month_day> base;
    if (input.last_service_date) base = dates::parse_iso_date(*input.last_service_date);
    // A service date that does not parse is treated like a missing one.
    if (!base) base = base_date_of(input.base_text);
    auto const next_due = add_months(*base, input.interval_months).value_or(*base);
    auto const remaining = static_cast<std::int64_t>((date::sys_days(next_due) - date::sys_days(input.today)).count());
    out.next_due_date = next_due;
    out.days_remaining = remaining;
    out.time_status = rate(remaining, kUpcomingDays);
}

} // namespace

std::optional<date::year_month_day> add_months(date::year_month_day base, std::int64_t months) {
    // Months are counted from year 0 so that a carry into the next year needs no special case:
    // 2024-01-31 plus 1 is 24288 + 1 = 24289, which gives year 2024, month 2, and the day drops
    // from 31 to 29.
    auto const start = static_cast<std::int64_t>(int(base.year())) * 12 + (unsigned(base.month()) - 1);
    std::int64_t target = 0;
    if (__builtin_add_overflow(start, months, &target)) return std::nullopt;
    auto const year = target >= 0 ? target / 12 : (target - 11) / 12;
    auto const month = target - year * 12 + 1;
    if (year < 1 || year > 9999) return std::nullopt;
    auto const last_day = dates::days_in_month(year, month);
    auto const day = std::min<unsigned>(unsigned(base.day()), last_day);
    return date::year_month_day{date::year{static_cast<int>(year)}, date::month{static_cast<unsigned>(month)},
                                date::day{day}};
}

date::year_month_day base_date_of(std::string_view base_text) {
    // Ten bytes that end on a character boundary, else the epoch's own text.
    std::string_view head = "1970-01-01";
    if (base_text.size() >= 10) {
        // A byte of the form 10xxxxxx continues a UTF-8 character, so a cut before it would split
        // that character.
        bool const boundary = base_text.size() == 10 || (static_cast<unsigned char>(base_text[10]) & 0xC0) != 0x80;
        if (boundary) head = base_text.substr(0, 10);
    }
    return dates::parse_iso_date(head).value_or(kEpoch);
}

TaskEvaluation evaluate_task(TaskEvaluationInput const& input) {
    TaskEvaluation out;
    apply_distance_rule(input, out);
    apply_time_rule(input, out);
    // An absent rule counts as Ok, the lowest severity, so it never hides the other one.
    out.status = std::max(out.distance_status.value_or(Status::Ok), out.time_status.value_or(Status::Ok));
    return out;
}

} // namespace evaluator
} // namespace lodra::maintenance
