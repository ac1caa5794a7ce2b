// The command manifest as data: one row per command, written area by area in
// the order the command areas document them, and sorted by name at compile
// time so that lookups can binary-search.
//
// Parameter lists are spelled with the small helpers below so that a kind word
// cannot be mistyped; each list is in the order the adapter obtains the
// arguments, managed states and the application handle included.
#include "commands/manifest.hpp"

#include <algorithm>
#include <array>

namespace lodra::commands::manifest {
namespace {

// --- Parameter helpers -----------------------------------------------------

constexpr Param state{"state", "DbState"};
// The same managed state as state, under another key. The kind DbState has three keys here, so
// choose the constant by the key the command is registered with and not by its kind.
constexpr Param db{"db", "DbState"};
constexpr Param db_state{"db_state", "DbState"};
// The kind is a manifest word, not a C++ type name: the insight commands register this state as
// ai::AiStateLock.
constexpr Param ai_state{"ai_state", "AiState"};
// Used by start_login alone.
constexpr Param listener{"listener", "AuthListenerState"};
constexpr Param app{"app", "AppHandle"};
// Differs from app only in its key. The budget template commands use this one.
constexpr Param app_handle{"app_handle", "AppHandle"};
constexpr Param app_handle_camel{"appHandle", "AppHandle"}; // the backup commands' key

// Each helper below ties a key to one fixed kind word. As the vehicle and insight registrations
// show, std::string is written as string, std::int32_t as i32 and std::int64_t as i64.
constexpr Param text(std::string_view key) { return {key, "string"}; }
constexpr Param boolean(std::string_view key) { return {key, "bool"}; }
// Used for amounts in cents and for numeric record ids. Dataset, template and agent ids are texts
// and take text() instead.
constexpr Param i64(std::string_view key) { return {key, "i64"}; }
constexpr Param i32(std::string_view key) { return {key, "i32"}; }
// Used only for the month in some of the year and month lists; others declare the month as i32, so
// look at the command's own type before choosing.
constexpr Param u32(std::string_view key) { return {key, "u32"}; }
constexpr Param usize(std::string_view key) { return {key, "usize"}; }
// For an argument whose shape depends on another one: execute_chat_action takes its params this
// way, next to the action_type that goes with them.
constexpr Param any_json(std::string_view key) { return {key, "json"}; }
// The opt_ helpers wrap the plain word in Option<>, the counterpart of std::optional in a
// registration: Arg<OptionalText>{"make"} there is opt_text("make") here.
constexpr Param opt_text(std::string_view key) { return {key, "Option<string>"}; }
constexpr Param opt_bool(std::string_view key) { return {key, "Option<bool>"}; }
constexpr Param opt_i64(std::string_view key) { return {key, "Option<i64>"}; }
constexpr Param opt_i32(std::string_view key) { return {key, "Option<i32>"}; }
// The one helper that takes the kind word from the caller, for lists, input records and
// enumerations without a helper of their own. The compiler cannot check the word, so spell it
// exactly as the type is called.
constexpr Param of_kind(std::string_view key, std::string_view kind) { return {key, kind}; }

// Lists shared by many commands.
constexpr Param state_only[] = {state};
// Fits a command only if its key is exactly id. That holds for many of the deletions, for
// get_vehicle and for archive_project, but delete_service_log takes log_id and so has its own
// list.
constexpr Param state_and_id[] = {state, i64("id")};
// For commands that take the application handle under the key app and nothing else. The backup
// commands also take just the handle, but under appHandle, so they cannot share this list.
constexpr Param app_only[] = {app};

// --- Areas -----------------------------------------------------------------

constexpr std::string_view onboarding = "onboarding";
// Wider than its name: storage, sign-in, backup and AI settings rows carry this area as well.
constexpr std::string_view profiles = "profiles";
constexpr std::string_view budget = "budget";
constexpr std::string_view income = "income";
constexpr std::string_view analytics = "analytics";
constexpr std::string_view projects = "projects";
// Covers statement import and the two insight commands besides the chat.
constexpr std::string_view assistant = "assistant";
constexpr std::string_view vehicles = "vehicles";
constexpr std::string_view accounts = "accounts";
constexpr std::string_view expenses = "expenses";
constexpr std::string_view recurring = "recurring";
// Holds a single row, apply_recurring_expenses, while the commands that edit the templates are
// under recurring.
constexpr std::string_view recurring_apply = "recurring_apply";

// In the insight and vehicle areas, Sync rows are those registered with registry.sync and Async
// rows those registered with network_async. Moving a command from one to the other means changing
// its row too.
constexpr auto Sync = Shape::Sync;
constexpr auto Async = Shape::Async;

// --- Profiles, storage, sign-in and AI settings ------------------------------

namespace profile_params {
constexpr Param rename_dataset[] = {app, text("dataset_id"), text("label")};
// Shared by delete_dataset and select_dataset, which differ in shape: the first is Sync, the
// second Async. The shape belongs to the row, not to the parameter list.
constexpr Param app_and_dataset_id[] = {app, text("dataset_id")};
// Shared by get_db_status, get_tfsa_accumulated_limit and delete_all_data. The handle comes before
// the database state, and a command with the opposite order would need another list.
constexpr Param app_and_state[] = {app, state};
// Needs neither a state nor the application handle, so it can be answered without an open profile.
constexpr Param get_subdivisions[] = {text("country_code")};
// Each profile field is optional, so a call may leave out any of them. The list carries the
// application handle and no DbState.
constexpr Param save_user_profile[] = {
    app,
    opt_text("first_name"),
    opt_text("last_name"),
    opt_text("birth_date"),
    opt_text("income_bracket"),
    opt_text("income_bracket_currency"),
    opt_text("country_code"),
    opt_text("subdivision_code"),
};
constexpr Param set_user_avatar[] = {app, text("file_path")};
// Export and import share this list. No path is among the arguments, and the key is the camel-case
// one, so app_only would not fit.
constexpr Param backup[] = {app_handle_camel};
// The listener state stands last, after the two values from the caller, because the list follows
// the order in which the arguments are obtained. The intent may be missing; the entry may not.
constexpr Param start_login[] = {app, of_kind("intent", "Option<LoginIntent>"), of_kind("entry", "AuthorizeEntry"),
                                 listener};
constexpr Param handle_auth_callback[] = {app, text("callback_url")};
// Looks like state_only but has the key db, so the shared list cannot replace it.
constexpr Param get_ai_config[] = {db};
// The key text comes ahead of both states here. Saving and clearing credentials take the database
// and the AI state together, whereas get_ai_config takes only the first and test_ai_connection
// only the second.
constexpr Param save_openai_credentials[] = {text("api_key"), db, ai_state};
constexpr Param save_aws_credentials[] = {text("access_key"), text("secret_key"), text("region"), db, ai_state};
constexpr Param test_ai_connection[] = {ai_state};
constexpr Param clear_ai_credentials[] = {db, ai_state};
} // namespace profile_params

// --- Budget ------------------------------------------------------------------

namespace budget_params {
// The month is i32 here and u32 in the income and ledger lists, so the lists are not
// interchangeable although their keys agree. Shared by get_budget_groups_for_month and
// get_budget_status.
constexpr Param year_month[] = {state, i32("year"), i32("month")};
constexpr Param create_budget_group[] = {state, text("name")};
constexpr Param update_budget_group[] = {state, i64("id"), text("name")};
// The group is required. Categories across groups come from get_all_budget_categories, which takes
// only the state.
constexpr Param get_budget_categories[] = {state, i64("group_id")};
constexpr Param create_budget_category[] = {state, i64("group_id"), text("name"), i64("target_cents")};
// Name and target are both optional, so a caller can send one without the other, whereas creation
// requires both. There is no group_id, so this command has no argument for moving a category to
// another group.
constexpr Param update_budget_category[] = {state, i64("id"), opt_text("name"), opt_i64("target_cents")};
// Takes the group as well as the ordered ids, since the order applies within one group. The kind
// has no helper of its own, hence of_kind.
constexpr Param reorder_budget_categories[] = {state, i64("group_id"), of_kind("category_ids", "Vec<i64>")};
// Only the template id is needed; no profile state is involved in showing a template.
constexpr Param get_system_template_detail[] = {text("template_id")};
// The overrides may be left out altogether, which is different from sending an empty list: the
// kind is an Option around the Vec.
constexpr Param apply_system_template[] = {state, text("template_id"),
                                           of_kind("overrides", "Option<Vec<TemplateTargetOverride>>")};
// Shared by the export and import of a budget template. Both rows answer with an Option, and the
// list has no path argument.
constexpr Param template_file[] = {app_handle};
} // namespace budget_params

// --- Income ------------------------------------------------------------------

namespace income_params {
constexpr Param create_income_source[] = {state, text("name"), text("income_type")};
constexpr Param update_income_source[] = {state, i64("id"), text("name"), text("income_type")};
// Without a source_id the call is still valid, so the filter by source is optional. The by-month
// variant has no such filter.
constexpr Param get_income_entries[] = {state, opt_i64("source_id")};
// Used by get_income_entries_by_month and get_income_total. The ledger namespace repeats this list
// under the same name for the expenses.
constexpr Param year_and_unsigned_month[] = {state, i32("year"), u32("month")};
// The account is optional and comes last; source, amount and date are required. The date travels
// as text.
constexpr Param create_income_entry[] = {state, i64("source_id"), i64("amount_cents"), text("date"),
                                         opt_i64("account_id")};
// The creation list with id placed right after the state. The other fields are all sent again, so
// this is a full replacement of the arguments and not a partial update like
// update_budget_category.
constexpr Param update_income_entry[] = {
    state, i64("id"), i64("source_id"), i64("amount_cents"), text("date"), opt_i64("account_id")};
constexpr Param get_income_source_year_totals[] = {state, i32("year")};
// A template has a day_of_month number where an entry has a date text, because it repeats and
// belongs to no single month.
constexpr Param create_recurring_income_template[] = {state, i64("source_id"), i64("amount_cents"), i32("day_of_month"),
                                                      opt_i64("account_id")};
// Adds is_active to the creation fields. It is a plain bool, so an update has to send the current
// value even when only the amount changes; creation has no such argument.
constexpr Param update_recurring_income_template[] = {
    state,
    i64("id"),
    i64("source_id"),
    i64("amount_cents"),
    i32("day_of_month"),
    opt_i64("account_id"),
    boolean("is_active"),
};
} // namespace income_params

// --- Analytics, net worth and planning ---------------------------------------

namespace analytics_params {
// The period is a text and not a number of months. Shared by get_net_worth_change and
// get_net_worth_history.
constexpr Param period[] = {state, text("period")};
// This limit is an i32, while the one of get_top_budget_categories is a usize. The same key can
// have different kinds in different commands.
constexpr Param get_recent_net_worth_snapshots[] = {state, i32("limit")};
constexpr Param create_asset[] = {state, text("name"), text("asset_type"), i64("value_cents")};
// Has no value_cents: creation sets a first value, and later values go through update_asset_value,
// which in turn takes no name or type.
constexpr Param update_asset[] = {state, i64("id"), text("name"), text("asset_type")};
constexpr Param update_asset_value[] = {state, i64("id"), i64("value_cents")};
// Same keys and kinds as the budget list of this name, kept in its own namespace so that a change
// to one area does not touch the other. Shared by get_budget_summary and get_spending_breakdown.
constexpr Param year_month[] = {state, i32("year"), i32("month")};
// The only use of usize in the table; a usize cannot hold a negative limit.
constexpr Param get_top_budget_categories[] = {state, i32("year"), i32("month"), usize("limit")};
constexpr Param get_yearly_summary[] = {state, i32("year")};
// Here months is an i32, but in set_emergency_fund_target just below it is an i64. Copying one
// line for the other would describe the wrong type.
constexpr Param get_spending_trends[] = {state, i32("months")};
constexpr Param set_emergency_fund_target[] = {state, i64("months")};
// Shared by the two setters that store an age: the retirement age override and the start age of
// the employer pension.
constexpr Param years[] = {state, i64("years")};
// Shared by the setters for the pension and the employer pension. The caller distinguishes them by
// command name, as the arguments are identical.
constexpr Param cents[] = {state, i64("cents")};
// The value is a required whole number, so this list offers no way to send an absent rate.
// Removing the stored rate is a separate row, clear_retirement_pension_tax_rate_percent, which
// takes only the state.
constexpr Param percent[] = {state, i64("percent")};
} // namespace analytics_params

// --- Savings projects ----------------------------------------------------------

namespace project_params {
// Only the name and the target amount are required. Date, priority, icon and color may each be
// left out.
constexpr Param create_project[] = {
    state,
    text("name"),
    i64("target_cents"),
    opt_text("target_date"),
    opt_i32("priority"),
    opt_text("icon"),
    opt_text("color"),
};
// Repeats the creation fields after the id. Name and target stay required, so a caller changing
// just the color still has to send both.
constexpr Param update_project[] = {
    state,
    i64("id"),
    text("name"),
    i64("target_cents"),
    opt_text("target_date"),
    opt_i32("priority"),
    opt_text("icon"),
    opt_text("color"),
};
// Unlike the budget reordering this takes no parent id, as projects are not grouped.
constexpr Param reorder_projects[] = {state, of_kind("project_ids", "Vec<i64>")};
// Cannot be replaced by state_and_id, because the key is project_id. Used for the contributions of
// a project and for reading and removing its image; archive_project, in contrast, uses id.
constexpr Param project_id[] = {state, i64("project_id")};
// The account is required here, whereas an expense or income entry may omit it: a contribution
// joins one project to one account.
constexpr Param create_project_contribution[] = {state, i64("project_id"), i64("account_id"), i64("amount_cents"),
                                                 text("date")};
constexpr Param get_account_earmark_breakdown[] = {state, i64("account_id")};
constexpr Param confirm_project_allocations[] = {state, of_kind("allocations", "Vec<ProjectAllocationInput>")};
// Takes only a path, with no state and no project, so a picture can be checked before it is tied
// to a project through set_project_image.
constexpr Param validate_project_image[] = {text("file_path")};
constexpr Param set_project_image[] = {state, i64("project_id"), text("file_path")};
} // namespace project_params

// --- AI assistant and statement import -----------------------------------------

namespace assistant_params {
constexpr Param list_conversations[] = {state, text("agent_id")};
constexpr Param get_chat_messages[] = {state, i64("conversation_id")};
// The database state has the key db_state here, not state. The conversation_id is optional, so a
// message can be sent without an existing conversation, while the commands that read or act on a
// conversation require the id.
constexpr Param send_chat_message[] = {
    app, db_state, ai_state, text("message"), opt_i64("conversation_id"), text("agent_id"), opt_text("attachment_path"),
};
constexpr Param execute_chat_action[] = {state, text("action_type"), any_json("params"), i64("conversation_id")};
// The two keys stand in the opposite order to execute_chat_action, where action_type comes first
// and conversation_id last. Keep each list in its own command's order.
constexpr Param record_chat_action_cancelled[] = {state, i64("conversation_id"), text("action_type")};
// Shared by validate_chat_attachment and validate_cc_file, which give different result kinds for
// the same single argument.
constexpr Param file_path_only[] = {text("file_path")};
// The image arrives as base64 text, since there is no file to name yet, and the extension is sent
// alongside because the bytes have no file name.
constexpr Param save_import_clipboard_image[] = {app, text("bytes_base64"), text("extension")};
// Its row has the result null, so the transactions do not come back as the command's answer. They
// are sent in a later call, as the argument of confirm_import.
constexpr Param import_cc_statement[] = {app, db_state, ai_state, text("file_path")};
constexpr Param confirm_import[] = {state, of_kind("transactions", "Vec<ConfirmTransaction>")};
// There is no database state: the rows to be judged are an argument. The order matches the
// registration in insights.cpp, with the AI state first.
constexpr Param generate_trends_insight[] = {
    ai_state, i32("months"), text("window_label"), text("locale"), of_kind("categories", "Vec<CategoryCompareRow>"),
};
// Takes both states, the database one first, as in the registration. The last two numbers are
// optional: a goal may have no actual monthly rate or no months left to give.
constexpr Param generate_project_advice[] = {
    state,
    ai_state,
    text("project_name"),
    i64("remaining_cents"),
    i64("required_monthly_cents"),
    opt_i64("actual_monthly_cents"),
    opt_i64("months_to_target"),
    text("locale"),
};
} // namespace assistant_params

// --- Vehicles and maintenance -------------------------------------------------

namespace vehicle_params {
// The odometer reading is the only required value. An absent use_default_template is taken as true
// by create_vehicle, so omitting it is not the same as sending false.
constexpr Param create_vehicle[] = {
    state,
    i64("odometer_km"),
    opt_text("make"),
    opt_text("model"),
    opt_i32("year"),
    opt_bool("use_default_template"),
    of_kind("custom_tasks", "Option<Vec<CreateMaintenanceTaskInput>>"),
};
// There is no odometer_km here; a new reading goes through update_vehicle_odometer, which leaves
// no audit row, unlike this command.
constexpr Param update_vehicle[] = {state, i64("id"), opt_text("make"), opt_text("model"), opt_i32("year")};
constexpr Param update_vehicle_odometer[] = {state, i64("vehicle_id"), i64("odometer_km")};
// The whole record travels under the single key input, as it does for the three service-log
// commands below that take one. Adding a field to such a record leaves this list unchanged.
constexpr Param add_maintenance_task[] = {state, of_kind("input", "AddMaintenanceTaskInput")};
// Both intervals are required, so changing one means sending the other again.
constexpr Param update_maintenance_task[] = {state, i64("task_id"), i64("interval_km"), i64("interval_months")};
constexpr Param log_maintenance_service[] = {state, of_kind("input", "LogMaintenanceServiceInput")};
constexpr Param log_custom_service[] = {state, of_kind("input", "LogCustomServiceInput")};
constexpr Param update_service_log[] = {state, of_kind("input", "UpdateServiceLogInput")};
constexpr Param delete_service_log[] = {state, i64("log_id")};
constexpr Param get_service_history[] = {state, i64("vehicle_id")};
// Takes the application handle and not the database state, because the catalog lies in the
// application folder and is not part of a profile.
constexpr Param get_vehicle_models[] = {app, text("make"), i32("year")};
} // namespace vehicle_params

// --- Accounts, expenses and recurring expenses ----------------------------------

namespace ledger_params {
// No balance is among the creation arguments; it is set through update_account_balance.
constexpr Param create_account[] = {state, text("name"), text("institution"), text("account_type"), text("currency")};
constexpr Param update_account[] = {state,           i64("id"), text("name"), text("institution"), text("account_type"),
                                    text("currency")};
constexpr Param update_account_balance[] = {state, i64("id"), i64("balance_cents")};
// Used by get_expenses. The month is unsigned, as it is for apply_recurring_expenses.
constexpr Param year_and_unsigned_month[] = {state, i32("year"), u32("month")};
// The budget category is required and the account optional, so an expense can exist without an
// account but not without a category.
constexpr Param create_expense[] = {
    state, text("merchant"), i64("amount_cents"), i64("budget_category_id"), text("date"), opt_i64("account_id"),
};
// Full set of creation fields plus the id; a missing account_id is a valid argument here too.
constexpr Param update_expense[] = {
    state,
    i64("id"),
    text("merchant"),
    i64("amount_cents"),
    i64("budget_category_id"),
    text("date"),
    opt_i64("account_id"),
};
// Unlike a recurring income template, this one has no account_id.
constexpr Param create_recurring_template[] = {state, text("merchant"), i64("amount_cents"), i64("budget_category_id"),
                                               i32("day_of_month")};
// Adds the id and a required is_active to the creation fields, in the same way as the recurring
// income list.
constexpr Param update_recurring_template[] = {
    state,
    i64("id"),
    text("merchant"),
    i64("amount_cents"),
    i64("budget_category_id"),
    i32("day_of_month"),
    boolean("is_active"),
};
// The application handle announces what a partly failed application created.
constexpr Param apply_recurring_expenses[] = {app, state, i32("year"), u32("month")};
} // namespace ledger_params

// --- The rows, area by area --------------------------------------------------------

constexpr Entry unsorted_entries[] = {
    // onboarding
    {"complete_onboarding", Sync, state_only, "null", onboarding},
    {"check_onboarding_status", Sync, state_only, "OnboardingStatus", onboarding},

    // profiles, storage, sign-in and AI settings
    {"list_datasets", Sync, app_only, "Vec<Dataset>", profiles},
    {"create_dataset", Sync, app_only, "Dataset", profiles},
    {"rename_dataset", Sync, profile_params::rename_dataset, "Dataset", profiles},
    {"delete_dataset", Sync, profile_params::app_and_dataset_id, "null", profiles},
    {"get_active_dataset_id", Sync, app_only, "Option<string>", profiles},
    {"select_dataset", Async, profile_params::app_and_dataset_id, "null", profiles},
    {"get_active_profile", Async, app_only, "ActiveProfile", profiles},
    {"check_picker_gate", Sync, {}, "PickerGateStatus", profiles},
    {"mark_picker_passed", Sync, {}, "null", profiles},
    {"get_db_status", Sync, profile_params::app_and_state, "DbStatus", profiles},
    {"get_countries", Sync, {}, "Vec<CountrySummary>", profiles},
    {"get_subdivisions", Sync, profile_params::get_subdivisions, "Vec<Subdivision>", profiles},
    {"get_user_profile", Async, app_only, "Option<UserProfile>", profiles},
    {"save_user_profile", Async, profile_params::save_user_profile, "UserProfile", profiles},
    {"get_user_avatar", Async, app_only, "Option<UserAvatar>", profiles},
    {"set_user_avatar", Async, profile_params::set_user_avatar, "UserAvatar", profiles},
    {"get_tfsa_accumulated_limit", Async, profile_params::app_and_state, "Option<TfsaAccumulatedLimit>", profiles},
    {"export_backup", Async, profile_params::backup, "Option<BackupFileResult>", profiles},
    {"import_backup", Async, profile_params::backup, "bool", profiles},
    {"delete_all_data", Sync, profile_params::app_and_state, "null", profiles},
    {"start_login", Async, profile_params::start_login, "null", profiles},
    {"handle_auth_callback", Async, profile_params::handle_auth_callback, "null", profiles},
    {"continue_cloud_session", Async, app_only, "null", profiles},
    {"get_auth_session", Async, {}, "AuthSessionStatus", profiles},
    {"sign_out", Sync, app_only, "null", profiles},
    {"get_ai_config", Sync, profile_params::get_ai_config, "AiConfig", profiles},
    {"save_openai_credentials", Async, profile_params::save_openai_credentials, "null", profiles},
    {"save_aws_credentials", Async, profile_params::save_aws_credentials, "null", profiles},
    {"test_ai_connection", Async, profile_params::test_ai_connection, "AiConnectionTest", profiles},
    {"clear_ai_credentials", Sync, profile_params::clear_ai_credentials, "null", profiles},
    {"get_cloud_ai_premium", Async, {}, "bool", profiles},

    // budget
    {"get_budget_groups", Sync, state_only, "Vec<BudgetGroup>", budget},
    {"get_budget_groups_for_month", Sync, budget_params::year_month, "Vec<BudgetGroup>", budget},
    {"create_budget_group", Sync, budget_params::create_budget_group, "BudgetGroup", budget},
    {"update_budget_group", Sync, budget_params::update_budget_group, "BudgetGroup", budget},
    {"delete_budget_group", Sync, state_and_id, "null", budget},
    {"get_budget_categories", Sync, budget_params::get_budget_categories, "Vec<BudgetCategory>", budget},
    {"get_all_budget_categories", Sync, state_only, "Vec<BudgetCategory>", budget},
    {"create_budget_category", Sync, budget_params::create_budget_category, "BudgetCategory", budget},
    {"update_budget_category", Sync, budget_params::update_budget_category, "BudgetCategory", budget},
    {"delete_budget_category", Sync, state_and_id, "null", budget},
    {"reorder_budget_categories", Sync, budget_params::reorder_budget_categories, "Vec<BudgetCategory>", budget},
    {"get_budget_status", Sync, budget_params::year_month, "Vec<BudgetCategoryStatus>", budget},
    {"list_system_templates", Sync, {}, "Vec<SystemTemplateSummary>", budget},
    {"get_system_template_detail", Sync, budget_params::get_system_template_detail, "SystemTemplateDetail", budget},
    {"apply_system_template", Sync, budget_params::apply_system_template, "TemplateApplyResult", budget},
    {"export_budget_template", Async, budget_params::template_file, "Option<TemplateExportResult>", budget},
    {"import_budget_template", Async, budget_params::template_file, "Option<TemplateApplyResult>", budget},

    // income
    {"get_income_sources", Sync, state_only, "Vec<IncomeSourceSummary>", income},
    {"create_income_source", Sync, income_params::create_income_source, "IncomeSource", income},
    {"update_income_source", Sync, income_params::update_income_source, "IncomeSource", income},
    {"delete_income_source", Sync, state_and_id, "null", income},
    {"get_income_entries", Sync, income_params::get_income_entries, "Vec<IncomeEntry>", income},
    {"get_income_entries_by_month", Sync, income_params::year_and_unsigned_month, "Vec<IncomeEntry>", income},
    {"create_income_entry", Sync, income_params::create_income_entry, "IncomeEntry", income},
    {"update_income_entry", Sync, income_params::update_income_entry, "IncomeEntry", income},
    {"delete_income_entry", Sync, state_and_id, "null", income},
    {"get_income_total", Sync, income_params::year_and_unsigned_month, "IncomeTotal", income},
    {"get_income_source_year_totals", Sync, income_params::get_income_source_year_totals, "Vec<IncomeSourceYearTotal>",
     income},
    {"get_recurring_income_templates", Sync, state_only, "Vec<RecurringIncomeTemplate>", income},
    {"create_recurring_income_template", Sync, income_params::create_recurring_income_template,
     "RecurringIncomeTemplate", income},
    {"update_recurring_income_template", Sync, income_params::update_recurring_income_template,
     "RecurringIncomeTemplate", income},
    {"delete_recurring_income_template", Sync, state_and_id, "null", income},

    // analytics: net worth and passive assets
    {"get_current_net_worth", Sync, state_only, "CurrentNetWorth", analytics},
    {"get_net_worth_change", Sync, analytics_params::period, "NetWorthChange", analytics},
    {"get_net_worth_history", Sync, analytics_params::period, "Vec<NetWorthSnapshot>", analytics},
    {"get_recent_net_worth_snapshots", Sync, analytics_params::get_recent_net_worth_snapshots, "Vec<NetWorthPoint>",
     analytics},
    {"record_net_worth_snapshot", Sync, state_only, "NetWorthSnapshot", analytics},
    {"get_assets", Sync, state_only, "Vec<PassiveAsset>", analytics},
    {"create_asset", Sync, analytics_params::create_asset, "PassiveAsset", analytics},
    {"update_asset", Sync, analytics_params::update_asset, "PassiveAsset", analytics},
    {"update_asset_value", Sync, analytics_params::update_asset_value, "PassiveAsset", analytics},
    {"delete_asset", Sync, state_and_id, "null", analytics},
    // analytics: dashboard, yearly summary and spending trends
    {"get_budget_summary", Sync, analytics_params::year_month, "BudgetSummary", analytics},
    {"get_spending_breakdown", Sync, analytics_params::year_month, "Vec<CategorySpend>", analytics},
    {"get_top_budget_categories", Sync, analytics_params::get_top_budget_categories, "Vec<TopBudgetCategory>",
     analytics},
    {"get_yearly_summary", Sync, analytics_params::get_yearly_summary, "YearlySummary", analytics},
    {"get_spending_trends", Sync, analytics_params::get_spending_trends, "SpendingTrends", analytics},
    // analytics: financial health and planning inputs
    {"get_financial_health_summary", Sync, state_only, "FinancialHealthSummary", analytics},
    {"get_financial_health_detail", Sync, state_only, "FinancialHealthDetail", analytics},
    {"set_emergency_fund_target", Sync, analytics_params::set_emergency_fund_target, "null", analytics},
    {"get_projection_input", Sync, state_only, "ProjectionInput", analytics},
    {"get_retirement_input", Sync, state_only, "RetirementInput", analytics},
    // analytics: retirement settings
    {"get_retirement_age_override", Sync, state_only, "Option<i64>", analytics},
    {"set_retirement_age_override", Sync, analytics_params::years, "null", analytics},
    {"get_retirement_pension_cents", Sync, state_only, "Option<i64>", analytics},
    {"set_retirement_pension_cents", Sync, analytics_params::cents, "null", analytics},
    {"get_retirement_employer_pension_cents", Sync, state_only, "Option<i64>", analytics},
    {"set_retirement_employer_pension_cents", Sync, analytics_params::cents, "null", analytics},
    {"get_retirement_employer_pension_start_age", Sync, state_only, "Option<i64>", analytics},
    {"set_retirement_employer_pension_start_age", Sync, analytics_params::years, "null", analytics},
    {"get_retirement_pension_tax_rate_percent", Sync, state_only, "Option<i64>", analytics},
    {"set_retirement_pension_tax_rate_percent", Sync, analytics_params::percent, "null", analytics},
    {"clear_retirement_pension_tax_rate_percent", Sync, state_only, "null", analytics},

    // savings projects
    {"get_projects", Sync, state_only, "Vec<Project>", projects},
    {"create_project", Sync, project_params::create_project, "Project", projects},
    {"update_project", Sync, project_params::update_project, "Project", projects},
    {"archive_project", Sync, state_and_id, "Project", projects},
    {"reorder_projects", Sync, project_params::reorder_projects, "Vec<Project>", projects},
    {"get_project_pace", Sync, state_only, "Vec<ProjectPace>", projects},
    {"get_project_saved_totals", Sync, state_only, "Vec<ProjectSavedTotal>", projects},
    {"get_savings_projects_summary", Sync, state_only, "SavingsProjectsSummary", projects},
    {"get_project_contributions", Sync, project_params::project_id, "Vec<ProjectContribution>", projects},
    {"create_project_contribution", Sync, project_params::create_project_contribution, "ProjectContribution", projects},
    {"delete_project_contribution", Sync, state_and_id, "ProjectContribution", projects},
    {"get_account_earmark_breakdown", Sync, project_params::get_account_earmark_breakdown, "AccountEarmarkBreakdown",
     projects},
    {"get_suggested_allocation", Sync, state_only, "SuggestedAllocation", projects},
    {"confirm_project_allocations", Sync, project_params::confirm_project_allocations, "Vec<ProjectContribution>",
     projects},
    {"skip_suggested_allocation_for_month", Sync, state_only, "string", projects},
    {"clear_suggested_allocation_skip", Sync, state_only, "null", projects},
    {"validate_project_image", Sync, project_params::validate_project_image, "string", projects},
    {"set_project_image", Sync, project_params::set_project_image, "ProjectImageMeta", projects},
    {"get_project_image", Sync, project_params::project_id, "Option<ProjectImage>", projects},
    {"remove_project_image", Sync, project_params::project_id, "null", projects},
    {"get_project_thumbnails", Sync, state_only, "Vec<ProjectThumbnail>", projects},

    // AI assistant and statement import
    {"list_conversations", Sync, assistant_params::list_conversations, "Vec<ChatConversation>", assistant},
    {"get_chat_messages", Sync, assistant_params::get_chat_messages, "Vec<ChatMessage>", assistant},
    {"send_chat_message", Async, assistant_params::send_chat_message, "SendChatMessageResult", assistant},
    {"execute_chat_action", Sync, assistant_params::execute_chat_action, "ChatActionResult", assistant},
    {"record_chat_action_cancelled", Sync, assistant_params::record_chat_action_cancelled, "null", assistant},
    {"validate_chat_attachment", Sync, assistant_params::file_path_only, "AttachmentCheck", assistant},
    {"validate_cc_file", Sync, assistant_params::file_path_only, "StatementFileCheck", assistant},
    {"save_import_clipboard_image", Sync, assistant_params::save_import_clipboard_image, "SavedClipboardImage",
     assistant},
    {"import_cc_statement", Async, assistant_params::import_cc_statement, "null", assistant},
    {"confirm_import", Sync, assistant_params::confirm_import, "ImportConfirmResult", assistant},
    {"generate_trends_insight", Async, assistant_params::generate_trends_insight, "TrendsInsight", assistant},
    {"generate_project_advice", Async, assistant_params::generate_project_advice, "ProjectAdvice", assistant},

    // vehicles and maintenance
    {"get_vehicles", Sync, state_only, "Vec<Vehicle>", vehicles},
    {"get_vehicle", Sync, state_and_id, "VehicleWithTasks", vehicles},
    {"create_vehicle", Sync, vehicle_params::create_vehicle, "Vehicle", vehicles},
    {"update_vehicle", Sync, vehicle_params::update_vehicle, "Vehicle", vehicles},
    {"delete_vehicle", Sync, state_and_id, "null", vehicles},
    {"update_vehicle_odometer", Sync, vehicle_params::update_vehicle_odometer, "VehicleWithTasks", vehicles},
    {"get_maintenance_task_baselines", Sync, {}, "Vec<MaintenanceTaskBaseline>", vehicles},
    {"add_maintenance_task", Sync, vehicle_params::add_maintenance_task, "MaintenanceTaskStatus", vehicles},
    {"update_maintenance_task", Sync, vehicle_params::update_maintenance_task, "MaintenanceTaskStatus", vehicles},
    {"log_maintenance_service", Sync, vehicle_params::log_maintenance_service, "ServiceLogResult", vehicles},
    {"log_custom_service", Sync, vehicle_params::log_custom_service, "CustomServiceLogResult", vehicles},
    {"update_service_log", Sync, vehicle_params::update_service_log, "ServiceLogResult", vehicles},
    {"delete_service_log", Sync, vehicle_params::delete_service_log, "DeletedServiceLog", vehicles},
    {"get_service_history", Sync, vehicle_params::get_service_history, "Vec<ServiceHistoryEntry>", vehicles},
    {"get_maintenance_alert_summary", Sync, state_only, "MaintenanceAlertSummary", vehicles},
    {"get_vehicle_makes", Sync, app_only, "Vec<VehicleMake>", vehicles},
    {"get_vehicle_models", Async, vehicle_params::get_vehicle_models, "Vec<VehicleModel>", vehicles},
    {"get_vehicle_catalog_status", Sync, app_only, "VehicleCatalogStatus", vehicles},

    // accounts
    {"get_accounts", Sync, state_only, "Vec<Account>", accounts},
    {"create_account", Sync, ledger_params::create_account, "Account", accounts},
    {"update_account", Sync, ledger_params::update_account, "Account", accounts},
    {"update_account_balance", Sync, ledger_params::update_account_balance, "Account", accounts},
    {"delete_account", Sync, state_and_id, "null", accounts},

    // expenses
    {"get_expenses", Sync, ledger_params::year_and_unsigned_month, "Vec<Expense>", expenses},
    {"create_expense", Sync, ledger_params::create_expense, "Expense", expenses},
    {"update_expense", Sync, ledger_params::update_expense, "Expense", expenses},
    {"delete_expense", Sync, state_and_id, "null", expenses},
    {"get_latest_expense", Sync, state_only, "Option<Expense>", expenses},

    // recurring expense templates
    {"get_recurring_templates", Sync, state_only, "Vec<RecurringExpenseTemplate>", recurring},
    {"create_recurring_template", Sync, ledger_params::create_recurring_template, "RecurringExpenseTemplate",
     recurring},
    {"update_recurring_template", Sync, ledger_params::update_recurring_template, "RecurringExpenseTemplate",
     recurring},
    {"delete_recurring_template", Sync, state_and_id, "null", recurring},

    // applying recurring expenses to a month
    {"apply_recurring_expenses", Sync, ledger_params::apply_recurring_expenses, "Vec<Expense>", recurring_apply},
};

// Derived from the rows, so adding or removing a command needs no count to be changed by hand.
constexpr std::size_t entry_count = std::size(unsorted_entries);

// Copies the rows into an array and sorts it during compilation, so nothing runs at start-up and
// no lock is needed to read it. Rows may therefore be written in any order above. Names compare
// character by character, and the underscore sorts before lower-case letters: get_vehicle is
// followed by get_vehicle_catalog_status, and get_vehicles comes after get_vehicle_models.
constexpr auto sorted_entries = [] {
    std::array<Entry, entry_count> sorted{};
    std::ranges::copy(unsorted_entries, sorted.begin());
    // Only the name is compared. The sort need not keep equal rows in order, as the check below
    // rules them out.
    std::ranges::sort(sorted, {}, &Entry::name);
    return sorted;
}();

// A duplicated row would make lookups ambiguous; refuse it at build time.
static_assert(std::ranges::adjacent_find(sorted_entries, {}, &Entry::name) == sorted_entries.end(),
              "command names must be unique");

} // namespace

// The view is over a constant array that lasts as long as the program, so callers may keep it.
// Rows come sorted by name, not grouped by area; a caller that wants them by area has to group
// them itself.
std::span<Entry const> entries() { return sorted_entries; }

// Returns the row with exactly this name, or nullptr for an unknown one. The pointer leads into
// the constant table: it stays valid and must not be freed.
Entry const* find(std::string_view name) {
    // Finds the first row whose name is not less than the one asked for, which is correct only
    // because the table is sorted by the same projection. Replacing either comparison alone would
    // break lookups.
    auto const found = std::ranges::lower_bound(sorted_entries, name, {}, &Entry::name);
    // The end test must come first, as the end position cannot be read: a name past
    // validate_project_image, such as zebra, lands there. A near miss lands on a real row instead:
    // get_vehic stops at get_vehicle, the names differ, and the result is nullptr.
    if (found == sorted_entries.end() || found->name != name) return nullptr;
    return &*found;
}

} // namespace lodra::commands::manifest
