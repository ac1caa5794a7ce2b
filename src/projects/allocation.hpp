// The suggested monthly split of the surplus over the unfinished savings
// projects, and the whole-months rule it shares with the pace. Pure: no
// database, no clock; the caller passes today and the rows.
//
// Each unfinished project is weighted by its priority rank (1000, 500, 333,
// ... by dense rank, at least 1) plus its urgency (what it needs per month to
// meet its target date, scaled so the neediest project gets 1000). The
// surplus is shared in proportion to the weights, no project receiving more
// than it still needs; what truncation leaves over tops up the projects in
// priority order. Products of weights and amounts are formed in 128 bits.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <date/date.h>

#include "core/json.hpp"
#include "core/json_writer.hpp"
#include "core/record.hpp"
#include "db/financial_health.hpp"
#include "db/projects.hpp"

namespace lodra::projects {

// Whole months from today to the target date ("YYYY-MM-DD", read strictly),
// at least 1: a target this month, today or in the past gives 1. None
// without a target, with an unreadable one, or when today is unknown.
// 2026-03-15 to 2026-06-14 is 2 months, to 2026-06-15 3.
std::optional<std::int64_t> months_until(std::optional<date::year_month_day> today,
                                         std::optional<std::string_view> target_date);

// What is left to save, saturating at the 64-bit bounds.
std::int64_t remaining_cents(std::int64_t target_cents, std::int64_t saved_cents);

// The remaining amount over the months, rounded up (the addition saturating).
std::int64_t monthly_need(std::int64_t remaining_cents, std::int64_t months);

} // namespace lodra::projects

namespace lodra::projects::allocation {

using db::financial_health::WaterfallStep;
using db::projects::AllocationProjectRow;

struct AllocationInput {
    std::string today;                          // "YYYY-MM-DD"; unreadable means every project is undated
    std::vector<AllocationProjectRow> projects; // priority, then id order
    std::int64_t monthly_surplus_cents = 0;
    WaterfallStep step = WaterfallStep::BuildEmergencyFund;
};

struct AllocationCandidate {
    std::optional<std::int64_t> months_to_target;
    AllocationProjectRow project;
    std::int64_t remaining_cents = 0;
    std::int64_t weight = 0;
    std::int64_t suggested_cents = 0;
    std::int32_t priority_rank = 0;
};

struct AllocationSuggestion {
    std::int64_t project_id = 0;
    std::string project_name;
    std::int64_t suggested_cents = 0;
    std::int64_t remaining_cents = 0;
    std::int64_t target_cents = 0;
    std::int64_t saved_cents = 0;
    std::optional<std::string> target_date;
    std::optional<std::int64_t> months_to_target;
    std::int32_t priority_rank = 0;
    std::int64_t weight = 0;

    OrderedJson to_json() const;
    void write_json(json::Writer& writer) const;
    friend bool operator==(AllocationSuggestion const&, AllocationSuggestion const&) = default;
};

// The projects not yet funded (saved below target), in row order.
std::vector<AllocationCandidate> allocation_candidates(std::vector<AllocationProjectRow> const& rows,
                                                       std::optional<date::year_month_day> today);

// Per candidate, what it needs per month to meet its date; 0 when undated.
std::vector<std::int64_t> required_monthly(std::vector<AllocationCandidate> const& candidates);

// Nothing while the step is the emergency fund or high-interest debt, or
// when the surplus is below 1 cent; otherwise one suggestion per unfinished
// project, in priority order, zero suggestions included.
std::vector<AllocationSuggestion> suggest_allocation(AllocationInput const& input);

} // namespace lodra::projects::allocation

namespace lodra {
template <>
struct RecordTraits<projects::allocation::AllocationSuggestion> {
    using T = projects::allocation::AllocationSuggestion;
    static constexpr std::string_view name = "AllocationSuggestion";
    static constexpr auto fields =
        std::make_tuple(field("project_id", &T::project_id), field("project_name", &T::project_name),
                        field("suggested_cents", &T::suggested_cents), field("remaining_cents", &T::remaining_cents),
                        field("target_cents", &T::target_cents), field("saved_cents", &T::saved_cents),
                        field("target_date", &T::target_date), field("months_to_target", &T::months_to_target),
                        field("priority_rank", &T::priority_rank), field("weight", &T::weight));
};
} // namespace lodra
