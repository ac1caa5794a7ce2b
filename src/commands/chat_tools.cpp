/*
 * Routes a tool request by name to one of three query functions, which share the same steps: turn
 * the JSON parameters into typed values, run one read inside with_database, log the row count and
 * format the rows as a Markdown table. Parameters are read before with_database is called, so a
 * refused request never reaches the database. query_expenses reads its parameters through a record
 * view that can refuse the whole request, while the two maintenance tools look members up one at a
 * time and treat an unusable value as absent. The format functions only build text from what they
 * are given.
 */
#include "commands/chat_tools.hpp"

#include <array>
#include <optional>
#include <vector>

#include <fmt/format.h>

#include "commands/model_json.hpp"
#include "core/logging.hpp"
#include "core/text.hpp"

namespace lodra::commands::chat {
namespace {

using db::expense::ExpenseQueryFilter;
using model_json::Presence;

// Log lines, and some error and result texts, repeat these names inside their literals, so a
// rename has to be carried there by hand.
constexpr std::string_view kQueryExpenses = "query_expenses";
constexpr std::string_view kQueryMaintenanceStatus = "query_maintenance_status";
constexpr std::string_view kQueryMaintenanceHistory = "query_maintenance_history";

// The parameters of query_expenses, in the order of their array form.
constexpr std::array<std::string_view, 7> kExpenseQueryFields = {
    "date_from", "date_to", "merchant", "category_name", "category_id", "limit", "sort",
};
constexpr model_json::RecordShape kExpenseQueryShape{"AiExpenseQuery", kExpenseQueryFields};

// query_expenses's parameters as the model wrote them, typed but not yet
// checked against each other.
struct AiExpenseQuery {
    std::optional<std::string> date_from;
    std::optional<std::string> date_to;
    std::optional<std::string> merchant;
    // This pointer and the next refer into the params given to read_expense_query, so the query is
    // usable only while those params live.
    Json const* category_name = nullptr; // any JSON value; null when absent
    Json const* category_id = nullptr;   // any JSON value; null when absent
    std::optional<model_json::LooseInt> limit;
    std::optional<std::string> sort;
};

// The reader's error text, for the one refusal that carries it.
std::expected<AiExpenseQuery, std::string> read_expense_query(Json const& params) {
    auto const record = model_json::RecordView::of(params, kExpenseQueryShape);
    if (!record) return std::unexpected(record.error());
    auto const text = [&](std::string_view name) { return model_json::text_field(*record, name, Presence::Optional); };

    AiExpenseQuery query;
    // Each of these results has two layers: the outer one says whether the field could be read,
    // the inner optional whether it was given. The first field that fails, in the order written
    // here, decides the error text.
    auto date_from = text("date_from");
    if (!date_from) return std::unexpected(date_from.error());
    auto date_to = text("date_to");
    if (!date_to) return std::unexpected(date_to.error());
    auto merchant = text("merchant");
    if (!merchant) return std::unexpected(merchant.error());
    auto limit = model_json::loose_int_field(*record, "limit", Presence::Optional);
    if (!limit) return std::unexpected(limit.error());
    auto sort = text("sort");
    if (!sort) return std::unexpected(sort.error());

    query.date_from = std::move(*date_from);
    query.date_to = std::move(*date_to);
    query.merchant = std::move(*merchant);
    query.limit = std::move(*limit);
    query.sort = std::move(*sort);
    // The two category fields are taken raw, so that category_filter can answer a wrong kind of
    // value with its own hint instead of the reader's error.
    query.category_name = record->field("category_name");
    query.category_id = record->field("category_id");
    return query;
}

// An explicit JSON null counts as not given, so {"category_id": null} is not refused.
bool is_given(Json const* value) { return value != nullptr && !value->is_null(); }

// The category filter: none, the trimmed name, or the refusal of a blank or
// non-text name, or of a category id given without a name.
Result<std::optional<std::string>> category_filter(AiExpenseQuery const& query) {
    // For example, " Food " becomes "Food", and a category_id of 7 on its own is refused. With
    // both given the name wins and the id is ignored, which is why the id is tested only after the
    // name has been read.
    std::optional<std::string> name;
    if (is_given(query.category_name)) {
        if (!query.category_name->is_string())
            return fail(AppError::validation("category_name must be the category's name as text", "category_name"));
        std::string_view const trimmed = text::trim_white_space(query.category_name->get_ref<std::string const&>());
        if (trimmed.empty())
            return fail(AppError::validation("category_name must not be blank; omit it to search every category",
                                             "category_name"));
        // The trimmed view points into the JSON string, so the name is copied to let the filter
        // own it.
        name = std::string(trimmed);
    }
    if (is_given(query.category_id) && !name)
        return fail(AppError::validation(
            "query_expenses has no category_id parameter; pass the category's name as category_name", "category_name"));
    return name;
}

// The integer form as given; the text form trimmed and read as a decimal
// number, no limit when it does not read.
std::optional<std::int64_t> limit_of(std::optional<model_json::LooseInt> const& limit) {
    if (!limit) return std::nullopt;
    // An integer 20 and the text " 20 " both give 20; a text such as "ten" gives no limit.
    if (auto const* integer = std::get_if<std::int64_t>(&*limit)) return *integer;
    return model_json::parse_decimal_i64(text::trim_white_space(std::get<std::string>(*limit)));
}

Result<std::string> query_expenses(storage::ProfileScope const& db_state, Json const& params) {
    auto const query = read_expense_query(params);
    if (!query)
        return fail(AppError::validation(fmt::format("query_expenses params are not valid: {}", query.error())));
    // Settled before the database is opened, so a bad category is refused without waiting for the
    // lock.
    auto category_name = TRY(category_filter(*query));

    // This one filter goes to both the query and the formatter, so the filters listed in the
    // result are those the query was given.
    ExpenseQueryFilter filter;
    filter.date_from = query->date_from;
    filter.date_to = query->date_to;
    filter.merchant = query->merchant;
    filter.category_name = std::move(category_name);
    filter.limit = limit_of(query->limit);
    filter.sort = query->sort;

    return db_state.with_database([&](db::Connection& connection) -> Result<std::string> {
        auto const rows = TRY(db::expense::query_expenses_filtered(connection, filter));
        log::info(kChatLogTarget, "Tool query_expenses returned {} results", rows.size());
        return format_query_expenses_result(filter, rows);
    });
}

// The forgiving reading of an id or limit: a JSON integer in range, or a
// text that reads as one exactly as received.
std::optional<std::int64_t> lenient_integer(Json const* value) {
    if (value == nullptr) return std::nullopt;
    // The text goes to the parser untrimmed, unlike in limit_of.
    if (value->is_string()) return model_json::parse_decimal_i64(value->get_ref<std::string const&>());
    return model_json::exact_integer(*value);
}

// A value that is not text counts as absent, so {"status_filter": 3} acts like no filter at all.
std::optional<std::string> text_param(Json const& params, std::string_view name) {
    Json const* value = model_json::member_of(params, name);
    if (value == nullptr || !value->is_string()) return std::nullopt;
    return value->get<std::string>();
}

Result<std::string> query_maintenance_status(storage::ProfileScope const& db_state, Json const& params) {
    // Both members are optional: an absent or unreadable value is passed on as empty and refuses
    // nothing.
    db::maintenance::MaintenanceStatusQuery const query{
        .vehicle_id = lenient_integer(model_json::member_of(params, "vehicle_id")),
        .status_filter = text_param(params, "status_filter"),
    };
    return db_state.with_database([&](db::Connection& connection) -> Result<std::string> {
        auto const rows = TRY(db::maintenance::tasks_by_status(connection, query));
        log::info(kChatLogTarget, "Tool query_maintenance_status returned {} results", rows.size());
        return format_maintenance_status_result(rows);
    });
}

Result<std::string> query_maintenance_history(storage::ProfileScope const& db_state, Json const& params) {
    auto const vehicle_id = lenient_integer(model_json::member_of(params, "vehicle_id"));
    // An id that is present but unreadable, such as "abc", ends here too, with the same message as
    // a missing one.
    if (!vehicle_id)
        return fail(AppError::validation("vehicle_id is required for query_maintenance_history", "vehicle_id"));
    auto const task_type_key = text_param(params, "task_type_key");
    auto const limit = lenient_integer(model_json::member_of(params, "limit"));
    return db_state.with_database([&](db::Connection& connection) -> Result<std::string> {
        auto const rows = TRY(db::maintenance::recent_service_logs(connection, *vehicle_id, task_type_key, limit));
        log::info(kChatLogTarget, "Tool query_maintenance_history returned {} results", rows.size());
        return format_maintenance_history_result(rows);
    });
}

template <typename T>
std::string or_dash(std::optional<T> const& value) {
    // The dash keeps a missing value's column in the table row. T can be any type that fmt
    // formats.
    return value ? fmt::format("{}", *value) : std::string("-");
}

} // namespace

Result<std::string> execute_tool(storage::ProfileScope const& db_state, ai::ToolCallRequest const& request) {
    if (request.tool == kQueryExpenses) return query_expenses(db_state, request.params);
    if (request.tool == kQueryMaintenanceStatus) return query_maintenance_status(db_state, request.params);
    if (request.tool == kQueryMaintenanceHistory) return query_maintenance_history(db_state, request.params);
    // Reached without taking the lock. The text converts to a successful Result, and it repeats
    // the requested name so the model can see what it asked for.
    return fmt::format("Tool result: Unknown tool '{}'", request.tool);
}

// There are no thousands separators: 1234567 cents gives $12345.67. A double holds whole cents
// exactly up to 2^53, far beyond ordinary amounts.
std::string dollars_text(std::int64_t cents) { return fmt::format("${:.2f}", static_cast<double>(cents) / 100.0); }

std::string format_query_expenses_result(ExpenseQueryFilter const& filter,
                                         std::span<db::expense::ExpenseQueryRow const> rows) {
    // Worked out again from the filter, so a number is reported even when the model gave no limit.
    std::int64_t const limit = db::expense::effective_query_limit(filter.limit);
    // An empty optional compares unequal, so a missing sort, like any value other than the
    // ascending constant, is reported as date_desc.
    bool const ascending = filter.sort == db::expense::kSortDateAscending;

    std::vector<std::string> applied;
    auto const add_text = [&](std::string_view name, std::optional<std::string> const& value) {
        // Quoting keeps a comma inside a value from looking like the start of the next filter, as
        // in merchant="A, B".
        if (value) applied.push_back(fmt::format("{}={}", name, json::quote(*value)));
    };
    add_text("category_name", filter.category_name);
    add_text("merchant", filter.merchant);
    add_text("date_from", filter.date_from);
    add_text("date_to", filter.date_to);
    applied.push_back(fmt::format("limit={}", limit));
    applied.push_back(fmt::format("sort={}", json::quote(ascending ? "date_asc" : "date_desc")));
    std::string filters;
    // The separator is chosen while `filters` still lacks the item, so the first one gets no
    // comma. A category and an effective limit of 20 give: category_name="Food", limit=20,
    // sort="date_desc".
    for (auto const& item : applied) filters += (filters.empty() ? "" : ", ") + item;

    if (rows.empty())
        return fmt::format(
            "Tool result for query_expenses (applied filters: {}): No expenses found matching the query.", filters);

    // A full page cannot show whether more rows exist, hence "may": with a limit of 20, 20 rows
    // add the note and 19 do not. The cast avoids comparing signed with unsigned.
    bool const limit_reached = static_cast<std::int64_t>(rows.size()) >= limit;
    std::string text = fmt::format("Tool result for query_expenses (applied filters: {}): {} expense(s) found{}:\n",
                                   filters, rows.size(), limit_reached ? " (limit reached, more may exist)" : "");
    text += "| Date | Merchant | Amount | Category |\n";
    text += "|------|----------|--------|----------|\n";
    for (auto const& row : rows)
        text += fmt::format("| {} | {} | {} | {} |\n", row.date, row.merchant, dollars_text(row.amount_cents),
                            row.category_name);
    return text;
}

std::string format_maintenance_status_result(std::span<db::maintenance::MaintenanceStatusRow const> rows) {
    // Returning here keeps a table header from being sent with no rows under it.
    if (rows.empty()) return "Tool result: No maintenance data found matching the query.";
    std::string text = fmt::format("Tool result: {} maintenance task(s) found:\n", rows.size());
    text += "| Vehicle | Task | Status | Next Due Date | Next Due Km | Km Remaining | Days Remaining |\n";
    text += "|---------|------|--------|---------------|-------------|--------------|----------------|\n";
    // Vehicle, task and status are printed directly; the four due values can be missing, and each
    // then shows a dash.
    for (auto const& row : rows)
        text += fmt::format("| {} | {} | {} | {} | {} | {} | {} |\n", row.vehicle_name, row.task_type_key, row.status,
                            or_dash(row.next_due_date), or_dash(row.next_due_odometer_km), or_dash(row.km_remaining),
                            or_dash(row.days_remaining));
    return text;
}

std::string format_maintenance_history_result(std::span<db::maintenance::RecentServiceLog const> rows) {
    if (rows.empty()) return "Tool result: No service history found.";
    std::string text = fmt::format("Tool result: {} service log(s) found:\n", rows.size());
    text += "| Date | Task | Odometer (km) | Notes |\n";
    text += "|------|------|---------------|-------|\n";
    // Notes are the one optional column here.
    for (auto const& row : rows)
        text += fmt::format("| {} | {} | {} | {} |\n", row.service_date, row.service_name, row.odometer_km,
                            or_dash(row.notes));
    return text;
}

} // namespace lodra::commands::chat
