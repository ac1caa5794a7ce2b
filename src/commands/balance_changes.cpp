/*
 * Boils a list of balance moves down to one net move per account and queues the outcome as side
 * records. record_balance_changes opens its own SideRecords and goes through
 * queue_balance_records, which relies on merge_balance_changes; a caller that already has a
 * SideRecords uses the middle step and writes later.
 */
#include "commands/balance_changes.hpp"

#include <algorithm>

namespace lodra::commands {

std::vector<BalanceChange> merge_balance_changes(std::span<BalanceChange const> changes) {
    // A few items per change (a backfill: one per entry on an account, over a
    // handful of accounts): a linear search beats a map here.
    std::vector<BalanceChange> merged;
    for (auto const& change : changes) {
        if (change.old_balance_cents == change.new_balance_cents) continue;
        auto entry = std::ranges::find(merged, change.account_id, &BalanceChange::account_id);
        if (entry != merged.end()) {
            // The old balance of the first move stays: 100 to 150, then 150 to 120, leaves one
            // entry 100 to 120.
            entry->new_balance_cents = change.new_balance_cents;
        } else {
            merged.push_back(change);
        }
    }
    return merged;
}

void queue_balance_records(SideRecords& records, std::span<BalanceChange const> changes) {
    auto const merged = merge_balance_changes(changes);
    if (merged.empty()) return;
    for (auto const& entry : merged) {
        records.audit({"account", entry.account_id, "balance_update",
                       db::account::decimal_text(entry.old_balance_cents),
                       db::account::decimal_text(entry.new_balance_cents)});
    }
    records.snapshot();
}

void record_balance_changes(db::Connection& connection, std::span<BalanceChange const> changes,
                            std::string_view log_target) {
    SideRecords records(connection, log_target);
    queue_balance_records(records, changes);
    records.write();
}

} // namespace lodra::commands
