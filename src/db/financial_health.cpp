/*
 * Turns account balances and the monthly averages of income and expenses into a recommended next
 * step and the figures behind it. compute_core reads the database and stores the resulting
 * waterfall in its answer; emergency_fund_status, savings_status and summary then derive their
 * results from that answer alone, without a connection. detail goes back to the database for the
 * category ranking and the surplus trend. It tries past_months first and runs the two SQL
 * statements below only when that yields nothing, so a change to one path must be matched in the
 * other. Amounts are whole cents, and an absent figure becomes a JSON null.
 */
#include "db/financial_health.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <functional>
#include <set>
#include <utility>

#include "core/full_case.hpp"
#include "core/money.hpp"
#include "db/account.hpp"
#include "db/aggregates.hpp"
#include "db/config.hpp"
#include "db/month_totals.hpp"

namespace lodra::db::financial_health {

namespace {

// Each keyword is searched for inside a group name that has already been lower-cased, so an entry
// with an upper-case letter could never match. Both "grocery" and "groceries" are needed because
// neither contains the other. Short words reach far: "rent" also matches "Parental leave".
constexpr std::array<std::string_view, 16> kEssentialKeywords = {
    "housing", "rent", "mortgage", "utilities", "grocery", "groceries", "insurance", "transport",
    "gas",     "fuel", "health",   "medical",   "savings", "debt",      "loan",      "essential"};

// Applied by rank_discretionary, which both ways of building the ranking end in.
constexpr std::size_t kTopCategoryCount = 3;
// Counts months that have income or expenses, not calendar months, so after a gap the trend
// reaches back further than half a year.
constexpr std::int64_t kTrendMonths = 6;

// Spending per category before the current month, deleted categories and
// groups included.
constexpr char const* kCategoryTotals =
    "SELECT bc.id, bc.name, bg.name, COALESCE(SUM(e.amount_cents), 0) AS total_cents\n"
    "FROM budget_categories bc\n"
    "JOIN budget_groups bg ON bc.group_id = bg.id\n"
    "LEFT JOIN expenses e ON e.budget_category_id = bc.id\n"
    "AND strftime('%Y-%m', e.date) < strftime('%Y-%m', ?1, 'unixepoch')\n"
    "GROUP BY bc.id, bc.name, bg.name";

// The most recent months before the current one with any income or expense,
// newest first; months with neither are absent.
constexpr char const* kSurplusTrend = "WITH months AS (\n"
                                      "SELECT strftime('%Y-%m', date) AS month, SUM(amount_cents) AS income_cents\n"
                                      "FROM income_entries\n"
                                      "WHERE strftime('%Y-%m', date) < strftime('%Y-%m', ?2, 'unixepoch')\n"
                                      "GROUP BY month\n"
                                      "),\n"
                                      "expense_totals AS (\n"
                                      "SELECT strftime('%Y-%m', date) AS month, SUM(amount_cents) AS expense_cents\n"
                                      "FROM expenses\n"
                                      "WHERE strftime('%Y-%m', date) < strftime('%Y-%m', ?2, 'unixepoch')\n"
                                      "GROUP BY month\n"
                                      "),\n"
                                      "all_months AS (\n"
                                      "SELECT month FROM months\n"
                                      "UNION\n"
                                      "SELECT month FROM expense_totals\n"
                                      ")\n"
                                      "SELECT am.month,\n"
                                      "COALESCE(m.income_cents, 0) AS income_cents,\n"
                                      "COALESCE(e.expense_cents, 0) AS expense_cents\n"
                                      "FROM all_months am\n"
                                      "LEFT JOIN months m ON am.month = m.month\n"
                                      "LEFT JOIN expense_totals e ON am.month = e.month\n"
                                      "ORDER BY am.month DESC\n"
                                      "LIMIT ?1";

// JSON has no NaN or infinity: such a value is written as null.
OrderedJson number(double value) { return std::isfinite(value) ? OrderedJson(value) : OrderedJson(nullptr); }
// A present value still goes through the finite check above, so null can mean either absent or not
// finite.
OrderedJson number(std::optional<double> value) { return value ? number(*value) : OrderedJson(nullptr); }
OrderedJson number(std::optional<std::int64_t> value) { return value ? OrderedJson(*value) : OrderedJson(nullptr); }

// T needs a const to_json() that returns an OrderedJson.
template <typename T>
OrderedJson object_or_null(std::optional<T> const& value) {
    return value ? value->to_json() : OrderedJson(nullptr);
}

template <typename T>
OrderedJson array_of(std::vector<T> const& rows) {
    // Starting from an explicit array makes an empty vector come out as [] and not as null.
    OrderedJson array = OrderedJson::array();
    for (auto const& row : rows) array.push_back(row.to_json());
    return array;
}

// Sends only part of the core. Coverage, target and surplus are left out here; the detail carries
// them in the waterfall's reasoning_params.
OrderedJson figures_json(FinancialHealthCore const& core) {
    OrderedJson json;
    json["liquid_savings_cents"] = core.liquid_savings_cents;
    json["avg_monthly_expenses_cents"] = core.avg_monthly_expenses_cents;
    json["avg_monthly_income_cents"] = core.avg_monthly_income_cents;
    json["credit_card_debt_cents"] = core.credit_card_debt_cents;
    json["expense_month_count"] = core.expense_month_count;
    json["income_month_count"] = core.income_month_count;
    return json;
}

// The largest averages first; equal ones by name. Rows come in category id
// order, which the stable sort keeps for rows equal in both.
std::vector<TopDiscretionaryCategory> rank_discretionary(std::vector<TopDiscretionaryCategory> kept) {
    // Example: B with 500, A with 300 and A with 500 come out as A 500, B 500, A 300.
    std::stable_sort(kept.begin(), kept.end(), [](auto const& left, auto const& right) {
        if (left.avg_monthly_spend_cents != right.avg_monthly_spend_cents)
            return left.avg_monthly_spend_cents > right.avg_monthly_spend_cents;
        return left.category_name < right.category_name; // byte order: upper case first
    });
    // The size test matters: resize on a shorter list would append blank categories up to three.
    if (kept.size() > kTopCategoryCount) kept.resize(kTopCategoryCount);
    return kept;
}

// Rows that cannot be read are skipped and a failing step ends the list:
// the detail still answers with what it has.
std::vector<TopDiscretionaryCategory> top_discretionary_categories(Connection& connection, std::int64_t month_count) {
    std::vector<TopDiscretionaryCategory> kept;
    // With no expense month there is nothing to divide by, and the query is saved.
    if (month_count == 0) return kept;
    auto statement = connection.prepare(kCategoryTotals);
    // A failed prepare or bind gives an empty list here, while surplus_trend passes the same kind
    // of failure on to its caller.
    if (!statement || !statement->bind(1, aggregates::now_unix_seconds())) return kept;
    while (true) {
        auto const has_row = statement->step();
        // The first test catches a failed step, the second the normal end of the rows. Both keep
        // the categories gathered so far.
        if (!has_row || !*has_row) break;
        if (statement->is_null(0) || statement->is_null(1) || statement->is_null(2) || statement->is_null(3)) continue;
        CategoryTotal const row{statement->column_int64(0), statement->column_text(1), statement->column_text(2),
                                statement->column_int64(3)};
        // Essential groups and averages not above zero yield nothing and are dropped here, before
        // the ranking cuts the list to three.
        if (auto category = to_discretionary_category(row, month_count)) kept.push_back(std::move(*category));
    }
    return rank_discretionary(std::move(kept));
}

// Any failure, including a surplus that cannot be computed, fails the whole trend; no partial list
// is returned.
Result<std::vector<MonthlySurplus>> surplus_trend(Connection& connection) {
    auto statement = TRY(connection.prepare(kSurplusTrend));
    // The parameters are numbered, so ?1 is the row limit although it stands last in the SQL, and
    // the single bind of ?2 serves both of its uses.
    TRY(statement.bind(1, kTrendMonths));
    TRY(statement.bind(2, aggregates::now_unix_seconds()));
    std::vector<MonthlySurplus> months;
    while (TRY(statement.step())) {
        // No null tests are needed: a date that strftime cannot parse gives NULL, which the WHERE
        // clauses drop, and COALESCE covers a month missing on one side. The trailing 0 is a
        // placeholder until the next statement.
        MonthlySurplus month{statement.column_text(0), statement.column_int64(1), statement.column_int64(2), 0};
        month.surplus_cents = TRY(money::subtract(month.income_cents, month.expense_cents, "surplus_cents"));
        months.push_back(std::move(month));
    }
    // The query sorts newest first so that its LIMIT keeps the latest months; reversing afterwards
    // gives the oldest-first order the detail promises.
    std::reverse(months.begin(), months.end());
    return months;
}

// The detail's history from one pass over each table instead of a
// date-parsing statement per figure. Holds the same figures as the
// statements above (kCategoryTotals with the expense month count, and
// kSurplusTrend).
struct PastMonths {
    // Neither pointer is null: past_months tests both before it builds this struct, so its users
    // dereference them without a check.
    std::shared_ptr<month_totals::Totals const> expenses;
    std::shared_ptr<month_totals::Totals const> income;
};

// None when either pass is not exact, or when the income's stored `month`
// (by which the trend's statement groups income) differs from its date's
// month: the statements then answer.
Result<std::optional<PastMonths>> past_months(Connection& connection) {
    auto const current = TRY(month_totals::month_of_unix_seconds(connection, aggregates::now_unix_seconds()));
    // An empty optional is not an error: it tells detail to use the SQL statements. Real failures
    // leave through TRY instead.
    if (!current) return std::optional<PastMonths>();
    auto expenses = TRY(month_totals::totals_before(connection, month_rows::DatedTable::Expenses, *current));
    if (!expenses) return std::optional<PastMonths>();
    auto income = TRY(month_totals::totals_before(connection, month_rows::DatedTable::IncomeEntries, *current));
    // The null test has to come first, because month_column_agrees is read through the pointer.
    if (!income || !income->month_column_agrees) return std::optional<PastMonths>();
    return std::optional<PastMonths>(PastMonths{std::move(expenses), std::move(income)});
}

// Counterpart of the statement-based overload, with the same leniency: unreadable rows are
// skipped, and a failure ends the list without an error.
std::vector<TopDiscretionaryCategory> top_discretionary_categories(Connection& connection, PastMonths const& past) {
    std::vector<TopDiscretionaryCategory> kept;
    // The number of months with an expense total is the divisor, in place of the month count the
    // other overload is given.
    auto const month_count = static_cast<std::int64_t>(past.expenses->by_month.size());
    if (month_count == 0) return kept;
    // The explicit order by id matters: rank_discretionary keeps the incoming order for rows equal
    // in both average and name.
    auto statement = connection.prepare("SELECT bc.id, bc.name, bg.name FROM budget_categories bc "
                                        "JOIN budget_groups bg ON bc.group_id = bg.id ORDER BY bc.id");
    if (!statement) return kept;
    while (true) {
        auto const has_row = statement->step();
        if (!has_row || !*has_row) break;
        if (statement->is_null(0) || statement->is_null(1) || statement->is_null(2)) continue;
        auto const id = statement->column_int64(0);
        auto const total = past.expenses->by_category.find(id);
        // A category without past expenses has no entry in the map and counts as 0, as COALESCE
        // does in kCategoryTotals. to_discretionary_category then drops it, since its average is
        // not above zero.
        CategoryTotal const row{id, statement->column_text(1), statement->column_text(2),
                                total == past.expenses->by_category.end() ? 0 : total->second};
        if (auto category = to_discretionary_category(row, month_count)) kept.push_back(std::move(*category));
    }
    return rank_discretionary(std::move(kept));
}

// Needs no connection: it works only on the totals already loaded, and can still fail through the
// subtraction.
Result<std::vector<MonthlySurplus>> surplus_trend(PastMonths const& past) {
    // Does the work of UNION and ORDER BY ... DESC in kSurplusTrend: a month present on both sides
    // appears once, newest first. Income in months 1 and 3 with expenses in 3 and 4 gives 4, 3, 1.
    std::set<month_totals::Month, std::greater<>> all_months;
    for (auto const& [month, cents] : past.income->by_month) all_months.insert(month);
    for (auto const& [month, cents] : past.expenses->by_month) all_months.insert(month);
    // A month missing on one side counts as 0 there. find is used because operator[] is not
    // available on a const map.
    auto total_in = [](std::map<month_totals::Month, std::int64_t> const& totals, month_totals::Month month) {
        auto const found = totals.find(month);
        return found == totals.end() ? std::int64_t{0} : found->second;
    };
    std::vector<MonthlySurplus> months;
    for (auto const month : all_months) {
        // Tested before the subtraction, so a month older than the six kept cannot fail the trend.
        // std::cmp_greater_equal compares the unsigned size with the signed constant without a
        // sign conversion.
        if (std::cmp_greater_equal(months.size(), kTrendMonths)) break;
        MonthlySurplus row{month_totals::month_text(month), total_in(past.income->by_month, month),
                           total_in(past.expenses->by_month, month), 0};
        row.surplus_cents = TRY(money::subtract(row.income_cents, row.expense_cents, "surplus_cents"));
        months.push_back(std::move(row));
    }
    // The set was walked newest first; callers get the oldest month first.
    std::reverse(months.begin(), months.end());
    return months;
}

} // namespace

// These texts go out in the JSON. The switch has no default, which lets a compiler warn when an
// enumerator is added without a name.
std::string_view step_name(WaterfallStep step) {
    switch (step) {
    case WaterfallStep::BuildEmergencyFund: return "build_emergency_fund";
    case WaterfallStep::PayHighInterestDebt: return "pay_high_interest_debt";
    case WaterfallStep::ContributeRegisteredAccounts: return "contribute_registered_accounts";
    case WaterfallStep::InvestSurplus: return "invest_surplus";
    }
    // Reached only by a value outside the enumerators, such as one made by a cast.
    return "build_emergency_fund";
}

// The reasoning parameters are nested in their own object, apart from the step and its key.
// coverage_months is null there when the data is not sufficient, while the other parameters are
// plain numbers even then.
OrderedJson Waterfall::to_json() const {
    OrderedJson completed = OrderedJson::array();
    for (auto const step : completed_steps) completed.push_back(std::string(step_name(step)));
    OrderedJson params;
    params["coverage_months"] = number(coverage_months);
    params["target_months"] = target_months;
    params["credit_card_debt_cents"] = credit_card_debt_cents;
    params["avg_monthly_surplus_cents"] = avg_monthly_surplus_cents;
    params["liquid_savings_cents"] = liquid_savings_cents;
    params["avg_monthly_expenses_cents"] = avg_monthly_expenses_cents;
    OrderedJson json;
    json["current_step"] = std::string(step_name(current_step));
    json["completed_steps"] = std::move(completed);
    json["reasoning_key"] = reasoning_key;
    json["reasoning_params"] = std::move(params);
    return json;
}

OrderedJson EmergencyFundStatus::to_json() const {
    OrderedJson json;
    json["coverage_months"] = number(coverage_months);
    json["target_months"] = target_months;
    json["progress_ratio"] = number(progress_ratio);
    json["status"] = status;
    return json;
}

// The two values can be null independently: an average income of 0 leaves the rate null but still
// gives a surplus.
OrderedJson SavingsStatus::to_json() const {
    OrderedJson json;
    json["savings_rate_percent"] = number(savings_rate_percent);
    json["avg_monthly_surplus_cents"] = number(avg_monthly_surplus_cents);
    return json;
}

// Sends a short waterfall of step and key only; the full one with its parameters belongs to the
// detail.
OrderedJson FinancialHealthSummary::to_json() const {
    OrderedJson waterfall;
    waterfall["current_step"] = std::string(step_name(current_step));
    waterfall["action_line_key"] = action_line_key;
    OrderedJson json;
    json["data_sufficient"] = data_sufficient;
    json["emergency_fund"] = object_or_null(emergency_fund);
    json["savings"] = object_or_null(savings);
    json["waterfall"] = std::move(waterfall);
    return json;
}

OrderedJson TopDiscretionaryCategory::to_json() const {
    OrderedJson json;
    json["category_id"] = category_id;
    json["category_name"] = category_name;
    json["group_name"] = group_name;
    json["avg_monthly_spend_cents"] = avg_monthly_spend_cents;
    return json;
}

OrderedJson MonthlySurplus::to_json() const {
    OrderedJson json;
    json["month"] = month;
    json["income_cents"] = income_cents;
    json["expense_cents"] = expense_cents;
    json["surplus_cents"] = surplus_cents;
    return json;
}

// The waterfall comes from this struct's own field, not from the copy inside figures, which is not
// sent.
OrderedJson FinancialHealthDetail::to_json() const {
    OrderedJson json;
    json["data_sufficient"] = data_sufficient;
    json["emergency_fund"] = object_or_null(emergency_fund);
    json["savings"] = object_or_null(savings);
    json["figures"] = figures_json(figures);
    json["waterfall"] = waterfall.to_json();
    json["top_discretionary_categories"] = array_of(top_discretionary_categories);
    json["monthly_surplus_trend"] = array_of(monthly_surplus_trend);
    return json;
}

// The order of the steps matters: the averages come before data_sufficient, coverage and surplus,
// and build_waterfall runs last because it reads all of them. A failed balance or average read, or
// a failed surplus subtraction, fails the whole call, whereas an unreadable target falls back to
// the default.
Result<FinancialHealthCore> compute_core(Connection& connection) {
    FinancialHealthCore core;
    core.liquid_savings_cents = TRY(account::sum_liquid_balances(connection));
    core.credit_card_debt_cents = TRY(account::sum_abs_balance_by_type(connection));
    auto const income = TRY(aggregates::avg_monthly_income(connection));
    auto const expenses = TRY(aggregates::avg_monthly_expenses(connection));
    core.avg_monthly_income_cents = income.average_cents;
    core.income_month_count = income.month_count;
    core.avg_monthly_expenses_cents = expenses.average_cents;
    core.expense_month_count = expenses.month_count;
    // No range check on reading: a stored 0 or 48 is used as it is.
    core.target_months = config::get_config_integer(connection, kTargetMonthsKey).value_or(kDefaultTargetMonths);
    // The second condition protects the division below: expenses can average 0 even when there are
    // expense months. Example: savings of 1200000 cents over an average of 300000 give a coverage
    // of 4.0 months.
    core.data_sufficient = core.expense_month_count != 0 && core.avg_monthly_expenses_cents != 0;
    if (core.data_sufficient)
        core.coverage_months =
            static_cast<double>(core.liquid_savings_cents) / static_cast<double>(core.avg_monthly_expenses_cents);
    // Computed even when the data is not sufficient; with no recorded expenses it can simply equal
    // the average income.
    core.avg_monthly_surplus_cents = TRY(
        money::subtract(core.avg_monthly_income_cents, core.avg_monthly_expenses_cents, "avg_monthly_surplus_cents"));
    core.waterfall = build_waterfall(core);
    return core;
}

std::int64_t debt_threshold(std::int64_t avg_monthly_expenses_cents) {
    // Without positive average expenses the threshold is 0, so any debt above 0 exceeds it.
    if (avg_monthly_expenses_cents < 1) return 0;
    // Example: average expenses of 200000 cents give a threshold of 30000.
    double const rounded = std::round(static_cast<double>(avg_monthly_expenses_cents) * 0.15);
    // 2^63 is the first double beyond the range.
    if (rounded >= 9223372036854775808.0) return INT64_MAX;
    return static_cast<std::int64_t>(rounded);
}

// Tests the steps in order and stops at the first one not done, so completed_steps holds the steps
// passed on the way. Reads only the core's figures, never core.waterfall, which compute_core has
// not filled in yet when it calls this.
Waterfall build_waterfall(FinancialHealthCore const& core) {
    Waterfall waterfall;
    waterfall.coverage_months = core.data_sufficient ? core.coverage_months : std::nullopt;
    waterfall.target_months = core.target_months;
    waterfall.credit_card_debt_cents = core.credit_card_debt_cents;
    waterfall.avg_monthly_surplus_cents = core.avg_monthly_surplus_cents;
    waterfall.liquid_savings_cents = core.liquid_savings_cents;
    waterfall.avg_monthly_expenses_cents = core.avg_monthly_expenses_cents;

    // The presence of coverage is tested before it is dereferenced. Reaching the target exactly is
    // enough: 6.0 months against a target of 6 is done. Insufficient data leaves the fund not
    // done, whatever the savings are.
    bool const fund_done = core.data_sufficient && core.coverage_months &&
                           *core.coverage_months >= static_cast<double>(core.target_months);
    if (!fund_done) {
        waterfall.current_step = WaterfallStep::BuildEmergencyFund;
        waterfall.reasoning_key = "build_emergency_fund";
    } else if (core.credit_card_debt_cents > debt_threshold(core.avg_monthly_expenses_cents)) {
        // Reached only when the debt is strictly above the threshold; a debt equal to it moves on
        // to the last branch.
        waterfall.current_step = WaterfallStep::PayHighInterestDebt;
        waterfall.completed_steps = {WaterfallStep::BuildEmergencyFund};
        waterfall.reasoning_key = "pay_debt";
    } else {
        // Debt handled does not mean debt free: 30000 cents owed with average expenses of 200000
        // is exactly at the threshold and still lists the debt step as completed.
        waterfall.completed_steps = {WaterfallStep::BuildEmergencyFund, WaterfallStep::PayHighInterestDebt};
        if (core.avg_monthly_surplus_cents > 0) {
            waterfall.current_step = WaterfallStep::ContributeRegisteredAccounts;
            waterfall.reasoning_key = "contribute_registered";
        } else {
            waterfall.current_step = WaterfallStep::InvestSurplus;
            waterfall.reasoning_key = "invest_surplus";
        }
    }
    return waterfall;
}

std::optional<EmergencyFundStatus> emergency_fund_status(FinancialHealthCore const& core) {
    // Once the data is sufficient compute_core has set coverage, but a core built by hand may lack
    // it, and it is dereferenced next.
    if (!core.data_sufficient || !core.coverage_months) return std::nullopt;
    double const coverage = *core.coverage_months;
    double const target = static_cast<double>(core.target_months);
    EmergencyFundStatus status{coverage, core.target_months, 0.0, "underfunded"};
    // A stored target of 0 keeps the ratio at 0.0 instead of dividing by zero. The ratio is not
    // capped: 9 months against a target of 6 gives 1.5.
    if (core.target_months != 0) status.progress_ratio = coverage / target;
    // The higher level has to be tested first, since a funded coverage also passes the half-way
    // test. With a target of 6, coverage 6 is funded, 3 is approaching and 2.9 stays underfunded.
    if (coverage >= target)
        status.status = "funded";
    else if (coverage >= target * 0.5)
        status.status = "approaching";
    return status;
}

std::optional<SavingsStatus> savings_status(FinancialHealthCore const& core) {
    if (!core.data_sufficient) return std::nullopt;
    SavingsStatus status;
    // Guards the division by the average income. A surplus of 100000 cents on an income of 400000
    // gives 25.0; spending more than the income gives a negative rate.
    if (core.income_month_count != 0 && core.avg_monthly_income_cents != 0)
        status.savings_rate_percent = static_cast<double>(core.avg_monthly_surplus_cents) /
                                      static_cast<double>(core.avg_monthly_income_cents) * 100.0;
    // Without any income month the surplus would only be the negated expenses, so it is left null.
    if (core.income_month_count > 0) status.avg_monthly_surplus_cents = core.avg_monthly_surplus_cents;
    return status;
}

FinancialHealthSummary summary(FinancialHealthCore const& core) {
    // The values are matched to the fields of FinancialHealthSummary by position, so the two
    // orders must stay in step. The waterfall's reasoning key goes out as the action line key.
    return {core.data_sufficient, emergency_fund_status(core), savings_status(core), core.waterfall.current_step,
            core.waterfall.reasoning_key};
}

// The waterfall is a separate argument and is used as given; it is not recomputed from core or
// checked against core.waterfall.
Result<FinancialHealthDetail> detail(Connection& connection, FinancialHealthCore const& core,
                                     Waterfall const& waterfall) {
    FinancialHealthDetail answer;
    answer.data_sufficient = core.data_sufficient;
    answer.emergency_fund = emergency_fund_status(core);
    answer.savings = savings_status(core);
    answer.figures = core;
    answer.waterfall = waterfall;
    // Passing PastMonths or a month count selects the overload. On either path a failing category
    // query only shortens the ranking, while a failing trend fails the whole detail.
    if (auto const past = TRY(past_months(connection))) {
        answer.top_discretionary_categories = top_discretionary_categories(connection, *past);
        answer.monthly_surplus_trend = TRY(surplus_trend(*past));
        return answer;
    }
    // The divisor is read afresh and not taken from core, so it reflects the expenses as they are
    // at this call even if core was computed earlier.
    auto const month_count = TRY(aggregates::avg_monthly_expenses(connection)).month_count;
    answer.top_discretionary_categories = top_discretionary_categories(connection, month_count);
    answer.monthly_surplus_trend = TRY(surplus_trend(connection));
    return answer;
}

Result<void> set_emergency_fund_target(Connection& connection, std::int64_t months) {
    // Checked before anything is written, so a refused value leaves the stored target as it was. 1
    // and 24 themselves are accepted.
    if (months < 1 || months > 24)
        return fail(AppError::validation("Emergency fund target must be between 1 and 24 months", "months"));
    // Uses the key compute_core reads, so the new target takes effect the next time the core is
    // computed.
    TRY(config::set_config(connection, kTargetMonthsKey, std::to_string(months)));
    return {};
}

bool is_essential_group(std::string_view group_name) {
    // Lower-cased once, outside the keyword loop. An empty name contains no keyword and so counts
    // as not essential.
    auto const lowered = text::to_lower_full(group_name);
    return std::ranges::any_of(kEssentialKeywords,
                               [&](std::string_view keyword) { return lowered.find(keyword) != std::string::npos; });
}

std::optional<TopDiscretionaryCategory> to_discretionary_category(CategoryTotal const& row, std::int64_t month_count) {
    // The month count is tested first because it is the divisor below.
    if (month_count <= 0 || is_essential_group(row.group_name)) return std::nullopt;
    // Integer division truncates toward zero: 1000 cents over 3 months give 333, while 2 cents
    // over 3 months give 0 and the category is dropped by the next test, as is one with a negative
    // total.
    auto const average = row.total_cents / month_count;
    if (average <= 0) return std::nullopt;
    return TopDiscretionaryCategory{row.category_id, row.category_name, row.group_name, average};
}

} // namespace lodra::db::financial_health
