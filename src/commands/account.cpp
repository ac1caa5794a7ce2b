#include "commands/account.hpp"

#include "commands/registry.hpp"
#include "commands/side_records.hpp"
#include "commands/states.hpp"
#include "db/audit.hpp"
#include "db/net_worth.hpp"

namespace lodra::commands {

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

// The audit text of an account. A JSON failure (text that is not valid
// UTF-8) gives the empty text, so the row is still written.
std::string audit_json(Account const& account) { return json::to_compact(account.to_json()).value_or(""); }

void audit(db::Connection& connection, std::int64_t id, std::string_view action, std::optional<std::string> old_value,
           std::optional<std::string> new_value) {
    db::audit::record_change_or_log(connection, kLogTarget,
                                    {kEntity, id, action, std::move(old_value), std::move(new_value)});
}

} // namespace

std::optional<std::string> load_account(db::Connection& connection, std::int64_t id) {
    auto const account = db::account::get_account(connection, id);
    if (!account) return std::nullopt;
    auto text = json::to_compact(account->to_json());
    if (!text) return std::nullopt;
    return std::move(*text);
}

Result<std::vector<Account>> get_accounts(storage::DbState& state) {
    return state.with_database([](db::Connection& connection) { return db::account::list_accounts(connection); });
}

Result<Account> create_account(storage::DbState& state, std::string name, std::string institution,
                               std::string account_type, std::string currency) {
    return state.with_database([&](db::Connection& connection) -> Result<Account> {
        db::account::AccountInput const input{std::move(name), std::move(institution), std::move(account_type),
                                              std::move(currency)};
        auto account = TRY(db::account::create_account(connection, input));

        write_side_records(connection, kLogTarget, [&] {
            audit(connection, account.id, "create", std::nullopt, audit_json(account));
            db::net_worth::record_snapshot_or_log(connection, kLogTarget);
        });
        return account;
    });
}

Result<Account> update_account(storage::DbState& state, std::int64_t id, std::string name, std::string institution,
                               std::string account_type, std::string currency) {
    return state.with_database([&](db::Connection& connection) -> Result<Account> {
        db::account::AccountInput const input{std::move(name), std::move(institution), std::move(account_type),
                                              std::move(currency)};
        auto const before = db::account::get_account(connection, id);
        auto account = TRY(db::account::update_account(connection, id, input));

        std::optional<std::string> old_value;
        if (before) {
            if (auto text = json::to_compact(before->to_json())) old_value = std::move(*text);
        }
        bool const moves_net_worth =
            !before || before->account_type != account.account_type || before->currency != account.currency;
        write_side_records(connection, kLogTarget, [&] {
            audit(connection, id, "update", std::move(old_value), audit_json(account));
            if (moves_net_worth) db::net_worth::record_snapshot_or_log(connection, kLogTarget);
        });
        return account;
    });
}

Result<Account> update_account_balance(storage::DbState& state, std::int64_t id, std::int64_t balance_cents) {
    return state.with_database([&](db::Connection& connection) -> Result<Account> {
        auto outcome = TRY(db::account::set_account_balance(connection, id, balance_cents));

        write_side_records(connection, kLogTarget, [&] {
            audit(connection, id, "balance_update", db::account::decimal_text(outcome.old_balance_cents),
                  db::account::decimal_text(balance_cents));
            db::net_worth::record_snapshot_or_log(connection, kLogTarget);
        });
        return std::move(outcome.account);
    });
}

Result<void> delete_account(storage::DbState& state, std::int64_t id) {
    return state.with_database([&](db::Connection& connection) -> Result<void> {
        auto old_value = load_account(connection, id);
        TRY(db::account::delete_account(connection, id));

        write_side_records(connection, kLogTarget, [&] {
            audit(connection, id, "delete", std::move(old_value), std::nullopt);
            db::net_worth::record_snapshot_or_log(connection, kLogTarget);
        });
        return {};
    });
}

} // namespace lodra::commands::account
