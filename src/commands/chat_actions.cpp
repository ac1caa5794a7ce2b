/*
 * Turns a confirmed action card into a change in the budget database and puts the outcome into the
 * conversation. execute_chat_action takes the database lock, checks the conversation and hands the
 * card to execute_action, which finds the action type in one table and calls its body. The bodies
 * for single actions check their parameters, call a domain operation and word the outcome from the
 * row it returned. A batch goes back through execute_action for its items on the same connection,
 * so the lock is taken once. The audit row is written only after an action succeeded.
 */
#include "commands/chat_actions.hpp"

#include <array>
#include <vector>

#include <fmt/format.h>

#include "commands/chat_tools.hpp"
#include "commands/model_json.hpp"
#include "core/logging.hpp"
#include "core/record_json.hpp"
#include "core/text.hpp"
#include "db/account.hpp"
#include "db/asset.hpp"
#include "db/audit.hpp"
#include "db/budget.hpp"
#include "db/chat.hpp"
#include "db/expense.hpp"

namespace lodra::commands::chat {
namespace {

using db::budget::NameLookup;

constexpr std::string_view kBatchActions = "batch_actions";
constexpr std::string_view kAuditAction = "chat_action";
// Used by category_target when the card names no target; it meets the same above-zero rule as a
// value that was sent.
constexpr std::int64_t kDefaultCategoryTargetCents = 100;

// ---------------------------------------------------------------- readings

using model_json::member_of;

// A JSON integer within the signed 64-bit range; anything else is absent.
std::optional<std::int64_t> integer_param(Json const& params, std::string_view key) {
    Json const* value = member_of(params, key);
    if (value == nullptr) return std::nullopt;
    return model_json::exact_integer(*value);
}

// A JSON string as sent, or the fallback.
std::string text_param_or(Json const& params, std::string_view key, std::string_view fallback) {
    Json const* value = member_of(params, key);
    // A wrong type falls back too: a number sent as merchant becomes the fallback. Unlike
    // required_text_param, a string is neither trimmed nor refused when blank.
    if (value == nullptr || !value->is_string()) return std::string(fallback);
    return value->get<std::string>();
}

// integer_param folds a missing key and a wrong type into one case, so "4500" in quotes is refused
// just like no value. Zero and negative numbers pass.
Result<std::int64_t> required_integer(Json const& params, std::string_view key) {
    if (auto const value = integer_param(params, key)) return *value;
    return fail(AppError::validation(fmt::format("{} is required", key), std::string(key)));
}

// The name comes back trimmed, so the lookup, the messages and a new category all use the same
// form: " Rent " is handled as "Rent".
Result<std::string> required_category_name(Json const& params) {
    if (auto name = required_text_param(params, "category_name")) return std::move(*name);
    return fail(AppError::validation("category_name is required", "category_name"));
}

// A category target: 100 when absent or null, else a whole number of cents
// above 0 given as a JSON integer or as a text holding one.
Result<std::int64_t> category_target(Json const& params) {
    Json const* value = member_of(params, "target_cents");
    // Only absence and null give the default. A present but unusable value, such as 0, 12.5 or
    // "abc", is refused below instead of silently becoming 100.
    if (value == nullptr || value->is_null()) return kDefaultCategoryTargetCents;
    std::optional<std::int64_t> target;
    // Text is accepted here, though integer_param would treat it as absent: " 2500 " is trimmed
    // and read as 2500.
    if (value->is_string())
        target = model_json::parse_decimal_i64(text::trim_white_space(value->get_ref<std::string const&>()));
    else
        target = model_json::exact_integer(*value);
    if (!target || *target <= 0)
        return fail(
            AppError::validation("target_cents must be a whole number of cents greater than 0", "target_cents"));
    return *target;
}

// ----------------------------------------------------------------- actions

Result<std::string> create_expense(db::Connection& connection, Json const& params) {
    auto const name = TRY(required_category_name(params));
    auto const category = TRY(db::budget::find_category_by_name(connection, name));
    if (category.kind == NameLookup::Kind::Ambiguous)
        return fail(AppError::validation(
            fmt::format("More than one active budget category is named \"{}\" — ask for a more specific category",
                        name),
            "category_name"));
    // category.id is used only once both other lookup results are ruled out; keep these checks
    // ahead of the insert.
    if (category.kind == NameLookup::Kind::NotFound)
        return fail(AppError::validation(fmt::format("No active budget category named \"{}\"", name), "category_name"));

    // Merchant, amount and date are not required at this point: a missing or mistyped one is
    // passed on as empty text or 0, and an error from create_manual_expense becomes the action's
    // error. No account is linked.
    db::expense::NewExpense const input{
        .merchant = text_param_or(params, "merchant", ""),
        .amount_cents = integer_param(params, "amount_cents").value_or(0),
        .budget_category_id = category.id,
        .date = text_param_or(params, "date", ""),
        .account_id = std::nullopt,
    };
    auto const expense = TRY(db::expense::create_manual_expense(connection, input));
    return fmt::format("Done. {} expense added for {}.", dollars_text(expense.amount_cents), expense.merchant);
}

Result<std::string> create_budget_category(db::Connection& connection, Json const& params) {
    auto const name = TRY(required_category_name(params));
    // An existing category answers the card without its group: the user got
    // what they asked for.
    auto const existing = TRY(db::budget::find_category_by_name(connection, name));
    // This is a success, not a refusal: in a batch it counts as completed, and a single card still
    // gets its audit row although no category was written.
    if (existing.kind == NameLookup::Kind::Found) return fmt::format("\"{}\" already exists in your budget.", name);
    if (existing.kind == NameLookup::Kind::Ambiguous)
        return fail(AppError::validation(fmt::format("More than one budget category is already named \"{}\"", name),
                                         "category_name"));

    // The group is needed only for a category that does not exist yet. It must name an existing
    // group, as none is created here.
    auto const group_name = required_text_param(params, "group_name");
    if (!group_name)
        return fail(AppError::validation("group_name is required — ask which budget group to use", "group_name"));
    auto const group = TRY(db::budget::find_group_by_name(connection, *group_name));
    if (group.kind == NameLookup::Kind::NotFound)
        return fail(AppError::validation(
            fmt::format("No budget group named \"{}\" — ask the user which existing group to use", *group_name),
            "group_name"));
    if (group.kind == NameLookup::Kind::Ambiguous)
        return fail(AppError::validation(
            fmt::format("More than one budget group is named \"{}\" — ask for a more specific group", *group_name),
            "group_name"));

    // Read after both lookups, so a bad target is reported only once the name is new and the group
    // is known, yet still before the insert.
    auto const target = TRY(category_target(params));
    auto const category = TRY(db::budget::create_category(connection, group.id, name, target));
    return fmt::format("Done. Category \"{}\" added with a {} target.", category.name,
                       dollars_text(category.target_cents));
}

// Both numbers are read before the operation runs, so a card without balance_cents leaves the
// account untouched. When both are missing, the error names account_id, the first one read.
Result<std::string> update_balance(db::Connection& connection, Json const& params) {
    auto const account_id = TRY(required_integer(params, "account_id"));
    auto const balance = TRY(required_integer(params, "balance_cents"));
    auto const outcome = TRY(db::account::set_account_balance(connection, account_id, balance));
    return fmt::format("Done. {} balance updated to {}.", outcome.account.name,
                       dollars_text(outcome.account.balance_cents));
}

Result<std::string> create_account(db::Connection& connection, Json const& params) {
    // Defaults replace absent or non-string values only: an empty currency text stays empty and
    // does not become CAD. A missing name or institution is passed on as empty text.
    db::account::AccountInput const input{
        .name = text_param_or(params, "name", ""),
        .institution = text_param_or(params, "institution", ""),
        .account_type = text_param_or(params, "account_type", "chequing"),
        .currency = text_param_or(params, "currency", "CAD"),
    };
    auto const account = TRY(db::account::create_account(connection, input));
    return fmt::format("Done. Account \"{}\" created.", account.name);
}

Result<std::string> update_asset_value(db::Connection& connection, Json const& params) {
    // As in update_balance, both values must be present before the asset is touched.
    auto const asset_id = TRY(required_integer(params, "asset_id"));
    auto const value = TRY(required_integer(params, "value_cents"));
    auto const update = TRY(db::asset::update_asset_value(connection, asset_id, value));
    return fmt::format("Done. {} value updated to {}.", update.asset.name, dollars_text(update.asset.value_cents));
}

// Items run one after another, each with its own statements and no
// transaction around the batch: an item that failed leaves the others'
// changes stored, and the outcome lists every failure.
Result<std::string> batch_actions(db::Connection& connection, Json const& params) {
    Json const* actions = member_of(params, "actions");
    // A fault in the list itself refuses the whole card, whereas a fault inside one item is
    // collected and the loop goes on.
    if (actions == nullptr || !actions->is_array() || actions->empty())
        return fail(AppError::validation("actions must be a non-empty array", "actions"));
    if (actions->size() > kMaxBatchActions)
        return fail(
            AppError::validation(fmt::format("A batch may contain at most {} actions", kMaxBatchActions), "actions"));

    std::size_t completed = 0;
    std::vector<std::string> failures;
    std::size_t number = 0;
    for (Json const& item : *actions) {
        // Raised before any check, so the number in a failure text is the item's position in the
        // card, counted from 1, even after skipped items.
        ++number;
        Json const* type = member_of(item, "action_type");
        if (type == nullptr || !type->is_string() || type->get_ref<std::string const&>().empty()) {
            failures.push_back(fmt::format("#{}: action_type is required", number));
            continue;
        }
        auto const& action_type = type->get_ref<std::string const&>();
        // Without this stop, execute_action would call batch_actions again: nesting would be as
        // deep as the card makes it, and the limit would hold per list only, so 200 batches of 200
        // could run 40,000 actions.
        if (action_type == kBatchActions) {
            failures.push_back(fmt::format("#{}: a batch cannot contain another batch", number));
            continue;
        }
        // An item without params gets this null value, in which each key is absent, so its body
        // reports the missing key in the usual words.
        static Json const kNoParams;
        Json const* item_params = member_of(item, "params");
        auto const outcome = execute_action(connection, action_type, item_params ? *item_params : kNoParams);
        if (outcome)
            ++completed;
        else
            failures.push_back(fmt::format("#{} ({}): {}", number, action_type, outcome.error().display()));
    }

    // The batch returns a success even when no item ran, so the caller writes the audit row and
    // this text, not the failure notice. With three items and an unknown type "move" in second
    // place, the text starts "Done. 2 of 3 action(s) completed. Failed: #2 (move): " and the error
    // follows.
    std::string text = fmt::format("Done. {} of {} action(s) completed.", completed, actions->size());
    if (!failures.empty()) {
        text += " Failed: ";
        for (std::size_t index = 0; index < failures.size(); ++index)
            text += (index == 0 ? "" : "; ") + failures[index];
    }
    return text;
}

using ActionBody = Result<std::string> (*)(db::Connection&, Json const&);

struct ActionType {
    std::string_view name;
    ActionBody body;
};

// A new action needs its row here and a matching array size. A size above the row count would
// leave a row with an empty name and a null body, which an empty action type would match and call.
constexpr std::array<ActionType, 6> kActionTypes = {{
    {"create_expense", &create_expense},
    {"create_budget_category", &create_budget_category},
    {"update_balance", &update_balance},
    {"create_account", &create_account},
    {"update_asset_value", &update_asset_value},
    {kBatchActions, &batch_actions},
}};

// ------------------------------------------------------------ conversation

// Appends an assistant chat message to the conversation.
Result<void> tell_conversation(db::Connection& connection, std::int64_t conversation_id, std::string_view text) {
    // The assistant role lets fold_history join this text to an assistant turn just before it.
    // Only a failure to store matters here; the call's value is dropped.
    TRY(db::chat::add_message(connection, conversation_id, db::chat::kAssistantRole, text, db::chat::kChatType));
    return {};
}

// The received parameters as the audit row keeps them: compact, object keys
// in ascending byte order; the empty text when they cannot be written.
std::string audit_text(Json const& params) { return json::to_compact(params).value_or(std::string()); }

} // namespace

OrderedJson ChatActionResult::to_json() const { return record::to_json(*this); }

std::optional<std::string> required_text_param(Json const& params, std::string_view key) {
    Json const* value = member_of(params, key);
    if (value == nullptr || !value->is_string()) return std::nullopt;
    // The trimmed view points into params and is copied on return. "  Rent " gives "Rent", while "
    // " counts as missing.
    std::string_view const trimmed = text::trim_white_space(value->get_ref<std::string const&>());
    if (trimmed.empty()) return std::nullopt;
    return std::string(trimmed);
}

// Names are compared byte for byte, so "Create_Expense" is unknown. No lock is taken and no audit
// row or message is written here; execute_chat_action does that once per card, which keeps batch
// items from adding their own.
Result<std::string> execute_action(db::Connection& connection, std::string_view action_type, Json const& params) {
    for (auto const& type : kActionTypes)
        if (type.name == action_type) return type.body(connection, params);
    return fail(AppError::validation(fmt::format("Unknown action type: {}", action_type)));
}

Result<ChatActionResult> execute_chat_action(storage::DbState& state, std::string action_type, Json params,
                                             std::int64_t conversation_id) {
    return state.with_database([&](db::Connection& connection) -> Result<ChatActionResult> {
        // Checked first: the outcome could not be stored afterwards, and a
        // change the user cannot see in the conversation must not be made.
        if (!TRY(db::chat::conversation_exists(connection, conversation_id)))
            return fail(AppError::validation("Conversation not found", "conversation_id"));

        // Kept in a variable instead of going through TRY, because a failure must first be told to
        // the conversation.
        auto outcome = execute_action(connection, action_type, params);
        if (!outcome) {
            // The action's error is what the page must see; a notice that
            // could not be stored does not replace it.
            (void)tell_conversation(connection, conversation_id, kActionFailedNotice);
            log::info(kChatLogTarget, "Chat action failed: {}", action_type);
            return fail(std::move(outcome).error());
        }

        // One row per card: a batch is recorded as a single change whose items are inside the
        // parameters. These are kept as received, including spaces and keys the action ignored.
        TRY(db::audit::record_change(connection, action_type, 0, kAuditAction, std::nullopt, audit_text(params)));
        // The text must be stored before it is moved into the result below.
        TRY(tell_conversation(connection, conversation_id, *outcome));
        log::info(kChatLogTarget, "Chat action executed: {}", action_type);
        return ChatActionResult{.success = true, .message = std::move(*outcome)};
    });
}

} // namespace lodra::commands::chat
