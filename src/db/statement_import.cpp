/*
 * Stores a confirmed import's rows, learns merchant hints from them and writes the audit row. The
 * three public functions are independent writes: the first two each open an immediate transaction
 * of their own, and the audit insert opens none. Storing is all or nothing and leaves a record in
 * the config table by which a repeated confirmation is recognised, while learning gives up single
 * rows and keeps the rest.
 */
#include "db/statement_import.hpp"

#include <fmt/format.h>

#include "db/config.hpp"

namespace lodra::db::statement_import {

namespace {

constexpr char const* kInsertExpense =
    "INSERT INTO expenses (merchant, amount_cents, budget_category_id, date, source) "
    "VALUES (?1, ?2, ?3, ?4, 'import')";

// Compares every column the insert fills as well as the id, so an expense edited since, or another
// one under a reused id, does not count as the batch's last row.
constexpr char const* kFindStoredRow =
    "SELECT 1 FROM expenses WHERE id = ?1 AND source = 'import' AND merchant = ?2 AND amount_cents = ?3 "
    "AND budget_category_id = ?4 AND date = ?5";

// An existing pair is left as it is. A new one starts at score 1.0 and usage 1, and the update
// that follows in learn_hint brings its usage to 2.
constexpr char const* kInsertHint = "INSERT OR IGNORE INTO merchant_category_hints "
                                    "(merchant, budget_category_id, confidence_score, usage_count) "
                                    "VALUES (?1, ?2, 1.0, 1)";
constexpr char const* kStrengthenAccepted = "UPDATE merchant_category_hints\n"
                                            "SET usage_count = usage_count + 1,\n"
                                            "confidence_score = MIN(1.0, confidence_score + 0.1),\n"
                                            "last_updated = datetime('now')\n"
                                            "WHERE merchant = ?1 AND budget_category_id = ?2";
constexpr char const* kConfirmCorrection = "UPDATE merchant_category_hints\n"
                                           "SET usage_count = usage_count + 1,\n"
                                           "confidence_score = 1.0,\n"
                                           "last_updated = datetime('now')\n"
                                           "WHERE merchant = ?1 AND budget_category_id = ?2";
// A score of 1.0 falls to 0.7, then 0.49; 0.12 would become 0.084 and is held at 0.1.
constexpr char const* kWeakenOthers = "UPDATE merchant_category_hints\n"
                                      "SET confidence_score = MAX(0.1, confidence_score * 0.7),\n"
                                      "last_updated = datetime('now')\n"
                                      "WHERE merchant = ?1 AND budget_category_id != ?2";

constexpr std::int64_t kNoEntity = 0;
constexpr char const* kInsertAudit = "INSERT INTO audit_log (entity_type, entity_id, action, old_value, new_value) "
                                     "VALUES (?1, ?2, ?3, ?4, ?5)";

// Whether the batch with this digest is the one recorded last and its last
// row is still stored where it was: after the profile's data was deleted,
// or that expense by hand, the same batch is stored anew.
Result<bool> batch_is_stored(Connection& connection, ImportedExpense const& last_row, std::string_view batch_digest) {
    // The record reads "<digest> <id>". If it is absent or does not parse, the answer is false and
    // the batch gets stored.
    auto const record = config::get_config(connection, kLastConfirmedBatchKey);
    if (!record) return false;
    auto const blank = record->find(' ');
    // The digest ends at the first blank, so a digest containing one would never match.
    if (blank == std::string::npos || std::string_view(*record).substr(0, blank) != batch_digest) return false;
    auto const last_id = config::parse_stored_integer(std::string_view(*record).substr(blank + 1));
    if (!last_id) return false;
    auto statement = TRY(connection.prepare(kFindStoredRow));
    TRY(statement.bind_all(*last_id, last_row.merchant, last_row.amount_cents, last_row.budget_category_id,
                           last_row.date));
    return statement.step();
}

} // namespace

Result<StoredBatch> insert_imported_expenses(Connection& connection, std::vector<ImportedExpense> const& rows,
                                             std::string_view batch_digest) {
    StoredBatch stored{rows.size(), false};
    // Immediate takes the write lock before the check below, so no other connection can store the
    // same batch between the check and the inserts.
    auto transaction = TRY(Transaction::begin(connection, Transaction::Behaviour::Immediate));
    // The emptiness test must come first, as back() on an empty vector is undefined.
    if (!rows.empty() && TRY(batch_is_stored(connection, rows.back(), batch_digest))) {
        stored.already_stored = true;
        return stored; // rolled back: nothing was written
    }
    auto insert = TRY(connection.prepare(kInsertExpense));
    for (auto const& row : rows) {
        // SQLite refuses new bindings on a statement that has been stepped and not reset, so the
        // reset precedes each bind.
        insert.reset();
        TRY(insert.bind_all(row.merchant, row.amount_cents, row.budget_category_id, row.date));
        TRY(insert.run());
    }
    if (!rows.empty()) {
        // The row id is read before set_config runs, since a write there could insert a row of its
        // own and change it.
        auto const record = fmt::format("{} {}", batch_digest, connection.last_insert_rowid());
        TRY(config::set_config(connection, kLastConfirmedBatchKey, record));
    }
    TRY(transaction.commit());
    return stored;
}

namespace {

// The insert goes first so that the updates find a row for the pair. Any failing step returns at
// once, and the caller's savepoint undoes the earlier ones.
Result<void> learn_hint(Connection& connection, HintLesson const& lesson) {
    auto const& key = lesson.merchant_key;
    auto const category = lesson.budget_category_id;
    TRY(connection.execute(kInsertHint, key, category));
    if (!lesson.correction) {
        TRY(connection.execute(kStrengthenAccepted, key, category));
        return {};
    }
    TRY(connection.execute(kConfirmCorrection, key, category));
    TRY(connection.execute(kWeakenOthers, key, category));
    return {};
}

} // namespace

Result<void> learn_hints(Connection& connection, std::span<HintLesson const> lessons,
                         std::function<void(AppError const&)> const& skipped) {
    if (lessons.empty()) return {};
    auto transaction = TRY(Transaction::begin(connection, Transaction::Behaviour::Immediate));
    for (auto const& lesson : lessons) {
        TRY(connection.execute_batch("SAVEPOINT hint_lesson"));
        if (auto learned = learn_hint(connection, lesson); !learned) {
            // ROLLBACK TO undoes the row's changes but leaves the savepoint open, so the RELEASE
            // below is needed after a failure too and lets the next row reuse the name.
            TRY(connection.execute_batch("ROLLBACK TO hint_lesson"));
            // Called without a check and with the transaction still open, so `skipped` must hold a
            // function.
            skipped(learned.error());
        }
        TRY(connection.execute_batch("RELEASE hint_lesson"));
    }
    TRY(transaction.commit());
    return {};
}

Result<void> record_import_audit(Connection& connection, std::uint64_t transaction_count) {
    // Built by hand: the two keys keep this order, which the sorted writer
    // of other audit values would not. An import is no single entity; the
    // audit table's entity id is NOT NULL, so it records 0 for "none", as a
    // template application does.
    auto const value = fmt::format(R"({{"transaction_count":{},"source":"cc_import"}})", transaction_count);
    // The old value is NULL, and the doubled braces above print as single ones: a count of 3 gives
    // {"transaction_count":3,"source":"cc_import"}.
    TRY(connection.execute(kInsertAudit, "import", kNoEntity, "create", std::nullopt, value));
    return {};
}

} // namespace lodra::db::statement_import
