#include "commands/import.hpp"

#include <fmt/format.h>

#include "ai/cc_parser.hpp"
#include "ai/sigv4.hpp"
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

// Every row's lesson, in order, in one transaction with a savepoint per row:
// a failing row leaves nothing of itself and is logged, the next row is
// learned all the same, and nothing here fails the confirmation. One commit
// for the whole statement instead of one per statement: a 500-row import
// waited on over a thousand disk syncs.
void learn_from_rows(db::Connection& connection, std::vector<ConfirmTransaction> const& rows) {
    std::vector<stored::HintLesson> lessons;
    lessons.reserve(rows.size());
    for (auto const& row : rows) {
        if (text::trim_white_space(row.merchant).size() < kMinHintMerchantBytes) continue;
        lessons.push_back(
            {merchant_key(row.merchant), row.budget_category_id,
             row.original_suggested_category_id && *row.original_suggested_category_id != row.budget_category_id});
    }
    if (auto learned = stored::learn_hints(connection, lessons, log_hint_failure); !learned)
        log_hint_failure(learned.error());
}

// What identifies a confirmed batch: the SHA-256 of its rows as they are
// stored, in order, with the suggestion each came with. Every text is
// length-prefixed, so no two batches share a digest text.
std::string batch_digest(std::vector<stored::ImportedExpense> const& rows,
                         std::vector<ConfirmTransaction> const& sent) {
    std::string text;
    for (std::size_t index = 0; index < rows.size(); ++index) {
        auto const& row = rows[index];
        auto const& suggested = sent[index].original_suggested_category_id;
        text += fmt::format("{}:{}|{}|{}|{}:{}|{}\n", row.merchant.size(), row.merchant, row.amount_cents,
                            row.budget_category_id, row.date.size(), row.date,
                            suggested ? std::to_string(*suggested) : std::string("-"));
    }
    return ai::sigv4::sha256_hex(text);
}

// What the prompt shows of the profile, read under one hold of the lock.
struct PromptData {
    std::string profile_id;
    std::vector<db::budget::BudgetCategory> categories;
    std::vector<db::budget::BudgetGroup> groups;
    std::vector<db::expense::MerchantHint> hints;
};

Result<PromptData> read_prompt_data(storage::ProfileScope const& profile) {
    auto guard = TRY(profile.lock_open());
    if (!guard->dataset_id) return fail(AppError::not_configured());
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
Result<StatementReading> prepare_and_read(Host& host, storage::ProfileScope const& profile,
                                          std::string const& file_path) {
    auto const data = TRY(read_prompt_data(profile));
    auto const app_dir = TRY(host.app_data_dir());
    TRY(check_import_path(app_dir, data.profile_id, file_path));
    auto const call = TRY(prepare_ai_call(host));
    emit_progress(host, "extracting", "AI is reading your statement...");
    log::info(kLogTarget, "Starting AI extraction for the selected statement");
    return read_statement(file_path, data, call);
}

// The positions of the transactions already recorded as expenses in the
// profile the import started in; empty when the test cannot run. Only a
// switch to another profile meanwhile fails the import: its rows would be
// reviewed, and stored, in a profile they were never read for.
Result<std::vector<std::size_t>> find_duplicates(storage::ProfileScope const& profile,
                                                 std::vector<StatementTransaction> const& found) {
    std::vector<db::expense::DuplicateProbe> probes;
    probes.reserve(found.size());
    for (auto const& transaction : found)
        probes.push_back({transaction.merchant, transaction.date, transaction.amount_cents});
    auto duplicates = profile.with_database(
        [&](db::Connection& connection) { return db::expense::is_duplicate_expense(connection, probes); });
    if (!duplicates && duplicates.error() == assistant_profile_changed()) return fail(std::move(duplicates).error());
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

Result<void> import_failed(Host& host, AppError error) {
    auto const display = error.display();
    log::error(kLogTarget, "Import failed: {}", display);
    OrderedJson payload = OrderedJson::object();
    payload["message"] = display;
    payload["recoverable"] = true;
    host.emit(kErrorEvent, std::move(payload));
    return fail(std::move(error));
}

} // namespace

Result<void> import_cc_statement(Host& host, storage::DbState& state, std::string file_path) {
    emit_progress(host, "uploading", "Preparing file...");
    auto const profile = pin_assistant_profile(state);
    if (!profile) return import_failed(host, profile.error());
    auto reading = prepare_and_read(host, *profile, file_path);
    if (!reading) return import_failed(host, std::move(reading).error());
    emit_progress(host, "categorizing", fmt::format("Categorized {} transactions...", reading->transactions.size()));
    auto const duplicates = find_duplicates(*profile, reading->transactions);
    if (!duplicates) return import_failed(host, duplicates.error());
    emit_progress(host, "done", std::nullopt);
    host.emit(kCompleteEvent, import_result(*reading, *duplicates));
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
        auto const stored = TRY(stored::insert_imported_expenses(connection, rows, batch_digest(rows, transactions)));
        if (stored.already_stored) {
            // The same batch again after its rows were committed (the answer
            // was lost to a crash): the person's rows are there once.
            log::info(kLogTarget, "Confirmed import: {} transactions were already saved", stored.count);
            return ImportConfirmResult{stored.count};
        }
        // From here on the rows are stored, and the call succeeds: an error
        // now would invite saving them a second time.
        learn_from_rows(connection, transactions);
        if (auto audited = stored::record_import_audit(connection, stored.count); !audited)
            log::error(kLogTarget, "Failed to write audit log: {}", audited.error().display());
        log::info(kLogTarget, "Confirmed import: {} transactions saved", stored.count);
        return ImportConfirmResult{stored.count};
    });
}

} // namespace lodra::commands::import
