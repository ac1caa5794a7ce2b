/*
 * Splits a monthly surplus into one suggested amount per unfinished project. suggest_allocation
 * filters the rows into candidates, sorts them, then runs the rank, weight and sharing passes over
 * the same vector. Each pass fills a field that the next one reads, so their order matters. The
 * date and amount helpers at the top also serve the pace computation, and nothing is kept between
 * calls.
 */
#include "projects/allocation.hpp"

#include <algorithm>
#include <limits>

#include "core/dates.hpp"
#include "core/record_json.hpp"

namespace lodra::projects {

namespace {

constexpr std::int64_t kMax = std::numeric_limits<std::int64_t>::max();
constexpr std::int64_t kMin = std::numeric_limits<std::int64_t>::min();

// Callers do their sums in 128 bits, so a result beyond 64 bits arrives here intact and is clamped
// instead of wrapping.
std::int64_t saturate(__int128 value) {
    if (value > kMax) return kMax;
    if (value < kMin) return kMin;
    return static_cast<std::int64_t>(value);
}

} // namespace

std::optional<std::int64_t> months_until(std::optional<date::year_month_day> today,
                                         std::optional<std::string_view> target_date) {
    if (!today || !target_date) return std::nullopt;
    auto const target = dates::parse_iso_date(*target_date);
    if (!target) return std::nullopt;
    std::int64_t months = 12 * (std::int64_t{int(target->year())} - int(today->year())) +
                          (std::int64_t{unsigned(target->month())} - unsigned(today->month()));
    // A month counts only once its day is reached: 2026-01-31 to 2026-02-28 gives 1 - 1 = 0, which
    // the floor below lifts to 1.
    if (unsigned(target->day()) < unsigned(today->day())) --months;
    // The floor also keeps monthly_need from dividing by zero.
    return std::max<std::int64_t>(months, 1);
}

std::int64_t remaining_cents(std::int64_t target_cents, std::int64_t saved_cents) {
    return saturate(__int128{target_cents} - saved_cents);
}

std::int64_t monthly_need(std::int64_t remaining, std::int64_t months) {
    // Adding months - 1 before the integer division rounds a positive amount up: 1000 over 3
    // months is 1002 / 3 = 334. Needs months to be at least 1.
    return saturate(__int128{remaining} + months - 1) / months;
}

} // namespace lodra::projects

namespace lodra::projects::allocation {

OrderedJson AllocationSuggestion::to_json() const { return record::to_json(*this); }
void AllocationSuggestion::write_json(json::Writer& writer) const { record::write_json(*this, writer); }

std::vector<AllocationCandidate> allocation_candidates(std::vector<AllocationProjectRow> const& rows,
                                                       std::optional<date::year_month_day> today) {
    std::vector<AllocationCandidate> candidates;
    for (auto const& row : rows) {
        // Dropping funded rows leaves every candidate with at least 1 cent to save, which the caps
        // in share_surplus rely on.
        if (row.saved_cents >= row.target_cents) continue;
        AllocationCandidate candidate;
        candidate.months_to_target = months_until(today, row.target_date);
        candidate.project = row;
        candidate.remaining_cents = remaining_cents(row.target_cents, row.saved_cents);
        candidates.push_back(std::move(candidate));
    }
    return candidates;
}

std::vector<std::int64_t> required_monthly(std::vector<AllocationCandidate> const& candidates) {
    std::vector<std::int64_t> required;
    required.reserve(candidates.size());
    // An undated project counts as needing 0 per month, so it earns no urgency but keeps its rank
    // weight.
    for (auto const& candidate : candidates)
        required.push_back(
            candidate.months_to_target ? monthly_need(candidate.remaining_cents, *candidate.months_to_target) : 0);
    return required;
}

namespace {

// Compares neighbours only, so the candidates must already be sorted by priority. The first keeps
// its default rank 0; priorities 1, 1, 4 give ranks 0, 0, 1.
void assign_dense_ranks(std::vector<AllocationCandidate>& candidates) {
    for (std::size_t index = 1; index < candidates.size(); ++index) {
        auto const previous = candidates[index - 1].priority_rank;
        bool const same = candidates[index].project.priority == candidates[index - 1].project.priority;
        candidates[index].priority_rank =
            same || previous == std::numeric_limits<std::int32_t>::max() ? previous : previous + 1;
    }
}

void assign_weights(std::vector<AllocationCandidate>& candidates) {
    auto const required = required_monthly(candidates);
    auto const max_required = required.empty() ? 0 : *std::ranges::max_element(required);
    for (std::size_t index = 0; index < candidates.size(); ++index) {
        auto& candidate = candidates[index];
        // From rank 1000 on the division gives 0; the floor of 1 keeps every weight, and so the
        // divisor in share_surplus, above zero.
        auto const rank_weight = std::max<std::int64_t>(1000 / (std::int64_t{candidate.priority_rank} + 1), 1);
        std::int64_t urgency = 0;
        // The maximum is 0 when every project is undated, and the division is then skipped. With a
        // maximum of 500, a need of 200 scores 400.
        if (max_required != 0) urgency = static_cast<std::int64_t>(__int128{required[index]} * 1000 / max_required);
        candidate.weight = rank_weight + urgency;
    }
}

// Shares in proportion to the weights, capped at what each still needs, then
// the truncation's leftover to the first projects that can take it.
void share_surplus(std::vector<AllocationCandidate>& candidates, std::int64_t surplus) {
    __int128 total_weight = 0;
    for (auto const& candidate : candidates) total_weight += candidate.weight;
    __int128 assigned = 0;
    for (auto& candidate : candidates) {
        // Weights 2000 and 500 with a surplus of 1001 give 800 and 200 after truncation; the last
        // cent is handed out below.
        auto const share = __int128{candidate.weight} * surplus / total_weight;
        candidate.suggested_cents = static_cast<std::int64_t>(std::min<__int128>(share, candidate.remaining_cents));
        assigned += candidate.suggested_cents;
    }
    // This also holds what capped projects could not take. Surplus 1000, equal weights and needs
    // of 100 and 5000 give 100 and 500 first; the other 400 then goes to the second project. If
    // all needs are met, the rest stays unassigned.
    auto leftover = std::max<__int128>(__int128{surplus} - assigned, 0);
    for (auto& candidate : candidates) {
        if (leftover == 0) break;
        auto const add = std::min<__int128>(__int128{candidate.remaining_cents} - candidate.suggested_cents, leftover);
        candidate.suggested_cents = static_cast<std::int64_t>(candidate.suggested_cents + add);
        leftover -= add;
    }
}

} // namespace

std::vector<AllocationSuggestion> suggest_allocation(AllocationInput const& input) {
    // The comparison relies on the order of the WaterfallStep enumerators.
    if (input.step <= WaterfallStep::PayHighInterestDebt || input.monthly_surplus_cents < 1) return {};
    auto candidates = allocation_candidates(input.projects, dates::parse_iso_date(input.today));
    if (candidates.empty()) return {};
    // The id settles equal priorities, so neither the ranks nor the leftover cents depend on the
    // order of the input rows.
    std::ranges::stable_sort(candidates, [](AllocationCandidate const& left, AllocationCandidate const& right) {
        if (left.project.priority != right.project.priority) return left.project.priority < right.project.priority;
        return left.project.id < right.project.id;
    });
    assign_dense_ranks(candidates);
    assign_weights(candidates);
    share_surplus(candidates, input.monthly_surplus_cents);

    std::vector<AllocationSuggestion> suggestions;
    suggestions.reserve(candidates.size());
    for (auto const& candidate : candidates) {
        auto const& project = candidate.project;
        // Filled by position: the order must follow the fields of AllocationSuggestion, and
        // swapping two amounts would still compile.
        suggestions.push_back({project.id, project.name, candidate.suggested_cents, candidate.remaining_cents,
                               project.target_cents, project.saved_cents, project.target_date,
                               candidate.months_to_target, candidate.priority_rank, candidate.weight});
    }
    return suggestions;
}

} // namespace lodra::projects::allocation
