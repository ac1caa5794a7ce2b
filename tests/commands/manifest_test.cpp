// Self-checks of the command manifest: the registry's size and shapes, the
// form of the names, the area each command belongs to, the kind words of the
// parameters, and the argument widths and records that differ between
// look-alike commands.
#include "commands/manifest.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <map>
#include <set>
#include <string>
#include <string_view>
#include <vector>

namespace lodra::commands::manifest {
namespace {

using Names = std::set<std::string_view>;

Names names_where(auto predicate) {
    Names names;
    for (auto const& entry : entries())
        if (predicate(entry)) names.insert(entry.name);
    return names;
}

// The registry as the dispatcher's list gives it, area by area: written
// independently of the per-area command tables the manifest was taken from,
// so that the two sources check each other.
struct AreaRegistry {
    std::string_view area;
    std::size_t count;
    std::vector<std::string_view> sync;
    std::vector<std::string_view> async;
};

std::vector<AreaRegistry> const& registry_by_area() {
    static std::vector<AreaRegistry> const registry = {
        {"onboarding", 2, {"check_onboarding_status", "complete_onboarding"}, {}},
        {"profiles",
         31,
         {"check_picker_gate", "clear_ai_credentials", "create_dataset", "delete_all_data",
          "delete_dataset", "get_active_dataset_id", "get_ai_config", "get_countries",
          "get_db_status", "get_subdivisions", "list_datasets", "mark_picker_passed",
          "rename_dataset", "sign_out"},
         {"continue_cloud_session", "export_backup", "get_active_profile", "get_auth_session",
          "get_cloud_ai_premium", "get_tfsa_accumulated_limit", "get_user_avatar",
          "get_user_profile", "handle_auth_callback", "import_backup", "save_aws_credentials",
          "save_openai_credentials", "save_user_profile", "select_dataset", "set_user_avatar",
          "start_login", "test_ai_connection"}},
        {"budget",
         17,
         {"apply_system_template", "create_budget_category", "create_budget_group",
          "delete_budget_category", "delete_budget_group", "get_all_budget_categories",
          "get_budget_categories", "get_budget_groups", "get_budget_groups_for_month",
          "get_budget_status", "get_system_template_detail", "list_system_templates",
          "reorder_budget_categories", "update_budget_category", "update_budget_group"},
         {"export_budget_template", "import_budget_template"}},
        {"income",
         15,
         {"create_income_entry", "create_income_source", "create_recurring_income_template",
          "delete_income_entry", "delete_income_source", "delete_recurring_income_template",
          "get_income_entries", "get_income_entries_by_month", "get_income_source_year_totals",
          "get_income_sources", "get_income_total", "get_recurring_income_templates",
          "update_income_entry", "update_income_source", "update_recurring_income_template"},
         {}},
        {"analytics",
         31,
         {"clear_retirement_pension_tax_rate_percent", "create_asset", "delete_asset",
          "get_assets", "get_budget_summary", "get_current_net_worth",
          "get_financial_health_detail", "get_financial_health_summary", "get_net_worth_change",
          "get_net_worth_history", "get_projection_input", "get_recent_net_worth_snapshots",
          "get_retirement_age_override", "get_retirement_employer_pension_cents",
          "get_retirement_employer_pension_start_age", "get_retirement_input",
          "get_retirement_pension_cents", "get_retirement_pension_tax_rate_percent",
          "get_spending_breakdown", "get_spending_trends", "get_top_budget_categories",
          "get_yearly_summary", "record_net_worth_snapshot", "set_emergency_fund_target",
          "set_retirement_age_override", "set_retirement_employer_pension_cents",
          "set_retirement_employer_pension_start_age", "set_retirement_pension_cents",
          "set_retirement_pension_tax_rate_percent", "update_asset", "update_asset_value"},
         {}},
        {"projects",
         21,
         {"archive_project", "clear_suggested_allocation_skip", "confirm_project_allocations",
          "create_project", "create_project_contribution", "delete_project_contribution",
          "get_account_earmark_breakdown", "get_project_contributions", "get_project_image",
          "get_project_pace", "get_project_saved_totals", "get_project_thumbnails",
          "get_projects", "get_savings_projects_summary", "get_suggested_allocation",
          "remove_project_image", "reorder_projects", "set_project_image",
          "skip_suggested_allocation_for_month", "update_project", "validate_project_image"},
         {}},
        {"assistant",
         12,
         {"confirm_import", "execute_chat_action", "get_chat_messages", "list_conversations",
          "record_chat_action_cancelled", "save_import_clipboard_image", "validate_cc_file",
          "validate_chat_attachment"},
         {"generate_project_advice", "generate_trends_insight", "import_cc_statement",
          "send_chat_message"}},
        {"vehicles",
         18,
         {"add_maintenance_task", "create_vehicle", "delete_service_log", "delete_vehicle",
          "get_maintenance_alert_summary", "get_maintenance_task_baselines",
          "get_service_history", "get_vehicle", "get_vehicle_catalog_status", "get_vehicle_makes",
          "get_vehicles", "log_custom_service", "log_maintenance_service",
          "update_maintenance_task", "update_service_log", "update_vehicle",
          "update_vehicle_odometer"},
         {"get_vehicle_models"}},
        {"accounts",
         5,
         {"create_account", "delete_account", "get_accounts", "update_account",
          "update_account_balance"},
         {}},
        {"expenses",
         5,
         {"create_expense", "delete_expense", "get_expenses", "get_latest_expense",
          "update_expense"},
         {}},
        {"recurring",
         4,
         {"create_recurring_template", "delete_recurring_template", "get_recurring_templates",
          "update_recurring_template"},
         {}},
        {"recurring_apply", 1, {"apply_recurring_expenses"}, {}},
    };
    return registry;
}

std::string params_text(Entry const& entry) {
    std::string text;
    for (auto const& param : entry.params) {
        if (!text.empty()) text += ", ";
        text += std::string(param.key) + ": " + std::string(param.kind);
    }
    return text;
}

// --- Registry size, order and shapes ---------------------------------------------

TEST(ManifestRegistry, HoldsEveryCommandOnceSortedByName) {
    auto const all = entries();
    ASSERT_EQ(all.size(), 162u);
    for (std::size_t index = 1; index < all.size(); ++index)
        EXPECT_LT(all[index - 1].name, all[index].name) << "at position " << index;
}

TEST(ManifestRegistry, Has138SyncAnd24AsyncCommands) {
    auto const async = names_where([](Entry const& e) { return e.shape == Shape::Async; });
    auto const sync = names_where([](Entry const& e) { return e.shape == Shape::Sync; });
    EXPECT_EQ(sync.size(), 138u);
    EXPECT_EQ(async.size(), 24u);

    Names expected_async;
    for (auto const& area : registry_by_area()) expected_async.insert(area.async.begin(), area.async.end());
    EXPECT_EQ(async, expected_async);
    EXPECT_TRUE(async.contains("get_auth_session"));
    EXPECT_TRUE(async.contains("get_cloud_ai_premium"));
}

TEST(ManifestRegistry, AreasHoldExactlyTheirListedCommandsAndShapes) {
    std::size_t total = 0;
    for (auto const& area : registry_by_area()) {
        SCOPED_TRACE(std::string(area.area));
        auto const in_area = [&](Shape shape) {
            return names_where([&](Entry const& e) { return e.area == area.area && e.shape == shape; });
        };
        EXPECT_EQ(in_area(Shape::Sync), Names(area.sync.begin(), area.sync.end()));
        EXPECT_EQ(in_area(Shape::Async), Names(area.async.begin(), area.async.end()));
        EXPECT_EQ(names_where([&](Entry const& e) { return e.area == area.area; }).size(), area.count);
        total += area.count;
    }
    EXPECT_EQ(total, entries().size()) << "an entry names an area outside the list";
}

// --- Names ------------------------------------------------------------------------

bool is_lower_snake_case(std::string_view name) {
    if (name.empty() || name.front() == '_' || name.back() == '_') return false;
    if (name.find("__") != std::string_view::npos) return false;
    return std::ranges::all_of(name, [](char c) { return (c >= 'a' && c <= 'z') || c == '_'; });
}

TEST(ManifestNames, AreLowerSnakeCaseOf8To41Characters) {
    for (auto const& entry : entries()) {
        EXPECT_TRUE(is_lower_snake_case(entry.name)) << entry.name;
        EXPECT_GE(entry.name.size(), 8u) << entry.name;
        EXPECT_LE(entry.name.size(), 41u) << entry.name;
    }
}

TEST(ManifestNames, ShortestAndLongestAreTheKnownOnes) {
    EXPECT_EQ(names_where([](Entry const& e) { return e.name.size() == 8; }), Names{"sign_out"});
    EXPECT_EQ(names_where([](Entry const& e) { return e.name.size() == 41; }),
              (Names{"clear_retirement_pension_tax_rate_percent",
                     "get_retirement_employer_pension_start_age",
                     "set_retirement_employer_pension_start_age"}));
}

// --- Lookup -----------------------------------------------------------------------

TEST(ManifestFind, FindsEveryEntryByItsExactName) {
    for (auto const& entry : entries()) EXPECT_EQ(find(entry.name), &entry) << entry.name;
}

TEST(ManifestFind, RejectsEveryOtherSpelling) {
    for (std::string_view name : {"", "Sign_out", "SIGN_OUT", " sign_out", "sign_out ", "sign_outx",
                                  "sign_ou", "signOut", "getAccounts", "get_account", "a", "zzz"})
        EXPECT_EQ(find(name), nullptr) << '"' << name << '"';
}

// --- Parameters -------------------------------------------------------------------

TEST(ManifestParams, KindWordsAreKnown) {
    Names const known = {
        "DbState", "AiState", "AuthListenerState", "AppHandle",
        "string", "bool", "i64", "i32", "u32", "usize", "json",
        "Vec<i64>", "Option<string>", "Option<bool>", "Option<i64>", "Option<i32>",
        "Option<LoginIntent>", "AuthorizeEntry",
        "AddMaintenanceTaskInput", "LogMaintenanceServiceInput", "LogCustomServiceInput",
        "UpdateServiceLogInput", "Option<Vec<CreateMaintenanceTaskInput>>",
        "Option<Vec<TemplateTargetOverride>>", "Vec<ProjectAllocationInput>",
        "Vec<ConfirmTransaction>", "Vec<CategoryCompareRow>",
    };
    for (auto const& entry : entries())
        for (auto const& param : entry.params)
            EXPECT_TRUE(known.contains(param.kind)) << entry.name << " " << param.key << ": " << param.kind;
}

TEST(ManifestParams, KeysAreUniqueWithinACommand) {
    for (auto const& entry : entries()) {
        Names keys;
        for (auto const& param : entry.params)
            EXPECT_TRUE(keys.insert(param.key).second) << entry.name << " repeats " << param.key;
    }
}

// The key of a state or of the handle names its source, so the two must agree
// both ways: a payload key can never be one of these words.
TEST(ManifestParams, StateAndHandleKeysMatchTheirKinds) {
    std::map<std::string_view, std::string_view> const source_of_key = {
        {"state", "DbState"},  {"db", "DbState"},        {"db_state", "DbState"},
        {"ai_state", "AiState"}, {"listener", "AuthListenerState"},
        {"app", "AppHandle"},  {"app_handle", "AppHandle"}, {"appHandle", "AppHandle"},
    };
    Names const source_kinds = {"DbState", "AiState", "AuthListenerState", "AppHandle"};
    for (auto const& entry : entries()) {
        for (auto const& param : entry.params) {
            auto const source = source_of_key.find(param.key);
            if (source != source_of_key.end())
                EXPECT_EQ(param.kind, source->second) << entry.name << " " << param.key;
            else
                EXPECT_FALSE(source_kinds.contains(param.kind)) << entry.name << " " << param.key;
        }
    }
}

TEST(ManifestParams, UnusualHandleAndListenerKeysBelongToTheirCommands) {
    auto const with_key = [](std::string_view key) {
        return names_where([&](Entry const& e) {
            return std::ranges::any_of(e.params, [&](Param const& p) { return p.key == key; });
        });
    };
    EXPECT_EQ(with_key("appHandle"), (Names{"export_backup", "import_backup"}));
    EXPECT_EQ(with_key("app_handle"), (Names{"export_budget_template", "import_budget_template"}));
    EXPECT_EQ(with_key("listener"), Names{"start_login"});
    EXPECT_EQ(with_key("db_state"), (Names{"import_cc_statement", "send_chat_message"}));
}

TEST(ManifestParams, ParameterlessCommandsAreTheKnownOnes) {
    EXPECT_EQ(names_where([](Entry const& e) { return e.params.empty(); }),
              (Names{"check_picker_gate", "get_auth_session", "get_cloud_ai_premium", "get_countries",
                     "get_maintenance_task_baselines", "list_system_templates", "mark_picker_passed"}));
}

// Arguments whose width or type differs between look-alike commands, and the
// records decoded whole; a slip here changes which values a call accepts.
struct ArgumentCase {
    std::string_view command;
    std::string_view key;
    std::string_view kind;
};

class ManifestArgumentKinds : public ::testing::TestWithParam<ArgumentCase> {};

TEST_P(ManifestArgumentKinds, MatchTheDecodingRules) {
    auto const& c = GetParam();
    auto const* entry = find(c.command);
    ASSERT_NE(entry, nullptr) << c.command;
    auto const param = std::ranges::find(entry->params, c.key, &Param::key);
    ASSERT_NE(param, entry->params.end()) << c.command << " has no " << c.key;
    EXPECT_EQ(param->kind, c.kind);
}

INSTANTIATE_TEST_SUITE_P(
    ManifestWidthsAndRecords, ManifestArgumentKinds,
    ::testing::Values(
        // The calendar month is signed in the budget and dashboard commands...
        ArgumentCase{"get_spending_breakdown", "month", "i32"},
        ArgumentCase{"get_top_budget_categories", "month", "i32"},
        ArgumentCase{"get_budget_summary", "month", "i32"},
        ArgumentCase{"get_budget_status", "month", "i32"},
        ArgumentCase{"get_budget_groups_for_month", "month", "i32"},
        // ...and unsigned in the income, expense and recurring ones.
        ArgumentCase{"apply_recurring_expenses", "month", "u32"},
        ArgumentCase{"get_income_total", "month", "u32"},
        ArgumentCase{"get_income_entries_by_month", "month", "u32"},
        ArgumentCase{"get_expenses", "month", "u32"},
        ArgumentCase{"get_expenses", "year", "i32"},
        ArgumentCase{"get_top_budget_categories", "limit", "usize"},
        ArgumentCase{"get_recent_net_worth_snapshots", "limit", "i32"},
        ArgumentCase{"get_spending_trends", "months", "i32"},
        ArgumentCase{"generate_trends_insight", "months", "i32"},
        ArgumentCase{"set_emergency_fund_target", "months", "i64"},
        ArgumentCase{"set_retirement_age_override", "years", "i64"},
        ArgumentCase{"create_project", "priority", "Option<i32>"},
        ArgumentCase{"create_recurring_template", "day_of_month", "i32"},
        ArgumentCase{"create_recurring_income_template", "account_id", "Option<i64>"},
        ArgumentCase{"create_vehicle", "year", "Option<i32>"},
        ArgumentCase{"create_vehicle", "use_default_template", "Option<bool>"},
        ArgumentCase{"update_budget_category", "name", "Option<string>"},
        // Records and enumerations decoded as whole arguments.
        ArgumentCase{"add_maintenance_task", "input", "AddMaintenanceTaskInput"},
        ArgumentCase{"log_maintenance_service", "input", "LogMaintenanceServiceInput"},
        ArgumentCase{"log_custom_service", "input", "LogCustomServiceInput"},
        ArgumentCase{"update_service_log", "input", "UpdateServiceLogInput"},
        ArgumentCase{"create_vehicle", "custom_tasks", "Option<Vec<CreateMaintenanceTaskInput>>"},
        ArgumentCase{"apply_system_template", "overrides", "Option<Vec<TemplateTargetOverride>>"},
        ArgumentCase{"confirm_project_allocations", "allocations", "Vec<ProjectAllocationInput>"},
        ArgumentCase{"confirm_import", "transactions", "Vec<ConfirmTransaction>"},
        ArgumentCase{"generate_trends_insight", "categories", "Vec<CategoryCompareRow>"},
        ArgumentCase{"start_login", "intent", "Option<LoginIntent>"},
        ArgumentCase{"start_login", "entry", "AuthorizeEntry"},
        ArgumentCase{"execute_chat_action", "params", "json"}));

// Commands whose states do not come first: the order decides which failure
// is reported, so these lists are pinned whole.
struct OrderCase {
    std::string_view command;
    std::string_view params;
};

class ManifestParamOrder : public ::testing::TestWithParam<OrderCase> {};

TEST_P(ManifestParamOrder, IsTheDeclaredOrder) {
    auto const* entry = find(GetParam().command);
    ASSERT_NE(entry, nullptr);
    EXPECT_EQ(params_text(*entry), GetParam().params);
}

INSTANTIATE_TEST_SUITE_P(
    ManifestStatesAmongPayload, ManifestParamOrder,
    ::testing::Values(
        OrderCase{"save_openai_credentials", "api_key: string, db: DbState, ai_state: AiState"},
        OrderCase{"save_aws_credentials",
                  "access_key: string, secret_key: string, region: string, db: DbState, ai_state: AiState"},
        OrderCase{"start_login",
                  "app: AppHandle, intent: Option<LoginIntent>, entry: AuthorizeEntry, "
                  "listener: AuthListenerState"},
        OrderCase{"get_db_status", "app: AppHandle, state: DbState"},
        OrderCase{"send_chat_message",
                  "app: AppHandle, db_state: DbState, ai_state: AiState, message: string, "
                  "conversation_id: Option<i64>, agent_id: string, attachment_path: Option<string>"},
        OrderCase{"generate_project_advice",
                  "state: DbState, ai_state: AiState, project_name: string, remaining_cents: i64, "
                  "required_monthly_cents: i64, actual_monthly_cents: Option<i64>, "
                  "months_to_target: Option<i64>, locale: string"},
        OrderCase{"execute_chat_action",
                  "state: DbState, action_type: string, params: json, conversation_id: i64"}));

// --- Replies ------------------------------------------------------------------------

TEST(ManifestReplies, EveryCommandNamesItsReply) {
    for (auto const& entry : entries()) EXPECT_FALSE(entry.reply.empty()) << entry.name;
}

TEST(ManifestReplies, OptionalRepliesAreTheKnownOnes) {
    EXPECT_EQ(names_where([](Entry const& e) { return e.reply.starts_with("Option<"); }),
              (Names{"export_backup", "export_budget_template", "get_active_dataset_id",
                     "get_latest_expense", "get_project_image", "get_retirement_age_override",
                     "get_retirement_employer_pension_cents",
                     "get_retirement_employer_pension_start_age", "get_retirement_pension_cents",
                     "get_retirement_pension_tax_rate_percent", "get_tfsa_accumulated_limit",
                     "get_user_avatar", "get_user_profile", "import_budget_template"}));
}

} // namespace
} // namespace lodra::commands::manifest
