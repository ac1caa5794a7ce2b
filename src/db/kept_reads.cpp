#include "db/kept_reads.hpp"

#include <any>

namespace lodra::db::kept_reads {

namespace {

// Temporary objects: they live in the connection's temp schema, so the file
// never holds them and a file of any version can be followed.
constexpr char const* kChangeLog = R"sql(
CREATE TEMP TABLE IF NOT EXISTS lodra_kept_changes (tbl INTEGER, sign INTEGER, date, amount, category, month);
CREATE TEMP TRIGGER IF NOT EXISTS lodra_kept_expense_in AFTER INSERT ON main.expenses BEGIN
  INSERT INTO lodra_kept_changes VALUES (0, 1, NEW.date, NEW.amount_cents, NEW.budget_category_id, NULL);
END;
CREATE TEMP TRIGGER IF NOT EXISTS lodra_kept_expense_out AFTER DELETE ON main.expenses BEGIN
  INSERT INTO lodra_kept_changes VALUES (0, -1, OLD.date, OLD.amount_cents, OLD.budget_category_id, NULL);
END;
CREATE TEMP TRIGGER IF NOT EXISTS lodra_kept_expense_change
AFTER UPDATE OF date, amount_cents, budget_category_id ON main.expenses BEGIN
  INSERT INTO lodra_kept_changes VALUES (0, -1, OLD.date, OLD.amount_cents, OLD.budget_category_id, NULL),
                                        (0, 1, NEW.date, NEW.amount_cents, NEW.budget_category_id, NULL);
END;
CREATE TEMP TRIGGER IF NOT EXISTS lodra_kept_income_in AFTER INSERT ON main.income_entries BEGIN
  INSERT INTO lodra_kept_changes VALUES (1, 1, NEW.date, NEW.amount_cents, NULL, NEW.month);
END;
CREATE TEMP TRIGGER IF NOT EXISTS lodra_kept_income_out AFTER DELETE ON main.income_entries BEGIN
  INSERT INTO lodra_kept_changes VALUES (1, -1, OLD.date, OLD.amount_cents, NULL, OLD.month);
END;
CREATE TEMP TRIGGER IF NOT EXISTS lodra_kept_income_change
AFTER UPDATE OF date, amount_cents, month ON main.income_entries BEGIN
  INSERT INTO lodra_kept_changes VALUES (1, -1, OLD.date, OLD.amount_cents, NULL, OLD.month),
                                        (1, 1, NEW.date, NEW.amount_cents, NULL, NEW.month);
END;
)sql";

Result<std::int64_t> pragma_value(Connection& connection, char const* sql) {
    auto statement = TRY(connection.prepare(sql));
    if (!TRY(statement.step())) return fail(AppError::database(std::string(sql) + " returned no row"));
    return statement.column_int64(0);
}

Result<FileStamp> file_stamp(Connection& connection) {
    return FileStamp{TRY(pragma_value(connection, "PRAGMA data_version")),
                     TRY(pragma_value(connection, "PRAGMA schema_version"))};
}

Result<std::vector<month_totals::RowChange>> logged_changes(Connection& connection) {
    auto log = TRY(connection.prepare("SELECT tbl, sign, date, amount, category, month FROM temp.lodra_kept_changes "
                                      "ORDER BY rowid"));
    month_totals::RowMonths months(connection);
    std::vector<month_totals::RowChange> changes;
    while (TRY(log.step())) changes.push_back(TRY(month_totals::row_change(months, log, 0)));
    return changes;
}

Result<bool> log_is_empty(Connection& connection) {
    auto any = TRY(connection.prepare("SELECT 1 FROM temp.lodra_kept_changes LIMIT 1"));
    return !TRY(any.step());
}

// Every kept entry brought through the changes: adjusted, or dropped where it
// cannot follow them.
void apply_to_kept(KeptReads& kept, std::vector<month_totals::RowChange> const& changes) {
    for (auto entry = kept.totals.begin(); entry != kept.totals.end();) {
        auto next = month_totals::apply_changes(entry->second, entry->first.first, entry->first.second, changes);
        if (!next) {
            entry = kept.totals.erase(entry);
            continue;
        }
        entry->second = std::move(*next);
        ++entry;
    }
    for (auto entry = kept.ranges.begin(); entry != kept.ranges.end();) {
        auto next = month_totals::apply_changes(entry->second, entry->first, changes);
        if (!next) {
            entry = kept.ranges.erase(entry);
            continue;
        }
        entry->second = std::move(*next);
        ++entry;
    }
    // A plain calendar date is never among the month reads' tested rows
    // (db/month_rows), so only a row with another date, come or gone, moves
    // them.
    for (auto const& change : changes) {
        if (change.plain_date) continue;
        kept.odd_date_ids.erase(change.table);
        std::erase_if(kept.unplain_near_month, [&](auto const& entry) { return entry.first.first == change.table; });
    }
}

Result<void> start_logging(Connection& connection, KeptReads& kept) {
    // Made outside transactions only: a rollback would take the triggers too.
    if (!connection.in_autocommit()) return {};
    kept.logging = static_cast<bool>(connection.execute_batch(kChangeLog));
    if (kept.logging) TRY(connection.execute_batch("DELETE FROM temp.lodra_kept_changes"));
    return {};
}

} // namespace

Result<KeptReads*> current(Connection& connection) {
    auto& slot = connection.kept_reads();
    if (!slot.has_value()) slot = std::make_shared<KeptReads>();
    auto& kept = *std::any_cast<std::shared_ptr<KeptReads>&>(slot);
    auto const stamp = TRY(file_stamp(connection));
    auto const changes = connection.total_changes();
    if (stamp != kept.stamp || (!kept.logging && changes != kept.seen_changes)) {
        // Another connection's commit, a schema change (which may have taken
        // the triggers with a table), or a change nothing logged.
        kept = KeptReads{stamp, -1, false, {}, {}, {}, {}};
        TRY(start_logging(connection, kept));
        kept.seen_changes = connection.total_changes();
        return &kept;
    }
    if (changes == kept.seen_changes) return &kept;
    if (!connection.in_autocommit()) {
        // Changes this transaction has logged are not kept before they commit.
        if (TRY(log_is_empty(connection))) return &kept;
        thread_local KeptReads scratch;
        scratch = KeptReads{};
        return &scratch;
    }
    apply_to_kept(kept, TRY(logged_changes(connection)));
    TRY(connection.execute_batch("DELETE FROM temp.lodra_kept_changes"));
    kept.seen_changes = connection.total_changes();
    return &kept;
}

} // namespace lodra::db::kept_reads
