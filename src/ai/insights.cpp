/*
 * Builds the text and figures that two kinds of AI advice send to the model: a trends insight
 * comparing average spending with budget targets, and advice on one savings goal that is behind
 * schedule. Each kind has a validator, a system prompt and a builder for the user's text, and
 * nothing here sends a request or keeps state between calls. Both prompts forbid the model to
 * recompute amounts, so the arithmetic happens here. For a goal, database rows are first cut down
 * to short lists, revised_monthly_rate works on the idle accounts already halved, and user_message
 * prints the finished AdviceFacts without recalculating them.
 */
#include "ai/insights.hpp"

#include <algorithm>
#include <iterator>
#include <limits>

#include <fmt/format.h>

#include "core/text.hpp"

namespace lodra::ai::insights {

// The match is exact: "fr" gives French, while "fr-CA", "FR" or an empty locale falls back to
// English.
std::string_view language_name(std::string_view locale) { return locale == "fr" ? "French" : "English"; }

} // namespace lodra::ai::insights

namespace lodra::ai {

namespace {

// The figures here are only shown to the model, so an amount beyond the
// 64-bit range stops at its limit instead of failing the advice.
std::int64_t saturating_add(std::int64_t a, std::int64_t b) {
    std::int64_t sum = 0;
    if (!__builtin_add_overflow(a, b, &sum)) return sum;
    // A sum can overflow only when both operands have the same sign, so the sign of b alone tells
    // which limit was crossed.
    return b > 0 ? std::numeric_limits<std::int64_t>::max() : std::numeric_limits<std::int64_t>::min();
}

// Same clamping for differences. Overflow needs operands on opposite sides of zero, so a negative
// b means the result went past the maximum: the largest value minus -1 stays at the largest value.
std::int64_t saturating_subtract(std::int64_t a, std::int64_t b) {
    std::int64_t difference = 0;
    if (!__builtin_sub_overflow(a, b, &difference)) return difference;
    return b < 0 ? std::numeric_limits<std::int64_t>::max() : std::numeric_limits<std::int64_t>::min();
}

// The reply format both prompts end with.
std::string reply_format(std::string_view tone) {
    // Doubled braces are fmt's escape for a literal brace; a single one would be read as a
    // placeholder. The tone fills the sample JSON as an example value, "calm" for trends and
    // "caution" for a goal, while the allowed values are listed in each prompt's rules.
    return fmt::format("Respond with ONLY valid JSON in this exact format:\n"
                       "{{\n"
                       "  \"headline\": \"...\",\n"
                       "  \"body\": \"...\",\n"
                       "  \"tone\": \"{}\"\n"
                       "}}",
                       tone);
}

// Puts the line feed before the new line instead of after it, so the text neither starts with a
// blank line nor ends with a trailing one.
void append_line(std::string& text, std::string_view line) {
    if (!text.empty()) text += '\n';
    text += line;
}

} // namespace

// ----------------------------------------------------------- trends insight

namespace trends_insight {

// Refuses input that gives the model nothing to compare. Empty input is tested first to get its
// own message, since any_of over no rows is false and would report missing targets instead. One
// row with a target above zero is enough; a missing target counts as 0, so neither it nor a zero
// target qualifies.
Result<void> validate_rows(std::span<db::spending_trends::CategoryCompareRow const> rows) {
    if (rows.empty()) return fail(AppError::validation("No category compare data provided", "categories"));
    bool const any_target =
        std::any_of(rows.begin(), rows.end(), [](auto const& row) { return row.target_cents.value_or(0) > 0; });
    if (!any_target) return fail(AppError::validation("No budget targets available for insight", "categories"));
    return {};
}

// Only the rules go through fmt with the language; the JSON sample is formatted separately by
// reply_format and joined on, so its braces are not parsed a second time.
std::string system_prompt(std::string_view language) {
    return fmt::format("You are a calm personal finance educator. Compare the user's average monthly spending trends "
                       "against their current monthly budget targets.\n"
                       "\n"
                       "Rules:\n"
                       "- Use ONLY the category figures provided in the user message. Do not invent or recompute "
                       "amounts.\n"
                       "- Write headline and body in {}.\n"
                       "- Keep headline to one short sentence and body to 2-3 sentences.\n"
                       "- tone must be one of: calm, caution, positive (machine enum for UI styling, not localized).\n"
                       "- Be educational and actionable without being alarmist.\n"
                       "- If most categories are on track, prefer tone calm or positive.\n"
                       "- If several categories are over budget, prefer tone caution.\n"
                       "\n",
                       language) +
           reply_format("calm");
}

std::string user_text(std::int32_t months, std::string_view window_label,
                      std::span<db::spending_trends::CategoryCompareRow const> rows) {
    // The arguments follow the placeholders: label first, then months. The header has no closing
    // line feed because each row below begins with its own.
    std::string text = fmt::format("Window: {}\nMonths in window: {}\n"
                                   "Category comparisons (avg monthly spend vs current monthly target):",
                                   window_label, months);
    for (auto const& row : rows) {
        // A missing target reads "none" and a target of zero reads "0", so the model can tell the
        // two apart. The same goes for a missing percentage, shown as "n/a".
        auto const target = row.target_cents ? std::to_string(*row.target_cents) : std::string("none");
        auto const delta = row.delta_pct ? fmt::format("{}%", *row.delta_pct) : std::string("n/a");
        fmt::format_to(std::back_inserter(text), "\n- {}: avg_cents={}, target_cents={}, delta_pct={}, status={}",
                       row.category_name, row.avg_cents, target, delta, row.status);
    }
    return text;
}

} // namespace trends_insight

// ----------------------------------------------------------- project advice

namespace project_advice {

namespace {

// The quoted phrase "required monthly rate would become" must match the wording of kRevised in
// user_message, or the model is told to quote a line it cannot find. The text also points to
// judgment guidance "below", so kJudgment has to come later in the prompt.
constexpr std::string_view kWhatToRecommend =
    "What to recommend:\n"
    "- If accounts with idle cash are listed, recommend moving a SPECIFIC dollar amount from a SPECIFIC named "
    "account into this goal now. Use the account names exactly as written, and name at most 2 of them.\n"
    "- Every idle-cash figure you are given already has a safety margin built into it. It is NOT the account's full "
    "balance, and a buffer is already being held back for the user on every account listed. The amount you "
    "recommend must NEVER exceed the amount given for that account. Decide how much of that ceiling to actually "
    "recommend using the judgment guidance below \u2014 you do not have to recommend the full amount given, and "
    "recommending LESS is always acceptable and never discouraged.\n"
    "- If you recommend applying ALL of the idle cash listed, you may state the revised monthly rate, but ONLY by "
    "quoting the \"required monthly rate would become\" figure from the user message verbatim.\n"
    "- If you recommend a PARTIAL amount, you must NOT state any revised or recomputed monthly rate \u2014 no such "
    "figure was computed for that case. Instead restate the original required contribution rate as what to keep "
    "contributing, and describe the lump sum as closing part of the gap.\n"
    "- If budget categories with room to spare are listed, name at most 1 of them, with the exact gap amount given, "
    "as spending to trim going forward.\n"
    "- If over-budget categories are listed, you may name at most 2 of them with their dollar amounts as places the "
    "shortfall could come from.\n";

// The ceiling named here is the halved figure from idle_cash_accounts.
constexpr std::string_view kJudgment =
    "Use your own financial judgment:\n"
    "- The idle-cash figure for each account is a ceiling: a safety margin, not a target.\n"
    "- An account named like an emergency fund, rainy-day fund, or reserve deserves extra caution beyond the ceiling "
    "already applied: keep several months of essential expenses untouched, and recommend a smaller share of it or "
    "none at all.\n"
    "- Recommending less than the ceiling, or touching only one of the two accounts listed, is acceptable.\n";

constexpr std::string_view kHealthFirst =
    "Financial health first:\n"
    "- Safety and stability take priority over reaching the goal faster. An emptied or thinned-out account is never "
    "good advice.\n"
    "- Never frame keeping money accessible as a delay or a cost.\n";

// These rules hang on the "none" sentences that append_section writes for empty lists; rewording
// those sentences means checking the conditions here. "Everything above" holds only while this
// section follows the recommendation, judgment and health sections.
constexpr std::string_view kHardLimits =
    "Hard limits, which override everything above:\n"
    "- Use ONLY the figures in the user message. Do not invent, recompute or extrapolate any amount, including any "
    "revised monthly rate.\n"
    "- Never mention any account or category that does not appear verbatim in the lists in the user message, and "
    "never mention an account type or an account the message did not name.\n"
    "- If the message says there is no idle cash, NEVER name or imply any account and never recommend a lump sum. If "
    "it says there are no categories with room to spare, NEVER name or imply one. If it says there are no "
    "over-budget categories, say so plainly and speak only about the timeline, the target size, or income.\n"
    "- Suggest nothing that requires data you were not given: no specific merchants, no interest rates, no account "
    "numbers.\n"
    "- Be actionable without being alarmist, and never promise the goal will be met.\n";

// Follows the hard limits in the prompt, so it repeats for itself that its sample amounts and
// names are not to be used.
constexpr std::string_view kStyleExample =
    "Style example, for sentence shape only:\n"
    "\"I'd recommend moving $1,234 from your Example Account into this goal now, which brings what you need down to "
    "$1,234 per month. From there, trimming $1,234 a month from Example Category covers a good share of what is "
    "left.\"\n"
    "The numbers and names in that example are illustrative only. NEVER echo or reuse them; every figure and name in "
    "your answer must come from the user message.\n";

// Exact, case-sensitive comparison; an account of another type is left out of the idle-cash
// section.
bool is_liquid(std::string_view account_type) { return account_type == "chequing" || account_type == "savings"; }

// Sorts by key in descending order and cuts the list to kListedPerKind. The stable sort leaves
// rows with equal keys in their incoming order, so the same input yields the same selection.
template <typename Row, typename Key>
void keep_largest(std::vector<Row>& rows, Key key) {
    std::stable_sort(rows.begin(), rows.end(), [&](Row const& a, Row const& b) { return key(a) > key(b); });
    if (rows.size() > kListedPerKind) rows.resize(kListedPerKind);
}

// A heading followed by its lines, or the single line saying there is none.
void append_section(std::string& text, std::string_view heading, std::vector<std::string> const& lines,
                    std::string_view none) {
    // An empty list still produces a sentence, because the prompt's hard limits tell the model
    // what to do when the message says there is nothing of a kind.
    if (lines.empty()) {
        append_line(text, none);
        return;
    }
    append_line(text, heading);
    for (auto const& line : lines) append_line(text, line);
}

void append_over_budget(std::string& text, std::span<OverBudgetCategory const> rows) {
    std::vector<std::string> lines;
    for (auto const& row : rows)
        lines.push_back(fmt::format("- {}: target {} cents, spent {} cents, over by {} cents", row.name,
                                    row.target_cents, row.spent_cents, row.overage_cents));
    append_section(text, "Over-budget categories this month:", lines,
                   "Over-budget categories this month: none \u2014 every category is at or under its target.");
}

void append_idle_cash(std::string& text, std::span<IdleCashAccount const> accounts) {
    std::vector<std::string> lines;
    // Halving can leave zero, as 1 / 2 does, and a negative balance stays negative; neither is
    // money to move, so only positive amounts on liquid accounts are printed. If none remain, the
    // "none" sentence appears even though the span was not empty.
    for (auto const& account : accounts)
        if (is_liquid(account.account_type) && account.idle_cents > 0)
            lines.push_back(fmt::format("- {} ({}): {} cents not assigned to any goal", account.name,
                                        account.account_type, account.idle_cents));
    append_section(text, "Accounts with idle cash the user could log toward this goal today:", lines,
                   "Accounts with idle cash: none \u2014 every chequing and savings balance is already assigned to "
                   "a goal.");
}

void append_slack(std::string& text, std::span<SlackCategory const> rows) {
    std::vector<std::string> lines;
    // Skips rows that slack_categories kept without a target, which also makes the dereference
    // below valid, and rows whose average leaves no room.
    for (auto const& row : rows)
        if (row.target_cents && row.room_cents > 0)
            lines.push_back(fmt::format("- {}: target {} cents, recent average spend {} cents, room to spare {} cents",
                                        row.name, *row.target_cents, row.avg_cents, row.room_cents));
    append_section(text, "Budget categories with room to spare that could be redirected toward this goal:", lines,
                   "Budget categories with room to spare: none \u2014 no category is meaningfully under its target.");
}

// The unit is attached only to a real value, so a missing one reads "not available" and not "not
// available cents per month". Zero is a real value and is printed.
std::string optional_figure(std::optional<std::int64_t> value, std::string_view unit) {
    return value ? fmt::format("{}{}", *value, unit) : std::string("not available");
}

} // namespace

// Strictly more than the target is required; spending exactly the target is not over, which agrees
// with the "at or under its target" sentence. A target of 50000 with 62500 spent gives an overage
// of 12500.
std::vector<OverBudgetCategory> over_budget_categories(std::span<db::budget::BudgetCategoryStatus const> rows) {
    std::vector<OverBudgetCategory> over;
    for (auto const& row : rows)
        if (row.spent_cents > row.target_cents)
            over.push_back(
                {row.name, row.target_cents, row.spent_cents, saturating_subtract(row.spent_cents, row.target_cents)});
    keep_largest(over, [](OverBudgetCategory const& row) { return row.overage_cents; });
    return over;
}

// Selection relies on the row's own "under" status, not on the subtraction. A target of 40000 and
// an average of 31000 give room of 9000. A missing target counts as 0, so a positive average makes
// the room negative and append_slack drops the row.
std::vector<SlackCategory> slack_categories(std::span<db::spending_trends::CategoryCompareRow const> rows) {
    std::vector<SlackCategory> slack;
    for (auto const& row : rows)
        if (row.status == "under")
            slack.push_back({row.category_name, row.target_cents, row.avg_cents,
                             saturating_subtract(row.target_cents.value_or(0), row.avg_cents)});
    keep_largest(slack, [](SlackCategory const& row) { return row.room_cents; });
    return slack;
}

// Offers half of each unallocated balance, the safety margin the prompt describes: 5001 cents
// becomes 2500, since integer division drops the odd cent.
std::vector<IdleCashAccount> idle_cash_accounts(std::span<db::projects::UnallocatedAccount const> accounts) {
    std::vector<IdleCashAccount> idle;
    // Takes accounts from the front in the caller's order without sorting, so that order decides
    // which are kept. The min is needed because span::first with a count above the size is
    // undefined behaviour.
    for (auto const& account : accounts.first(std::min(accounts.size(), kListedPerKind)))
        idle.push_back({account.id, account.name, account.account_type, account.unallocated_cents / 2});
    return idle;
}

// Monthly rate still needed if every listed idle amount went into the goal now. With 100000
// remaining, 25000 idle and 7 months, the gap is 75000 and the rate (75000 + 6) / 7 = 10715.
std::optional<std::int64_t> revised_monthly_rate(Goal const& goal, std::span<IdleCashAccount const> idle_cash) {
    // Also keeps a zero month count from reaching the division at the end.
    if (!goal.months_to_target || *goal.months_to_target <= 0 || idle_cash.empty()) return std::nullopt;
    std::int64_t idle_sum = 0;
    for (auto const& account : idle_cash) idle_sum = saturating_add(idle_sum, account.idle_cents);
    if (idle_sum < 1) return std::nullopt;
    auto const months = *goal.months_to_target;
    // Idle cash that covers the whole remainder gives a gap of 0, hence a rate of 0, not a
    // negative one. Both figures are positive when subtracted, so this cannot overflow.
    std::int64_t const gap = goal.remaining_cents > idle_sum ? goal.remaining_cents - idle_sum : 0;
    // Adding months - 1 rounds the division up; rounding down would give a rate that falls a few
    // cents short of the goal by the target date.
    return saturating_add(gap, months - 1) / months;
}

// Reports the first failing check only. The recent actual rate and the months left are not
// checked, since user_message can print both as "not available". A name made only of white space
// counts as missing.
Result<void> validate_goal(Goal const& goal) {
    if (text::trim_white_space(goal.project_name).empty())
        return fail(AppError::validation("Project name is required for advice", "project_name"));
    if (goal.remaining_cents <= 0)
        return fail(AppError::validation("A reached goal has no pace to advise on", "remaining_cents"));
    if (goal.required_monthly_cents <= 0)
        return fail(AppError::validation("No required monthly rate available for advice", "required_monthly_cents"));
    return {};
}

std::string system_prompt(std::string_view language) {
    std::string prompt =
        "You are a calm personal finance educator advising on ONE savings goal that is behind its own schedule. "
        "Your job is to commit to a short, sequenced recommendation the user can act on today \u2014 not to describe "
        "what is available to them.\n\n";
    fmt::format_to(std::back_inserter(prompt),
                   "Language and shape:\n"
                   "- Write headline and body in {}.\n"
                   "- Keep headline to one short sentence and body to up to 4-5 sentences: the move to make now, "
                   "then the follow-up move.\n"
                   "- tone must be one of: calm, caution, positive (machine enum for UI styling, not localized).\n"
                   "- Be decisive: prefer \"I'd recommend ...\" over \"you could consider ...\" or \"you may want to "
                   "look at ...\", and do not list the figures back.\n\n",
                   language);
    // The order matters because sections refer to each other as "below" and "above". They are
    // appended as plain text, not as format strings, and the extra line feed leaves a blank line
    // after each one.
    for (auto const section : {kWhatToRecommend, kJudgment, kHealthFirst, kHardLimits, kStyleExample}) {
        prompt += section;
        prompt += '\n';
    }
    return prompt + reply_format("caution");
}

// Lays out the goal's figures, then the lists. Amounts stay in whole cents, with the unit written
// beside them. The caller fills facts beforehand; a revised rate computed from other accounts than
// facts.idle_cash would contradict the list printed here.
std::string user_message(Goal const& goal, AdviceFacts const& facts) {
    std::string text;
    append_line(text, fmt::format("Savings goal: {}", goal.project_name));
    append_line(text, fmt::format("Still needed: {} cents", goal.remaining_cents));
    append_line(text, fmt::format("Required contribution rate: {} cents per month", goal.required_monthly_cents));
    append_line(text, fmt::format("Recent actual contribution rate: {}",
                                  optional_figure(goal.actual_monthly_cents, " cents per month")));
    append_line(text,
                fmt::format("Whole months left until the target date: {}", optional_figure(goal.months_to_target, "")));
    append_over_budget(text, facts.over_budget);
    append_idle_cash(text, facts.idle_cash);
    // Says "listed above", so this line must stay after the idle-cash section.
    constexpr std::string_view kRevised =
        "If all the idle cash listed above were applied today, the required monthly rate would become: ";
    if (facts.revised_monthly_cents) {
        append_line(text, fmt::format("{}{} cents", kRevised, *facts.revised_monthly_cents));
    } else {
        // The line is written even without a figure, so the model reads that no revised rate
        // exists and has none to quote.
        append_line(text, fmt::format("{}not applicable \u2014 no target date or no idle cash listed", kRevised));
    }
    append_slack(text, facts.slack);
    return text;
}

} // namespace project_advice

} // namespace lodra::ai
