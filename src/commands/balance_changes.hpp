// The recording of balance changes that every change of an expense or an
// income entry hands over after its commit: the moves merged per account,
// one "account"/"balance_update" audit row per account (old and new balance
// as decimal text), then one refresh of today's net-worth snapshot. Nothing
// at all when no balance moved. These are side records
// (commands/side_records.hpp): they never fail the command.
#pragma once

#include <span>
#include <string_view>
#include <vector>

#include "commands/side_records.hpp"
#include "db/account.hpp"
#include "db/connection.hpp"

namespace lodra::commands {

using db::account::BalanceChange;

// The per-account net of a list of changes, in the order of each account's
// first appearance: the first old balance and the last new one. Items that
// moved nothing are skipped; an account whose moves cancel out stays.
std::vector<BalanceChange> merge_balance_changes(std::span<BalanceChange const> changes);

// Queues the balance audit rows and the snapshot refresh of the merged
// changes behind a command's own records, so all are written together.
void queue_balance_records(SideRecords& records, std::span<BalanceChange const> changes);

// The same records written at once; each failed audit row and a failed
// refresh are logged at ERROR under `log_target`.
void record_balance_changes(db::Connection& connection, std::span<BalanceChange const> changes,
                            std::string_view log_target);

} // namespace lodra::commands
