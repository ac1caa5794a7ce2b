#include "db/schema_shape.hpp"

#include <algorithm>
#include <array>
#include <cstddef>

#include <fmt/format.h>
#include <sqlite3.h>

namespace lodra::db::schema {

namespace {

// ------------------------------------------------------------ tokens

enum class TokenKind { Word, Quoted, Literal, Symbol };

// The kind is kept beside the text because the quotes are gone: a column named "check" becomes
// CHECK as Quoted, and is_word does not take it for the keyword.
struct Token {
    TokenKind kind;
    std::string text; // words and quoted names in upper case, without quotes
};

// Folds ASCII letters alone, independent of the locale, which matches how SQLite compares
// identifiers. Bytes of a multi-byte character pass unchanged.
char upper(char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c; }
char lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

std::string upper_case(std::string_view text) {
    std::string out(text);
    std::ranges::transform(out, out.begin(), upper);
    return out;
}

std::string lower_case(std::string_view text) {
    std::string out(text);
    std::ranges::transform(out, out.begin(), lower);
    return out;
}

bool is_space(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v'; }
bool is_digit(char c) { return c >= '0' && c <= '9'; }
// Bytes from 0x80 up count as letters, so a UTF-8 name stays one word. The cast is needed because
// plain char may be signed, which would make those bytes negative.
bool starts_word(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_' || static_cast<unsigned char>(c) >= 0x80;
}
bool continues_word(char c) { return starts_word(c) || is_digit(c) || c == '$'; }

// The text from `at` (an opening quote) through its closing `quote`, a
// doubled quote standing for one; to the end when it is never closed.
std::size_t quoted_end(std::string_view sql, std::size_t at, char quote) {
    std::size_t i = at + 1;
    while (i < sql.size()) {
        if (sql[i] == quote) {
            // Brackets have no doubled form, so the first ] ends the name. For the other quotes,
            // 'it''s' is one piece of text: the pair in the middle is stepped over and the last
            // quote ends it.
            if (quote != ']' && i + 1 < sql.size() && sql[i + 1] == quote) {
                i += 2;
                continue;
            }
            return i + 1;
        }
        ++i;
    }
    return sql.size();
}

// The name inside quotes, doubled quotes made single.
std::string unquoted(std::string_view quoted, char quote) {
    std::string out;
    // The body leaves out both quotes, so a"b written as "a""b" is handled as a""b here and loses
    // one quote in the loop. Text that does not end in its quote gives an empty name.
    auto const body = quoted.substr(1, quoted.size() >= 2 && quoted.back() == quote ? quoted.size() - 2 : 0);
    for (std::size_t i = 0; i < body.size(); ++i) {
        out += body[i];
        if (quote != ']' && body[i] == quote && i + 1 < body.size() && body[i + 1] == quote) ++i;
    }
    return out;
}

// Splits SQL into tokens and drops whitespace and comments. Each branch moves `i` forward by at
// least one character, so the loop ends on malformed input too. The order of the branches matters:
// comments are tested before symbols, and blob literals before words.
std::vector<Token> tokenise(std::string_view sql) {
    // The first match wins, so the longer operator has to stand before its own prefix: with "->"
    // first, "->>" would be split into "->" and ">".
    static constexpr std::array<std::string_view, 10> kOperators{
        "->>", "->", "||", "<=", ">=", "==", "!=", "<>", "<<", ">>"};
    std::vector<Token> tokens;
    std::size_t i = 0;
    while (i < sql.size()) {
        char const c = sql[i];
        if (is_space(c)) {
            ++i;
        } else if (sql.substr(i, 2) == "--") {
            auto const end = sql.find('\n', i);
            i = end == std::string_view::npos ? sql.size() : end + 1;
        } else if (sql.substr(i, 2) == "/*") {
            auto const end = sql.find("*/", i + 2);
            i = end == std::string_view::npos ? sql.size() : end + 2;
        } else if (c == '\'') {
            auto const end = quoted_end(sql, i, '\'');
            // String literals keep their quotes and their letter case, since 'Open' and 'open' are
            // different values and must not compare equal.
            tokens.push_back({TokenKind::Literal, std::string(sql.substr(i, end - i))});
            i = end;
        } else if ((c == 'x' || c == 'X') && i + 1 < sql.size() && sql[i + 1] == '\'') {
            auto const end = quoted_end(sql, i + 1, '\'');
            tokens.push_back({TokenKind::Literal, upper_case(sql.substr(i, end - i))});
            i = end;
        } else if (c == '"' || c == '`' || c == '[') {
            char const closing = c == '[' ? ']' : c;
            auto const end = quoted_end(sql, i, closing);
            tokens.push_back({TokenKind::Quoted, upper_case(unquoted(sql.substr(i, end - i), closing))});
            i = end;
        } else if (is_digit(c) || (c == '.' && i + 1 < sql.size() && is_digit(sql[i + 1]))) {
            std::size_t end = i;
            while (end < sql.size()) {
                char const d = sql[end];
                // A sign belongs to the number just after an exponent letter: 1e+5 is one token,
                // while 1+5 becomes three. On the first pass `d` is a digit or a dot, so `end - 1`
                // is not read before the start of the number.
                bool const sign_of_exponent = (d == '+' || d == '-') && (sql[end - 1] == 'e' || sql[end - 1] == 'E');
                if (!continues_word(d) && d != '.' && !sign_of_exponent) break;
                ++end;
            }
            tokens.push_back({TokenKind::Literal, std::string(sql.substr(i, end - i))});
            i = end;
        } else if (starts_word(c)) {
            std::size_t end = i;
            while (end < sql.size() && continues_word(sql[end])) ++end;
            tokens.push_back({TokenKind::Word, upper_case(sql.substr(i, end - i))});
            i = end;
        } else {
            auto const op = std::ranges::find_if(kOperators, [&](auto o) { return sql.substr(i).starts_with(o); });
            std::string text = op == kOperators.end() ? std::string(1, c) : std::string(*op);
            i += text.size();
            // SQLite accepts two spellings for equality and for inequality; reducing each pair to
            // one makes a <> b and a != b compare equal.
            if (text == "==") text = "=";
            if (text == "<>") text = "!=";
            tokens.push_back({TokenKind::Symbol, std::move(text)});
        }
    }
    return tokens;
}

// An index past the end gives false, which lets callers look ahead without a bounds check. Looking
// back from index 0 works as well: the unsigned subtraction wraps to a huge value, and that fails
// the same test.
bool is_word(std::vector<Token> const& tokens, std::size_t at, std::string_view word) {
    return at < tokens.size() && tokens[at].kind == TokenKind::Word && tokens[at].text == word;
}

bool is_symbol(std::vector<Token> const& tokens, std::size_t at, std::string_view symbol) {
    return at < tokens.size() && tokens[at].kind == TokenKind::Symbol && tokens[at].text == symbol;
}

// The index just past the ")" that closes the "(" at `open`.
std::size_t after_closing(std::vector<Token> const& tokens, std::size_t open) {
    int depth = 0;
    // The depth count steps over nested pairs: from the first parenthesis in ( a ( b ) c ) d, the
    // result is the index of d. Parentheses inside strings or quoted names are not symbols and do
    // not disturb it. With no closing match the result is the token count.
    for (std::size_t i = open; i < tokens.size(); ++i) {
        if (is_symbol(tokens, i, "(")) ++depth;
        if (is_symbol(tokens, i, ")") && --depth == 0) return i + 1;
    }
    return tokens.size();
}

// Joins the half-open range [from, to) with single spaces, so the layout of the original text is
// lost and a+b and a  +  b give the same string. Quoted and bare names also come out alike.
std::string joined(std::vector<Token> const& tokens, std::size_t from, std::size_t to) {
    std::string out;
    for (std::size_t i = from; i < to && i < tokens.size(); ++i) {
        if (!out.empty()) out += ' ';
        out += tokens[i].text;
    }
    return out;
}

std::size_t first_symbol(std::vector<Token> const& tokens, std::string_view symbol) {
    for (std::size_t i = 0; i < tokens.size(); ++i)
        if (is_symbol(tokens, i, symbol)) return i;
    return tokens.size();
}

// ------------------------------------------------- what the text alone tells

// CHECK constraints, conflict clauses, deferral and table options of a
// CREATE TABLE text.
void read_table_text(std::string_view sql, TableShape& table) {
    auto const tokens = tokenise(sql);
    // The first "(" opens the column list. Everything up to its closing mate holds columns and
    // constraints, and what follows holds the table options, so a column named strict is not read
    // as the STRICT option.
    auto const body_end = after_closing(tokens, first_symbol(tokens, "("));
    for (std::size_t i = 0; i < body_end; ++i) {
        if (is_word(tokens, i, "CHECK") && is_symbol(tokens, i + 1, "(")) {
            auto const end = after_closing(tokens, i + 1);
            auto expression = joined(tokens, i + 2, end - 1);
            // A constraint's name becomes part of what is compared: CONSTRAINT Positive CHECK
            // (amount > 0) is stored as "positive: AMOUNT > 0", an unnamed one as "AMOUNT > 0".
            if (i >= 2 && is_word(tokens, i - 2, "CONSTRAINT"))
                expression = lower_case(tokens[i - 1].text) + ": " + expression;
            table.checks.push_back(std::move(expression));
        }
        if (is_word(tokens, i, "ON") && is_word(tokens, i + 1, "CONFLICT") && i + 2 < tokens.size())
            table.conflict_clauses.push_back(tokens[i + 2].text);
        if (is_word(tokens, i, "DEFERRABLE") && !is_word(tokens, i - 1, "NOT") && is_word(tokens, i + 1, "INITIALLY") &&
            is_word(tokens, i + 2, "DEFERRED"))
            ++table.deferred_foreign_keys;
    }
    for (std::size_t i = body_end; i < tokens.size(); ++i) {
        if (is_word(tokens, i, "WITHOUT") && is_word(tokens, i + 1, "ROWID")) table.without_rowid = true;
        if (is_word(tokens, i, "STRICT")) table.strict = true;
    }
    // Sorting makes the order in which constraints were written irrelevant to the comparison,
    // while duplicates still count.
    std::ranges::sort(table.checks);
    std::ranges::sort(table.conflict_clauses);
}

// The column list (when it holds an expression) and the WHERE condition of
// a CREATE INDEX text.
void read_index_text(std::string_view sql, bool has_expression, IndexShape& index) {
    // An automatic index has no CREATE text, so there are no tokens: `open` and `close` are both 0
    // and no condition is found. Such an index has no expression columns, which keeps the first
    // branch from running on an empty list.
    auto const tokens = tokenise(sql);
    auto const open = first_symbol(tokens, "(");
    auto const close = after_closing(tokens, open);
    if (has_expression) index.expressions = joined(tokens, open + 1, close - 1);
    if (is_word(tokens, close, "WHERE")) index.condition = joined(tokens, close + 1, tokens.size());
}

bool is_virtual_table(std::string_view sql) {
    auto const tokens = tokenise(sql);
    return is_word(tokens, 0, "CREATE") && is_word(tokens, 1, "VIRTUAL");
}

// ------------------------------------------------- what SQLite reports

struct MasterRow {
    std::string type;
    std::string name;
    std::string table;
    std::string sql;
};

// Reads every row before returning, so the queries made for each table and index run after this
// one has finished. The sort gives a repeatable order, and with it a repeatable first difference.
// The sql column is null for automatic indexes and becomes empty text.
Result<std::vector<MasterRow>> master_rows(Connection& connection) {
    auto statement =
        TRY(connection.prepare("SELECT type, name, tbl_name, sql FROM sqlite_master ORDER BY type, lower(name)"));
    std::vector<MasterRow> rows;
    while (TRY(statement.step()))
        rows.push_back({statement.column_text(0), statement.column_text(1), statement.column_text(2),
                        statement.is_null(3) ? std::string() : statement.column_text(3)});
    return rows;
}

std::string text_or_empty(Statement const& row, int column) {
    return row.is_null(column) ? std::string() : row.column_text(column);
}

// Uses table_xinfo rather than table_info because it also lists generated and hidden columns. The
// order by cid matters: table_difference compares columns by position, so two tables with the same
// columns in another order are different.
Result<void> read_columns(Connection& connection, std::string const& table, TableShape& shape) {
    auto statement = TRY(connection.prepare("SELECT name, type, \"notnull\", dflt_value, pk, hidden "
                                            "FROM pragma_table_xinfo(?1, 'main') ORDER BY cid"));
    TRY(statement.bind(1, table));
    while (TRY(statement.step())) {
        ColumnShape column;
        auto const stored_name = statement.column_text(0);
        column.name = lower_case(stored_name);
        column.declared_type = normalised_sql(text_or_empty(statement, 1));
        column.not_null = statement.column_int64(2) != 0;
        // A column without a DEFAULT reports null and keeps the field's initial value; an explicit
        // DEFAULT NULL reports the text NULL instead.
        if (!statement.is_null(3)) column.default_value = normalised_sql(statement.column_text(3));
        column.primary_key_place = statement.column_int64(4);
        column.hidden = statement.column_int64(5);
        char const* collation = nullptr;
        int autoincrement = 0;
        int const rc = sqlite3_table_column_metadata(connection.handle(), "main", table.c_str(), stored_name.c_str(),
                                                     nullptr, &collation, nullptr, nullptr, &autoincrement);
        if (rc != SQLITE_OK) return fail(AppError::database(sqlite3_errmsg(connection.handle())));
        // The collation pointer belongs to SQLite and may go stale with the next SQLite call, so
        // it is copied at once.
        column.collation = upper_case(collation == nullptr ? "" : collation);
        column.autoincrement = autoincrement != 0;
        shape.columns.push_back(std::move(column));
    }
    return {};
}

Result<void> read_foreign_keys(Connection& connection, std::string const& table, TableShape& shape) {
    auto statement = TRY(connection.prepare("SELECT id, \"table\", \"from\", \"to\", on_update, on_delete, \"match\" "
                                            "FROM pragma_foreign_key_list(?1, 'main') ORDER BY id, seq"));
    TRY(statement.bind(1, table));
    std::optional<std::int64_t> current;
    while (TRY(statement.step())) {
        auto const id = statement.column_int64(0);
        // A foreign key over several columns arrives as several rows with the same id, and only
        // the first of them starts a new key. Rows (0, a) and (0, b) give one key with `from`
        // holding a and b. This relies on the order by id, then seq; `current` starts empty, so
        // the first row has a key to append to.
        if (current != id) {
            current = id;
            ForeignKeyShape key;
            key.target = lower_case(statement.column_text(1));
            key.on_update = upper_case(statement.column_text(4));
            key.on_delete = upper_case(statement.column_text(5));
            key.match = upper_case(statement.column_text(6));
            shape.foreign_keys.push_back(std::move(key));
        }
        shape.foreign_keys.back().from.push_back(lower_case(text_or_empty(statement, 2)));
        // The target column is null when REFERENCES names just the table. It is kept as an empty
        // string so that `from` and `to` stay the same length.
        shape.foreign_keys.back().to.push_back(lower_case(text_or_empty(statement, 3)));
    }
    // SQLite numbers the keys by their place in the CREATE text, so sorting by content removes the
    // influence of that order.
    std::ranges::sort(shape.foreign_keys);
    return {};
}

Result<TableShape> read_table(Connection& connection, MasterRow const& row) {
    TableShape shape;
    shape.name = lower_case(row.name);
    TRY(read_columns(connection, row.name, shape));
    TRY(read_foreign_keys(connection, row.name, shape));
    read_table_text(row.sql, shape);
    return shape;
}

Result<IndexShape> read_index(Connection& connection, MasterRow const& row) {
    IndexShape shape;
    shape.name = lower_case(row.name);
    shape.table = lower_case(row.table);
    // Uniqueness and origin are reported per table, so the index is looked up in the list of its
    // table. The origin tells an index made by CREATE INDEX from one that a UNIQUE or PRIMARY KEY
    // constraint made.
    auto listed =
        TRY(connection.prepare("SELECT \"unique\", origin FROM pragma_index_list(?1, 'main') WHERE name = ?2"));
    TRY(listed.bind(1, row.table));
    TRY(listed.bind(2, row.name));
    if (TRY(listed.step())) {
        shape.unique = listed.column_int64(0) != 0;
        shape.origin = listed.column_text(1);
    }
    auto columns = TRY(
        connection.prepare("SELECT cid, name, \"desc\", coll, key FROM pragma_index_xinfo(?1, 'main') ORDER BY seqno"));
    TRY(columns.bind(1, row.name));
    bool has_expression = false;
    while (TRY(columns.step())) {
        IndexColumnShape column{.name = lower_case(text_or_empty(columns, 1)),
                                .column_id = columns.column_int64(0),
                                .descending = columns.column_int64(2) != 0,
                                .collation = upper_case(text_or_empty(columns, 3)),
                                .key = columns.column_int64(4) != 0};
        has_expression = has_expression || column.column_id == -2;
        shape.columns.push_back(std::move(column));
    }
    read_index_text(row.sql, has_expression, shape);
    return shape;
}

// Compares names exactly, which works because the shapes hold them in lower case. The pointer
// leads into the given vector and is valid as long as that is neither changed nor destroyed; null
// means no match.
template <typename Shape>
Shape const* find_named(std::vector<Shape> const& shapes, std::string const& name) {
    auto const found = std::ranges::find(shapes, name, &Shape::name);
    return found == shapes.end() ? nullptr : &*found;
}

// What differs between two shapes of the same table, in words.
std::string table_difference(TableShape const& found, TableShape const& expected) {
    // Expects two shapes already known to differ, since the last return is reached by ruling out
    // everything before it. Columns are compared up to the shorter length first: if found has 3
    // and expected has 4 and the first 3 agree, the fourth expected column is named.
    auto const columns = std::min(found.columns.size(), expected.columns.size());
    for (std::size_t i = 0; i < columns; ++i)
        if (found.columns[i] != expected.columns[i]) return fmt::format("in column \"{}\"", found.columns[i].name);
    if (found.columns.size() > columns) return fmt::format("in column \"{}\"", found.columns[columns].name);
    if (expected.columns.size() > columns) return fmt::format("in column \"{}\"", expected.columns[columns].name);
    if (found.foreign_keys != expected.foreign_keys || found.deferred_foreign_keys != expected.deferred_foreign_keys)
        return "in its foreign keys";
    if (found.checks != expected.checks) return "in its CHECK constraints";
    if (found.conflict_clauses != expected.conflict_clauses) return "in its conflict clauses";
    return "in its options";
}

} // namespace

// ANALYZE creates these tables, so whether they exist depends on maintenance and not on the
// schema's definition. Other internal tables, such as sqlite_sequence, are not on the list and are
// compared like the rest.
bool is_statistics_table(std::string_view name) {
    static constexpr std::array<std::string_view, 4> kNames{"sqlite_stat1", "sqlite_stat2", "sqlite_stat3",
                                                            "sqlite_stat4"};
    return std::ranges::find(kNames, lower_case(name)) != kNames.end();
}

std::string normalised_sql(std::string_view sql) {
    auto const tokens = tokenise(sql);
    return joined(tokens, 0, tokens.size());
}

Result<SchemaShape> read_schema_shape(Connection& connection) {
    SchemaShape shape;
    auto const rows = TRY(master_rows(connection));
    // This first pass looks at types and texts alone. If it finds a view, a trigger or a virtual
    // table, the function returns with `tables` and `indexes` empty, which does not mean that the
    // database has none.
    for (auto const& row : rows) {
        if (row.type == "table" && is_virtual_table(row.sql))
            shape.others.push_back({"virtual table", row.name});
        else if (row.type != "table" && row.type != "index")
            shape.others.push_back({row.type, row.name});
    }
    if (!shape.others.empty()) return shape;
    for (auto const& row : rows) {
        if (row.type == "table" && !is_statistics_table(row.name))
            shape.tables.push_back(TRY(read_table(connection, row)));
        if (row.type == "index") shape.indexes.push_back(TRY(read_index(connection, row)));
    }
    return shape;
}

// Matches the name without regard to ASCII case. An empty optional means that there is no such
// table or that it is a virtual one; a failed read is an error instead.
Result<std::optional<TableShape>> read_table_shape(Connection& connection, std::string_view table) {
    for (auto const& row : TRY(master_rows(connection)))
        if (row.type == "table" && lower_case(row.name) == lower_case(table) && !is_virtual_table(row.sql))
            return std::optional{TRY(read_table(connection, row))};
    return std::optional<TableShape>{};
}

// Objects in `found` are checked before missing ones are looked for, tables ahead of indexes in
// both halves. A table renamed from a to b is therefore reported as the unknown table "b", not as
// the missing "a".
std::optional<std::string> first_difference(SchemaShape const& found, SchemaShape const& expected) {
    for (auto const& table : found.tables) {
        auto const* match = find_named(expected.tables, table.name);
        if (match == nullptr) return fmt::format("it holds an unknown table \"{}\"", table.name);
        if (*match != table)
            return fmt::format("its table \"{}\" differs {}", table.name, table_difference(table, *match));
    }
    for (auto const& index : found.indexes) {
        auto const* match = find_named(expected.indexes, index.name);
        if (match == nullptr) return fmt::format("it holds an unknown index \"{}\"", index.name);
        if (*match != index) return fmt::format("its index \"{}\" differs", index.name);
    }
    for (auto const& table : expected.tables)
        if (find_named(found.tables, table.name) == nullptr)
            return fmt::format("its table \"{}\" is missing", table.name);
    for (auto const& index : expected.indexes)
        if (find_named(found.indexes, index.name) == nullptr)
            return fmt::format("its index \"{}\" is missing", index.name);
    return std::nullopt;
}

} // namespace lodra::db::schema
