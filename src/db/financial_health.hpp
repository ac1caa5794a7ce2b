// Financial health: a few figures drawn from the accounts, expenses and
// income, and the recommended next step, the "waterfall" (first an
// emergency fund, then credit-card debt, then registered accounts or
// investing the surplus). Recomputed on every call; the only value stored
// here is the emergency-fund target in months (config key below).
//
// compute_core is also what the savings projects build on: they read its
// average monthly surplus and compare positions in the WaterfallStep order,
// so neither may change shape.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/error.hpp"
#include "core/json.hpp"
#include "db/connection.hpp"

namespace lodra::db::financial_health {

inline constexpr std::string_view kTargetMonthsKey = "emergency_fund_target_months";
inline constexpr std::int64_t kDefaultTargetMonths = 6;

// The order is a contract: callers compare positions.
enum class WaterfallStep {
    BuildEmergencyFund = 0,
    PayHighInterestDebt = 1,
    ContributeRegisteredAccounts = 2,
    InvestSurplus = 3,
};
std::string_view step_name(WaterfallStep step);

struct Waterfall {
    WaterfallStep current_step = WaterfallStep::BuildEmergencyFund;
    std::vector<WaterfallStep> completed_steps; // in step order
    std::string reasoning_key;
    // The reasoning parameters, copied from the core figures.
    std::optional<double> coverage_months;
    std::int64_t target_months = 0;
    std::int64_t credit_card_debt_cents = 0;
    std::int64_t avg_monthly_surplus_cents = 0;
    std::int64_t liquid_savings_cents = 0;
    std::int64_t avg_monthly_expenses_cents = 0;

    OrderedJson to_json() const;
    friend bool operator==(Waterfall const&, Waterfall const&) = default;
};

struct FinancialHealthCore {
    bool data_sufficient = false;
    std::optional<double> coverage_months; // exactly when data_sufficient
    std::int64_t liquid_savings_cents = 0;
    std::int64_t avg_monthly_expenses_cents = 0;
    std::int64_t avg_monthly_income_cents = 0;
    std::int64_t credit_card_debt_cents = 0;
    std::int64_t expense_month_count = 0;
    std::int64_t income_month_count = 0;
    std::int64_t avg_monthly_surplus_cents = 0;
    std::int64_t target_months = kDefaultTargetMonths;
    Waterfall waterfall;
};

struct EmergencyFundStatus {
    double coverage_months = 0.0;
    std::int64_t target_months = 0;
    double progress_ratio = 0.0;
    std::string status; // "underfunded", "approaching" or "funded"
    OrderedJson to_json() const;
    friend bool operator==(EmergencyFundStatus const&, EmergencyFundStatus const&) = default;
};

struct SavingsStatus {
    std::optional<double> savings_rate_percent;
    std::optional<std::int64_t> avg_monthly_surplus_cents;
    OrderedJson to_json() const;
    friend bool operator==(SavingsStatus const&, SavingsStatus const&) = default;
};

struct FinancialHealthSummary {
    bool data_sufficient = false;
    std::optional<EmergencyFundStatus> emergency_fund;
    std::optional<SavingsStatus> savings;
    WaterfallStep current_step = WaterfallStep::BuildEmergencyFund;
    std::string action_line_key;
    OrderedJson to_json() const;
};

struct TopDiscretionaryCategory {
    std::int64_t category_id = 0;
    std::string category_name;
    std::string group_name;
    std::int64_t avg_monthly_spend_cents = 0;
    OrderedJson to_json() const;
    friend bool operator==(TopDiscretionaryCategory const&, TopDiscretionaryCategory const&) = default;
};

struct MonthlySurplus {
    std::string month; // "%Y-%m"
    std::int64_t income_cents = 0;
    std::int64_t expense_cents = 0;
    std::int64_t surplus_cents = 0;
    OrderedJson to_json() const;
    friend bool operator==(MonthlySurplus const&, MonthlySurplus const&) = default;
};

struct FinancialHealthDetail {
    bool data_sufficient = false;
    std::optional<EmergencyFundStatus> emergency_fund;
    std::optional<SavingsStatus> savings;
    FinancialHealthCore figures; // sends its six plain figures
    Waterfall waterfall;
    std::vector<TopDiscretionaryCategory> top_discretionary_categories; // at most 3
    std::vector<MonthlySurplus> monthly_surplus_trend;                  // at most 6, oldest first
    OrderedJson to_json() const;
};

// One category with its group and its spending before the current month.
struct CategoryTotal {
    std::int64_t category_id = 0;
    std::string category_name;
    std::string group_name;
    std::int64_t total_cents = 0;
};

Result<FinancialHealthCore> compute_core(Connection& connection);

// Pure: the step the figures recommend.
Waterfall build_waterfall(FinancialHealthCore const& core);

// 15% of the average monthly expenses, rounded half away from zero; the debt
// at or below it counts as handled.
std::int64_t debt_threshold(std::int64_t avg_monthly_expenses_cents);

// Null unless the data is sufficient.
std::optional<EmergencyFundStatus> emergency_fund_status(FinancialHealthCore const& core);
std::optional<SavingsStatus> savings_status(FinancialHealthCore const& core);

FinancialHealthSummary summary(FinancialHealthCore const& core);
Result<FinancialHealthDetail> detail(Connection& connection, FinancialHealthCore const& core,
                                     Waterfall const& waterfall);

// Refuses months outside 1..24 ("months"), else stores its decimal text.
Result<void> set_emergency_fund_target(Connection& connection, std::int64_t months);

// True when the full lower-case group name contains an essential keyword
// anywhere (so "Vegas trip" counts, through "gas").
bool is_essential_group(std::string_view group_name);

// The category's average over the month count, or nothing when its group is
// essential or the truncated average is not above zero.
std::optional<TopDiscretionaryCategory> to_discretionary_category(CategoryTotal const& row, std::int64_t month_count);

} // namespace lodra::db::financial_health
