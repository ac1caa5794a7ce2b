// The schema history of a profile database, version by version.
//
// Each entry runs in one transaction together with its `schema_version` row
// (db/database.cpp), so a version is either fully applied or not at all.
// Released entries are history and are kept as they shipped, including the
// steps that a later entry undoes or rebuilds: a file written by an older
// release replays exactly the remainder of this list.
//
// Conventions held by every entry:
//   1. Money is an INTEGER count of cents; dates are TEXT "YYYY-MM-DD",
//      months TEXT "YYYY-MM".
//   2. Timestamps that SQLite fills in are TEXT NOT NULL DEFAULT
//      (datetime('now')), i.e. UTC "YYYY-MM-DD HH:MM:SS".
//   3. A CREATE without IF NOT EXISTS fails when its object already exists,
//      and that failure rolls the whole version back. Only versions 10, 14
//      and 17 tolerate objects that are already there.
//   4. SQLite cannot drop a table constraint in place, so versions 12 and 19
//      rebuild their table: create *_new, copy the rows, drop the old table,
//      rename, and recreate the indexes (which went away with the old table).
#include "db/migrations.hpp"

#include <array>

namespace lodra::db {

// Holds each schema version as a number paired with the SQL that brings a file from the version
// before it to this one. Order matters, because later steps build on earlier tables: 12 copies the
// rows of 11, 19 those of 18, and 24 refers to the templates of 23. A new version goes at the end
// and the array size grows with it; too small a size does not compile, while too large a one
// leaves an empty entry with version 0. The raw string delimiter lets the SQL contain quotes and
// brackets unescaped.
static constexpr std::array<Migration, 28> kMigrations{{
    {1, R"sql(
-- The starting point of every profile database. Nothing to create yet; the
-- runner records this version so that a new file has a history from 1.
)sql"},

    {2, R"sql(
-- Budget: groups of categories, each category with a monthly target.
CREATE TABLE budget_groups (
    id INTEGER PRIMARY KEY,
    name TEXT NOT NULL,
    sort_order INTEGER NOT NULL DEFAULT 0,
    created_at TEXT NOT NULL DEFAULT (datetime('now'))
);

CREATE TABLE budget_categories (
    id INTEGER PRIMARY KEY,
    group_id INTEGER NOT NULL REFERENCES budget_groups(id),
    name TEXT NOT NULL,
    target_cents INTEGER NOT NULL,
    sort_order INTEGER NOT NULL DEFAULT 0,
    created_at TEXT NOT NULL DEFAULT (datetime('now'))
);

CREATE INDEX idx_budget_categories_group_id ON budget_categories(group_id);
)sql"},

    {3, R"sql(
-- Expenses, each filed under one budget category.
CREATE TABLE expenses (
    id INTEGER PRIMARY KEY AUTOINCREMENT,
    merchant TEXT NOT NULL,
    amount_cents INTEGER NOT NULL CHECK(amount_cents > 0),
    budget_category_id INTEGER NOT NULL REFERENCES budget_categories(id),
    date TEXT NOT NULL,
    source TEXT NOT NULL DEFAULT 'manual',
    created_at TEXT NOT NULL DEFAULT (datetime('now'))
);

CREATE INDEX idx_expenses_budget_category_id ON expenses(budget_category_id);
CREATE INDEX idx_expenses_date ON expenses(date);
)sql"},

    {4, R"sql(
-- Recreates expenses from scratch with the same definition. Rows stored
-- under version 3 are deliberately not carried over.
DROP INDEX IF EXISTS idx_expenses_budget_category_id;
DROP INDEX IF EXISTS idx_expenses_date;
DROP TABLE IF EXISTS expenses;

CREATE TABLE expenses (
    id INTEGER PRIMARY KEY AUTOINCREMENT,
    merchant TEXT NOT NULL,
    amount_cents INTEGER NOT NULL CHECK(amount_cents > 0),
    budget_category_id INTEGER NOT NULL REFERENCES budget_categories(id),
    date TEXT NOT NULL,
    source TEXT NOT NULL DEFAULT 'manual',
    created_at TEXT NOT NULL DEFAULT (datetime('now'))
);

CREATE INDEX idx_expenses_budget_category_id ON expenses(budget_category_id);
CREATE INDEX idx_expenses_date ON expenses(date);
)sql"},

    {5, R"sql(
-- Accounts with their current balance.
CREATE TABLE accounts (
    id INTEGER PRIMARY KEY AUTOINCREMENT,
    name TEXT NOT NULL,
    institution TEXT NOT NULL,
    account_type TEXT NOT NULL,
    currency TEXT NOT NULL DEFAULT 'CAD',
    balance_cents INTEGER NOT NULL DEFAULT 0,
    created_at TEXT NOT NULL DEFAULT (datetime('now')),
    updated_at TEXT NOT NULL DEFAULT (datetime('now'))
);
)sql"},

    {6, R"sql(
-- Change history: one row per change to an entity, with the values before
-- and after.
CREATE TABLE audit_log (
    id INTEGER PRIMARY KEY AUTOINCREMENT,
    entity_type TEXT NOT NULL,
    entity_id INTEGER NOT NULL,
    action TEXT NOT NULL,
    old_value TEXT,
    new_value TEXT,
    created_at TEXT NOT NULL DEFAULT (datetime('now'))
);
)sql"},

    {7, R"sql(
-- Passive assets, valued by hand, for net worth.
CREATE TABLE passive_assets (
    id INTEGER PRIMARY KEY AUTOINCREMENT,
    name TEXT NOT NULL,
    asset_type TEXT NOT NULL,
    value_cents INTEGER NOT NULL DEFAULT 0,
    created_at TEXT NOT NULL DEFAULT (datetime('now')),
    updated_at TEXT NOT NULL DEFAULT (datetime('now'))
);
)sql"},

    {8, R"sql(
-- Net worth over time: one snapshot per date with its breakdown as JSON.
CREATE TABLE net_worth_snapshots (
    id INTEGER PRIMARY KEY AUTOINCREMENT,
    total_cents INTEGER NOT NULL,
    snapshot_date TEXT NOT NULL,
    breakdown_json TEXT NOT NULL,
    created_at TEXT NOT NULL DEFAULT (datetime('now'))
);

CREATE INDEX idx_net_worth_snapshots_date ON net_worth_snapshots(snapshot_date);
)sql"},

    {9, R"sql(
-- Assistant chat: conversations and their messages.
CREATE TABLE chat_conversations (
    id INTEGER PRIMARY KEY AUTOINCREMENT,
    title TEXT,
    created_at TEXT NOT NULL DEFAULT (datetime('now')),
    updated_at TEXT NOT NULL DEFAULT (datetime('now'))
);

CREATE TABLE chat_messages (
    id INTEGER PRIMARY KEY AUTOINCREMENT,
    conversation_id INTEGER NOT NULL REFERENCES chat_conversations(id),
    role TEXT NOT NULL CHECK(role IN ('user', 'assistant')),
    content TEXT NOT NULL,
    created_at TEXT NOT NULL DEFAULT (datetime('now'))
);

CREATE INDEX idx_chat_messages_conversation_id ON chat_messages(conversation_id);
)sql"},

    {10, R"sql(
-- Audit log look-ups by entity and by time. Unlike most of this list these
-- use IF NOT EXISTS: an index of the same name that is already there is kept.
CREATE INDEX IF NOT EXISTS idx_audit_log_entity ON audit_log(entity_type, entity_id);
CREATE INDEX IF NOT EXISTS idx_audit_log_created_at ON audit_log(created_at);
)sql"},

    {11, R"sql(
-- Income: sources and one entry per source and month.
CREATE TABLE income_sources (
    id INTEGER PRIMARY KEY AUTOINCREMENT,
    name TEXT NOT NULL,
    income_type TEXT NOT NULL CHECK(income_type IN ('employment', 'freelance', 'investment', 'other')),
    created_at TEXT NOT NULL DEFAULT (datetime('now')),
    updated_at TEXT NOT NULL DEFAULT (datetime('now'))
);

CREATE TABLE income_entries (
    id INTEGER PRIMARY KEY AUTOINCREMENT,
    source_id INTEGER NOT NULL REFERENCES income_sources(id) ON DELETE CASCADE,
    amount_cents INTEGER NOT NULL CHECK(amount_cents > 0),
    month TEXT NOT NULL,
    created_at TEXT NOT NULL DEFAULT (datetime('now')),
    updated_at TEXT NOT NULL DEFAULT (datetime('now')),
    UNIQUE(source_id, month)
);

CREATE INDEX idx_income_entries_source_id ON income_entries(source_id);
CREATE INDEX idx_income_entries_month ON income_entries(month);
)sql"},

    {12, R"sql(
-- Income entries get a date and may repeat within a month, so the
-- UNIQUE(source_id, month) rule has to go: rebuild the table. Existing
-- entries are dated the first of their month.
CREATE TABLE income_entries_new (
    id INTEGER PRIMARY KEY AUTOINCREMENT,
    source_id INTEGER NOT NULL REFERENCES income_sources(id) ON DELETE CASCADE,
    amount_cents INTEGER NOT NULL CHECK(amount_cents > 0),
    date TEXT NOT NULL,
    month TEXT NOT NULL,
    created_at TEXT NOT NULL DEFAULT (datetime('now')),
    updated_at TEXT NOT NULL DEFAULT (datetime('now'))
);

INSERT INTO income_entries_new (id, source_id, amount_cents, date, month, created_at, updated_at)
SELECT id, source_id, amount_cents, month || '-01', month, created_at, updated_at
FROM income_entries;

DROP TABLE income_entries;

ALTER TABLE income_entries_new RENAME TO income_entries;

CREATE INDEX idx_income_entries_source_id ON income_entries(source_id);
CREATE INDEX idx_income_entries_month ON income_entries(month);
CREATE INDEX idx_income_entries_date ON income_entries(date);
)sql"},

    {13, R"sql(
-- Chat messages also record tool calls and their results.
ALTER TABLE chat_messages ADD COLUMN message_type TEXT NOT NULL DEFAULT 'chat' CHECK(message_type IN ('chat', 'tool_call', 'tool_result'));
)sql"},

    {14, R"sql(
-- Key/value settings of the profile. IF NOT EXISTS: a config table that is
-- already there is kept as it is.
CREATE TABLE IF NOT EXISTS config (key TEXT PRIMARY KEY, value TEXT NOT NULL);
)sql"},

    {15, R"sql(
-- Learned merchant to budget category suggestions for statement import.
CREATE TABLE merchant_category_hints (
    id INTEGER PRIMARY KEY AUTOINCREMENT,
    merchant TEXT NOT NULL,
    budget_category_id INTEGER NOT NULL REFERENCES budget_categories(id),
    confidence_score REAL NOT NULL DEFAULT 1.0,
    usage_count INTEGER NOT NULL DEFAULT 1,
    last_updated TEXT NOT NULL DEFAULT (datetime('now')),
    created_at TEXT NOT NULL DEFAULT (datetime('now')),
    UNIQUE(merchant, budget_category_id)
);

CREATE INDEX idx_merchant_hints_merchant ON merchant_category_hints(merchant);
)sql"},

    {16, R"sql(
-- Recurring expenses, applied on a day of each month while active.
CREATE TABLE recurring_expense_templates (
    id INTEGER PRIMARY KEY AUTOINCREMENT,
    merchant TEXT NOT NULL,
    amount_cents INTEGER NOT NULL CHECK(amount_cents > 0),
    budget_category_id INTEGER NOT NULL REFERENCES budget_categories(id),
    day_of_month INTEGER NOT NULL CHECK(day_of_month BETWEEN 1 AND 31),
    is_active INTEGER NOT NULL DEFAULT 1,
    created_at TEXT NOT NULL DEFAULT (datetime('now')),
    updated_at TEXT NOT NULL DEFAULT (datetime('now'))
);

CREATE INDEX idx_recurring_templates_active ON recurring_expense_templates(is_active);
)sql"},

    {17, R"sql(
-- Each conversation belongs to one assistant; existing conversations go to
-- the budget helper.
ALTER TABLE chat_conversations ADD COLUMN agent_id TEXT NOT NULL DEFAULT 'budget-helper';
CREATE INDEX IF NOT EXISTS idx_chat_conversations_agent_id ON chat_conversations(agent_id);
)sql"},

    {18, R"sql(
-- Vehicles and their maintenance: tasks with intervals, and the log of
-- services done.
CREATE TABLE vehicles (
    id INTEGER PRIMARY KEY AUTOINCREMENT,
    nickname TEXT NOT NULL,
    make TEXT,
    model TEXT,
    year INTEGER CHECK(year IS NULL OR (year >= 1900 AND year <= 2100)),
    odometer_km INTEGER NOT NULL DEFAULT 0 CHECK(odometer_km >= 0),
    created_at TEXT NOT NULL DEFAULT (datetime('now')),
    updated_at TEXT NOT NULL DEFAULT (datetime('now'))
);

CREATE TABLE maintenance_tasks (
    id INTEGER PRIMARY KEY AUTOINCREMENT,
    vehicle_id INTEGER NOT NULL REFERENCES vehicles(id) ON DELETE CASCADE,
    task_type_key TEXT NOT NULL,
    interval_km INTEGER NOT NULL DEFAULT 0 CHECK(interval_km >= 0),
    interval_months INTEGER NOT NULL DEFAULT 0 CHECK(interval_months >= 0),
    last_service_date TEXT,
    last_service_odometer_km INTEGER CHECK(last_service_odometer_km IS NULL OR last_service_odometer_km >= 0),
    created_at TEXT NOT NULL DEFAULT (datetime('now')),
    updated_at TEXT NOT NULL DEFAULT (datetime('now')),
    UNIQUE(vehicle_id, task_type_key)
);

CREATE TABLE maintenance_service_logs (
    id INTEGER PRIMARY KEY AUTOINCREMENT,
    vehicle_id INTEGER NOT NULL REFERENCES vehicles(id) ON DELETE CASCADE,
    task_id INTEGER NOT NULL REFERENCES maintenance_tasks(id) ON DELETE CASCADE,
    service_date TEXT NOT NULL,
    odometer_km INTEGER NOT NULL CHECK(odometer_km >= 0),
    notes TEXT,
    created_at TEXT NOT NULL DEFAULT (datetime('now'))
);

CREATE INDEX idx_maintenance_tasks_vehicle ON maintenance_tasks(vehicle_id);
CREATE INDEX idx_service_logs_vehicle ON maintenance_service_logs(vehicle_id);
CREATE INDEX idx_service_logs_task ON maintenance_service_logs(task_id);
)sql"},

    {19, R"sql(
-- A service log names either one of the vehicle's tasks or a custom service
-- (a non-blank name), never both and never neither. task_id loses NOT NULL,
-- which needs a rebuild. Existing logs all have a task and keep it.
CREATE TABLE maintenance_service_logs_new (
    id INTEGER PRIMARY KEY AUTOINCREMENT,
    vehicle_id INTEGER NOT NULL REFERENCES vehicles(id) ON DELETE CASCADE,
    task_id INTEGER REFERENCES maintenance_tasks(id) ON DELETE CASCADE,
    custom_service_name TEXT,
    service_date TEXT NOT NULL,
    odometer_km INTEGER NOT NULL CHECK(odometer_km >= 0),
    notes TEXT,
    created_at TEXT NOT NULL DEFAULT (datetime('now')),
    CHECK (
        (task_id IS NOT NULL AND custom_service_name IS NULL)
        OR (task_id IS NULL AND custom_service_name IS NOT NULL AND length(trim(custom_service_name)) > 0)
    )
);

INSERT INTO maintenance_service_logs_new (id, vehicle_id, task_id, service_date, odometer_km, notes, created_at)
SELECT id, vehicle_id, task_id, service_date, odometer_km, notes, created_at
FROM maintenance_service_logs;

DROP TABLE maintenance_service_logs;

ALTER TABLE maintenance_service_logs_new RENAME TO maintenance_service_logs;

CREATE INDEX idx_service_logs_vehicle ON maintenance_service_logs(vehicle_id);
CREATE INDEX idx_service_logs_task ON maintenance_service_logs(task_id);
)sql"},

    {20, R"sql(
-- Tasks the user defines alone carry their own name.
ALTER TABLE maintenance_tasks ADD COLUMN custom_task_name TEXT;
)sql"},

    {21, R"sql(
-- Expenses and income entries may be tied to an account. Deleting the
-- account keeps the rows and clears the link.
ALTER TABLE expenses ADD COLUMN account_id INTEGER REFERENCES accounts(id) ON DELETE SET NULL;
ALTER TABLE income_entries ADD COLUMN account_id INTEGER REFERENCES accounts(id) ON DELETE SET NULL;

CREATE INDEX idx_expenses_account_id ON expenses(account_id);
CREATE INDEX idx_income_entries_account_id ON income_entries(account_id);
)sql"},

    {22, R"sql(
-- Budget categories are deleted softly: deleted_at is set, the row stays
-- for the expenses that point at it.
ALTER TABLE budget_categories ADD COLUMN deleted_at TEXT;
CREATE INDEX idx_budget_categories_deleted_at ON budget_categories(deleted_at);
)sql"},

    {23, R"sql(
-- Recurring income, applied on a day of each month while active.
CREATE TABLE recurring_income_templates (
    id INTEGER PRIMARY KEY AUTOINCREMENT,
    source_id INTEGER NOT NULL REFERENCES income_sources(id) ON DELETE CASCADE,
    amount_cents INTEGER NOT NULL CHECK(amount_cents > 0),
    day_of_month INTEGER NOT NULL CHECK(day_of_month BETWEEN 1 AND 31),
    account_id INTEGER REFERENCES accounts(id) ON DELETE SET NULL,
    is_active INTEGER NOT NULL DEFAULT 1,
    created_at TEXT NOT NULL DEFAULT (datetime('now')),
    updated_at TEXT NOT NULL DEFAULT (datetime('now'))
);

CREATE INDEX idx_recurring_income_templates_active ON recurring_income_templates(is_active);
CREATE INDEX idx_recurring_income_templates_source_id ON recurring_income_templates(source_id);
)sql"},

    {24, R"sql(
-- An income entry made from a recurring template remembers the template, so
-- "already applied this month" is a lookup rather than a guess from source,
-- date and amount (a guess that breaks once the template's amount or day is
-- edited, and would then credit the account twice).
ALTER TABLE income_entries ADD COLUMN recurring_income_template_id INTEGER REFERENCES recurring_income_templates(id) ON DELETE SET NULL;
CREATE INDEX idx_income_entries_recurring_template ON income_entries(recurring_income_template_id, month);
)sql"},

    {25, R"sql(
-- Savings projects and the money put towards them. A contribution is drawn
-- from an account, so an account with contributions cannot be deleted.
CREATE TABLE projects (
    id INTEGER PRIMARY KEY AUTOINCREMENT,
    name TEXT NOT NULL,
    target_cents INTEGER NOT NULL,
    target_date TEXT,
    priority INTEGER NOT NULL DEFAULT 0,
    icon TEXT,
    color TEXT,
    archived_at TEXT,
    created_at TEXT NOT NULL DEFAULT (datetime('now')),
    updated_at TEXT NOT NULL DEFAULT (datetime('now'))
);

CREATE TABLE project_contributions (
    id INTEGER PRIMARY KEY AUTOINCREMENT,
    project_id INTEGER NOT NULL REFERENCES projects(id) ON DELETE CASCADE,
    account_id INTEGER NOT NULL REFERENCES accounts(id) ON DELETE RESTRICT,
    amount_cents INTEGER NOT NULL,
    source TEXT NOT NULL CHECK (source IN ('manual', 'suggested')),
    date TEXT NOT NULL,
    created_at TEXT NOT NULL DEFAULT (datetime('now'))
);

CREATE INDEX idx_project_contributions_project_id ON project_contributions(project_id);
CREATE INDEX idx_project_contributions_account_id ON project_contributions(account_id);
)sql"},

    {26, R"sql(
-- At most one picture per project. byte_size repeats the payload length so
-- that listing pictures never loads them. One named constraint per rule, so
-- SQLite's error text says which rule a rejected picture broke.
CREATE TABLE project_images (
    project_id INTEGER PRIMARY KEY REFERENCES projects(id) ON DELETE CASCADE,
    image_bytes BLOB NOT NULL,
    mime_type TEXT NOT NULL,
    original_filename TEXT NOT NULL,
    byte_size INTEGER NOT NULL,
    uploaded_at TEXT NOT NULL DEFAULT (datetime('now')),
    CONSTRAINT project_images_byte_size_positive CHECK (byte_size > 0),
    CONSTRAINT project_images_byte_size_ceiling CHECK (byte_size <= 4194304),
    CONSTRAINT project_images_byte_size_matches_payload CHECK (byte_size = length(image_bytes)),
    CONSTRAINT project_images_mime_allowed CHECK (mime_type IN ('image/png', 'image/jpeg'))
);
)sql"},

    {27, R"sql(
-- Thumbnails of project pictures. Added columns cannot carry named
-- constraints, so their rules (PNG or JPEG, at most 64 KiB) are enforced by
-- the code that writes them. NULL until a thumbnail has been made.
ALTER TABLE project_images ADD COLUMN thumbnail_bytes BLOB;
ALTER TABLE project_images ADD COLUMN thumbnail_mime TEXT;
)sql"},

    {28, R"sql(
-- Budget groups are deleted softly as well.
ALTER TABLE budget_groups ADD COLUMN deleted_at TEXT;
CREATE INDEX idx_budget_groups_deleted_at ON budget_groups(deleted_at);
)sql"},
}};

// A view of the table above, not a copy: it holds a pointer and a length, and stays valid because
// kMigrations lives as long as the program. The length comes from the array's type, so code that
// walks the span picks up a new entry without a change here, and the array's size stays private to
// this source.
std::span<Migration const> const MIGRATIONS{kMigrations};

} // namespace lodra::db
