// Emptying a profile database of every user record in one transaction, for
// "delete all data". What stays: the schema, the `config` table, the
// `schema_version` table and SQLite's AUTOINCREMENT counters (so new rows of
// those tables keep numbering above every id ever given).
#pragma once

#include <array>
#include <cstdint>

#include "core/error.hpp"
#include "db/connection.hpp"

namespace lodra::db::danger_zone {

// Every table comes after all tables whose rows refer to it, so each delete
// passes the foreign-key checks and no ON DELETE action ever fires.
inline constexpr std::array<char const*, 20> kWipedTables{
    "chat_messages",
    "chat_conversations",
    "maintenance_service_logs",
    "maintenance_tasks",
    "vehicles",
    "income_entries",
    "recurring_income_templates",
    "income_sources",
    "recurring_expense_templates",
    "merchant_category_hints",
    "expenses",
    "budget_categories",
    "budget_groups",
    "passive_assets",
    "net_worth_snapshots",
    "project_contributions",
    "project_images",
    "projects",
    "accounts",
    "audit_log",
};

// The tables the wipe keeps: the settings and the migration history. Every
// other table of the schema (SQLite's own aside) is in kWipedTables; a test
// holds the two lists against the schema, so a new table cannot be missed.
inline constexpr std::array<char const*, 2> kKeptTables{"config", "schema_version"};

// Runs "DELETE FROM <table>" for each table of kWipedTables, in order, inside one
// deferred transaction, and gives the sum of the rows the statements removed.
// Any failing statement or commit rolls everything back: either every table
// is emptied or none has lost a row.
Result<std::uint64_t> wipe_all_tables(Connection& connection);

// Shrinks the file after a wipe: checkpoint, VACUUM, checkpoint, so no page of
// the removed rows stays in the file or its write-ahead log.
Result<void> compact(Connection& connection);

} // namespace lodra::db::danger_zone
