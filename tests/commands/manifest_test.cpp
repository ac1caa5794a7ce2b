// Self-checks of the command manifest: the rules every entry follows (order,
// name form, kind-word grammar, keys), lookup, and the contract details of
// single commands that a slip would change: argument widths and records that
// differ between look-alike commands, parameter orders, replies that may be
// null. Which commands exist is the manifest's own data; no list here repeats
// it, so adding a command needs no change to this file.
#include "commands/manifest.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <map>
#include <set>
#include <string>
#include <string_view>

namespace lodra::commands::manifest {
namespace {

using Names = std::set<std::string_view>;

std::string params_text(Entry const& entry) {
    std::string text;
    for (auto const& param : entry.params) {
        if (!text.empty()) text += ", ";
        text += std::string(param.key) + ": " + std::string(param.kind);
    }
    return text;
}

bool is_lower_snake_case(std::string_view name) {
    if (name.empty() || name.front() == '_' || name.back() == '_') return false;
    if (name.find("__") != std::string_view::npos) return false;
    return std::ranges::all_of(name, [](char c) { return (c >= 'a' && c <= 'z') || c == '_'; });
}

// A record or enumeration name: an upper-case letter, then letters and digits.
bool is_record_name(std::string_view word) {
    return !word.empty() && std::isupper(static_cast<unsigned char>(word.front())) &&
           std::ranges::all_of(word, [](char c) { return std::isalnum(static_cast<unsigned char>(c)) != 0; });
}

bool is_state_kind(std::string_view kind) {
    return kind == "DbState" || kind == "AiState" || kind == "AuthListenerState" || kind == "AppHandle";
}

// A value's kind word: a scalar, Option<K>, Vec<K>, or a record name.
bool is_value_kind(std::string_view kind) {
    static constexpr std::string_view scalars[] = {"string", "bool", "i64", "i32", "u32", "usize", "json"};
    if (std::ranges::find(scalars, kind) != std::end(scalars)) return true;
    for (std::string_view const wrapper : {"Option<", "Vec<"}) {
        if (kind.starts_with(wrapper) && kind.ends_with('>'))
            return is_value_kind(kind.substr(wrapper.size(), kind.size() - wrapper.size() - 1));
    }
    return !is_state_kind(kind) && is_record_name(kind);
}

// --- Order and areas -----------------------------------------------------------

TEST(ManifestEntries, AreSortedByNameEachOnce) {
    auto const all = entries();
    ASSERT_FALSE(all.empty());
    for (std::size_t index = 1; index < all.size(); ++index)
        EXPECT_LT(all[index - 1].name, all[index].name) << "at position " << index;
}

TEST(ManifestEntries, NameAnArea) {
    for (auto const& entry : entries()) EXPECT_TRUE(is_lower_snake_case(entry.area)) << entry.name;
}

// --- Names ------------------------------------------------------------------------

TEST(ManifestNames, AreLowerSnakeCase) {
    for (auto const& entry : entries()) EXPECT_TRUE(is_lower_snake_case(entry.name)) << entry.name;
}

// --- Lookup -----------------------------------------------------------------------

TEST(ManifestFind, FindsEveryEntryByItsExactName) {
    for (auto const& entry : entries()) EXPECT_EQ(find(entry.name), &entry) << entry.name;
}

TEST(ManifestFind, RejectsEveryOtherSpelling) {
    for (std::string_view name : {"", "Sign_out", "SIGN_OUT", " sign_out", "sign_out ", "sign_outx", "sign_ou",
                                  "signOut", "getAccounts", "get_account", "a", "zzz"})
        EXPECT_EQ(find(name), nullptr) << '"' << name << '"';
}

// --- Parameters -------------------------------------------------------------------

TEST(ManifestParams, KindWordsAreWellFormed) {
    for (auto const& entry : entries())
        for (auto const& param : entry.params)
            EXPECT_TRUE(is_state_kind(param.kind) || is_value_kind(param.kind))
                << entry.name << " " << param.key << ": " << param.kind;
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
        {"state", "DbState"},
        {"db", "DbState"},
        {"db_state", "DbState"},
        {"ai_state", "AiState"},
        {"listener", "AuthListenerState"},
        {"app", "AppHandle"},
        {"app_handle", "AppHandle"},
        {"appHandle", "AppHandle"},
    };
    for (auto const& entry : entries()) {
        for (auto const& param : entry.params) {
            auto const source = source_of_key.find(param.key);
            if (source != source_of_key.end())
                EXPECT_EQ(param.kind, source->second) << entry.name << " " << param.key;
            else
                EXPECT_FALSE(is_state_kind(param.kind)) << entry.name << " " << param.key;
        }
    }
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
        ArgumentCase{"get_top_budget_categories", "month", "i32"}, ArgumentCase{"get_budget_summary", "month", "i32"},
        ArgumentCase{"get_budget_status", "month", "i32"}, ArgumentCase{"get_budget_groups_for_month", "month", "i32"},
        // ...and unsigned in the income, expense and recurring ones.
        ArgumentCase{"apply_recurring_expenses", "month", "u32"}, ArgumentCase{"get_income_total", "month", "u32"},
        ArgumentCase{"get_income_entries_by_month", "month", "u32"}, ArgumentCase{"get_expenses", "month", "u32"},
        ArgumentCase{"get_expenses", "year", "i32"}, ArgumentCase{"get_top_budget_categories", "limit", "usize"},
        ArgumentCase{"get_recent_net_worth_snapshots", "limit", "i32"},
        ArgumentCase{"get_spending_trends", "months", "i32"}, ArgumentCase{"generate_trends_insight", "months", "i32"},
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
        ArgumentCase{"start_login", "entry", "AuthorizeEntry"}, ArgumentCase{"execute_chat_action", "params", "json"}));

// Parameter lists pinned whole: commands whose states do not come first (the
// order decides which failure is reported), the handle and state keys that
// name their source unusually (the key appears in a refusal), and commands that
// must answer before any profile is open, so obtain nothing at all.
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
    ManifestWholeParameterLists, ManifestParamOrder,
    ::testing::Values(
        OrderCase{"save_openai_credentials", "api_key: string, db: DbState, ai_state: AiState"},
        OrderCase{"save_aws_credentials",
                  "access_key: string, secret_key: string, region: string, db: DbState, ai_state: AiState"},
        OrderCase{"start_login", "app: AppHandle, intent: Option<LoginIntent>, entry: AuthorizeEntry, "
                                 "listener: AuthListenerState"},
        OrderCase{"get_db_status", "app: AppHandle, state: DbState"},
        OrderCase{"send_chat_message",
                  "app: AppHandle, db_state: DbState, ai_state: AiState, message: string, "
                  "conversation_id: Option<i64>, agent_id: string, attachment_path: Option<string>"},
        OrderCase{"generate_project_advice",
                  "state: DbState, ai_state: AiState, project_name: string, remaining_cents: i64, "
                  "required_monthly_cents: i64, actual_monthly_cents: Option<i64>, "
                  "months_to_target: Option<i64>, locale: string"},
        OrderCase{"execute_chat_action", "state: DbState, action_type: string, params: json, conversation_id: i64"},
        OrderCase{"export_backup", "appHandle: AppHandle"}, OrderCase{"import_backup", "appHandle: AppHandle"},
        OrderCase{"export_budget_template", "app_handle: AppHandle"},
        OrderCase{"import_budget_template", "app_handle: AppHandle"},
        OrderCase{"import_cc_statement", "app: AppHandle, db_state: DbState, ai_state: AiState, file_path: string"},
        OrderCase{"check_picker_gate", ""}, OrderCase{"mark_picker_passed", ""}, OrderCase{"get_auth_session", ""},
        OrderCase{"get_cloud_ai_premium", ""}, OrderCase{"get_countries", ""},
        OrderCase{"get_maintenance_task_baselines", ""}, OrderCase{"list_system_templates", ""}),
    [](auto const& info) { return std::string(info.param.command); });

// --- Replies ------------------------------------------------------------------------

TEST(ManifestReplies, EveryCommandNamesNullOrAValueKind) {
    for (auto const& entry : entries())
        EXPECT_TRUE(entry.reply == "null" || is_value_kind(entry.reply)) << entry.name << ": " << entry.reply;
}

// Replies that may be null (the page must handle "nothing"), next to their
// look-alikes that always give a value.
struct ReplyCase {
    std::string_view command;
    std::string_view reply;
};

class ManifestReplyForms : public ::testing::TestWithParam<ReplyCase> {};

TEST_P(ManifestReplyForms, AreTheDeclaredOnes) {
    auto const* entry = find(GetParam().command);
    ASSERT_NE(entry, nullptr);
    EXPECT_EQ(entry->reply, GetParam().reply);
}

INSTANTIATE_TEST_SUITE_P(ManifestNullableReplies, ManifestReplyForms,
                         ::testing::Values(ReplyCase{"export_backup", "Option<BackupFileResult>"},
                                           ReplyCase{"import_backup", "bool"},
                                           ReplyCase{"export_budget_template", "Option<TemplateExportResult>"},
                                           ReplyCase{"import_budget_template", "Option<TemplateApplyResult>"},
                                           ReplyCase{"get_active_dataset_id", "Option<string>"},
                                           ReplyCase{"get_latest_expense", "Option<Expense>"},
                                           ReplyCase{"get_expenses", "Vec<Expense>"},
                                           ReplyCase{"get_project_image", "Option<ProjectImage>"},
                                           ReplyCase{"get_retirement_age_override", "Option<i64>"},
                                           ReplyCase{"get_retirement_employer_pension_cents", "Option<i64>"},
                                           ReplyCase{"get_retirement_employer_pension_start_age", "Option<i64>"},
                                           ReplyCase{"get_retirement_pension_cents", "Option<i64>"},
                                           ReplyCase{"get_retirement_pension_tax_rate_percent", "Option<i64>"},
                                           ReplyCase{"get_tfsa_accumulated_limit", "Option<TfsaAccumulatedLimit>"},
                                           ReplyCase{"get_user_avatar", "Option<UserAvatar>"},
                                           ReplyCase{"get_user_profile", "Option<UserProfile>"},
                                           ReplyCase{"get_countries", "Vec<CountrySummary>"}),
                         [](auto const& info) { return std::string(info.param.command); });

} // namespace
} // namespace lodra::commands::manifest
