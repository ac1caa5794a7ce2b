// The two one-shot assistants' prompts: the spending-trends insight (the
// page's comparison rows, nothing read here) and the savings-project advice
// (the goal's figures plus the over-target categories, the categories with
// room to spare and the idle chequing and savings money the command read).
// Every figure the model may quote is computed here; the prompts forbid it
// to compute its own. The replies are read by commands/insight_reply.hpp.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "core/error.hpp"
#include "db/budget.hpp"
#include "db/projects.hpp"
#include "db/spending_trends.hpp"

namespace lodra::ai::insights {

// "French" for exactly "fr", otherwise "English" (also "FR", "fr-CA", "").
std::string_view language_name(std::string_view locale);

} // namespace lodra::ai::insights

namespace lodra::ai::trends_insight {

inline constexpr char const* kLogTarget = "lodra_lib::ai::trends_insight";

// Refuses no rows ("No category compare data provided") and rows without a
// target above 0 ("No budget targets available for insight"), field
// `categories`.
Result<void> validate_rows(std::span<db::spending_trends::CategoryCompareRow const> rows);

std::string system_prompt(std::string_view language);

// "Window: ...", "Months in window: ...", the heading and one line per row in
// the order received; no final line feed.
std::string user_text(std::int32_t months, std::string_view window_label,
                      std::span<db::spending_trends::CategoryCompareRow const> rows);

} // namespace lodra::ai::trends_insight

namespace lodra::ai::project_advice {

inline constexpr char const* kLogTarget = "lodra_lib::ai::project_advice";
inline constexpr std::size_t kListedPerKind = 2;

// The goal as the page describes it.
struct Goal {
    std::string project_name;
    std::int64_t remaining_cents = 0;
    std::int64_t required_monthly_cents = 0;
    std::optional<std::int64_t> actual_monthly_cents;
    std::optional<std::int64_t> months_to_target;
};

struct OverBudgetCategory {
    std::string name;
    std::int64_t target_cents = 0;
    std::int64_t spent_cents = 0;
    std::int64_t overage_cents = 0; // spent - target, saturating
};

struct SlackCategory {
    std::string name;
    std::optional<std::int64_t> target_cents;
    std::int64_t avg_cents = 0;
    std::int64_t room_cents = 0; // target - average, saturating
};

struct IdleCashAccount {
    std::int64_t account_id = 0;
    std::string name;
    std::string account_type;
    std::int64_t idle_cents = 0; // half the unallocated money, rounded down
};

// What the command gathered, already cut to two of each.
struct AdviceFacts {
    std::vector<OverBudgetCategory> over_budget;
    std::vector<SlackCategory> slack;
    std::vector<IdleCashAccount> idle_cash;
    std::optional<std::int64_t> revised_monthly_cents;
};

// The month's categories spending more than their target (a target of 0
// counts with any spending), largest overage first, equal ones in read
// order; at most two.
std::vector<OverBudgetCategory> over_budget_categories(std::span<db::budget::BudgetCategoryStatus const> rows);

// The comparison rows with status "under", largest room first, equal ones in
// comparison order; at most two.
std::vector<SlackCategory> slack_categories(std::span<db::spending_trends::CategoryCompareRow const> rows);

// The first two accounts, each offering half its unallocated money.
std::vector<IdleCashAccount> idle_cash_accounts(std::span<db::projects::UnallocatedAccount const> accounts);

// The monthly rate left if all the idle cash were applied now: only with
// months to target above 0 and at least one idle cent; the gap (never below
// 0) divided by the months, rounded up.
std::optional<std::int64_t> revised_monthly_rate(Goal const& goal, std::span<IdleCashAccount const> idle_cash);

// Refuses, in this order: a blank name, remaining not above 0, required
// rate not above 0 (AppError::Validation on the argument's field).
Result<void> validate_goal(Goal const& goal);

std::string system_prompt(std::string_view language);

// The goal's figures and the gathered facts, one line each; no final line
// feed.
std::string user_message(Goal const& goal, AdviceFacts const& facts);

} // namespace lodra::ai::project_advice
