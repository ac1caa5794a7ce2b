#include "commands/import.hpp"

#include <fmt/format.h>

#include "commands/import_dates.hpp"
#include "commands/import_files.hpp"
#include "commands/registry.hpp"
#include "commands/states.hpp"
#include "core/full_case.hpp"
#include "core/logging.hpp"
#include "core/text.hpp"
#include "db/budget.hpp"
#include "db/statement_import.hpp"

namespace lodra::commands {

void register_import_commands(Registry& registry) {
    registry.sync("validate_cc_file", &import::validate_cc_file, Arg<std::string>{"file_path"});
    registry.sync("save_import_clipboard_image", &import::save_import_clipboard_image, App{"app"},
                  Arg<std::string>{"bytes_base64"}, Arg<std::string>{"extension"});
    registry.sync("confirm_import", &import::confirm_import, State<storage::DbState>{"state"},
                  Arg<std::vector<import::ConfirmTransaction>>{"transactions"});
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

// Every row's lesson, each row in a savepoint of one transaction: a row is
// learned whole or not at all, and the whole learning costs one commit
// instead of two or three per row. Nothing here fails the confirmation.
void learn_from_rows(db::Connection& connection, std::vector<ConfirmTransaction> const& rows) {
    auto transaction = db::Transaction::begin(connection);
    if (!transaction) return log_hint_failure(transaction.error());
    for (auto const& row : rows) {
        if (text::trim_white_space(row.merchant).size() < kMinHintMerchantBytes) continue;
        stored::HintLesson const lesson{merchant_key(row.merchant), row.budget_category_id,
                                        row.original_suggested_category_id &&
                                            *row.original_suggested_category_id != row.budget_category_id};
        if (auto opened = connection.execute_batch("SAVEPOINT hint_row"); !opened) {
            log_hint_failure(opened.error());
            continue;
        }
        if (auto learned = stored::learn_hint(connection, lesson); !learned) {
            log_hint_failure(learned.error());
            // Undoing the row's earlier statements; should that fail too,
            // the release below keeps them, which only means a half lesson.
            (void)connection.execute_batch("ROLLBACK TO hint_row");
        }
        // Fails only when the savepoint is already gone (the transaction was
        // ended by the failure), and then there is nothing to release.
        (void)connection.execute_batch("RELEASE hint_row");
    }
    if (auto committed = transaction->commit(); !committed) log_hint_failure(committed.error());
}

} // namespace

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
