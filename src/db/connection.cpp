/*
 * Wraps SQLite's C handles so that errors come back as AppError values and cleanup follows scope.
 * A Connection opens the handle, and prepare() hands out Statements whose deleter returns them to
 * a StatementCache shared with that connection, so a query repeated with the same text skips
 * compiling. Callers bind parameters, step through rows and read columns; each failure is turned
 * into text from the handle's last error, which must be read before another call replaces it. A
 * Transaction holds a plain pointer to its Connection, which must therefore stay in place until
 * the transaction ends.
 */
#include "db/connection.hpp"

#include <sqlite3.h>

#include <cerrno>
#include <list>
#include <unordered_map>

namespace lodra::db {

// The idle prepared statements of one connection by their SQL text, the
// least recently returned dropped first beyond kCapacity.
class StatementCache {
public:
    static constexpr std::size_t kCapacity = 64;

    StatementCache() = default;
    StatementCache(StatementCache const&) = delete;
    StatementCache& operator=(StatementCache const&) = delete;
    // Only idle statements are here; one in use belongs to its Statement, whose deleter also
    // shares this cache. If that Statement outlives the Connection, it is still given back here
    // and finalized when the last share goes.
    ~StatementCache() {
        for (auto* statement : order_) sqlite3_finalize(statement);
    }

    // Taking removes the statement from the cache, so two users of the same text cannot step one
    // cursor: the second finds nothing and prepare() compiles its own copy.
    sqlite3_stmt* take(std::string_view sql) {
        auto const found = by_sql_.find(sql);
        if (found == by_sql_.end()) return nullptr;
        auto* statement = *found->second;
        // The list node goes first because its iterator is stored in the map entry erased next.
        order_.erase(found->second);
        by_sql_.erase(found);
        return statement;
    }

    // Keeps a finished statement for its next use; a second idle copy of the
    // same text is not kept.
    void give_back(sqlite3_stmt* statement) {
        // Resetting on return, not on the next take, ends the read an unfinished statement may
        // hold open, and clearing the bindings frees the copied values while it sits idle.
        sqlite3_reset(statement);
        sqlite3_clear_bindings(statement);
        char const* sql = sqlite3_sql(statement);
        if (sql == nullptr || by_sql_.contains(std::string_view(sql))) {
            sqlite3_finalize(statement);
            return;
        }
        order_.push_front(statement);
        // The key must view the statement's own text: the caller's SQL string may be gone by the
        // next lookup.
        by_sql_.emplace(std::string_view(sql), order_.begin());
        // Each call adds one entry, so the list reaches 65 at most and dropping one restores the
        // limit.
        if (order_.size() > kCapacity) {
            auto* oldest = order_.back();
            // The map entry must go before the finalize, which frees the text that its key views.
            by_sql_.erase(std::string_view(sqlite3_sql(oldest)));
            order_.pop_back();
            sqlite3_finalize(oldest);
        }
    }

private:
    std::list<sqlite3_stmt*> order_; // most recently returned first
    // Keys view the statements' own copies of their text (sqlite3_sql).
    std::unordered_map<std::string_view, std::list<sqlite3_stmt*>::iterator> by_sql_;
};

// SQLite's text, and when an I/O error came of a full disk, a word saying so:
// "disk I/O error" alone sends a person looking for a broken disk.
std::string error_text(sqlite3* handle, char const* message) {
    std::string text = message;
    // The low byte of an extended code is its primary code: SQLITE_IOERR_WRITE is 778, and 778 &
    // 0xFF gives 10, SQLITE_IOERR. The system errno is consulted only for that family.
    if ((sqlite3_extended_errcode(handle) & 0xFF) == SQLITE_IOERR && sqlite3_system_errno(handle) == ENOSPC)
        text += " (the disk is full)";
    return text;
}

AppError to_app_error(sqlite3* handle) {
    if (handle == nullptr) return AppError::database("out of memory");
    return AppError::database(error_text(handle, sqlite3_errmsg(handle)));
}

AppError to_app_error_code(int result_code) { return AppError::database(sqlite3_errstr(result_code)); }

// ---------------------------------------------------------------- Connection

void Connection::Closer::operator()(sqlite3* handle) const {
    // close_v2 defers the close until outstanding statements are finalized,
    // so a connection can never be left half-closed by destruction order.
    sqlite3_close_v2(handle);
}

Result<Connection> Connection::open(std::filesystem::path const& path, Mode mode) {
    return open_uri(path.string(), mode);
}

Result<Connection> Connection::open_uri(std::string const& uri, Mode mode) {
    int flags = SQLITE_OPEN_URI | SQLITE_OPEN_NOMUTEX;
    flags |= mode == Mode::ReadOnly ? SQLITE_OPEN_READONLY : (SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE);

    sqlite3* raw = nullptr;
    int const rc = sqlite3_open_v2(uri.c_str(), &raw, flags, nullptr);
    // The error text below is copied out of the handle before this object closes it on return.
    Connection connection(raw); // owns the handle even when opening failed
    if (rc != SQLITE_OK) {
        if (raw == nullptr) return fail(to_app_error_code(rc));
        return fail(to_app_error(raw));
    }
    sqlite3_extended_result_codes(raw, 1);
    sqlite3_busy_timeout(raw, kBusyTimeoutMs);
    return connection;
}

Result<void> Connection::execute_batch(std::string const& sql) {
    char* message = nullptr;
    int const rc = sqlite3_exec(handle(), sql.c_str(), nullptr, nullptr, &message);
    if (rc != SQLITE_OK) {
        // The text is copied before the message is freed. SQLite can fail without a message, and
        // then the result code's description stands in. Statements ahead of the failing one have
        // already run, so a batch that must be all or nothing needs a Transaction around it.
        std::string text = error_text(handle(), message != nullptr ? message : sqlite3_errstr(rc));
        sqlite3_free(message);
        return fail(AppError::database(std::move(text)));
    }
    return {};
}

Result<Statement> Connection::prepare(std::string_view sql) {
    if (!statement_cache_) statement_cache_ = std::make_shared<StatementCache>();
    // Nothing needs resetting here, since give_back() did that when the statement came in.
    if (auto* kept = statement_cache_->take(sql)) return Statement(handle(), kept, statement_cache_);
    sqlite3_stmt* raw = nullptr;
    char const* tail = nullptr;
    int const rc = sqlite3_prepare_v2(handle(), sql.data(), static_cast<int>(sql.size()), &raw, &tail);
    // Takes ownership without a cache, so each error return below finalizes the statement instead
    // of keeping it.
    Statement statement(handle(), raw);
    if (rc != SQLITE_OK) return fail(to_app_error(handle()));
    if (raw == nullptr) return fail(AppError::database("the SQL text holds no statement"));
    // A second statement after the first would silently never run; comments
    // and white space after the statement are fine.
    if (tail != nullptr && *tail != '\0') {
        sqlite3_stmt* extra = nullptr;
        // The length left after the first statement: in "SELECT 1; SELECT 2", 18 characters long,
        // the tail starts at 9 and 9 remain.
        auto const rest = static_cast<int>(sql.data() + sql.size() - tail);
        sqlite3_prepare_v2(handle(), tail, rest, &extra, nullptr);
        if (extra != nullptr) {
            sqlite3_finalize(extra);
            return fail(AppError::database("multiple statements provided where one was expected"));
        }
    }
    // From here on the deleter returns the statement to the cache.
    statement.statement_.get_deleter().cache = statement_cache_;
    return statement;
}

bool Connection::in_autocommit() const { return sqlite3_get_autocommit(handle()) != 0; }

std::int64_t Connection::last_insert_rowid() const { return sqlite3_last_insert_rowid(handle()); }

// Counts the rows of the latest finished INSERT, UPDATE or DELETE, so it must be read before the
// next write; execute() reads it straight after run().
std::int64_t Connection::changes() const { return sqlite3_changes64(handle()); }

std::int64_t Connection::total_changes() const { return sqlite3_total_changes64(handle()); }

// Empty for an in-memory or temporary database, which has no file.
std::string Connection::file_path() const {
    char const* name = sqlite3_db_filename(handle(), "main");
    return name != nullptr ? name : "";
}

// ----------------------------------------------------------------- Statement

void Statement::Finalizer::operator()(sqlite3_stmt* statement) const {
    if (cache)
        cache->give_back(statement);
    else
        sqlite3_finalize(statement);
}

namespace {
// Takes the message from the connection, so it must directly follow the bind call. Binding fails
// for an index the statement lacks, or while it is partly stepped and not reset.
Result<void> check_bind(sqlite3* connection, int rc) {
    if (rc != SQLITE_OK) return fail(to_app_error(connection));
    return {};
}
} // namespace

Result<void> Statement::bind(int index, std::int64_t value) {
    return check_bind(connection_, sqlite3_bind_int64(statement_.get(), index, value));
}

Result<void> Statement::bind(int index, double value) {
    return check_bind(connection_, sqlite3_bind_double(statement_.get(), index, value));
}

Result<void> Statement::bind(int index, std::string_view value) {
    // SQLITE_TRANSIENT makes SQLite copy the bytes, so the view may end right after the call; the
    // explicit length means it needs no terminating zero.
    return check_bind(connection_, sqlite3_bind_text64(statement_.get(), index, value.data(), value.size(),
                                                       SQLITE_TRANSIENT, SQLITE_UTF8));
}

Result<void> Statement::bind(int index, Blob value) {
    // A zero-length blob is still a blob, not NULL.
    if (value.empty()) return check_bind(connection_, sqlite3_bind_zeroblob(statement_.get(), index, 0));
    return check_bind(connection_,
                      sqlite3_bind_blob64(statement_.get(), index, value.data(), value.size(), SQLITE_TRANSIENT));
}

Result<void> Statement::bind(int index, std::nullopt_t) {
    return check_bind(connection_, sqlite3_bind_null(statement_.get(), index));
}

// Callers should stop at false: another step after the end starts the statement over.
Result<bool> Statement::step() {
    int const rc = sqlite3_step(statement_.get());
    if (rc == SQLITE_ROW) return true;
    if (rc == SQLITE_DONE) return false;
    AppError error = to_app_error(connection_);
    // The reset leaves the statement ready to run again with its bindings kept.
    sqlite3_reset(statement_.get());
    return fail(std::move(error));
}

Result<void> Statement::run() {
    while (TRY(step())) {}
    return {};
}

void Statement::reset() { sqlite3_reset(statement_.get()); }

void Statement::clear_bindings() { sqlite3_clear_bindings(statement_.get()); }

int Statement::column_count() const { return sqlite3_column_count(statement_.get()); }

// Read the type before the value: column_text() may convert a number in place, after which the
// reported type is no longer reliable. get_config() keeps this order.
Statement::ColumnType Statement::column_type(int column) const {
    switch (sqlite3_column_type(statement_.get(), column)) {
    case SQLITE_INTEGER: return ColumnType::Integer;
    case SQLITE_FLOAT: return ColumnType::Real;
    case SQLITE_TEXT: return ColumnType::Text;
    case SQLITE_BLOB: return ColumnType::Blob;
    default: return ColumnType::Null;
    }
}

bool Statement::is_null(int column) const { return sqlite3_column_type(statement_.get(), column) == SQLITE_NULL; }

// NULL reads as 0 here; column_optional_int64() tells the two apart.
std::int64_t Statement::column_int64(int column) const { return sqlite3_column_int64(statement_.get(), column); }

double Statement::column_double(int column) const { return sqlite3_column_double(statement_.get(), column); }

std::string Statement::column_text(int column) const {
    auto const* text = reinterpret_cast<char const*>(sqlite3_column_text(statement_.get(), column));
    if (text == nullptr) return {};
    // The byte count is asked for after the text, so that it measures the UTF-8 form just
    // produced. Passing it keeps any zero bytes inside the value.
    return std::string(text, static_cast<std::size_t>(sqlite3_column_bytes(statement_.get(), column)));
}

std::string_view Statement::column_text_view(int column) const {
    auto const* text = reinterpret_cast<char const*>(sqlite3_column_text(statement_.get(), column));
    if (text == nullptr) return {};
    return std::string_view(text, static_cast<std::size_t>(sqlite3_column_bytes(statement_.get(), column)));
}

std::optional<std::string> Statement::column_optional_text(int column) const {
    if (is_null(column)) return std::nullopt;
    return column_text(column);
}

std::optional<std::int64_t> Statement::column_optional_int64(int column) const {
    if (is_null(column)) return std::nullopt;
    return column_int64(column);
}

std::vector<std::byte> Statement::column_blob(int column) const {
    auto const* data = static_cast<std::byte const*>(sqlite3_column_blob(statement_.get(), column));
    auto const size = static_cast<std::size_t>(sqlite3_column_bytes(statement_.get(), column));
    // SQLite gives a null pointer for a zero-length blob as well as for NULL, so both become an
    // empty vector.
    if (data == nullptr) return {};
    return std::vector<std::byte>(data, data + size);
}

std::string Statement::column_name(int column) const {
    char const* name = sqlite3_column_name(statement_.get(), column);
    return name != nullptr ? name : "";
}

// --------------------------------------------------------------- Transaction

Result<Transaction> Transaction::begin(Connection& connection, Behaviour behaviour) {
    // The object is made only after BEGIN succeeds. A BEGIN inside an open transaction fails, and
    // no destructor then rolls back the outer one. Immediate takes the write lock here, so waiting
    // for another writer happens now and not at the first write.
    TRY(connection.execute_batch(behaviour == Behaviour::Immediate ? "BEGIN IMMEDIATE" : "BEGIN DEFERRED"));
    return Transaction(connection);
}

// Clearing the source leaves one object responsible for the rollback.
Transaction::Transaction(Transaction&& other) noexcept : connection_(other.connection_) { other.connection_ = nullptr; }

Transaction::~Transaction() {
    if (connection_ == nullptr) return;
    // The failure that brought us here is what the caller reports; a failing
    // rollback has nothing to add (SQLite has then already rolled back).
    (void)connection_->execute_batch("ROLLBACK");
}

Result<void> Transaction::commit() {
    if (connection_ == nullptr) return fail(AppError::database("transaction is no longer open"));
    TRY(connection_->execute_batch("COMMIT"));
    // Cleared only after COMMIT succeeds: when it fails, for instance on a busy file, the
    // destructor still rolls back, and the caller may also try commit() again first.
    connection_ = nullptr;
    return {};
}

} // namespace lodra::db
