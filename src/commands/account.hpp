// The account commands of the page: list, create, edit details, set a
// balance outright, delete. Each body holds the DbState lock to its end; its
// write is one transaction of db::account, and the side records follow the
// commit (commands/side_records.hpp): first the audit row ("account"
// entity), then, where net worth moved, a refresh of today's net-worth
// snapshot. Each side record stands or falls on its own; a failed one is
// logged at ERROR under "lodra_lib::commands::account" and never fails the
// command.
//
// Snapshot refresh: create, delete and a new balance always; an edit of the
// details only when it changes the type or the currency (both change which
// bucket of net worth, or which figure, the balance counts in).
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "core/error.hpp"
#include "db/account.hpp"
#include "storage/db_state.hpp"

namespace lodra::commands {
class Registry;
void register_account_commands(Registry& registry);
} // namespace lodra::commands

namespace lodra::commands::account {

inline constexpr char const* kLogTarget = "lodra_lib::commands::account";

using db::account::Account;

Result<std::vector<Account>> get_accounts(storage::DbState& state);
Result<Account> create_account(storage::DbState& state, std::string name, std::string institution,
                               std::string account_type, std::string currency);
Result<Account> update_account(storage::DbState& state, std::int64_t id, std::string name, std::string institution,
                               std::string account_type, std::string currency);
Result<Account> update_account_balance(storage::DbState& state, std::int64_t id, std::int64_t balance_cents);
Result<void> delete_account(storage::DbState& state, std::int64_t id);

// The compact JSON of the stored account, or nothing on any failure; the old
// value of the update and delete audit rows.
std::optional<std::string> load_account(db::Connection& connection, std::int64_t id);

} // namespace lodra::commands::account
