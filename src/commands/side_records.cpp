/*
 * Collects audit rows and snapshot refreshes in memory and writes them over one connection when
 * write() is called; a queue that is never written is simply dropped. Both passes go through
 * write_one, in queue order.
 */
#include "commands/side_records.hpp"

#include "core/logging.hpp"
#include "db/net_worth.hpp"

namespace lodra::commands {

void SideRecords::audit(db::audit::Change change) { records_.push_back({Record::Kind::Audit, std::move(change)}); }

void SideRecords::snapshot() { records_.push_back({Record::Kind::Snapshot, {}}); }

void SideRecords::write() {
    // A single record gains nothing from a group and goes straight to the logging pass; an empty
    // queue falls through to a loop that does nothing.
    if (records_.size() > 1 && write_as_group()) {
        records_.clear();
        return;
    }
    write_each_and_log();
    records_.clear();
}

Result<void> SideRecords::write_one(Record const& record) {
    if (record.kind == Record::Kind::Snapshot) {
        TRY(db::net_worth::record_snapshot(*connection_));
        return {};
    }
    return db::audit::record_change(*connection_, record.change);
}

bool SideRecords::write_as_group() {
    auto group = db::Transaction::begin(*connection_);
    // Failures in this pass return false without logging, because the second pass tries the
    // records again.
    if (!group) return false;
    for (auto const& record : records_) {
        // The transaction rolls the group back on the way out.
        if (!write_one(record)) return false;
    }
    return group->commit().has_value();
}

void SideRecords::write_each_and_log() {
    for (auto const& record : records_) {
        auto const written = write_one(record);
        if (written) continue;
        if (record.kind == Record::Kind::Snapshot) {
            log::error(log_target_, "Failed to record snapshot: {}", written.error().display());
        } else {
            log::error(log_target_, "Failed to write audit log: {}", written.error().display());
        }
    }
}

} // namespace lodra::commands
