#include "db/statement_import.hpp"

#include <fmt/format.h>

namespace lodra::db::statement_import {

namespace {

constexpr char const* kInsertExpense =
    "INSERT INTO expenses (merchant, amount_cents, budget_category_id, date, source) "
    "VALUES (?1, ?2, ?3, ?4, 'import')";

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
constexpr char const* kWeakenOthers = "UPDATE merchant_category_hints\n"
                                      "SET confidence_score = MAX(0.1, confidence_score * 0.7),\n"
                                      "last_updated = datetime('now')\n"
                                      "WHERE merchant = ?1 AND budget_category_id != ?2";

constexpr std::int64_t kNoEntity = 0;
constexpr char const* kInsertAudit = "INSERT INTO audit_log (entity_type, entity_id, action, old_value, new_value) "
                                     "VALUES (?1, ?2, ?3, ?4, ?5)";

} // namespace

Result<std::uint64_t> insert_imported_expenses(Connection& connection, std::vector<ImportedExpense> const& rows) {
    auto transaction = TRY(Transaction::begin(connection));
    auto insert = TRY(connection.prepare(kInsertExpense));
    std::uint64_t stored = 0;
    for (auto const& row : rows) {
        insert.reset();
        TRY(insert.bind_all(row.merchant, row.amount_cents, row.budget_category_id, row.date));
        TRY(insert.run());
        ++stored;
    }
    TRY(transaction.commit());
    return stored;
}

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

Result<void> record_import_audit(Connection& connection, std::uint64_t transaction_count) {
    // Built by hand: the two keys keep this order, which the sorted writer
    // of other audit values would not. An import is no single entity; the
    // audit table's entity id is NOT NULL, so it records 0 for "none", as a
    // template application does.
    auto const value = fmt::format(R"({{"transaction_count":{},"source":"cc_import"}})", transaction_count);
    TRY(connection.execute(kInsertAudit, "import", kNoEntity, "create", std::nullopt, value));
    return {};
}

} // namespace lodra::db::statement_import
