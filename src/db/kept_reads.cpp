#include "db/kept_reads.hpp"

#include <any>

namespace lodra::db::kept_reads {

namespace {

Result<FileStamp> file_stamp(Connection& connection) {
    auto statement = TRY(connection.prepare("PRAGMA data_version"));
    if (!TRY(statement.step())) return fail(AppError::database("PRAGMA data_version returned no row"));
    return FileStamp{statement.column_int64(0), connection.total_changes()};
}

} // namespace

Result<KeptReads*> current(Connection& connection) {
    auto& slot = connection.kept_reads();
    if (!slot.has_value()) slot = std::make_shared<KeptReads>();
    auto& kept = *std::any_cast<std::shared_ptr<KeptReads>&>(slot);
    auto const stamp = TRY(file_stamp(connection));
    if (stamp != kept.stamp) kept = KeptReads{stamp, {}, {}, {}};
    return &kept;
}

} // namespace lodra::db::kept_reads
