// Side records: the audit rows and the net-worth snapshot refresh that a
// command writes after its change has committed. They never fail the
// command, and each succeeds or fails on its own: a failed audit row is
// logged at ERROR as "Failed to write audit log: <display text>", a failed
// snapshot refresh as "Failed to record snapshot: <display text>", under the
// caller's log target, and the other records are still written.
//
// A command queues its records and writes them once. Two or more are first
// tried as one transaction, so they cost one sync of the journal instead of
// one each (a commit in WAL mode with full synchronisation syncs the log
// file). When any record of the group or its commit fails, the group is
// rolled back whole and every record is written again on its own; only that
// second pass logs, so each failure is reported once, with its own line.
#pragma once

#include <string_view>
#include <vector>

#include "db/audit.hpp"
#include "db/connection.hpp"

namespace lodra::commands {

class SideRecords {
public:
    SideRecords(db::Connection& connection, std::string_view log_target)
        : connection_(&connection), log_target_(log_target) {}

    // Queues one audit row.
    void audit(db::audit::Change change);
    // Queues a refresh of today's net-worth snapshot.
    void snapshot();

    bool empty() const { return records_.empty(); }

    // Writes the queued records in queue order and empties the queue. Never
    // fails; see above.
    void write();

private:
    struct Record {
        enum class Kind { Audit, Snapshot } kind;
        db::audit::Change change; // for Kind::Audit
    };

    Result<void> write_one(Record const& record);
    bool write_as_group();
    void write_each_and_log();

    db::Connection* connection_;
    std::string_view log_target_;
    std::vector<Record> records_;
};

} // namespace lodra::commands
