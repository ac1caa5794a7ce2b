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
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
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

// The `config` key of the last confirmed batch: its digest, a blank, and
// the id of its last stored expense.
inline constexpr char const* kLastConfirmedBatchKey = "last_confirmed_import";

struct StoredBatch {
    std::uint64_t count = 0;
    // The batch's digest was the last one recorded: nothing was stored now.
    bool already_stored = false;
};

// Inserts every row in one transaction: all of them or, on the first
// failure, none. A non-empty batch records `batch_digest` under
// kLastConfirmedBatchKey in the same transaction (replacing the previous
// one). When that key already holds `batch_digest` and the batch's last row
// is still stored under the recorded id, the batch was stored by an earlier
// confirmation whose answer never arrived (a crash after the commit), and
// nothing is stored again. Returns the number of rows of the batch either
// way.
Result<StoredBatch> insert_imported_expenses(Connection& connection, std::vector<ImportedExpense> const& rows,
                                             std::string_view batch_digest);

// What one confirmed row teaches: the merchant key (trimmed, full lower
// case), the category the user chose, and whether that corrects the AI's
// suggestion.
struct HintLesson {
    std::string merchant_key;
    std::int64_t budget_category_id = 0;
    bool correction = false;
};

// Learns every row in order, in one transaction with a savepoint per row
// (one commit, so one disk sync, for a whole statement). Each row inserts
// the (key, category) hint when new, then raises it (accepted: +0.1, at most
// 1.0; correction: 1.0) with its usage, and on a correction lowers the key's
// other categories (x0.7, at least 0.1). A row whose statement fails is
// rolled back to its savepoint, so it leaves nothing; `skipped` receives its
// error and the next row is learned. Only a failure of the transaction
// itself (begin, savepoint, commit) is returned, and then no row's lesson
// stays.
Result<void> learn_hints(Connection& connection, std::span<HintLesson const> lessons,
                         std::function<void(AppError const&)> const& skipped);

// The audit row of a confirmed import: ("import", 0, "create", NULL,
// {"transaction_count":N,"source":"cc_import"}).
Result<void> record_import_audit(Connection& connection, std::uint64_t transaction_count);

} // namespace lodra::db::statement_import
