/*
 * Binds the account commands to their names and carries them out inside DbState::with_database.
 * The writing commands share one path: note the old state where the audit needs it, make the
 * change through db::account, then add the audit and snapshot records and write them. TRY leaves
 * the body when the change fails, so a refused change gets neither an audit row nor a snapshot.
 */
#include "commands/account.hpp"

#include "commands/registry.hpp"
#include "commands/side_records.hpp"
#include "commands/states.hpp"
#include "db/audit.hpp"

namespace lodra::commands {

// The Arg entries stand in the parameter order of the bound function. Several neighbouring
// parameters are plain strings, so a swapped pair would still compile and store, for example, the
// institution as the name.
void register_account_commands(Registry& registry) {
    using storage::DbState;
    registry.sync("get_accounts", &account::get_accounts, State<DbState>{"state"});
    registry.sync("create_account", &account::create_account, State<DbState>{"state"}, Arg<std::string>{"name"},
                  Arg<std::string>{"institution"}, Arg<std::string>{"account_type"}, Arg<std::string>{"currency"});
    registry.sync("update_account", &account::update_account, State<DbState>{"state"}, Arg<std::int64_t>{"id"},
                  Arg<std::string>{"name"}, Arg<std::string>{"institution"}, Arg<std::string>{"account_type"},
                  Arg<std::string>{"currency"});
    registry.sync("update_account_balance", &account::update_account_balance, State<DbState>{"state"},
                  Arg<std::int64_t>{"id"}, Arg<std::int64_t>{"balance_cents"});
    registry.sync("delete_account", &account::delete_account, State<DbState>{"state"}, Arg<std::int64_t>{"id"});
}

} // namespace lodra::commands

namespace lodra::commands::account {

namespace {

constexpr char const* kEntity = "account";

// The audit text of the account after a change. A record that cannot be
// written as JSON (text that is not valid UTF-8) leaves the empty text, so
// the row is still written.
std::optional<std::string> new_value(Account const& account) {
    return db::audit::json_value(account, db::audit::Unwritable::EmptyText);
}

// The audit text of the account before a change: NULL when it cannot be written.
std::optional<std::string> old_value(Account const& account) {
    return db::audit::json_value(account, db::audit::Unwritable::Null);
}

} // namespace

// The lookup failure is dropped here, not reported: the caller wants only an audit text and leaves
// it to the change itself to fail.
std::optional<std::string> load_account(db::Connection& connection, std::int64_t id) {
    auto const account = db::account::get_account(connection, id);
    if (!account) return std::nullopt;
    return old_value(*account);
}

Result<std::vector<Account>> get_accounts(storage::DbState& state) {
    return state.with_database([](db::Connection& connection) { return db::account::list_accounts(connection); });
}

Result<Account> create_account(storage::DbState& state, std::string name, std::string institution,
                               std::string account_type, std::string currency) {
    // The lambda captures by reference and moves the strings out, so name, institution,
    // account_type and currency must not be used after the input is built.
    return state.with_database([&](db::Connection& connection) -> Result<Account> {
        db::account::AccountInput const input{std::move(name), std::move(institution), std::move(account_type),
                                              std::move(currency)};
        auto account = TRY(db::account::create_account(connection, input));

        SideRecords records(connection, kLogTarget);
        // The id exists only once the insert has returned, so the audit row takes it from the new
        // account. There is no old value for a creation.
        records.audit({kEntity, account.id, "create", std::nullopt, new_value(account)});
        records.snapshot();
        records.write();
        return account;
    });
}

Result<Account> update_account(storage::DbState& state, std::int64_t id, std::string name, std::string institution,
                               std::string account_type, std::string currency) {
    return state.with_database([&](db::Connection& connection) -> Result<Account> {
        db::account::AccountInput const input{std::move(name), std::move(institution), std::move(account_type),
                                              std::move(currency)};
        // Must be read before the update, which overwrites the values compared and audited below.
        // A failed read does not stop the command.
        auto const before = db::account::get_account(connection, id);
        auto account = TRY(db::account::update_account(connection, id, input));

        // Without the old account there is nothing to compare, so the snapshot is refreshed to be
        // sure. A change of name or institution alone leaves both comparisons equal: it is audited
        // but causes no refresh.
        bool const moves_net_worth =
            !before || before->account_type != account.account_type || before->currency != account.currency;
        SideRecords records(connection, kLogTarget);
        records.audit({kEntity, id, "update", before ? old_value(*before) : std::nullopt, new_value(account)});
        if (moves_net_worth) records.snapshot();
        records.write();
        return account;
    });
}

Result<Account> update_account_balance(storage::DbState& state, std::int64_t id, std::int64_t balance_cents) {
    return state.with_database([&](db::Connection& connection) -> Result<Account> {
        // The outcome carries the replaced balance along with the updated account, so no separate
        // read is needed beforehand.
        auto outcome = TRY(db::account::set_account_balance(connection, id, balance_cents));

        SideRecords records(connection, kLogTarget);
        // This row holds just the two balances as text, unlike the other audit rows, which hold
        // the whole account as JSON.
        records.audit({kEntity, id, "balance_update", db::account::decimal_text(outcome.old_balance_cents),
                       db::account::decimal_text(balance_cents)});
        records.snapshot();
        records.write();
        // A member of a local is not moved automatically on return; without std::move the account
        // would be copied.
        return std::move(outcome.account);
    });
}

Result<void> delete_account(storage::DbState& state, std::int64_t id) {
    return state.with_database([&](db::Connection& connection) -> Result<void> {
        // Read first, because the account is gone after the delete. If nothing could be loaded,
        // the delete still goes ahead and its audit row has no old value.
        auto before = load_account(connection, id);
        TRY(db::account::delete_account(connection, id));

        SideRecords records(connection, kLogTarget);
        records.audit({kEntity, id, "delete", std::move(before), std::nullopt});
        records.snapshot();
        records.write();
        return {};
    });
}

} // namespace lodra::commands::account
