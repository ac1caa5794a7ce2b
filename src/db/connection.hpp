// A thin RAII layer over SQLite: Connection owns a sqlite3 handle, Statement
// a prepared statement, Transaction an open transaction that rolls back unless
// committed. Every failure is an AppError::Database carrying SQLite's own
// message (db::to_app_error), so command bodies can pass it straight on.
//
// Connections are opened without SQLite's per-connection mutex: one thread at
// a time uses a connection (the active one lives under the DbState lock).
// Every connection waits up to 5 seconds on a locked file before failing.
#pragma once

#include <any>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "core/error.hpp"

struct sqlite3;
struct sqlite3_stmt;

namespace lodra::db {

inline constexpr int kBusyTimeoutMs = 5000;

// AppError::Database with the connection's last error message.
AppError to_app_error(sqlite3* handle);
// AppError::Database with SQLite's description of a result code, for failures
// without a connection to ask (e.g. a failed open).
AppError to_app_error_code(int result_code);

using Blob = std::span<std::byte const>;

class Statement;
class StatementCache;

class Connection {
public:
    enum class Mode {
        ReadWriteCreate, // the profile databases: created when missing
        ReadOnly,        // inspecting a file that must not change
    };

    // Opens a database file (URI names allowed) and sets the busy timeout.
    static Result<Connection> open(std::filesystem::path const& path, Mode mode = Mode::ReadWriteCreate);
    static Result<Connection> open_uri(std::string const& uri, Mode mode = Mode::ReadWriteCreate);

    Connection(Connection&&) noexcept = default;
    Connection& operator=(Connection&&) noexcept = default;
    ~Connection() = default;

    // Runs a batch of statements (comments allowed; a text of only comments
    // runs nothing). Rows are discarded.
    Result<void> execute_batch(std::string const& sql);

    // Prepares one statement; trailing text after it is an error. A statement
    // this connection prepared before and that is not in use is handed out
    // again (reset, its bindings cleared) instead of being compiled anew:
    // compiling costs more than running most of the small reads.
    Result<Statement> prepare(std::string_view sql);

    // Prepares, binds ?1..?N in order and runs a statement that returns no
    // rows of interest; gives the number of rows it changed.
    template <typename... Args>
    Result<std::int64_t> execute(std::string_view sql, Args const&... args);

    std::int64_t last_insert_rowid() const;
    std::int64_t changes() const;
    // Rows changed through this connection since it opened, rolled back or not.
    std::int64_t total_changes() const;
    std::string file_path() const;

    sqlite3* handle() const { return handle_.get(); }

    // True outside any explicit transaction.
    bool in_autocommit() const;

    // Figures a read module keeps for this connection (db/month_totals holds
    // its totals here). They live and die with the connection: switching
    // profiles or restoring one opens a new connection.
    std::any& kept_reads() { return *kept_reads_; }

private:
    struct Closer {
        void operator()(sqlite3* handle) const;
    };

    explicit Connection(sqlite3* handle) : handle_(handle) {}

    std::unique_ptr<sqlite3, Closer> handle_;
    // After the handle, so that it goes first: its idle statements are
    // finalized before the handle closes.
    std::shared_ptr<StatementCache> statement_cache_;
    std::unique_ptr<std::any> kept_reads_ = std::make_unique<std::any>();
};

// A prepared statement with positional parameters (?1, ?2, ...; indexes
// start at 1) and row access by column index (from 0).
class Statement {
public:
    Statement(Statement&&) noexcept = default;
    Statement& operator=(Statement&&) noexcept = default;
    ~Statement() = default;

    Result<void> bind(int index, std::int64_t value);
    Result<void> bind(int index, int value) { return bind(index, static_cast<std::int64_t>(value)); }
    Result<void> bind(int index, std::uint32_t value) { return bind(index, static_cast<std::int64_t>(value)); }
    Result<void> bind(int index, double value);
    Result<void> bind(int index, bool value) { return bind(index, static_cast<std::int64_t>(value ? 1 : 0)); }
    Result<void> bind(int index, std::string_view value);
    Result<void> bind(int index, std::string const& value) { return bind(index, std::string_view(value)); }
    Result<void> bind(int index, char const* value) { return bind(index, std::string_view(value)); }
    Result<void> bind(int index, Blob value);
    Result<void> bind(int index, std::vector<std::byte> const& value) { return bind(index, Blob(value)); }
    Result<void> bind(int index, std::nullopt_t);
    template <typename T>
    Result<void> bind(int index, std::optional<T> const& value) {
        if (!value) return bind(index, std::nullopt);
        return bind(index, *value);
    }

    // Binds ?1..?N to the arguments in order.
    template <typename... Args>
    Result<void> bind_all(Args const&... args) {
        int index = 0;
        Result<void> outcome;
        ((outcome ? void(outcome = bind(++index, args)) : void()), ...);
        return outcome;
    }

    // Advances to the next row: true when a row is available, false when
    // the statement has finished.
    Result<bool> step();

    // Runs a statement to completion, discarding rows.
    Result<void> run();

    // Makes the statement ready to run again; bindings are kept.
    void reset();
    void clear_bindings();

    enum class ColumnType { Integer, Real, Text, Blob, Null };

    int column_count() const;
    ColumnType column_type(int column) const;
    bool is_null(int column) const;
    std::int64_t column_int64(int column) const;
    double column_double(int column) const;
    std::string column_text(int column) const;
    // The text without a copy, valid until the next step, reset or column read.
    std::string_view column_text_view(int column) const;
    std::optional<std::string> column_optional_text(int column) const;
    std::optional<std::int64_t> column_optional_int64(int column) const;
    std::vector<std::byte> column_blob(int column) const;
    std::string column_name(int column) const;

private:
    friend class Connection;
    // Gives the statement back to its connection's cache, or finalizes it.
    struct Finalizer {
        std::shared_ptr<StatementCache> cache;
        void operator()(sqlite3_stmt* statement) const;
    };

    Statement(sqlite3* connection, sqlite3_stmt* statement, std::shared_ptr<StatementCache> cache = {})
        : connection_(connection), statement_(statement, Finalizer{std::move(cache)}) {}

    sqlite3* connection_;
    std::unique_ptr<sqlite3_stmt, Finalizer> statement_;
};

// An open transaction ("BEGIN DEFERRED" unless told otherwise). It rolls
// back when it goes out of scope without a successful commit(), so every
// early return of a failing operation leaves the database as it was.
class Transaction {
public:
    enum class Behaviour { Deferred, Immediate };

    static Result<Transaction> begin(Connection& connection, Behaviour behaviour = Behaviour::Deferred);

    Transaction(Transaction&& other) noexcept;
    Transaction& operator=(Transaction&&) = delete;
    ~Transaction();

    Result<void> commit();

private:
    explicit Transaction(Connection& connection) : connection_(&connection) {}

    Connection* connection_; // null once committed, rolled back or moved from
};

template <typename... Args>
Result<std::int64_t> Connection::execute(std::string_view sql, Args const&... args) {
    auto statement = TRY(prepare(sql));
    TRY(statement.bind_all(args...));
    TRY(statement.run());
    return changes();
}

} // namespace lodra::db
