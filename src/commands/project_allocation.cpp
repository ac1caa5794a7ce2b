// The suggested monthly allocation of commands/projects.hpp: the suggestion
// with the month's settlement, its confirmation, and the month's skip.
#include <algorithm>
#include <string>

#include <fmt/format.h>

#include "commands/projects.hpp"
#include "commands/side_records.hpp"
#include "core/dates.hpp"
#include "core/money.hpp"
#include "db/audit.hpp"
#include "db/config.hpp"

namespace lodra::commands::projects {

namespace {

using db::financial_health::WaterfallStep;

// Keeps the "YYYY-MM" part: "2025-03-14" becomes "2025-03". The settlement lookup and the skip
// setting both use this form, so the two must change together.
std::string month_text(date::year_month_day day) { return dates::format_iso_date(day).substr(0, 7); }

// Starts from day 1 because a month added to 31 January would name a day that does not exist.
// 2025-12-31 gives 2026-01-01. For a real date, ok() can fail only beyond the year range of the
// date library, and then today is returned.
std::string first_of_next_month(date::year_month_day today) {
    date::year_month_day const next{today.year() / today.month() / 1 + date::months{1}};
    return next.ok() ? dates::format_iso_date(next) : dates::format_iso_date(today);
}

// A 128-bit count in decimal (fmt has no portable 128-bit formatting).
std::string decimal(__int128 value) {
    // The loop below would produce no digits at all for zero.
    if (value == 0) return "0";
    // The value is never negated, as the smallest 128-bit number has no positive counterpart. The
    // remainder takes the sign of the value instead, and each digit is flipped alone: -42 yields
    // 2, then 4, then the sign, and "24-" is reversed to "-42".
    bool const negative = value < 0;
    std::string digits;
    while (value != 0) {
        auto const digit = static_cast<int>(value % 10);
        digits.push_back(static_cast<char>('0' + (negative ? -digit : digit)));
        value /= 10;
    }
    if (negative) digits.push_back('-');
    std::ranges::reverse(digits);
    return digits;
}

// A confirmation is tested first, so a month that was skipped and also confirmed shows as
// confirmed. A skip counts only while its stored month equals the current one: "2025-03" stops
// applying in April without being cleared.
std::optional<AllocationSettlement> settlement_of(db::projects::MonthSettlement const& month_rows,
                                                  std::optional<std::string> const& skipped_month,
                                                  std::string const& current_month) {
    if (month_rows.settled_date)
        return AllocationSettlement{"confirm", current_month, *month_rows.settled_date,
                                    month_rows.confirmed_total_cents, month_rows.confirmed_project_count};
    if (skipped_month == current_month) return AllocationSettlement{"skip", current_month};
    return std::nullopt;
}

} // namespace

OrderedJson AllocationSettlement::to_json() const {
    OrderedJson json;
    json["settled_by"] = settled_by;
    // A skip has no date or totals, so those members are left out instead of sent with default
    // values. The test appears twice to keep the member order, with the date ahead of the month.
    if (settled_by == "confirm") json["settled_date"] = settled_date;
    json["settled_month"] = settled_month;
    if (settled_by == "confirm") {
        json["confirmed_total_cents"] = confirmed_total_cents;
        json["confirmed_project_count"] = confirmed_project_count;
    }
    return json;
}

OrderedJson SuggestedAllocation::to_json() const {
    OrderedJson json;
    // Set before the loop so that an empty list is sent as [] and not as null.
    json["suggestions"] = OrderedJson::array();
    for (auto const& suggestion : suggestions) json["suggestions"].push_back(suggestion.to_json());
    json["available_surplus_cents"] = available_surplus_cents;
    json["remaining_surplus_cents"] = remaining_surplus_cents;
    json["current_month"] = current_month;
    json["next_suggestion_date"] = next_suggestion_date;
    json["settlement"] = settlement ? settlement->to_json() : OrderedJson(nullptr);
    return json;
}

Result<void> validate_allocation_confirmation(WaterfallStep step, std::int64_t surplus_cents, __int128 total_cents) {
    // Relies on the declaration order of WaterfallStep: PayHighInterestDebt and whatever is
    // declared before it refuse the confirmation.
    if (step <= WaterfallStep::PayHighInterestDebt)
        return fail(
            AppError::validation("Savings goals come after the emergency fund and high-interest debt are handled"));
    // A total equal to the surplus passes: 50000 of 50000 is accepted, 50001 is not. With a
    // negative surplus even a total of 0 is refused.
    if (total_cents > surplus_cents)
        return fail(AppError::validation(
            fmt::format("The confirmed total of {} cents exceeds the available monthly surplus of {} cents",
                        decimal(total_cents), surplus_cents),
            "amount_cents"));
    return {};
}

Result<SuggestedAllocation> get_suggested_allocation(storage::DbState& state) {
    return state.with_database([](db::Connection& connection) -> Result<SuggestedAllocation> {
        auto const core = TRY(db::financial_health::compute_core(connection));
        auto const surplus = core.avg_monthly_surplus_cents;
        auto rows = TRY(db::projects::list_allocation_inputs(connection));
        // Read once, so that the suggestions, the month and the next date agree even when midnight
        // passes during the call.
        auto const today = dates::today_local();

        SuggestedAllocation reply;
        reply.suggestions = ::lodra::projects::allocation::suggest_allocation(
            {dates::format_iso_date(today), std::move(rows), surplus, core.waterfall.current_step});
        reply.current_month = month_text(today);
        auto const month_rows = TRY(db::projects::get_month_settlement(connection, reply.current_month));
        auto skipped = db::config::get_config(connection, db::projects::kSkippedMonthKey);
        // An empty setting counts as no skip.
        if (skipped && skipped->empty()) skipped.reset();
        reply.settlement = settlement_of(month_rows, skipped, reply.current_month);
        reply.next_suggestion_date = first_of_next_month(today);
        reply.available_surplus_cents = surplus;
        // Only a confirmation uses up surplus: 80000 with 30000 confirmed leaves 50000, while a
        // skipped month keeps all 80000. Hence the test on `settled_date` and not on
        // reply.settlement, which a skip sets too.
        reply.remaining_surplus_cents =
            month_rows.settled_date
                ? TRY(money::subtract(surplus, month_rows.confirmed_total_cents, "remaining_surplus_cents"))
                : surplus;
        return reply;
    });
}

Result<std::vector<ProjectContribution>>
confirm_project_allocations(storage::DbState& state, std::vector<db::projects::ProjectAllocationInput> allocations) {
    return state.with_database([&](db::Connection& connection) -> Result<std::vector<ProjectContribution>> {
        // Step and surplus are computed afresh, not taken from the page, because they may have
        // changed since the suggestion was shown.
        auto const core = TRY(db::financial_health::compute_core(connection));
        // Summed in 128 bits: rows as large as 2^62 must not wrap into a total
        // that passes.
        __int128 total = 0;
        // In 64 bits, four rows of 2^62 would add up to 0 and pass the check.
        for (auto const& row : allocations) total += row.amount_cents;
        TRY(validate_allocation_confirmation(core.waterfall.current_step, core.avg_monthly_surplus_cents, total));

        // Comes before the audit entries, which need the id and content of the contributions it
        // creates.
        auto created = TRY(db::projects::confirm_allocations(connection, allocations));
        SideRecords records(connection, kLogTarget);
        for (auto const& contribution : created)
            records.audit({"project_contribution", contribution.id, "create", std::nullopt,
                           db::audit::json_value(contribution, db::audit::Unwritable::Null)});
        records.write();
        return created;
    });
}

Result<std::string> skip_suggested_allocation_for_month(storage::DbState& state) {
    return state.with_database([](db::Connection& connection) -> Result<std::string> {
        auto month = month_text(dates::today_local());
        // Storing the month instead of a plain flag lets the skip lapse by itself; skipping twice
        // in one month writes the same value.
        TRY(db::config::set_config(connection, db::projects::kSkippedMonthKey, month));
        return month;
    });
}

Result<void> clear_suggested_allocation_skip(storage::DbState& state) {
    return state.with_database([](db::Connection& connection) -> Result<void> {
        // Touches the skip setting alone; a confirmation of the month comes from
        // get_month_settlement and still shows.
        TRY(db::config::set_config(connection, db::projects::kSkippedMonthKey, ""));
        return {};
    });
}

} // namespace lodra::commands::projects
