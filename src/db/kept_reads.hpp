// Figures the date reads keep on a connection, adjusted through its writes.
//
// Temporary triggers (on this connection only, never in the file) log every
// row the connection inserts, deletes or changes in `expenses` and
// `income_entries` into a temporary table, inside the writing transaction, so
// a rollback (of a savepoint too) takes its log rows with it. The next read
// applies the committed log to what is kept: the month and category totals of
// the rows changed move by their amounts, everything else stays. What the
// log cannot follow (a date that is not a plain calendar date, an amount that
// is not a non-negative integer) drops that table's figures, which the next
// read computes again. A commit by another connection (PRAGMA data_version
// moves) or a schema change drops everything, and so does closing the
// connection (a profile switch, a restore). Callers keep a figure only
// outside transactions, and inside one that has logged changes they get an
// empty scratch set, so nothing uncommitted is ever kept.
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
    std::int64_t schema_version = -1;
    friend bool operator==(FileStamp const&, FileStamp const&) = default;
};

struct KeptReads {
    FileStamp stamp;
    // The connection's total change count when the change log was last read.
    std::int64_t seen_changes = -1;
    // The change log's triggers are in place; without them any change the
    // connection makes drops everything.
    bool logging = false;
    // db/month_totals: by table and the month the totals stop before.
    std::map<std::pair<month_rows::DatedTable, month_totals::Month>, std::shared_ptr<month_totals::Totals const>>
        totals;
    // db/month_totals: the expenses and income of a date range (the yearly
    // summary's year).
    std::map<month_totals::DateRange, std::shared_ptr<month_totals::RangeTotals const>> ranges;
    // db/month_rows: by table, the ids of the rows whose date does not begin
    // "DDDD-DD-"; by table and month (as year * 12 + month - 1), the ids of
    // the rows near the month that are not plain dates of their own month.
    std::map<month_rows::DatedTable, std::vector<std::int64_t>> odd_date_ids;
    std::map<std::pair<month_rows::DatedTable, std::int32_t>, std::vector<std::int64_t>> unplain_near_month;
};

// The connection's kept figures, brought up to date with the file first.
Result<KeptReads*> current(Connection& connection);

} // namespace lodra::db::kept_reads
