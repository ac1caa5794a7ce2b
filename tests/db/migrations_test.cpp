// The schema history of db/migrations.cpp: the schema a new profile database
// ends with (tables, column order, indexes, unique rules, foreign keys), what
// the upgrading steps do to rows stored by older releases, and the rules that
// the schema itself enforces (foreign-key actions, CHECK rules, IF NOT EXISTS).
//
// The runner's own behaviour (gaps, retries after a failure, logging) is
// tested in database_test.cpp.
#include "db/migrations.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <ostream>
#include <source_location>
#include <stdexcept>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <variant>
#include <vector>

#include "core/error.hpp"
#include "db/connection.hpp"
#include "db/database.hpp"
#include "support/temp_dir.hpp"

namespace {

namespace db = lodra::db;
using lodra::testing::TempDir;
using ::testing::HasSubstr;

// ------------------------------------------------------------------ helpers

// Set-up steps must succeed. A failing one ends the test (GoogleTest reports
// the exception) with SQLite's message and the line that failed.
template <typename T>
T must(lodra::Result<T> result, std::source_location where = std::source_location::current()) {
    // The default argument is evaluated at the call, so `where` names the line in the test that
    // called must() and not a line in here.
    if (!result) {
        throw std::runtime_error(std::string(where.file_name()) + ":" + std::to_string(where.line()) + ": " +
                                 result.error().message());
    }
    // A Result<void> has nothing to hand over, so the function just ends. Otherwise the value is
    // moved out, which lets statements and connections pass through without a copy.
    if constexpr (!std::is_void_v<T>) return std::move(result).value();
}

// First column of every row, as text.
template <typename... Args>
std::vector<std::string> column_texts(db::Connection& connection, std::string_view sql, Args const&... args) {
    auto statement = must(connection.prepare(sql));
    // SQLite takes parameter values only before the first step, so the binding comes ahead of the
    // loop.
    must(statement.bind_all(args...));
    std::vector<std::string> texts;
    while (must(statement.step())) texts.push_back(statement.column_text(0));
    // The texts keep the order in which SQLite delivered the rows. A query without ORDER BY
    // promises no order, so callers sort in SQL or sort the result, unless one row is expected.
    return texts;
}

// The one integer a query such as "SELECT count(*) ..." returns.
template <typename... Args>
std::int64_t single_int(db::Connection& connection, std::string_view sql, Args const&... args) {
    auto statement = must(connection.prepare(sql));
    must(statement.bind_all(args...));
    // A query without a row is a mistake in the test, so it throws instead of passing for a count
    // of 0. Rows after the first are not looked at.
    if (!must(statement.step())) throw std::runtime_error("query returned no row: " + std::string(sql));
    return statement.column_int64(0);
}

// A value of a case table, bound as its SQLite type (monostate is NULL).
using Value = std::variant<std::monostate, std::int64_t, std::string, std::vector<std::byte>>;

// Runs one statement with values from a case table. Unlike must(), it returns a failure to the
// caller instead of throwing, because the CHECK tests need to read the error message.
lodra::Result<void> run_with(db::Connection& connection, std::string_view sql, std::vector<Value> const& values) {
    auto statement = TRY(connection.prepare(sql));
    int index = 0;
    for (auto const& value : values) {
        // SQLite numbers parameters from 1, so the index is raised before the first bind:
        // values[0] goes to ?1.
        ++index;
        // The visitor is compiled once for each alternative of Value, so the type held at run time
        // picks the matching bind overload. A bind that fails ends the function before the
        // statement runs.
        TRY(std::visit(
            [&](auto const& alternative) -> lodra::Result<void> {
                // monostate is turned into nullopt, which binds NULL. The branch must be `if
                // constexpr`: with a plain `if`, the other branch would also be compiled for
                // monostate and would need a bind overload for it.
                if constexpr (std::is_same_v<std::decay_t<decltype(alternative)>, std::monostate>) {
                    return statement.bind(index, std::nullopt);
                } else {
                    return statement.bind(index, alternative);
                }
            },
            value));
    }
    TRY(statement.run());
    return {};
}

// Only the length counts for the callers, which compare it with byte_size; the content is one
// repeated filler byte.
std::vector<std::byte> bytes_of_size(std::size_t size) { return std::vector<std::byte>(size, std::byte{0x5a}); }

// A database file in a fresh temporary folder.
class MigrationFile {
protected:
    // Both ways of opening use this one path, so they work on the same database within a test.
    std::filesystem::path file() const { return dir_ / db::kDatabaseFileName; }

    // Opens the file with the connection options of open_database and brings
    // it to `version` exactly, as a file written by an older release would be.
    db::Connection open_at_version(std::uint64_t version) {
        auto connection = must(db::Connection::open(file()));
        must(connection.execute_batch("PRAGMA journal_mode=WAL; PRAGMA foreign_keys=ON;"));
        // Index i of the list holds version i + 1, so first(11) ends with version 11. `version`
        // must not exceed the length of the list, which first() does not check.
        must(db::apply_migrations(connection, db::MIGRATIONS.first(version)));
        return connection;
    }

    db::Connection open_latest() { return must(db::open_database(file())); }

private:
    // As a member of the base class, the folder outlives what derived fixtures and test bodies
    // hold, so their connections are closed before it goes.
    TempDir dir_;
};

// ---------------------------------------------------------- the list itself

// The lines of a migration's text with "--" comments cut off (no statement
// of the list holds "--" inside a string).
std::vector<std::string> lines_without_comments(std::string_view sql) {
    std::vector<std::string> lines;
    while (!sql.empty()) {
        // find() gives npos when there is no further newline; the min turns that into "up to the
        // end of the text".
        auto const end = std::min(sql.find('\n'), sql.size());
        auto line = sql.substr(0, end);
        // When a line has no "--", find() gives npos and substr() keeps the whole line. A line
        // that is only a comment becomes an empty entry or bare indentation.
        lines.emplace_back(line.substr(0, line.find("--")));
        // Skips the line and its newline, but never more than is left. For "a\nb" the first round
        // removes 2 characters and the second min(2, 1) = 1, which empties the view and ends the
        // loop.
        sql.remove_prefix(std::min(end + 1, sql.size()));
    }
    return lines;
}

TEST(MigrationList, NumbersVersionsFromOneToTheLatestWithoutGaps) {
    // Stops the test when the constant and the list disagree. Adding a migration therefore means
    // raising kLatestSchemaVersion with it.
    ASSERT_EQ(db::MIGRATIONS.size(), static_cast<std::size_t>(db::kLatestSchemaVersion));
    for (std::size_t index = 0; index < db::MIGRATIONS.size(); ++index) {
        // open_at_version() depends on this rule: it selects versions by their position in the
        // list, so a gap or a swapped pair would build the wrong schema.
        EXPECT_EQ(db::MIGRATIONS[index].version, index + 1);
    }
}

// Only these versions may tolerate objects that already exist; everywhere
// else a clash must fail the version instead of silently keeping a stranger.
TEST(MigrationList, UsesIfNotExistsOnlyWhereObjectsMayAlreadyExist) {
    // Maps a version to how often the phrase occurs in it: version 10 twice, 14 and 17 once. These
    // are the versions whose clashes go through in the MigrationExistingObject cases, so the two
    // tables have to change together.
    std::map<std::uint64_t, std::size_t> const expected{{10, 2}, {14, 1}, {17, 1}};
    for (auto const& migration : db::MIGRATIONS) {
        std::size_t count = 0;
        // Comments are cut off first, because one that merely mentions the phrase would be counted
        // as a use of it.
        for (auto const& line : lines_without_comments(migration.sql)) {
            // Finds every occurrence within a line, each search starting one character after the
            // last hit. The match is case-sensitive and works line by line, so a phrase in lower
            // case or broken over two lines is not counted.
            for (auto at = line.find("IF NOT EXISTS"); at != std::string::npos;
                 at = line.find("IF NOT EXISTS", at + 1)) {
                ++count;
            }
        }
        // A version missing from the map must not use the phrase at all, so a new migration that
        // does fails here until it is entered above.
        auto const wanted = expected.contains(migration.version) ? expected.at(migration.version) : 0;
        EXPECT_EQ(count, wanted) << "version " << migration.version;
    }
}

// Each test picks the version it starts from and then upgrades, so the fixture opens nothing in
// advance.
class MigrationHistory : public MigrationFile, public ::testing::Test {};

TEST_F(MigrationHistory, VersionOneOnlyRecordsItself) {
    auto connection = open_at_version(1);
    // sqlite_master lists tables and indexes alike, so a single name means that version 1 creates
    // nothing besides its own record.
    EXPECT_THAT(column_texts(connection, "SELECT name FROM sqlite_master"), ::testing::ElementsAre("schema_version"));
    EXPECT_THAT(column_texts(connection, "SELECT version FROM schema_version"), ::testing::ElementsAre("1"));
}

// ------------------------------------------------------ the final schema

// One column as PRAGMA table_info shows it: name, declared type, NOT NULL,
// default expression, primary key.
std::string describe_column(db::Statement const& row) {
    // Reads the columns by position, so the query has to select name, type, notnull, dflt_value
    // and pk in this order. A row then becomes text such as "sort_order INTEGER NOT NULL DEFAULT
    // 0".
    std::string text = row.column_text(0) + " " + row.column_text(1);
    if (row.column_int64(2) != 0) text += " NOT NULL";
    // NULL here means that no default was declared. Otherwise SQLite returns the default as source
    // text, which is why 'manual' keeps its quotes in the expected list.
    if (!row.is_null(3)) text += " DEFAULT " + row.column_text(3);
    // pk is 0 for ordinary columns and otherwise the column's position in the key, counted from 1,
    // so the test is for non-zero and not for 1.
    if (row.column_int64(4) != 0) text += " PK";
    return text;
}

// Shorthand for the timestamp columns. SQLite demands parentheses around an expression used as a
// default, but table_info shows the expression without them, as written here.
std::string now(std::string_view name) { return std::string(name) + " TEXT NOT NULL DEFAULT datetime('now')"; }

std::map<std::string, std::vector<std::string>> const& expected_columns() {
    // Built once and shared by several tests. The map keeps tables in name order, which the
    // AUTOINCREMENT test compares directly. Within a table the order of columns counts too: ALTER
    // TABLE ADD COLUMN can only append, so a column added that way belongs at the end of its list.
    static std::map<std::string, std::vector<std::string>> const columns{
        {"schema_version", {"version INTEGER PK", "applied_at TEXT NOT NULL"}},
        {"budget_groups",
         {"id INTEGER PK", "name TEXT NOT NULL", "sort_order INTEGER NOT NULL DEFAULT 0", now("created_at"),
          "deleted_at TEXT"}},
        {"budget_categories",
         {"id INTEGER PK", "group_id INTEGER NOT NULL", "name TEXT NOT NULL", "target_cents INTEGER NOT NULL",
          "sort_order INTEGER NOT NULL DEFAULT 0", now("created_at"), "deleted_at TEXT"}},
        {"expenses",
         {"id INTEGER PK", "merchant TEXT NOT NULL", "amount_cents INTEGER NOT NULL",
          "budget_category_id INTEGER NOT NULL", "date TEXT NOT NULL", "source TEXT NOT NULL DEFAULT 'manual'",
          now("created_at"), "account_id INTEGER"}},
        {"accounts",
         {"id INTEGER PK", "name TEXT NOT NULL", "institution TEXT NOT NULL", "account_type TEXT NOT NULL",
          "currency TEXT NOT NULL DEFAULT 'CAD'", "balance_cents INTEGER NOT NULL DEFAULT 0", now("created_at"),
          now("updated_at")}},
        {"audit_log",
         {"id INTEGER PK", "entity_type TEXT NOT NULL", "entity_id INTEGER NOT NULL", "action TEXT NOT NULL",
          "old_value TEXT", "new_value TEXT", now("created_at")}},
        {"passive_assets",
         {"id INTEGER PK", "name TEXT NOT NULL", "asset_type TEXT NOT NULL", "value_cents INTEGER NOT NULL DEFAULT 0",
          now("created_at"), now("updated_at")}},
        {"net_worth_snapshots",
         {"id INTEGER PK", "total_cents INTEGER NOT NULL", "snapshot_date TEXT NOT NULL",
          "breakdown_json TEXT NOT NULL", now("created_at")}},
        {"chat_conversations",
         {"id INTEGER PK", "title TEXT", now("created_at"), now("updated_at"),
          "agent_id TEXT NOT NULL DEFAULT 'budget-helper'"}},
        {"chat_messages",
         {"id INTEGER PK", "conversation_id INTEGER NOT NULL", "role TEXT NOT NULL", "content TEXT NOT NULL",
          now("created_at"), "message_type TEXT NOT NULL DEFAULT 'chat'"}},
        {"income_sources",
         {"id INTEGER PK", "name TEXT NOT NULL", "income_type TEXT NOT NULL", now("created_at"), now("updated_at")}},
        {"income_entries",
         {"id INTEGER PK", "source_id INTEGER NOT NULL", "amount_cents INTEGER NOT NULL", "date TEXT NOT NULL",
          "month TEXT NOT NULL", now("created_at"), now("updated_at"), "account_id INTEGER",
          "recurring_income_template_id INTEGER"}},
        // A TEXT primary key does not imply NOT NULL in SQLite.
        {"config", {"key TEXT PK", "value TEXT NOT NULL"}},
        {"merchant_category_hints",
         {"id INTEGER PK", "merchant TEXT NOT NULL", "budget_category_id INTEGER NOT NULL",
          "confidence_score REAL NOT NULL DEFAULT 1.0", "usage_count INTEGER NOT NULL DEFAULT 1", now("last_updated"),
          now("created_at")}},
        {"recurring_expense_templates",
         {"id INTEGER PK", "merchant TEXT NOT NULL", "amount_cents INTEGER NOT NULL",
          "budget_category_id INTEGER NOT NULL", "day_of_month INTEGER NOT NULL",
          "is_active INTEGER NOT NULL DEFAULT 1", now("created_at"), now("updated_at")}},
        {"vehicles",
         {"id INTEGER PK", "nickname TEXT NOT NULL", "make TEXT", "model TEXT", "year INTEGER",
          "odometer_km INTEGER NOT NULL DEFAULT 0", now("created_at"), now("updated_at")}},
        {"maintenance_tasks",
         {"id INTEGER PK", "vehicle_id INTEGER NOT NULL", "task_type_key TEXT NOT NULL",
          "interval_km INTEGER NOT NULL DEFAULT 0", "interval_months INTEGER NOT NULL DEFAULT 0",
          "last_service_date TEXT", "last_service_odometer_km INTEGER", now("created_at"), now("updated_at"),
          "custom_task_name TEXT"}},
        {"maintenance_service_logs",
         {"id INTEGER PK", "vehicle_id INTEGER NOT NULL", "task_id INTEGER", "custom_service_name TEXT",
          "service_date TEXT NOT NULL", "odometer_km INTEGER NOT NULL", "notes TEXT", now("created_at")}},
        {"recurring_income_templates",
         {"id INTEGER PK", "source_id INTEGER NOT NULL", "amount_cents INTEGER NOT NULL",
          "day_of_month INTEGER NOT NULL", "account_id INTEGER", "is_active INTEGER NOT NULL DEFAULT 1",
          now("created_at"), now("updated_at")}},
        {"projects",
         {"id INTEGER PK", "name TEXT NOT NULL", "target_cents INTEGER NOT NULL", "target_date TEXT",
          "priority INTEGER NOT NULL DEFAULT 0", "icon TEXT", "color TEXT", "archived_at TEXT", now("created_at"),
          now("updated_at")}},
        {"project_contributions",
         {"id INTEGER PK", "project_id INTEGER NOT NULL", "account_id INTEGER NOT NULL",
          "amount_cents INTEGER NOT NULL", "source TEXT NOT NULL", "date TEXT NOT NULL", now("created_at")}},
        {"project_images",
         {"project_id INTEGER PK", "image_bytes BLOB NOT NULL", "mime_type TEXT NOT NULL",
          "original_filename TEXT NOT NULL", "byte_size INTEGER NOT NULL", now("uploaded_at"), "thumbnail_bytes BLOB",
          "thumbnail_mime TEXT"}},
    };
    return columns;
}

class MigrationFinalSchema : public MigrationFile, public ::testing::Test {
protected:
    // The connection opens here and not in a constructor, so a failure in must() is reported as a
    // failure of the test being set up.
    void SetUp() override { connection_.emplace(open_latest()); }
    db::Connection& connection() { return *connection_; }

    std::vector<std::string> user_tables() {
        // Leaves out sqlite_sequence, which SQLite creates for itself to keep AUTOINCREMENT
        // counters. schema_version stays in, as it also does in expected_columns().
        return column_texts(connection(), "SELECT name FROM sqlite_master WHERE type = ?1 AND name <> ?2 ORDER BY name",
                            "table", "sqlite_sequence");
    }

private:
    // Optional because it is empty until SetUp() fills it. It belongs to the derived class, so it
    // is destroyed, and the database closed, before the temporary folder of the base class.
    std::optional<db::Connection> connection_;
};

TEST_F(MigrationFinalSchema, HasExactlyTheTablesOfTheLatestVersion) {
    auto tables = column_texts(connection(), "SELECT name FROM sqlite_master WHERE type = ?1", "table");
    // The query has no ORDER BY, so both lists are sorted in the same way before they are
    // compared.
    std::ranges::sort(tables);

    // SQLite adds this table as soon as the first AUTOINCREMENT table is created. It has no entry
    // in expected_columns(), so it is put in by hand.
    std::vector<std::string> expected{"sqlite_sequence"};
    for (auto const& [table, columns] : expected_columns()) expected.push_back(table);
    std::ranges::sort(expected);

    EXPECT_EQ(tables, expected);
    // The plain number also fails when a table is added to the schema and to expected_columns()
    // together, so the count has to be changed knowingly.
    EXPECT_EQ(tables.size(), 21u + 2u); // the 21 domain tables, schema_version and sqlite_sequence
}

TEST_F(MigrationFinalSchema, GivesEveryTableItsColumnsInOrder) {
    std::map<std::string, std::vector<std::string>> actual;
    for (auto const& table : user_tables()) {
        auto row = must(connection().prepare(
            "SELECT name, type, \"notnull\", dflt_value, pk FROM pragma_table_info(?1) ORDER BY cid"));
        must(row.bind(1, table));
        while (must(row.step())) actual[table].push_back(describe_column(row));
    }
    for (auto const& [table, columns] : expected_columns()) {
        // For a table missing from the database, actual[table] creates an empty list, so the
        // comparison fails and shows all the columns that were expected.
        EXPECT_EQ(actual[table], columns) << "table " << table;
    }
    // Catches the opposite case, a table in the database without an expected entry, which the loop
    // above never visits.
    EXPECT_EQ(actual.size(), expected_columns().size());
}

// INTEGER PRIMARY KEY AUTOINCREMENT never reuses an id; plain INTEGER
// PRIMARY KEY may. Which tables take which is part of the schema.
TEST_F(MigrationFinalSchema, UsesAutoincrementKeysExceptWhereIdsMayBeReused) {
    // SQLite keeps the text of each CREATE TABLE in sqlite_master, and the keyword is looked for
    // there because table_info does not report it.
    auto autoincrement =
        column_texts(connection(), "SELECT name FROM sqlite_master WHERE type = ?1 AND sql LIKE ?2 ORDER BY name",
                     "table", "%AUTOINCREMENT%");

    std::vector<std::string> expected;
    for (auto const& [table, columns] : expected_columns()) {
        // The exceptions are listed and the rest must use AUTOINCREMENT, so a new table is
        // expected to have it unless it is named here. In both lists the tables come in name
        // order, so no sorting is needed.
        if (table != "schema_version" && table != "budget_groups" && table != "budget_categories" &&
            table != "config" && table != "project_images") {
            expected.push_back(table);
        }
    }
    EXPECT_EQ(autoincrement, expected);
}

TEST_F(MigrationFinalSchema, HasExactlyTheNamedIndexesWithTheirColumns) {
    std::vector<std::string> actual;
    // Indexes named sqlite_autoindex... are made by SQLite for UNIQUE rules and non-integer
    // primary keys. They are left out here and checked by HasOnlyTheDeclaredUniqueRules.
    auto index = must(connection().prepare(
        "SELECT name, tbl_name FROM sqlite_master WHERE type = ?1 AND name NOT LIKE ?2 ORDER BY name"));
    must(index.bind_all("index", "sqlite_autoindex%"));
    while (must(index.step())) {
        auto const name = index.column_text(0);
        std::string columns;
        for (auto const& column :
             column_texts(connection(), "SELECT name FROM pragma_index_info(?1) ORDER BY seqno", name)) {
            columns += (columns.empty() ? "" : ", ") + column;
        }
        actual.push_back(name + " ON " + index.column_text(1) + "(" + columns + ")");
    }

    std::vector<std::string> const expected{
        "idx_audit_log_created_at ON audit_log(created_at)",
        "idx_audit_log_entity ON audit_log(entity_type, entity_id)",
        "idx_budget_categories_deleted_at ON budget_categories(deleted_at)",
        "idx_budget_categories_group_id ON budget_categories(group_id)",
        "idx_budget_groups_deleted_at ON budget_groups(deleted_at)",
        "idx_chat_conversations_agent_id ON chat_conversations(agent_id)",
        "idx_chat_messages_conversation_id ON chat_messages(conversation_id)",
        "idx_expenses_account_id ON expenses(account_id)",
        "idx_expenses_budget_category_id ON expenses(budget_category_id)",
        "idx_expenses_date ON expenses(date)",
        "idx_income_entries_account_id ON income_entries(account_id)",
        "idx_income_entries_date ON income_entries(date)",
        "idx_income_entries_month ON income_entries(month)",
        "idx_income_entries_recurring_template ON income_entries(recurring_income_template_id, month)",
        "idx_income_entries_source_id ON income_entries(source_id)",
        "idx_maintenance_tasks_vehicle ON maintenance_tasks(vehicle_id)",
        "idx_merchant_hints_merchant ON merchant_category_hints(merchant)",
        "idx_net_worth_snapshots_date ON net_worth_snapshots(snapshot_date)",
        "idx_project_contributions_account_id ON project_contributions(account_id)",
        "idx_project_contributions_project_id ON project_contributions(project_id)",
        "idx_recurring_income_templates_active ON recurring_income_templates(is_active)",
        "idx_recurring_income_templates_source_id ON recurring_income_templates(source_id)",
        "idx_recurring_templates_active ON recurring_expense_templates(is_active)",
        "idx_service_logs_task ON maintenance_service_logs(task_id)",
        "idx_service_logs_vehicle ON maintenance_service_logs(vehicle_id)",
    };
    EXPECT_EQ(actual, expected);
    // Like the table count, this fails when an index is added to both the schema and the list,
    // until the number is raised as well.
    EXPECT_EQ(actual.size(), 25u);
}

// Every named index is a plain one; the only unique rules are the text
// primary key of config and the two UNIQUE table rules. income_entries lost
// its UNIQUE(source_id, month) in version 12.
TEST_F(MigrationFinalSchema, HasOnlyTheDeclaredUniqueRules) {
    std::vector<std::string> actual;
    for (auto const& table : user_tables()) {
        // An INTEGER PRIMARY KEY is the row id itself and has no index of its own, so of the
        // primary keys only the text key of config turns up in this list.
        for (auto const& index :
             column_texts(connection(), "SELECT name FROM pragma_index_list(?1) WHERE \"unique\" = ?2", table, 1)) {
            std::string columns;
            for (auto const& column :
                 column_texts(connection(), "SELECT name FROM pragma_index_info(?1) ORDER BY seqno", index)) {
                columns += (columns.empty() ? "" : ", ") + column;
            }
            // Describes a rule by its table and columns and not by the index name, since SQLite
            // generates the names of automatic indexes.
            actual.push_back(table + "(" + columns + ")");
        }
    }
    std::ranges::sort(actual);
    EXPECT_EQ(actual, (std::vector<std::string>{
                          "config(key)",
                          "maintenance_tasks(vehicle_id, task_type_key)",
                          "merchant_category_hints(merchant, budget_category_id)",
                      }));
}

TEST_F(MigrationFinalSchema, DeclaresEveryForeignKeyWithItsDeleteAction) {
    std::vector<std::string> actual;
    for (auto const& table : user_tables()) {
        auto key = must(
            connection().prepare("SELECT \"from\", \"table\", \"to\", on_delete FROM pragma_foreign_key_list(?1)"));
        must(key.bind(1, table));
        while (must(key.step())) {
            // Gives one text for each key, such as "expenses.account_id -> accounts(id) ON DELETE
            // SET NULL".
            actual.push_back(table + "." + key.column_text(0) + " -> " + key.column_text(1) + "(" + key.column_text(2) +
                             ") ON DELETE " + key.column_text(3));
        }
    }
    std::ranges::sort(actual);
    // NO ACTION is what SQLite reports for a key declared without an ON DELETE clause. Apart from
    // that, RESTRICT also blocks the delete, SET NULL drops the link and CASCADE removes the
    // dependent row; the MigrationForeignKeys cases show each at work.
    std::vector<std::string> const expected{
        "budget_categories.group_id -> budget_groups(id) ON DELETE NO ACTION",
        "chat_messages.conversation_id -> chat_conversations(id) ON DELETE NO ACTION",
        "expenses.account_id -> accounts(id) ON DELETE SET NULL",
        "expenses.budget_category_id -> budget_categories(id) ON DELETE NO ACTION",
        "income_entries.account_id -> accounts(id) ON DELETE SET NULL",
        "income_entries.recurring_income_template_id -> recurring_income_templates(id) ON DELETE SET NULL",
        "income_entries.source_id -> income_sources(id) ON DELETE CASCADE",
        "maintenance_service_logs.task_id -> maintenance_tasks(id) ON DELETE CASCADE",
        "maintenance_service_logs.vehicle_id -> vehicles(id) ON DELETE CASCADE",
        "maintenance_tasks.vehicle_id -> vehicles(id) ON DELETE CASCADE",
        "merchant_category_hints.budget_category_id -> budget_categories(id) ON DELETE NO ACTION",
        "project_contributions.account_id -> accounts(id) ON DELETE RESTRICT",
        "project_contributions.project_id -> projects(id) ON DELETE CASCADE",
        "project_images.project_id -> projects(id) ON DELETE CASCADE",
        "recurring_expense_templates.budget_category_id -> budget_categories(id) ON DELETE NO ACTION",
        "recurring_income_templates.account_id -> accounts(id) ON DELETE SET NULL",
        "recurring_income_templates.source_id -> income_sources(id) ON DELETE CASCADE",
    };
    EXPECT_EQ(actual, expected);
}

TEST_F(MigrationFinalSchema, RecordsEveryVersionOnce) {
    std::vector<std::string> expected;
    // Sorting by the integer column puts 10 after 9, so the rows line up with this counting loop.
    // A version that was skipped or recorded twice would shift the list.
    for (std::int64_t version = 1; version <= db::kLatestSchemaVersion; ++version) {
        expected.push_back(std::to_string(version));
    }
    EXPECT_EQ(column_texts(connection(), "SELECT version FROM schema_version ORDER BY version"), expected);
    EXPECT_EQ(must(db::current_schema_version(connection())), db::kLatestSchemaVersion);
}

// ------------------------------------------ upgrading files of older releases

TEST_F(MigrationHistory, Version4LeavesNoExpensesBehind) {
    // Version 3 is the last one before the step under test, so the rows below are stored as an
    // older release would have left them. Group and category go in first because foreign keys are
    // enforced.
    auto connection = open_at_version(3);
    must(connection.execute("INSERT INTO budget_groups (id, name) VALUES (?1, ?2)", 1, "Home"));
    must(connection.execute("INSERT INTO budget_categories (id, group_id, name, target_cents) VALUES (?1, ?2, ?3, ?4)",
                            1, 1, "Groceries", 60000));
    for (auto const* merchant : {"Corner Market", "Bakery"}) {
        must(connection.execute(
            "INSERT INTO expenses (merchant, amount_cents, budget_category_id, date) VALUES (?1, ?2, ?3, ?4)", merchant,
            1250, 1, "2024-02-10"));
    }
    // Makes sure there is something to lose: without it, a count of 0 after the upgrade would
    // prove nothing.
    ASSERT_EQ(single_int(connection, "SELECT count(*) FROM expenses"), 2);

    // Passing the whole list is fine for a file at version 3: the recorded versions are not
    // applied again, and the remaining ones run up to the latest.
    must(db::apply_migrations(connection, db::MIGRATIONS));

    EXPECT_EQ(single_int(connection, "SELECT count(*) FROM expenses"), 0);
    // Only expenses are recreated; the budget they pointed at stays.
    EXPECT_EQ(single_int(connection, "SELECT count(*) FROM budget_categories"), 1);
    EXPECT_EQ(must(db::current_schema_version(connection)), db::kLatestSchemaVersion);
}

TEST_F(MigrationHistory, Version12DatesIncomeEntriesAndAllowsSeveralPerMonth) {
    auto connection = open_at_version(11);
    must(connection.execute("INSERT INTO income_sources (id, name, income_type) VALUES (?1, ?2, ?3)", 1, "Salary",
                            "employment"));
    must(connection.execute("INSERT INTO income_entries (source_id, amount_cents, month) VALUES (?1, ?2, ?3)", 1,
                            420000, "2024-03"));
    auto const id = connection.last_insert_rowid();
    // Both times are kept as text for comparison after the upgrade, because a copy that forgot
    // these columns would get the time of the upgrade as default.
    auto const created_at = column_texts(connection, "SELECT created_at FROM income_entries WHERE id = ?1", id).at(0);
    auto const updated_at = column_texts(connection, "SELECT updated_at FROM income_entries WHERE id = ?1", id).at(0);
    // The rule that version 12 removes.
    auto const second_before = connection.execute(
        "INSERT INTO income_entries (source_id, amount_cents, month) VALUES (?1, ?2, ?3)", 1, 1000, "2024-03");
    // The same source and month as the row above, so version 11 must refuse it. This shows that
    // the inserts at the end succeed because of version 12 and not because the rule was never
    // there.
    ASSERT_FALSE(second_before);
    EXPECT_THAT(second_before.error().message(), HasSubstr("UNIQUE constraint failed"));

    // Stops at version 12, so the checks below see the outcome of that step alone.
    must(db::apply_migrations(connection, db::MIGRATIONS.first(12)));

    auto row = must(connection.prepare(
        "SELECT id, source_id, amount_cents, date, month, created_at, updated_at FROM income_entries"));
    ASSERT_TRUE(must(row.step()));
    EXPECT_EQ(row.column_int64(0), id);
    EXPECT_EQ(row.column_int64(1), 1);
    EXPECT_EQ(row.column_int64(2), 420000);
    // Older rows knew only their month, so the upgrade dates them to its first day: "2024-03"
    // becomes "2024-03-01".
    EXPECT_EQ(row.column_text(3), "2024-03-01");
    EXPECT_EQ(row.column_text(4), "2024-03");
    EXPECT_EQ(row.column_text(5), created_at);
    EXPECT_EQ(row.column_text(6), updated_at);
    // There must be no second row: the refused insert left nothing behind and the upgrade did not
    // duplicate the entry.
    EXPECT_FALSE(must(row.step()));

    // Two more entries for the same source and month make 3 with the upgraded one, which the old
    // unique rule would have refused.
    for (auto const* date : {"2024-03-15", "2024-03-29"}) {
        auto const inserted = connection.execute(
            "INSERT INTO income_entries (source_id, amount_cents, date, month) VALUES (?1, ?2, ?3, ?4)", 1, 5000, date,
            "2024-03");
        EXPECT_TRUE(inserted) << inserted.error().message();
    }
    EXPECT_EQ(
        single_int(connection, "SELECT count(*) FROM income_entries WHERE source_id = ?1 AND month = ?2", 1, "2024-03"),
        3);
}

TEST_F(MigrationHistory, Version19KeepsEveryServiceLogWithItsTask) {
    auto connection = open_at_version(18);
    must(connection.execute("INSERT INTO vehicles (id, nickname) VALUES (?1, ?2)", 1, "Blue wagon"));
    // The ids 7 and, for the log, 3 are deliberately not the first free ones: if the upgrade
    // numbered rows afresh, the checks below would notice.
    must(connection.execute("INSERT INTO maintenance_tasks (id, vehicle_id, task_type_key) VALUES (?1, ?2, ?3)", 7, 1,
                            "oil_change"));
    must(connection.execute(
        "INSERT INTO maintenance_service_logs (id, vehicle_id, task_id, service_date, odometer_km, notes, created_at) "
        "VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7)",
        3, 1, 7, "2024-05-01", 42000, "Synthetic oil", "2024-05-01 17:30:00"));

    // Only version 19 runs here, so the comparison shows what that step does to the log.
    must(db::apply_migrations(connection, db::MIGRATIONS.first(19)));

    auto row = must(connection.prepare("SELECT id, vehicle_id, task_id, custom_service_name, service_date, "
                                       "odometer_km, notes, created_at FROM maintenance_service_logs"));
    ASSERT_TRUE(must(row.step()));
    EXPECT_EQ(row.column_int64(0), 3);
    EXPECT_EQ(row.column_int64(1), 1);
    // The link to the task must survive the step; a log that lost it would have neither a task nor
    // a custom name and would break the rule introduced with version 19.
    EXPECT_EQ(row.column_optional_int64(2), 7);
    EXPECT_TRUE(row.is_null(3));
    EXPECT_EQ(row.column_text(4), "2024-05-01");
    EXPECT_EQ(row.column_int64(5), 42000);
    EXPECT_EQ(row.column_optional_text(6), "Synthetic oil");
    // The creation time was stored explicitly with a past date, so a row that took the default
    // during the upgrade would differ.
    EXPECT_EQ(row.column_text(7), "2024-05-01 17:30:00");
    EXPECT_FALSE(must(row.step()));
}

// ---------------------------------------------- rules the schema enforces

// Service logs after version 19: a task or a non-blank custom name, never
// both, never neither.
struct ServiceLogCase {
    // Becomes the last part of the test's name, where GoogleTest accepts only letters, digits and
    // underscores and requires each name to be unique in its suite.
    std::string_view name;
    std::optional<std::int64_t> task_id;
    // nullopt is stored as NULL, which is different from a name that is empty or consists of
    // spaces; the cases cover each of them.
    std::optional<std::string> custom_service_name;
    bool accepted;
};
void PrintTo(ServiceLogCase const& c, std::ostream* out) { *out << c.name; } // names the case in failure output

// Each case runs with its own fixture object and so with its own folder and database; no row
// carries over from one case to the next.
class MigrationServiceLogRule : public MigrationFile, public ::testing::TestWithParam<ServiceLogCase> {};

TEST_P(MigrationServiceLogRule, AcceptsATaskOrACustomNameButNotBoth) {
    auto const& c = GetParam();
    // Opens the latest version and not version 19, so the rule must also have come through the
    // later steps.
    auto connection = open_latest();
    must(connection.execute("INSERT INTO vehicles (id, nickname) VALUES (?1, ?2)", 1, "Blue wagon"));
    // The task gets id 1, the one the cases refer to. With it in place, the "Both" case can fail
    // only on the CHECK rule and not on a missing task.
    must(connection.execute("INSERT INTO maintenance_tasks (id, vehicle_id, task_type_key) VALUES (?1, ?2, ?3)", 1, 1,
                            "tire_rotation"));

    auto const inserted = connection.execute(
        "INSERT INTO maintenance_service_logs (vehicle_id, task_id, custom_service_name, service_date, odometer_km) "
        "VALUES (?1, ?2, ?3, ?4, ?5)",
        1, c.task_id, c.custom_service_name, "2024-06-01", 50000);

    if (c.accepted) {
        EXPECT_TRUE(inserted) << inserted.error().message();
    } else {
        // ASSERT ends the test if the row was accepted, since there would be no error to read in
        // the next line.
        ASSERT_FALSE(inserted);
        EXPECT_THAT(inserted.error().message(), HasSubstr("CHECK constraint failed"));
    }
}

// A custom name with spaces around it is accepted, while one of spaces only is refused like an
// empty one. Together with "Neither" and "Both" this covers each side of the rule.
INSTANTIATE_TEST_SUITE_P(Migration, MigrationServiceLogRule,
                         ::testing::Values(ServiceLogCase{"TaskOnly", 1, std::nullopt, true},
                                           ServiceLogCase{"CustomNameOnly", std::nullopt, "Windshield repair", true},
                                           ServiceLogCase{"CustomNameWithSurroundingSpaces", std::nullopt,
                                                          "  Detailing ", true},
                                           ServiceLogCase{"Neither", std::nullopt, std::nullopt, false},
                                           ServiceLogCase{"Both", 1, "Windshield repair", false},
                                           ServiceLogCase{"CustomNameOfSpacesOnly", std::nullopt, "   ", false},
                                           ServiceLogCase{"EmptyCustomName", std::nullopt, "", false}),
                         [](auto const& info) { return std::string(info.param.name); });

// Account 1 funds a project contribution; account 2 is linked from an
// expense, an income entry and a recurring income template.
void seed_one_of_everything(db::Connection& connection) {
    struct Row {
        std::string_view sql;
        // Bound in order to ?1, ?2 and so on. Integers in the lists below become std::int64_t and
        // literals become std::string, matching the alternatives of Value.
        std::vector<Value> values;
    };
    // Parents come before the rows that refer to them, because foreign keys are checked at each
    // insert. The amounts matter as well: two accounts, two tasks and three service logs are the
    // starting counts in the DeleteCase table, so a row added here may change numbers there.
    std::vector<Row> const rows{
        {"INSERT INTO accounts (id, name, institution, account_type) VALUES (?1, ?2, ?3, ?4)",
         {1, "Chequing", "First Bank", "chequing"}},
        {"INSERT INTO accounts (id, name, institution, account_type) VALUES (?1, ?2, ?3, ?4)",
         {2, "Visa", "First Bank", "credit_card"}},
        {"INSERT INTO budget_groups (id, name) VALUES (?1, ?2)", {1, "Home"}},
        {"INSERT INTO budget_categories (id, group_id, name, target_cents) VALUES (?1, ?2, ?3, ?4)",
         {1, 1, "Groceries", 60000}},
        {"INSERT INTO expenses (id, merchant, amount_cents, budget_category_id, date, account_id) "
         "VALUES (?1, ?2, ?3, ?4, ?5, ?6)",
         {1, "Corner Market", 1250, 1, "2024-02-10", 2}},
        {"INSERT INTO income_sources (id, name, income_type) VALUES (?1, ?2, ?3)", {1, "Salary", "employment"}},
        {"INSERT INTO recurring_income_templates (id, source_id, amount_cents, day_of_month, account_id) "
         "VALUES (?1, ?2, ?3, ?4, ?5)",
         {1, 1, 420000, 15, 2}},
        {"INSERT INTO income_entries (id, source_id, amount_cents, date, month, account_id, "
         "recurring_income_template_id) VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7)",
         {1, 1, 420000, "2024-03-15", "2024-03", 2, 1}},
        {"INSERT INTO projects (id, name, target_cents) VALUES (?1, ?2, ?3)", {1, "New bike", 150000}},
        {"INSERT INTO project_contributions (id, project_id, account_id, amount_cents, source, date) "
         "VALUES (?1, ?2, ?3, ?4, ?5, ?6)",
         {1, 1, 1, 20000, "manual", "2024-04-01"}},
        {"INSERT INTO project_images (project_id, image_bytes, mime_type, original_filename, byte_size) "
         "VALUES (?1, ?2, ?3, ?4, ?5)",
         {1, bytes_of_size(4), "image/png", "bike.png", 4}},
        {"INSERT INTO vehicles (id, nickname) VALUES (?1, ?2)", {1, "Blue wagon"}},
        {"INSERT INTO maintenance_tasks (id, vehicle_id, task_type_key) VALUES (?1, ?2, ?3)", {1, 1, "oil_change"}},
        {"INSERT INTO maintenance_tasks (id, vehicle_id, task_type_key) VALUES (?1, ?2, ?3)", {2, 1, "tire_rotation"}},
        {"INSERT INTO maintenance_service_logs (id, vehicle_id, task_id, service_date, odometer_km) "
         "VALUES (?1, ?2, ?3, ?4, ?5)",
         {1, 1, 1, "2024-05-01", 42000}},
        {"INSERT INTO maintenance_service_logs (id, vehicle_id, task_id, service_date, odometer_km) "
         "VALUES (?1, ?2, ?3, ?4, ?5)",
         {2, 1, 2, "2024-05-01", 42000}},
        {"INSERT INTO maintenance_service_logs (id, vehicle_id, custom_service_name, service_date, odometer_km) "
         "VALUES (?1, ?2, ?3, ?4, ?5)",
         {3, 1, "Windshield repair", "2024-06-12", 43100}},
        {"INSERT INTO chat_conversations (id, title) VALUES (?1, ?2)", {1, "March budget"}},
        {"INSERT INTO chat_messages (conversation_id, role, content) VALUES (?1, ?2, ?3)",
         {1, "user", "How much did I spend on groceries?"}},
    };
    // must() throws at the first row that fails, so a test never goes on with a half-filled
    // database.
    for (auto const& row : rows) must(run_with(connection, row.sql, row.values));
}

// Foreign-key actions on a database with one of everything. Each case deletes
// one row and counts the rows that depend on it before and after.
struct DeleteCase {
    std::string_view name;
    std::string_view delete_sql; // ?1 is the id of the row to delete
    std::int64_t id;
    // When true, the DELETE must fail with a foreign-key error and both counts below are equal.
    bool refused;
    // Counts either all rows of a table, to see whether they vanish, or only those whose link IS
    // NULL, to see whether they were cut loose.
    std::string_view count_sql; // fixed query, no values
    std::int64_t count_before;
    std::int64_t count_after;
};
void PrintTo(DeleteCase const& c, std::ostream* out) { *out << c.name; } // names the case in failure output

class MigrationForeignKeys : public MigrationFile, public ::testing::TestWithParam<DeleteCase> {};

TEST_P(MigrationForeignKeys, AppliesTheDeleteAction) {
    auto const& c = GetParam();
    auto connection = open_latest();
    seed_one_of_everything(connection);
    // Checks the starting point first, so the later count can be put down to the delete and not to
    // different seed rows.
    ASSERT_EQ(single_int(connection, c.count_sql), c.count_before);

    auto const deleted = connection.execute(c.delete_sql, c.id);

    if (c.refused) {
        ASSERT_FALSE(deleted);
        EXPECT_THAT(deleted.error().message(), HasSubstr("FOREIGN KEY constraint failed"));
    } else {
        ASSERT_TRUE(deleted) << deleted.error().message();
        // Only the row named in the DELETE is counted. SQLite leaves rows changed by foreign-key
        // actions out of this number, so removing the vehicle reports 1 although its tasks and
        // logs go as well.
        EXPECT_EQ(*deleted, 1);
    }
    // Runs after a refusal too, where it shows that the failed DELETE left the rows in place.
    EXPECT_EQ(single_int(connection, c.count_sql), c.count_after);
}

// Account 1 funds the project and is kept, while account 2 has only SET NULL links and can go.
// Deleting task 1 takes the log count from 3 to 2: the logs of task 2 and of the custom service
// stay. Deleting the vehicle removes all three, the custom one through its own vehicle link.
INSTANTIATE_TEST_SUITE_P(
    Migration, MigrationForeignKeys,
    ::testing::Values(
        // RESTRICT: money put into a project came from this account.
        DeleteCase{"AccountFundingAProjectIsKept", "DELETE FROM accounts WHERE id = ?1", 1, true,
                   "SELECT count(*) FROM accounts", 2, 2},
        // SET NULL: the rows stay, the link goes.
        DeleteCase{"AccountIsUnlinkedFromExpenses", "DELETE FROM accounts WHERE id = ?1", 2, false,
                   "SELECT count(*) FROM expenses WHERE account_id IS NULL", 0, 1},
        DeleteCase{"AccountIsUnlinkedFromIncomeEntries", "DELETE FROM accounts WHERE id = ?1", 2, false,
                   "SELECT count(*) FROM income_entries WHERE account_id IS NULL", 0, 1},
        DeleteCase{"AccountIsUnlinkedFromRecurringIncome", "DELETE FROM accounts WHERE id = ?1", 2, false,
                   "SELECT count(*) FROM recurring_income_templates WHERE account_id IS NULL", 0, 1},
        DeleteCase{"RecurringIncomeIsUnlinkedFromEntries", "DELETE FROM recurring_income_templates WHERE id = ?1", 1,
                   false, "SELECT count(*) FROM income_entries WHERE recurring_income_template_id IS NULL", 0, 1},
        // CASCADE: dependent rows go with their owner.
        DeleteCase{"ProjectTakesItsContributions", "DELETE FROM projects WHERE id = ?1", 1, false,
                   "SELECT count(*) FROM project_contributions", 1, 0},
        DeleteCase{"ProjectTakesItsImage", "DELETE FROM projects WHERE id = ?1", 1, false,
                   "SELECT count(*) FROM project_images", 1, 0},
        DeleteCase{"VehicleTakesItsTasks", "DELETE FROM vehicles WHERE id = ?1", 1, false,
                   "SELECT count(*) FROM maintenance_tasks", 2, 0},
        DeleteCase{"VehicleTakesItsServiceLogs", "DELETE FROM vehicles WHERE id = ?1", 1, false,
                   "SELECT count(*) FROM maintenance_service_logs", 3, 0},
        DeleteCase{"TaskTakesOnlyItsOwnServiceLogs", "DELETE FROM maintenance_tasks WHERE id = ?1", 1, false,
                   "SELECT count(*) FROM maintenance_service_logs", 3, 2},
        DeleteCase{"IncomeSourceTakesItsEntries", "DELETE FROM income_sources WHERE id = ?1", 1, false,
                   "SELECT count(*) FROM income_entries", 1, 0},
        DeleteCase{"IncomeSourceTakesItsRecurringTemplates", "DELETE FROM income_sources WHERE id = ?1", 1, false,
                   "SELECT count(*) FROM recurring_income_templates", 1, 0},
        // No action named: a referenced row cannot be deleted.
        DeleteCase{"CategoryWithExpensesIsKept", "DELETE FROM budget_categories WHERE id = ?1", 1, true,
                   "SELECT count(*) FROM budget_categories", 1, 1},
        DeleteCase{"GroupWithCategoriesIsKept", "DELETE FROM budget_groups WHERE id = ?1", 1, true,
                   "SELECT count(*) FROM budget_groups", 1, 1},
        DeleteCase{"ConversationWithMessagesIsKept", "DELETE FROM chat_conversations WHERE id = ?1", 1, true,
                   "SELECT count(*) FROM chat_conversations", 1, 1}),
    [](auto const& info) { return std::string(info.param.name); });

// The CHECK rules of single columns, one violating row each. The rest of the
// row is valid, so SQLite's message names the rule as written in the schema.
struct CheckCase {
    std::string_view name;
    std::string_view insert_sql;
    std::vector<Value> values;
    // The text between the parentheses of CHECK, character by character. SQLite quotes an unnamed
    // rule as it was written, so even a change of spacing in the migration has to be repeated
    // here.
    std::string_view rule;
};
void PrintTo(CheckCase const& c, std::ostream* out) { *out << c.name; } // names the case in failure output

class MigrationCheckRule : public MigrationFile, public ::testing::TestWithParam<CheckCase> {};

TEST_P(MigrationCheckRule, RefusesTheRowAndQuotesTheRule) {
    auto const& c = GetParam();
    auto connection = open_latest();
    // Provides category, source, vehicle, task, project and account with id 1, to which the cases
    // refer, so nothing but the tested column is wrong with the row.
    seed_one_of_everything(connection);

    auto const inserted = run_with(connection, c.insert_sql, c.values);

    ASSERT_FALSE(inserted);
    // Compares the full message and not a part of it, so a row refused by a different rule fails
    // the test.
    EXPECT_EQ(inserted.error().message(), "CHECK constraint failed: " + std::string(c.rule));
}

// Shared by the cases below, whose values follow the order of the column names. The constants
// point to string literals, which live as long as the program, so the case structs can hold plain
// views of them.
constexpr std::string_view kInsertExpense =
    "INSERT INTO expenses (merchant, amount_cents, budget_category_id, date) VALUES (?1, ?2, ?3, ?4)";
constexpr std::string_view kInsertMessage =
    "INSERT INTO chat_messages (conversation_id, role, content, message_type) VALUES (?1, ?2, ?3, ?4)";
constexpr std::string_view kInsertIncomeEntry =
    "INSERT INTO income_entries (source_id, amount_cents, date, month) VALUES (?1, ?2, ?3, ?4)";
constexpr std::string_view kInsertRecurringExpense =
    "INSERT INTO recurring_expense_templates (merchant, amount_cents, budget_category_id, day_of_month) "
    "VALUES (?1, ?2, ?3, ?4)";
constexpr std::string_view kInsertRecurringIncome =
    "INSERT INTO recurring_income_templates (source_id, amount_cents, day_of_month) VALUES (?1, ?2, ?3)";
constexpr std::string_view kInsertVehicle = "INSERT INTO vehicles (nickname, year, odometer_km) VALUES (?1, ?2, ?3)";
// The last service date is not set and stays NULL. The type "brakes" used with this statement
// differs from the two seeded tasks, so the unique rule on vehicle and type is not touched.
constexpr std::string_view kInsertTask =
    "INSERT INTO maintenance_tasks (vehicle_id, task_type_key, interval_km, interval_months, "
    "last_service_odometer_km) VALUES (?1, ?2, ?3, ?4, ?5)";

// Limits are tested with the nearest value outside: day 0 and 32, year 1899 and 2101, -1 for
// odometer and intervals. monostate stands for NULL: the vehicle without a year meets the year
// rule and is refused for its odometer alone. The service log names a task and no custom name, so
// it keeps the rule on those two.
INSTANTIATE_TEST_SUITE_P(
    Migration, MigrationCheckRule,
    ::testing::Values(
        CheckCase{"ExpenseOfZero", kInsertExpense, {"Bakery", 0, 1, "2024-02-11"}, "amount_cents > 0"},
        CheckCase{"MessageFromSystem", kInsertMessage, {1, "system", "Hello", "chat"}, "role IN ('user', 'assistant')"},
        CheckCase{"MessageOfUnknownType",
                  kInsertMessage,
                  {1, "assistant", "Hello", "note"},
                  "message_type IN ('chat', 'tool_call', 'tool_result')"},
        CheckCase{"IncomeSourceOfUnknownType",
                  "INSERT INTO income_sources (name, income_type) VALUES (?1, ?2)",
                  {"Lottery", "windfall"},
                  "income_type IN ('employment', 'freelance', 'investment', 'other')"},
        CheckCase{"NegativeIncomeEntry", kInsertIncomeEntry, {1, -100, "2024-04-15", "2024-04"}, "amount_cents > 0"},
        CheckCase{"RecurringExpenseOfZero", kInsertRecurringExpense, {"Gym", 0, 1, 5}, "amount_cents > 0"},
        CheckCase{
            "RecurringExpenseOnDay32", kInsertRecurringExpense, {"Gym", 4500, 1, 32}, "day_of_month BETWEEN 1 AND 31"},
        CheckCase{"RecurringIncomeOfZero", kInsertRecurringIncome, {1, 0, 15}, "amount_cents > 0"},
        CheckCase{"RecurringIncomeOnDay0", kInsertRecurringIncome, {1, 420000, 0}, "day_of_month BETWEEN 1 AND 31"},
        CheckCase{
            "VehicleFrom1899", kInsertVehicle, {"Antique", 1899, 0}, "year IS NULL OR (year >= 1900 AND year <= 2100)"},
        CheckCase{"VehicleFrom2101",
                  kInsertVehicle,
                  {"Time machine", 2101, 0},
                  "year IS NULL OR (year >= 1900 AND year <= 2100)"},
        CheckCase{
            "VehicleWithNegativeOdometer", kInsertVehicle, {"Red coupe", std::monostate{}, -1}, "odometer_km >= 0"},
        CheckCase{"TaskWithNegativeDistance", kInsertTask, {1, "brakes", -1, 12, std::monostate{}}, "interval_km >= 0"},
        CheckCase{
            "TaskWithNegativeMonths", kInsertTask, {1, "brakes", 20000, -1, std::monostate{}}, "interval_months >= 0"},
        CheckCase{"TaskWithNegativeLastOdometer",
                  kInsertTask,
                  {1, "brakes", 20000, 12, -5},
                  "last_service_odometer_km IS NULL OR last_service_odometer_km >= 0"},
        CheckCase{"ServiceLogWithNegativeOdometer",
                  "INSERT INTO maintenance_service_logs (vehicle_id, task_id, service_date, odometer_km) "
                  "VALUES (?1, ?2, ?3, ?4)",
                  {1, 1, "2024-07-01", -1},
                  "odometer_km >= 0"},
        CheckCase{"ContributionFromUnknownSource",
                  "INSERT INTO project_contributions (project_id, account_id, amount_cents, source, date) "
                  "VALUES (?1, ?2, ?3, ?4, ?5)",
                  {1, 1, 5000, "automatic", "2024-04-02"},
                  "source IN ('manual', 'suggested')"}),
    [](auto const& info) { return std::string(info.param.name); });

// Project pictures: each named constraint of project_images, and the rows
// just inside the limits.
struct ImageCase {
    std::string_view name;
    // The size claimed in the row. It is separate from payload_size, the real length of the
    // picture, so that a case can make them differ.
    std::int64_t byte_size;
    std::size_t payload_size;
    std::string_view mime_type;
    std::string_view failed_constraint; // empty when the row is accepted
};
void PrintTo(ImageCase const& c, std::ostream* out) { *out << c.name; } // names the case in failure output

class MigrationProjectImageRule : public MigrationFile, public ::testing::TestWithParam<ImageCase> {};

TEST_P(MigrationProjectImageRule, NamesTheConstraintThatRefusedThePicture) {
    auto const& c = GetParam();
    auto connection = open_latest();
    // The picture's key is also a foreign key to projects, so the project must exist or the
    // accepted cases would fail for another reason.
    must(
        connection.execute("INSERT INTO projects (id, name, target_cents) VALUES (?1, ?2, ?3)", 1, "New bike", 150000));

    auto const inserted = connection.execute(
        "INSERT INTO project_images (project_id, image_bytes, mime_type, original_filename, byte_size) "
        "VALUES (?1, ?2, ?3, ?4, ?5)",
        1, bytes_of_size(c.payload_size), c.mime_type, "bike", c.byte_size);

    if (c.failed_constraint.empty()) {
        EXPECT_TRUE(inserted) << inserted.error().message();
    } else {
        ASSERT_FALSE(inserted);
        // These constraints have names, and SQLite then reports the name instead of the text of
        // the rule.
        EXPECT_THAT(inserted.error().message(),
                    HasSubstr("CHECK constraint failed: " + std::string(c.failed_constraint)));
    }
}

// The ceiling is 4 * 1024 * 1024 = 4194304 bytes, accepted exactly and refused one byte above.
// Claimed and real size agree in each row but "SizeDiffersFromPayload", so the empty and the
// oversized picture each break just the one rule they are meant for.
INSTANTIATE_TEST_SUITE_P(
    Migration, MigrationProjectImageRule,
    ::testing::Values(ImageCase{"SmallPng", 4, 4, "image/png", ""},
                      ImageCase{"JpegAtTheCeiling", 4194304, 4194304, "image/jpeg", ""},
                      ImageCase{"SizeDiffersFromPayload", 5, 4, "image/png",
                                "project_images_byte_size_matches_payload"},
                      ImageCase{"EmptyPicture", 0, 0, "image/png", "project_images_byte_size_positive"},
                      ImageCase{"AboveTheCeiling", 4194305, 4194305, "image/png", "project_images_byte_size_ceiling"},
                      ImageCase{"GifIsNotAllowed", 4, 4, "image/gif", "project_images_mime_allowed"}),
    [](auto const& info) { return std::string(info.param.name); });

// ------------------------------------------------- objects that already exist

// A file at version - 1 gets `existing` made by hand, then is upgraded.
// Versions 10, 14 and 17 keep what they find; any other version that finds
// its object fails and leaves the file at the version before it.
struct ExistingObjectCase {
    std::string_view name;
    // The version that creates or adds the object. The file is prepared at version - 1, so the
    // smallest usable value is 2, which starts from version 1.
    std::uint64_t version;
    // Runs on the schema of version - 1 and may use only tables that exist by then, such as
    // audit_log for version 10.
    std::string_view existing; // fixed DDL
    std::string_view error;    // empty when the upgrade goes through
};
void PrintTo(ExistingObjectCase const& c, std::ostream* out) { *out << c.name; } // names the case in failure output

class MigrationExistingObject : public MigrationFile, public ::testing::TestWithParam<ExistingObjectCase> {};

TEST_P(MigrationExistingObject, IsKeptOnlyWhereTheVersionAllowsIt) {
    auto const& c = GetParam();
    auto connection = open_at_version(c.version - 1);
    must(connection.execute_batch(std::string(c.existing)));

    // Runs the list to its end, so a kept object must not only pass its own version but also cause
    // no trouble in the later ones.
    auto const upgraded = db::apply_migrations(connection, db::MIGRATIONS);

    if (c.error.empty()) {
        ASSERT_TRUE(upgraded) << upgraded.error().message();
        EXPECT_EQ(must(db::current_schema_version(connection)), db::kLatestSchemaVersion);
    } else {
        ASSERT_FALSE(upgraded);
        EXPECT_EQ(upgraded.error().kind(), lodra::AppError::Kind::Database);
        EXPECT_THAT(upgraded.error().message(), HasSubstr(c.error));
        // The failed version is not recorded, and the ones before it stay: a clash in version 12
        // leaves the file at 11. The cast matches the signed type of the stored version.
        EXPECT_EQ(must(db::current_schema_version(connection)), static_cast<std::int64_t>(c.version - 1));
    }
}

// The part that SQLite's messages for tables and for indexes share; the name in front of it
// differs from case to case.
constexpr std::string_view kExists = "already exists";

// Index names are unique in the whole database and not per table, so an index on another table or
// column is enough for a clash. Versions 12 and 19 are tested through the "_new" tables they
// build. Version 13 adds a column, and SQLite words that clash differently. An empty error marks
// the cases where the object is kept.
INSTANTIATE_TEST_SUITE_P(
    Migration, MigrationExistingObject,
    ::testing::Values(
        ExistingObjectCase{"AuditEntityIndex", 10,
                           "CREATE INDEX idx_audit_log_entity ON audit_log(entity_type, entity_id)", ""},
        ExistingObjectCase{"AuditCreatedAtIndex", 10, "CREATE INDEX idx_audit_log_created_at ON audit_log(created_at)",
                           ""},
        ExistingObjectCase{"ConfigTable", 14, "CREATE TABLE config (key TEXT PRIMARY KEY, value TEXT NOT NULL)", ""},
        // agent_id arrives with version 17 itself, so the hand-made index can
        // only cover another column; it is kept as it is.
        ExistingObjectCase{"ConversationAgentIndex", 17,
                           "CREATE INDEX idx_chat_conversations_agent_id ON chat_conversations(updated_at)", ""},
        ExistingObjectCase{"BudgetGroupsTable", 2, "CREATE TABLE budget_groups (id INTEGER PRIMARY KEY)", kExists},
        ExistingObjectCase{"ExpensesTable", 3, "CREATE TABLE expenses (id INTEGER PRIMARY KEY)", kExists},
        ExistingObjectCase{"AccountsTable", 5, "CREATE TABLE accounts (id INTEGER PRIMARY KEY)", kExists},
        ExistingObjectCase{"AuditLogTable", 6, "CREATE TABLE audit_log (id INTEGER PRIMARY KEY)", kExists},
        ExistingObjectCase{"PassiveAssetsTable", 7, "CREATE TABLE passive_assets (id INTEGER PRIMARY KEY)", kExists},
        ExistingObjectCase{"NetWorthSnapshotsIndex", 8,
                           "CREATE TABLE scratch (day TEXT); CREATE INDEX idx_net_worth_snapshots_date ON scratch(day)",
                           kExists},
        ExistingObjectCase{"ChatMessagesTable", 9, "CREATE TABLE chat_messages (id INTEGER PRIMARY KEY)", kExists},
        ExistingObjectCase{"IncomeSourcesTable", 11, "CREATE TABLE income_sources (id INTEGER PRIMARY KEY)", kExists},
        ExistingObjectCase{"IncomeEntriesRebuildTable", 12, "CREATE TABLE income_entries_new (id INTEGER PRIMARY KEY)",
                           kExists},
        ExistingObjectCase{"ChatMessageTypeColumn", 13, "ALTER TABLE chat_messages ADD COLUMN message_type TEXT",
                           "duplicate column name"},
        ExistingObjectCase{"MerchantHintsIndex", 15,
                           "CREATE INDEX idx_merchant_hints_merchant ON budget_categories(name)", kExists},
        ExistingObjectCase{"RecurringExpenseTemplatesTable", 16,
                           "CREATE TABLE recurring_expense_templates (id INTEGER PRIMARY KEY)", kExists},
        ExistingObjectCase{"VehiclesTable", 18, "CREATE TABLE vehicles (id INTEGER PRIMARY KEY)", kExists},
        ExistingObjectCase{"ServiceLogsRebuildTable", 19,
                           "CREATE TABLE maintenance_service_logs_new (id INTEGER PRIMARY KEY)", kExists},
        ExistingObjectCase{"ExpensesAccountIndex", 21, "CREATE INDEX idx_expenses_account_id ON expenses(merchant)",
                           kExists},
        ExistingObjectCase{"CategoriesDeletedAtIndex", 22,
                           "CREATE INDEX idx_budget_categories_deleted_at ON budget_categories(name)", kExists},
        ExistingObjectCase{"RecurringIncomeTemplatesTable", 23,
                           "CREATE TABLE recurring_income_templates (id INTEGER PRIMARY KEY)", kExists},
        ExistingObjectCase{"IncomeRecurringTemplateIndex", 24,
                           "CREATE INDEX idx_income_entries_recurring_template ON income_entries(month)", kExists},
        ExistingObjectCase{"ProjectsTable", 25, "CREATE TABLE projects (id INTEGER PRIMARY KEY)", kExists},
        ExistingObjectCase{"ProjectImagesTable", 26, "CREATE TABLE project_images (project_id INTEGER PRIMARY KEY)",
                           kExists},
        ExistingObjectCase{"GroupsDeletedAtIndex", 28,
                           "CREATE INDEX idx_budget_groups_deleted_at ON budget_groups(name)", kExists}),
    [](auto const& info) { return std::string(info.param.name); });

} // namespace
