// Rewriting the stored CREATE texts of a database file in place, as an
// outside SQLite tool or a table made by hand leaves them: the same schema,
// other texts. Uses SQLite's writable_schema, so only for test files.
//
// Header-only so that every test file can use it without a build change.
#pragma once

#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "db/connection.hpp"

namespace lodra::testing {

// `sql` laid out otherwise: each space outside quotes and comments becomes a
// line break and an indent, a comment follows each "(" and precedes each
// ",". It begins "CREATE " as before (SQLite reads a stored text only when
// it begins so), and says exactly what it said.
inline std::string laid_out_otherwise(std::string_view sql) {
    std::string out(sql.substr(0, 7));
    char quote = 0; // the quote that closes the current quoted text
    for (std::size_t i = 7; i < sql.size(); ++i) {
        char const c = sql[i];
        if (quote != 0) {
            out += c;
            if (c == quote) quote = 0;
            continue;
        }
        if (sql.substr(i, 2) == "--" || sql.substr(i, 2) == "/*") {
            auto const end = sql.substr(i, 2) == "--" ? sql.find('\n', i) : sql.find("*/", i);
            auto const stop = end == std::string_view::npos ? sql.size() : end + (sql[i] == '-' ? 1 : 2);
            out += sql.substr(i, stop - i);
            i = stop - 1;
            continue;
        }
        if (c == '\'' || c == '"' || c == '`') quote = c;
        if (c == '[') quote = ']';
        if (c == ' ')
            out += "\n\t  ";
        else if (c == '(')
            out += "( -- written by hand\n";
        else if (c == ',')
            out += " /* then */ ,";
        else
            out += c;
    }
    return out;
}

// Runs `sql` (statements that UPDATE sqlite_master) with writable_schema on.
// The connection's own idea of the schema is stale afterwards: close it.
inline void rewrite_schema(db::Connection& connection, std::string const& sql) {
    connection.execute_batch("PRAGMA writable_schema=ON;").value();
    connection.execute_batch(sql).value();
    connection.execute_batch("PRAGMA writable_schema=OFF;").value();
}

// Every stored CREATE text of the file's own tables and indexes laid out
// otherwise (SQLite's own tables and indexes aside).
inline void lay_out_schema_otherwise(db::Connection& connection) {
    auto statement =
        connection.prepare("SELECT name, sql FROM sqlite_master WHERE sql IS NOT NULL AND name NOT LIKE 'sqlite%'")
            .value();
    std::vector<std::pair<std::string, std::string>> texts;
    while (statement.step().value()) texts.emplace_back(statement.column_text(0), statement.column_text(1));
    connection.execute_batch("PRAGMA writable_schema=ON;").value();
    for (auto const& [name, sql] : texts)
        connection.execute("UPDATE sqlite_master SET sql = ?1 WHERE name = ?2", laid_out_otherwise(sql), name).value();
    connection.execute_batch("PRAGMA writable_schema=OFF;").value();
}

} // namespace lodra::testing
