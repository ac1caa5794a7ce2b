/*
 * Rates a project's recent saving by testing rules in order and stopping at the first that
 * decides. compute_pace takes the remaining amount, the months left and the rounded-up need from
 * the allocation helpers, so both features work from the same figures. Unless the target is
 * already reached, an unreadable today or target date ends as "neutral".
 */
#include "projects/pace.hpp"

#include "core/dates.hpp"
#include "core/record_json.hpp"
#include "core/text.hpp"
#include "projects/allocation.hpp"

namespace lodra::projects {

namespace {

ProjectPace without_amounts(std::int64_t id, char const* status) { return {id, std::nullopt, std::nullopt, status}; }

// The creation date: the first ten bytes of the stored timestamp, when they
// end on a character boundary and read as a date.
std::optional<date::year_month_day> creation_date(std::string const& created_at) {
    constexpr std::size_t kDateLength = 10;
    if (created_at.size() < kDateLength) return std::nullopt;
    if (created_at.size() > kDateLength && (static_cast<unsigned char>(created_at[kDateLength]) & 0xC0) == 0x80)
        return std::nullopt;
    return dates::parse_iso_date(std::string_view(created_at).substr(0, kDateLength));
}

// Whole months from creation to today; the young-project rule needs at least one.
std::int64_t months_since(date::year_month_day created, date::year_month_day today) {
    // Unlike months_until this has no floor, because compute_pace tests for 0 or less: created
    // 2026-01-31, a project is still 0 months old on 2026-02-28.
    std::int64_t months = 12 * (std::int64_t{int(today.year())} - int(created.year())) +
                          (std::int64_t{unsigned(today.month())} - unsigned(created.month()));
    if (unsigned(today.day()) < unsigned(created.day())) --months;
    return months;
}

} // namespace

OrderedJson ProjectPace::to_json() const { return record::to_json(*this); }
void ProjectPace::write_json(json::Writer& writer) const { record::write_json(*this, writer); }

date::year_month_day pace_window_start(date::year_month_day today) {
    // Year and month are moved without the day, carrying across years: January 2026 becomes
    // October 2025. The day is fitted to the month afterwards.
    auto const month = date::year_month{today.year(), today.month()} - date::months{3};
    // Before year 0 the text would no longer compare with stored dates.
    if (!month.ok() || month.year() < date::year{0}) return today;
    auto const last = unsigned(date::year_month_day_last{month.year(), date::month_day_last{month.month()}}.day());
    return date::year_month_day{month.year(), month.month(), date::day{std::min(unsigned(today.day()), last)}};
}

ProjectPace compute_pace(std::string_view today_text, db::projects::PaceInputRow const& row) {
    auto const remaining = remaining_cents(row.target_cents, row.saved_cents);
    if (remaining <= 0) return without_amounts(row.id, "good");
    auto const today = dates::parse_iso_date(today_text);

    if (row.saved_cents == 0 && today) {
        auto const created = creation_date(row.created_at);
        if (created && months_since(*created, *today) <= 0) return without_amounts(row.id, "neutral");
    }

    auto const months = months_until(today, row.target_date);
    if (!months) return without_amounts(row.id, "neutral");
    auto const required = monthly_need(remaining, *months);
    // The divisor matches the three months that pace_window_start goes back.
    auto const actual = row.recent_cents / 3;

    char const* status = "over";
    // months has a value only when both today and the target date could be read, so both
    // dereferences below hold.
    auto const target = dates::parse_iso_date(*row.target_date);
    // months_until turns a past date into 1 month, so lateness has to be tested on the dates
    // themselves.
    if (date::sys_days{*target} < date::sys_days{*today}) {
        status = "over";
    } else if (actual >= required) {
        status = "good";
    } else if (__int128{actual} * 100 >= __int128{required} * 75) {
        // Cross-multiplying avoids rounding the 75% limit: for a need of 334, 251 passes (25100
        // against 25050) and 250 does not.
        status = "caution";
    }
    return {row.id, required, actual, status};
}

} // namespace lodra::projects
