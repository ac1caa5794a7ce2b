/*
 * Turns figures about spending or a savings goal into one AI request and hands back the parsed
 * reply. Both commands copy the backend handle, check their input, render a system and a user
 * text, pass both to ask_once and read the answer with read_insight_reply. The advice command
 * first collects its facts from the database through one pinned profile, and checks that pin again
 * once the reply is in. Each of these steps returns its error through TRY, so a failure stops the
 * ones after it.
 */
#include "commands/insights.hpp"

#include "ai/insights.hpp"
#include "commands/ai_call.hpp"
#include "commands/cloud_ai.hpp"
#include "commands/registry.hpp"
#include "commands/states.hpp"
#include "core/dates.hpp"
#include "core/logging.hpp"
#include "db/budget.hpp"
#include "db/projects.hpp"

namespace lodra::commands {

// The State and Arg descriptors stand in the parameter order of the bound function, and the
// manifest rows for both commands list the same keys in the same order. A new parameter has to be
// added in all of these places.
void register_insight_commands(Registry& registry) {
    registry.network_async("generate_trends_insight", &insights::generate_trends_insight,
                           State<ai::AiStateLock>{"ai_state"}, Arg<std::int32_t>{"months"},
                           Arg<std::string>{"window_label"}, Arg<std::string>{"locale"},
                           Arg<std::vector<db::spending_trends::CategoryCompareRow>>{"categories"});
    registry.network_async(
        "generate_project_advice", &insights::generate_project_advice, State<storage::DbState>{"state"},
        State<ai::AiStateLock>{"ai_state"}, Arg<std::string>{"project_name"}, Arg<std::int64_t>{"remaining_cents"},
        Arg<std::int64_t>{"required_monthly_cents"}, Arg<std::optional<std::int64_t>>{"actual_monthly_cents"},
        Arg<std::optional<std::int64_t>>{"months_to_target"}, Arg<std::string>{"locale"});
}

} // namespace lodra::commands

namespace lodra::commands::insights {

namespace {

// These commands receive the AI state itself rather than the application
// handle: the provider handle is copied here the way prepare_ai_call does it,
// and the hosted service is reached with the process's sign-in session, as
// get_cloud_ai_premium reaches it.
Result<AiCall> copy_ai_call(ai::AiStateLock& ai_state) {
    // The guard lives until the return value is built, so the backend is cloned under the lock;
    // the lock is gone before a caller sends anything.
    auto guard = TRY(ai::ai_state_lock_error(ai_state));
    return AiCall{ai::clone_backend(guard->backend), ai::backend::hosted_attempt(cloud_ai::process_hosted_service())};
}

// Sends a single user message and returns the complete reply. The callback ignores the text it is
// handed, because only the returned Result is used here.
Result<std::string> ask_once(AiCall const& call, ai::AiOperation operation, std::string system, std::string user) {
    ai::AiRequest request;
    request.operation = operation;
    request.system = std::move(system);
    request.messages.push_back({std::move(user), ai::AiRole::User});
    return invoke_ai(call, std::move(request), [](std::string_view) {});
}

Result<std::vector<db::budget::BudgetCategoryStatus>> read_month_status(storage::ProfileScope const& state) {
    auto const today = dates::today_local();
    // The calendar types convert explicitly to int and unsigned, hence the double casts; a day in
    // March gives month 3.
    auto const year = static_cast<std::int32_t>(static_cast<int>(today.year()));
    auto const month = static_cast<std::int32_t>(static_cast<unsigned>(today.month()));
    return state.with_database(
        [&](db::Connection& connection) { return db::budget::category_status_for_month(connection, year, month); });
}

// The comparison of the last three months, as the trends page builds it.
Result<std::vector<db::spending_trends::CategoryCompareRow>>
read_recent_comparison(storage::ProfileScope const& state) {
    // The query and the comparison must get the same window, or spend read for one span would be
    // judged as if it covered another.
    constexpr std::int32_t kSlackWindowMonths = 3;
    namespace trends = db::spending_trends;
    return state.with_database([&](db::Connection& connection) -> Result<std::vector<trends::CategoryCompareRow>> {
        auto const spend = TRY(trends::category_monthly_spend(connection, kSlackWindowMonths));
        auto const targets = TRY(trends::category_targets(connection));
        return trends::compare_categories(spend, kSlackWindowMonths, targets);
    });
}

Result<std::vector<db::projects::UnallocatedAccount>> read_unallocated(storage::ProfileScope const& state) {
    return state.with_database(
        [](db::Connection& connection) { return db::projects::list_unallocated_accounts(connection); });
}

} // namespace

Result<TrendsInsight> generate_trends_insight(ai::AiStateLock& ai_state, std::int32_t months, std::string window_label,
                                              std::string locale,
                                              std::vector<db::spending_trends::CategoryCompareRow> categories) {
    namespace prompt = ai::trends_insight;
    auto const call = TRY(copy_ai_call(ai_state));
    TRY(prompt::validate_rows(categories));
    auto system = prompt::system_prompt(ai::insights::language_name(locale));
    // The prompt and the log line below still read window_label, so it may be moved only in the
    // final return.
    auto user = prompt::user_text(months, window_label, categories);
    log::info(prompt::kLogTarget, "Generating trends insight for {} categories ({} window)", categories.size(),
              window_label);
    auto const reply = TRY(ask_once(call, ai::AiOperation::TrendsInsight, std::move(system), std::move(user)));
    // Braced initialisers run left to right: the reply is parsed first, and an unreadable one
    // returns its error before the label is moved.
    return TrendsInsight{TRY(read_insight_reply(reply)), std::move(window_label)};
}

Result<ProjectAdvice> generate_project_advice(storage::DbState& state, ai::AiStateLock& ai_state,
                                              std::string project_name, std::int64_t remaining_cents,
                                              std::int64_t required_monthly_cents,
                                              std::optional<std::int64_t> actual_monthly_cents,
                                              std::optional<std::int64_t> months_to_target, std::string locale) {
    namespace prompt = ai::project_advice;
    // The parameter project_name is empty-handed after this move, so later code reads the name
    // from goal. As goal is const, the answer gets a copy.
    prompt::Goal const goal{std::move(project_name), remaining_cents, required_monthly_cents, actual_monthly_cents,
                            months_to_target};
    // The three reads and the answer belong to one profile: a switch between
    // them would mix two profiles' figures, and after the reply it would show
    // one profile's accounts on the other's screen.
    auto const profile = TRY(pin_assistant_profile(state));
    prompt::AdviceFacts facts;
    facts.over_budget = prompt::over_budget_categories(TRY(read_month_status(profile)));
    facts.slack = prompt::slack_categories(TRY(read_recent_comparison(profile)));
    facts.idle_cash = prompt::idle_cash_accounts(TRY(read_unallocated(profile)));
    // Needs the idle_cash list filled by the third read, so it cannot move up.
    facts.revised_monthly_cents = prompt::revised_monthly_rate(goal, facts.idle_cash);

    auto const call = TRY(copy_ai_call(ai_state));
    TRY(prompt::validate_goal(goal));
    auto system = prompt::system_prompt(ai::insights::language_name(locale));
    auto user = prompt::user_message(goal, facts);
    // Logs counts only, not the goal's name or its amounts.
    log::info(prompt::kLogTarget,
              "Generating project advice for one goal with {} over-target categories, {} slack categories and {} "
              "liquid accounts with idle cash",
              facts.over_budget.size(), facts.slack.size(), facts.idle_cash.size());
    auto const reply = TRY(ask_once(call, ai::AiOperation::ProjectAdvice, std::move(system), std::move(user)));
    auto advice = TRY(read_insight_reply(reply));
    // No lock is held during the request, so the profile may change meanwhile; an error here drops
    // the finished advice.
    TRY(profile.still_active());
    return ProjectAdvice{std::move(advice), goal.project_name};
}

} // namespace lodra::commands::insights
