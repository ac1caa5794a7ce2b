// The writes of a confirmed statement import: the reviewed rows stored as
// expenses with the source "import" in one transaction, the merchant-to-
// category hints learned from them, and the import's audit row.
//
// The hint table `merchant_category_hints` holds one row per (merchant key,
// category). Its scores move in steps: +0.1 per accepted row up to 1.0, to
// 1.0 at once when the user corrects to a category, x0.7 for every other
// category of a corrected merchant, never below 0.1. The statement reader
// shows the strongest hints to the model (db::expense::top_merchant_hints).
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "core/error.hpp"
#include "db/connection.hpp"

namespace lodra::db::statement_import {

// One row to store; merchant trimmed and date "%Y-%m-%d" already.
struct ImportedExpense {
    std::string merchant;
    std::int64_t amount_cents = 0;
    std::int64_t budget_category_id = 0;
    std::string date;
};

// Inserts every row in one transaction: all of them or, on the first
// failure, none. Returns the number stored.
Result<std::uint64_t> insert_imported_expenses(Connection& connection, std::vector<ImportedExpense> const& rows);

// What one confirmed row teaches: the merchant key (trimmed, full lower
// case), the category the user chose, and whether that corrects the AI's
// suggestion.
struct HintLesson {
    std::string merchant_key;
    std::int64_t budget_category_id = 0;
    bool correction = false;
};

// Learns one row: inserts the (key, category) hint when new, then raises it
// (accepted: +0.1, at most 1.0; correction: 1.0) with its usage, and on a
// correction lowers the key's other categories (x0.7, at least 0.1). The
// first failing statement ends the row with its error.
Result<void> learn_hint(Connection& connection, HintLesson const& lesson);

// The audit row of a confirmed import: ("import", 0, "create", NULL,
// {"transaction_count":N,"source":"cc_import"}).
Result<void> record_import_audit(Connection& connection, std::uint64_t transaction_count);

} // namespace lodra::db::statement_import
