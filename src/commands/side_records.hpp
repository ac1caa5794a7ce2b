// Side records: the audit rows and the net-worth snapshot refresh that a
// command writes after its change has committed. They never fail the
// command; each failure is logged at ERROR by the code that writes it.
//
// write_side_records runs them as one transaction of their own, so that they
// cost one sync of the journal instead of one each (a commit in WAL mode with
// full synchronisation syncs the log file). A failing record still fails
// alone: SQLite undoes only the failing statement and keeps the others.
// Should the group not begin, the records run one by one; should it not
// commit, that failure is logged under the caller's target.
#pragma once

#include <string_view>

#include "core/logging.hpp"
#include "db/connection.hpp"

namespace lodra::commands {

template <typename Records>
void write_side_records(db::Connection& connection, std::string_view log_target, Records&& records) {
    auto group = db::Transaction::begin(connection);
    records();
    if (!group) return;
    if (auto committed = group->commit(); !committed)
        log::error(log_target, "Failed to write audit log: {}", committed.error().display());
}

} // namespace lodra::commands
