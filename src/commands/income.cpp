/*
 * Binds the income command names to their functions and carries each command out inside a single
 * DbState::with_database call. Reads hand the database result straight back. Changes follow one
 * order: for an update or delete the old row is loaded first, then db::income makes the change,
 * and only on success are the side records queued and written. The load helpers take the open
 * connection rather than the state, since they run while the command already holds the lock. A
 * failed change returns early and leaves no audit row.
 */
#include "commands/income.hpp"

#include "commands/balance_changes.hpp"
#include "commands/registry.hpp"
#include "commands/side_records.hpp"
#include "commands/states.hpp"
#include "db/audit.hpp"

namespace lodra::commands {

void register_income_commands(Registry& registry) {
    using storage::DbState;
    using namespace income;
    // In each registration the Args stand in the order and with the types of the function's
    // parameters after the state. Two neighbours of the same type, such as source_id and
    // amount_cents, could be swapped without a compile error.
    registry.sync("get_income_sources", &get_income_sources, State<DbState>{"state"});
    registry.sync("create_income_source", &create_income_source, State<DbState>{"state"}, Arg<std::string>{"name"},
                  Arg<std::string>{"income_type"});
    registry.sync("update_income_source", &update_income_source, State<DbState>{"state"}, Arg<std::int64_t>{"id"},
                  Arg<std::string>{"name"}, Arg<std::string>{"income_type"});
    registry.sync("delete_income_source", &delete_income_source, State<DbState>{"state"}, Arg<std::int64_t>{"id"});
    registry.sync("get_income_entries", &get_income_entries, State<DbState>{"state"},
                  Arg<std::optional<std::int64_t>>{"source_id"});
    registry.sync("get_income_entries_by_month", &get_income_entries_by_month, State<DbState>{"state"},
                  Arg<std::int32_t>{"year"}, Arg<std::uint32_t>{"month"});
    registry.sync("create_income_entry", &create_income_entry, State<DbState>{"state"}, Arg<std::int64_t>{"source_id"},
                  Arg<std::int64_t>{"amount_cents"}, Arg<std::string>{"date"},
                  Arg<std::optional<std::int64_t>>{"account_id"});
    registry.sync("update_income_entry", &update_income_entry, State<DbState>{"state"}, Arg<std::int64_t>{"id"},
                  Arg<std::int64_t>{"source_id"}, Arg<std::int64_t>{"amount_cents"}, Arg<std::string>{"date"},
                  Arg<std::optional<std::int64_t>>{"account_id"});
    registry.sync("delete_income_entry", &delete_income_entry, State<DbState>{"state"}, Arg<std::int64_t>{"id"});
    registry.sync("get_income_total", &get_income_total, State<DbState>{"state"}, Arg<std::int32_t>{"year"},
                  Arg<std::uint32_t>{"month"});
    registry.sync("get_income_source_year_totals", &get_income_source_year_totals, State<DbState>{"state"},
                  Arg<std::int32_t>{"year"});
}

} // namespace lodra::commands

namespace lodra::commands::income {

namespace {

constexpr char const* kSourceEntity = "income_source";
constexpr char const* kEntryEntity = "income_entry";

// One audit row, written at once (a source change writes no other record).
void audit(db::Connection& connection, db::audit::Change change) {
    SideRecords records(connection, kLogTarget);
    records.audit(std::move(change));
    records.write();
}

// The entry's audit row, then its balance records, written together.
void record_entry_change(db::Connection& connection, db::audit::Change change,
                         std::vector<BalanceChange> const& balance_changes) {
    SideRecords records(connection, kLogTarget);
    records.audit(std::move(change));
    // The balance changes have to be the ones returned by the db::income call just made, so that
    // they belong to the same entry as the audit row.
    queue_balance_records(records, balance_changes);
    records.write();
}

std::optional<std::string> source_json(IncomeSource const& source) {
    // With Unwritable::Null, a source that cannot be written as JSON comes out as nothing, so the
    // audit row is still queued, just without that value.
    return db::audit::json_value(source, db::audit::Unwritable::Null);
}

} // namespace

std::optional<std::string> entry_json(IncomeEntry const& entry) {
    return db::audit::json_value(entry, db::audit::Unwritable::Null);
}

std::optional<std::string> load_income_source(db::Connection& connection, std::int64_t id) {
    auto const source = db::income::get_source(connection, id);
    // A missing row and a failed read look the same to the caller. Neither stops an update or
    // delete: the db::income call that follows decides the command's outcome.
    if (!source) return std::nullopt;
    return source_json(*source);
}

std::optional<std::string> load_income_entry(db::Connection& connection, std::int64_t id) {
    auto const entry = db::income::get_entry(connection, id);
    if (!entry) return std::nullopt;
    return entry_json(*entry);
}

Result<std::vector<IncomeSourceSummary>> get_income_sources(storage::DbState& state) {
    return state.with_database(
        [](db::Connection& connection) { return db::income::list_sources_with_latest(connection); });
}

Result<IncomeSource> create_income_source(storage::DbState& state, std::string name, std::string income_type) {
    // The return type is spelled out because the body returns both an error through TRY and a
    // plain IncomeSource, which deduction could not reconcile.
    return state.with_database([&](db::Connection& connection) -> Result<IncomeSource> {
        auto created = TRY(db::income::create_source(connection, name, income_type));
        // A create has no earlier state, so the old value is empty; the new one is taken from the
        // source that create_source returned, which carries its id.
        audit(connection, {kSourceEntity, created.id, "create", std::nullopt, source_json(created)});
        return created;
    });
}

Result<IncomeSource> update_income_source(storage::DbState& state, std::int64_t id, std::string name,
                                          std::string income_type) {
    return state.with_database([&](db::Connection& connection) -> Result<IncomeSource> {
        // Read before the update, which overwrites the row. Renaming source 7 from "Salary" to
        // "Job" thus records the "Salary" JSON as old and the "Job" JSON as new; loaded
        // afterwards, both would say "Job".
        auto old_value = load_income_source(connection, id);
        auto updated = TRY(db::income::update_source(connection, id, name, income_type));
        audit(connection, {kSourceEntity, id, "update", std::move(old_value), source_json(updated)});
        return updated;
    });
}

Result<void> delete_income_source(storage::DbState& state, std::int64_t id) {
    return state.with_database([&](db::Connection& connection) -> Result<void> {
        // Once the row is deleted it can no longer be read, so its last content is captured here;
        // the audit row's new value stays empty.
        auto old_value = load_income_source(connection, id);
        TRY(db::income::delete_source(connection, id));
        audit(connection, {kSourceEntity, id, "delete", std::move(old_value), std::nullopt});
        return {};
    });
}

Result<std::vector<IncomeEntry>> get_income_entries(storage::DbState& state, std::optional<std::int64_t> source_id) {
    // The source id is passed on as given, empty or not; the choice of entries is made in
    // db::income.
    return state.with_database(
        [&](db::Connection& connection) { return db::income::list_entries(connection, source_id); });
}

Result<std::vector<IncomeEntry>> get_income_entries_by_month(storage::DbState& state, std::int32_t year,
                                                             std::uint32_t month) {
    return state.with_database(
        [&](db::Connection& connection) { return db::income::entries_between(connection, year, month); });
}

Result<IncomeTotal> get_income_total(storage::DbState& state, std::int32_t year, std::uint32_t month) {
    return state.with_database(
        [&](db::Connection& connection) { return db::income::total_between(connection, year, month); });
}

Result<std::vector<IncomeSourceYearTotal>> get_income_source_year_totals(storage::DbState& state, std::int32_t year) {
    return state.with_database(
        [&](db::Connection& connection) { return db::income::totals_by_source_between(connection, year); });
}

Result<IncomeEntry> create_income_entry(storage::DbState& state, std::int64_t source_id, std::int64_t amount_cents,
                                        std::string date, std::optional<std::int64_t> account_id) {
    return state.with_database([&](db::Connection& connection) -> Result<IncomeEntry> {
        // Fields are filled by position, and source_id and amount_cents share a type, so a swap
        // would compile unnoticed. The date is moved out of a by-reference capture, so this body
        // is good for a single run.
        db::income::NewEntry const input{source_id, amount_cents, std::move(date), account_id, std::nullopt};
        auto created = TRY(db::income::create_entry(connection, input));
        record_entry_change(connection,
                            {kEntryEntity, created.entry.id, "create", std::nullopt, entry_json(created.entry)},
                            created.balance_changes);
        // The move has to stay after record_entry_change, which still reads the entry's id and
        // writes its JSON.
        return std::move(created.entry);
    });
}

Result<IncomeEntry> update_income_entry(storage::DbState& state, std::int64_t id, std::int64_t source_id,
                                        std::int64_t amount_cents, std::string date,
                                        std::optional<std::int64_t> account_id) {
    return state.with_database([&](db::Connection& connection) -> Result<IncomeEntry> {
        auto old_value = load_income_entry(connection, id);
        db::income::EntryUpdate const input{source_id, amount_cents, std::move(date), account_id};
        auto updated = TRY(db::income::update_entry(connection, id, input));
        // Old and new text share one audit row, while the balance changes reported by update_entry
        // are queued separately behind it.
        record_entry_change(connection, {kEntryEntity, id, "update", std::move(old_value), entry_json(updated.entry)},
                            updated.balance_changes);
        return std::move(updated.entry);
    });
}

Result<void> delete_income_entry(storage::DbState& state, std::int64_t id) {
    return state.with_database([&](db::Connection& connection) -> Result<void> {
        auto old_value = load_income_entry(connection, id);
        // With no entry left to return, delete_entry gives back just the balance changes, which
        // still need their own side records.
        auto const changes = TRY(db::income::delete_entry(connection, id));
        record_entry_change(connection, {kEntryEntity, id, "delete", std::move(old_value), std::nullopt}, changes);
        return {};
    });
}

} // namespace lodra::commands::income
