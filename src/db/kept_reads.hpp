// Figures the date reads keep on a connection while its file is unchanged.
//
// Any row changed through the connection (its total change count moves), or
// a commit by another connection (PRAGMA data_version moves), drops them all;
// so does closing the connection (a profile switch, a restore). Callers keep
// a figure only outside transactions, so nothing uncommitted is ever kept.
#pragma once

#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "db/connection.hpp"
#include "db/month_rows.hpp"
#include "db/month_totals.hpp"

namespace lodra::db::kept_reads {

struct FileStamp {
    std::int64_t data_version = -1;
    std::int64_t total_changes = -1;
    friend bool operator==(FileStamp const&, FileStamp const&) = default;
};

struct KeptReads {
    FileStamp stamp;
    // db/month_totals: by table and the month the totals stop before.
    std::map<std::pair<month_rows::DatedTable, month_totals::Month>, std::shared_ptr<month_totals::Totals const>>
        totals;
    // db/month_rows: by table, the ids of the rows whose date does not begin
    // "DDDD-DD-"; by table and month (as year * 12 + month - 1), the ids of
    // the rows near the month that are not plain dates of their own month.
    std::map<month_rows::DatedTable, std::vector<std::int64_t>> odd_date_ids;
    std::map<std::pair<month_rows::DatedTable, std::int32_t>, std::vector<std::int64_t>> unplain_near_month;
};

// The connection's kept figures, emptied first when the file has changed.
Result<KeptReads*> current(Connection& connection);

} // namespace lodra::db::kept_reads
