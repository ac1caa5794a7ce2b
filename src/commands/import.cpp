#include "commands/import.hpp"

#include <fmt/format.h>

#include "ai/cc_parser.hpp"
#include "commands/ai_call.hpp"
#include "commands/import_dates.hpp"
#include "commands/import_files.hpp"
#include "commands/import_reply.hpp"
#include "commands/insights.hpp"
#include "commands/registry.hpp"
#include "commands/states.hpp"
#include "core/dates.hpp"
#include "core/full_case.hpp"
#include "core/logging.hpp"
#include "core/text.hpp"
#include "db/budget.hpp"
#include "db/expense_query.hpp"
#include "db/statement_import.hpp"

namespace lodra::commands {

void register_import_commands(Registry& registry) {
    registry.sync("validate_cc_file", &import::validate_cc_file, Arg<std::string>{"file_path"});
    registry.sync("save_import_clipboard_image", &import::save_import_clipboard_image, App{"app"},
                  Arg<std::string>{"bytes_base64"}, Arg<std::string>{"extension"});
    registry.network_async(
        "import_cc_statement",
        [](Host& host, storage::DbState& state, ai::AiStateLock&, std::string file_path) {
            // The AI state is looked up again when its handle is copied.
            return import::import_cc_statement(host, state, std::move(file_path));
        },
        App{"app"}, State<storage::DbState>{"db_state"}, State<ai::AiStateLock>{"ai_state"},
        Arg<std::string>{"file_path"});
    registry.sync("confirm_import", &import::confirm_import, State<storage::DbState>{"state"},
                  Arg<std::vector<import::ConfirmTransaction>>{"transactions"});
    register_insight_commands(registry);
}

} // namespace lodra::commands

namespace lodra::commands::import {

namespace {

namespace stored = db::statement_import;

Result<std::vector<std::string>> normalise_dates(std::vector<ConfirmTransaction> const& rows) {
    std::vector<std::string> dates;
    dates.reserve(rows.size());
    for (auto const& row : rows) dates.push_back(TRY(parse_statement_date(row.date)));
    return dates;
}

// The rows as they are stored, after the checks of each row in order.
Result<std::vector<stored::ImportedExpense>>
checked_rows(db::Connection& connection, std::vector<ConfirmTransaction> const& rows, std::vector<std::string> dates) {
    std::vector<stored::ImportedExpense> checked;
    checked.reserve(rows.size());
    for (std::size_t index = 0; index < rows.size(); ++index) {
        auto const& row = rows[index];
        auto const number = index + 1;
        auto const merchant = text::trim_white_space(row.merchant);
        if (merchant.empty())
            return fail(AppError::validation(fmt::format("Row {}: merchant name is required", number), "merchant"));
        if (row.amount_cents < 1)
            return fail(
                AppError::validation(fmt::format("Row {}: amount must be greater than 0", number), "amount_cents"));
        if (!TRY(db::budget::category_is_active(connection, row.budget_category_id)))
            return fail(AppError::validation(
                fmt::format("Row {}: budget category not found (id={})", number, row.budget_category_id),
                "budget_category_id"));
        checked.push_back({std::string(merchant), row.amount_cents, row.budget_category_id, std::move(dates[index])});
    }
    return checked;
}

void log_hint_failure(AppError const& error) {
    log::warn(kLogTarget, "Failed to record merchant hint: {}", error.display());
}

// Every row's lesson, in order, each statement committing by itself. A
// row whose statement fails keeps what its earlier statements did and is
// logged; the next row is learned all the same, and nothing here fails the
// confirmation. Two or three commits per row keep 500 rows under a second
// (bench/import_bench.cpp); should a slower disk need it, per-row savepoints
// inside one transaction cost one commit in all.
void learn_from_rows(db::Connection& connection, std::vector<ConfirmTransaction> const& rows) {
    for (auto const& row : rows) {
        if (text::trim_white_space(row.merchant).size() < kMinHintMerchantBytes) continue;
        stored::HintLesson const lesson{merchant_key(row.merchant), row.budget_category_id,
                                        row.original_suggested_category_id &&
                                            *row.original_suggested_category_id != row.budget_category_id};
        if (auto learned = stored::learn_hint(connection, lesson); !learned) log_hint_failure(learned.error());
    }
}

// What the prompt shows of the profile, read under one hold of the lock.
struct PromptData {
    std::string profile_id;
    std::vector<db::budget::BudgetCategory> categories;
    std::vector<db::budget::BudgetGroup> groups;
    std::vector<db::expense::MerchantHint> hints;
};

Result<PromptData> read_prompt_data(storage::DbState& state) {
    auto guard = TRY(state.lock());
    if (!guard->dataset_id || !guard->connection) return fail(AppError::not_configured());
    auto& connection = *guard->connection;
    PromptData data;
    data.profile_id = *guard->dataset_id;
    data.categories = TRY(db::budget::list_all_categories(connection));
    data.groups = TRY(db::budget::list_groups(connection));
    data.hints = TRY(db::expense::top_merchant_hints(connection));
    return data;
}

void emit_progress(Host& host, std::string_view stage, std::optional<std::string> message) {
    OrderedJson payload = OrderedJson::object();
    payload["stage"] = stage;
    payload["message"] = message ? OrderedJson(*message) : OrderedJson(nullptr);
    host.emit(kProgressEvent, std::move(payload));
}

// The file read, the request and the reading of the reply.
Result<StatementReading> read_statement(std::string const& file_path, PromptData const& data, AiCall const& call) {
    namespace parser = ai::cc_parser;
    auto const extension = lower_extension(file_path);
    auto bytes = TRY(read_statement_file(file_path));
    log::info(parser::kLogTarget, "Preparing statement for AI extraction ({} bytes, type: {})", bytes.size(),
              extension);
    auto attachment = TRY(parser::check_file_type(extension, std::move(bytes)));

    ai::AiRequest request;
    request.operation = ai::AiOperation::StatementImport;
    request.system =
        parser::build_prompt(dates::format_iso_date(dates::today_local()), data.categories, data.groups, data.hints);
    request.messages.push_back({parser::kStatementUserText, ai::AiRole::User});
    request.attachment = std::move(attachment);
    auto const reply = TRY(invoke_ai(call, std::move(request), [](std::string_view) {}));

    log::info(parser::kLogTarget, "AI response received, parsing JSON");
    auto reading = TRY(read_statement_reply(reply));
    log::info(parser::kLogTarget, "Parsed {} transactions ({} auto, {} flagged, {} unreadable)",
              reading.transactions.size(), reading.auto_count, reading.flagged_count, reading.unreadable.size());
    return reading;
}

// Steps up to the model's reading; every failure here ends the import.
Result<StatementReading> prepare_and_read(Host& host, storage::DbState& state, std::string const& file_path) {
    auto const data = TRY(read_prompt_data(state));
    auto const app_dir = TRY(host.app_data_dir());
    TRY(check_import_path(app_dir, data.profile_id, file_path));
    auto const call = TRY(prepare_ai_call(host));
    emit_progress(host, "extracting", "AI is reading your statement...");
    log::info(kLogTarget, "Starting AI extraction for the selected statement");
    return read_statement(file_path, data, call);
}

// The positions of the transactions already recorded as expenses; empty
// when the test cannot run (it never fails the import).
std::vector<std::size_t> find_duplicates(storage::DbState& state, std::vector<StatementTransaction> const& found) {
    std::vector<db::expense::DuplicateProbe> probes;
    probes.reserve(found.size());
    for (auto const& transaction : found)
        probes.push_back({transaction.merchant, transaction.date, transaction.amount_cents});
    auto duplicates = state.with_database(
        [&](db::Connection& connection) { return db::expense::is_duplicate_expense(connection, probes); });
    if (!duplicates) {
        log::error(kLogTarget, "Duplicate check failed (non-blocking): {}", duplicates.error().display());
        return {};
    }
    if (!duplicates->empty()) log::info(kLogTarget, "{} potential duplicate(s) found", duplicates->size());
    return std::move(*duplicates);
}

OrderedJson import_result(StatementReading const& reading, std::vector<std::size_t> const& duplicates) {
    OrderedJson transactions = OrderedJson::array();
    for (auto const& transaction : reading.transactions) transactions.push_back(transaction.to_json());
    OrderedJson result = OrderedJson::object();
    result["transactions"] = std::move(transactions);
    result["flagged_count"] = reading.flagged_count;
    result["auto_count"] = reading.auto_count;
    result["unreadable"] = reading.unreadable;
    result["duplicate_indices"] = duplicates;
    return result;
}

} // namespace

Result<void> import_cc_statement(Host& host, storage::DbState& state, std::string file_path) {
    emit_progress(host, "uploading", "Preparing file...");
    auto reading = prepare_and_read(host, state, file_path);
    if (!reading) {
        auto const display = reading.error().display();
        log::error(kLogTarget, "Import failed: {}", display);
        OrderedJson payload = OrderedJson::object();
        payload["message"] = display;
        payload["recoverable"] = true;
        host.emit(kErrorEvent, std::move(payload));
        return fail(std::move(reading).error());
    }
    emit_progress(host, "categorizing", fmt::format("Categorized {} transactions...", reading->transactions.size()));
    auto const duplicates = find_duplicates(state, reading->transactions);
    emit_progress(host, "done", std::nullopt);
    host.emit(kCompleteEvent, import_result(*reading, duplicates));
    log::info(kLogTarget, "Import complete");
    return {};
}

OrderedJson ImportConfirmResult::to_json() const {
    OrderedJson object = OrderedJson::object();
    object["imported_count"] = imported_count;
    return object;
}

std::string merchant_key(std::string_view merchant) {
    return std::string(text::trim_white_space(text::to_lower_full(text::trim_white_space(merchant))));
}

Result<ImportConfirmResult> confirm_import(storage::DbState& state, std::vector<ConfirmTransaction> transactions) {
    return state.with_database([&](db::Connection& connection) -> Result<ImportConfirmResult> {
        auto dates = TRY(normalise_dates(transactions));
        auto const rows = TRY(checked_rows(connection, transactions, std::move(dates)));
        auto const stored_count = TRY(stored::insert_imported_expenses(connection, rows));
        learn_from_rows(connection, transactions);
        TRY(stored::record_import_audit(connection, stored_count));
        log::info(kLogTarget, "Confirmed import: {} transactions saved", stored_count);
        return ImportConfirmResult{stored_count};
    });
}

} // namespace lodra::commands::import
