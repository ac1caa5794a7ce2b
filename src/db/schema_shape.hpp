// What a database schema does, read from SQLite itself rather than from the
// stored CREATE texts: two schemas with the same shape behave alike, however
// their texts are laid out, commented, quoted or cased.
//
// A table's shape: its kind (plain or virtual, WITHOUT ROWID, STRICT); its
// columns in order (name, declared type, NOT NULL, default, place in the
// primary key, hidden or generated, collation, AUTOINCREMENT); its foreign
// keys (target, columns, actions, match, deferred or not); its CHECK
// constraints (with their names); its ON CONFLICT clauses. An index's shape:
// its table, uniqueness, origin, its columns (order, direction, collation;
// expressions by their text) and its partial condition. Everything SQLite
// reports is read through PRAGMA table_xinfo, foreign_key_list, index_list,
// index_xinfo and sqlite3_table_column_metadata; what it does not report
// (CHECK expressions, partial conditions, expression columns, deferral,
// conflict clauses) is read from the CREATE text after tokenising it, so
// comments and layout never count, and names and keywords compare without
// regard to ASCII case (as SQLite compares them).
//
// Reading a shape runs no code of the file: views, triggers and virtual
// tables are listed by kind and never opened.
#pragma once

#include <compare>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/error.hpp"
#include "db/connection.hpp"

namespace lodra::db::schema {

struct ColumnShape {
    std::string name; // folded to lower case, as every name here
    std::string declared_type;
    bool not_null = false;
    std::optional<std::string> default_value; // its expression, tokenised
    std::int64_t primary_key_place = 0;       // 0: not in the primary key
    std::int64_t hidden = 0;                  // table_xinfo: 2, 3 generated
    std::string collation;
    bool autoincrement = false;
    friend auto operator<=>(ColumnShape const&, ColumnShape const&) = default;
};

struct ForeignKeyShape {
    std::string target;
    std::vector<std::string> from;
    std::vector<std::string> to;
    std::string on_update;
    std::string on_delete;
    std::string match;
    friend auto operator<=>(ForeignKeyShape const&, ForeignKeyShape const&) = default;
};

struct TableShape {
    std::string name;
    bool without_rowid = false;
    bool strict = false;
    std::vector<ColumnShape> columns;
    std::vector<ForeignKeyShape> foreign_keys; // sorted
    std::vector<std::string> checks;           // "name: expression" or the expression, sorted
    std::vector<std::string> conflict_clauses; // the resolutions of ON CONFLICT clauses, sorted
    std::int64_t deferred_foreign_keys = 0;    // DEFERRABLE INITIALLY DEFERRED clauses
    friend auto operator<=>(TableShape const&, TableShape const&) = default;
};

struct IndexColumnShape {
    std::string name; // empty for an expression or the row id
    std::int64_t column_id = 0;
    bool descending = false;
    std::string collation;
    bool key = true;
    friend auto operator<=>(IndexColumnShape const&, IndexColumnShape const&) = default;
};

struct IndexShape {
    std::string name;
    std::string table;
    bool unique = false;
    std::string origin; // "c" created, "u" UNIQUE, "pk" PRIMARY KEY
    std::vector<IndexColumnShape> columns;
    std::optional<std::string> expressions; // the column list's text, only when it holds an expression
    std::optional<std::string> condition;   // the partial index's WHERE expression
    friend auto operator<=>(IndexShape const&, IndexShape const&) = default;
};

// An object that is neither a plain table nor an index: a view, a trigger
// or a virtual table (`kind` "view", "trigger", "virtual table").
struct OtherObject {
    std::string kind;
    std::string name; // as stored
    friend auto operator<=>(OtherObject const&, OtherObject const&) = default;
};

struct SchemaShape {
    std::vector<TableShape> tables;  // by name
    std::vector<IndexShape> indexes; // by name
    std::vector<OtherObject> others; // in sqlite_master order
};

// Names of SQLite's planner statistics ("sqlite_stat1" to "sqlite_stat4"):
// numbers, never code; any file may have them, so shapes leave them out.
bool is_statistics_table(std::string_view name);

// The shape of every table and index of the "main" schema, statistics
// tables aside. Views, triggers and virtual tables are only listed in
// `others`, and the tables and indexes are read only when there is none of
// them. Fails with the database's error when the schema cannot be read.
Result<SchemaShape> read_schema_shape(Connection& connection);

// The shape of one table (by any case of its name); nothing when the schema
// has no such plain table.
Result<std::optional<TableShape>> read_table_shape(Connection& connection, std::string_view table);

// The first difference between a file's shape and the expected one, in words
// for the log ("it holds an unknown table \"notes\"", "its table
// \"accounts\" differs in column \"note\"", "its index \"idx_x\" is
// missing"); nothing when they are alike.
std::optional<std::string> first_difference(SchemaShape const& found, SchemaShape const& expected);

// The SQL text as a list of tokens joined by one space: comments and white
// space dropped, keywords and names in upper case and unquoted (ASCII), "==" read
// as "=" and "<>" as "!="; string literals and numbers kept as written.
std::string normalised_sql(std::string_view sql);

} // namespace lodra::db::schema
