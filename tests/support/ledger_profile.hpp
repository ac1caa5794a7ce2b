// A real profile database in a temp folder for the ledger tests (accounts,
// expenses, net worth): the DbState that commands use, a second connection
// to the same file for arranging rows and reading them back, and a local
// registry with a small host to call commands through the dispatcher.
// Header-only so that it needs no build change.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <ostream>
#include <string>
#include <string_view>
#include <vector>

#include <gtest/gtest.h>

#include "commands/registry.hpp"
#include "commands/states.hpp"
#include "db/connection.hpp"
#include "db/database.hpp"
#include "storage/db_state.hpp"
#include "support/temp_dir.hpp"

namespace lodra::testing {

// One audit_log row, filled by position in audit_rows(), so the field order must follow that
// SELECT list. An empty optional is SQL NULL and differs from an empty text when rows are
// compared.
struct AuditRow {
    std::string entity_type;
    std::int64_t entity_id = 0;
    std::string action;
    std::optional<std::string> old_value;
    std::optional<std::string> new_value;
    friend bool operator==(AuditRow const&, AuditRow const&) = default;
};

// GoogleTest finds this by argument-dependent lookup, so it has to stay in the namespace of
// AuditRow.
inline void PrintTo(AuditRow const& row, std::ostream* out) {
    *out << "{" << row.entity_type << ", " << row.entity_id << ", " << row.action << ", "
         << row.old_value.value_or("NULL") << ", " << row.new_value.value_or("NULL") << "}";
}

struct SnapshotRow {
    std::int64_t id = 0;
    std::int64_t total_cents = 0;
    std::string snapshot_date;
    std::string breakdown_json;
    std::string created_at;
};

struct CommandAnswer {
    // Starts as Rejected so that the blank answer call() returns when no reply came cannot pass
    // for a resolved one.
    commands::ReplyStatus status = commands::ReplyStatus::Rejected;
    std::string text;
    bool resolved() const { return status == commands::ReplyStatus::Resolved; }
};

// A host for synchronous commands: managed states only; no window, no events.
class LedgerHost final : public commands::Host {
public:
    explicit LedgerHost(std::filesystem::path app_data_dir) : app_data_dir_(std::move(app_data_dir)) {}
    commands::ManagedStates& states() override { return states_; }
    void emit(std::string_view, OrderedJson) override {}
    Result<std::filesystem::path> app_data_dir() override { return app_data_dir_; }
    // Runs the task on the caller's thread before returning, so work handed to spawn is over by
    // the time call() counts the answers.
    void spawn(std::function<void()> task) override { task(); }

private:
    commands::ManagedStates states_;
    std::filesystem::path app_data_dir_;
};

// The lines of a log at ERROR level, in order.
inline std::vector<std::string> error_lines(std::vector<std::string> const& lines) {
    std::vector<std::string> errors;
    // The spaces on both sides keep longer words such as ERRORS from matching.
    for (auto const& line : lines)
        if (line.find(" ERROR ") != std::string::npos) errors.push_back(line);
    return errors;
}

class LedgerProfile {
public:
    LedgerProfile() : state_(std::make_shared<storage::DbState>()), host_(dir_.path()) {
        // The right side of the assignment is evaluated first, so the database is open before
        // lock() is called. The second connection follows, on a file that by then must have the
        // tables used below, since no helper here creates them.
        state_->lock().value()->connection = db::open_database(dir_ / "lodra.db").value();
        inspect_ = std::make_unique<db::Connection>(db::Connection::open(dir_ / "lodra.db").value());
        // Enforced here too, as on every profile connection.
        EXPECT_TRUE(inspect_->execute_batch("PRAGMA foreign_keys=ON;"));
        host_.states().manage(state_);
    }

    storage::DbState& state() { return *state_; }
    // A second connection to the same file, for arranging and checking rows
    // outside any command.
    db::Connection& db() { return *inspect_; }
    // The connection the commands use; only while no command runs.
    db::Connection& command_connection() { return *state_->lock().value()->connection; }

    template <typename... Args>
    void exec(std::string const& sql, Args const&... args) {
        auto const done = db().execute(sql, args...);
        // ASSERT_TRUE needs a void function and leaves only exec: after a failed insert the
        // calling add_ helper still returns a rowid, which is then not that of a new row.
        ASSERT_TRUE(done) << sql << ": " << done.error().message();
    }

    std::int64_t scalar(std::string const& sql) {
        auto statement = db().prepare(sql).value();
        EXPECT_TRUE(statement.step().value()) << sql;
        return statement.column_int64(0);
    }

    std::int64_t add_category(std::string const& name = "Groceries", bool soft_deleted = false) {
        // The insert below picks its group with MIN(id), which is NULL on an empty table, so Home
        // is added first. Later calls find a count of at least 1 and reuse the group with the
        // lowest id.
        if (scalar("SELECT COUNT(*) FROM budget_groups") == 0) exec("INSERT INTO budget_groups (name) VALUES ('Home')");
        std::optional<std::string> deleted_at;
        if (soft_deleted) deleted_at = "2026-01-01 00:00:00";
        exec("INSERT INTO budget_categories (group_id, name, target_cents, deleted_at) "
             "VALUES ((SELECT MIN(id) FROM budget_groups), ?1, 0, ?2)",
             name, deleted_at);
        // SQLite keeps this per connection, so inserts made on the commands' connection do not
        // disturb it. The category goes in after the group, hence the id is the category's.
        return db().last_insert_rowid();
    }

    std::int64_t add_account(std::string const& type, std::int64_t balance_cents = 0,
                             std::string const& currency = "CAD", std::string const& name = "Account") {
        // Values go by placeholder, not by parameter order: name is ?1 although type comes first
        // in the signature.
        exec("INSERT INTO accounts (name, institution, account_type, currency, balance_cents) "
             "VALUES (?1, 'Bank', ?2, ?3, ?4)",
             name, type, currency, balance_cents);
        return db().last_insert_rowid();
    }

    std::int64_t add_expense(std::int64_t category_id, std::int64_t amount_cents,
                             std::optional<std::int64_t> account_id, std::string const& date = "2026-03-10",
                             std::string const& merchant = "Shop") {
        exec("INSERT INTO expenses (merchant, amount_cents, budget_category_id, account_id, date) "
             "VALUES (?1, ?2, ?3, ?4, ?5)",
             merchant, amount_cents, category_id, account_id, date);
        return db().last_insert_rowid();
    }

    void set_balance(std::int64_t account_id, std::int64_t balance_cents) {
        // An UPDATE that matches no row still succeeds, so an unknown id passes here; balance() is
        // what reports a missing account.
        exec("UPDATE accounts SET balance_cents = ?1 WHERE id = ?2", balance_cents, account_id);
    }

    std::int64_t balance(std::int64_t account_id) {
        auto statement = db().prepare("SELECT balance_cents FROM accounts WHERE id = ?1").value();
        EXPECT_TRUE(statement.bind(1, account_id));
        EXPECT_TRUE(statement.step().value()) << "no account " << account_id;
        return statement.column_int64(0);
    }

    // Reads through the second connection, so it sees what a command has committed, not what is
    // still in an open transaction.
    std::vector<AuditRow> audit_rows() {
        auto statement =
            db().prepare("SELECT entity_type, entity_id, action, old_value, new_value FROM audit_log ORDER BY id")
                .value();
        std::vector<AuditRow> rows;
        while (statement.step().value())
            rows.push_back({statement.column_text(0), statement.column_int64(1), statement.column_text(2),
                            statement.column_optional_text(3), statement.column_optional_text(4)});
        return rows;
    }

    std::vector<SnapshotRow> snapshots() {
        auto statement = db().prepare("SELECT id, total_cents, snapshot_date, breakdown_json, created_at "
                                      "FROM net_worth_snapshots ORDER BY id")
                             .value();
        std::vector<SnapshotRow> rows;
        while (statement.step().value())
            rows.push_back({statement.column_int64(0), statement.column_int64(1), statement.column_text(2),
                            statement.column_text(3), statement.column_text(4)});
        return rows;
    }

    // Calls a command of `registry` through the dispatcher and returns its
    // one answer.
    CommandAnswer call(commands::Registry const& registry, std::string_view name, char const* arguments_json) {
        // A list rather than a single slot, so that a second reply is counted instead of
        // overwriting the first. The callback holds it by reference, so replies have to come
        // before call() returns.
        std::vector<CommandAnswer> answers;
        commands::Reply reply([&](commands::ReplyStatus status, std::string text) {
            answers.push_back({status, std::move(text)});
        });
        EXPECT_TRUE(commands::dispatch(registry, name, commands::Payload(Json::parse(arguments_json)), host_, reply));
        EXPECT_EQ(answers.size(), 1u) << name;
        // front() must not be called on an empty vector, so no reply gives a blank Rejected
        // answer; of two replies the first is returned.
        return answers.empty() ? CommandAnswer{} : answers.front();
    }

private:
    // Built before host_, which takes its path, and destroyed last: inspect_, host_ and state_ go
    // before the folder that holds their database file.
    TempDir dir_;
    std::shared_ptr<storage::DbState> state_;
    LedgerHost host_;
    std::unique_ptr<db::Connection> inspect_;
};

} // namespace lodra::testing
