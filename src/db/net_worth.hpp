// The `net_worth_snapshots` table: one row per calendar day holding that
// day's net worth and its breakdown into ten buckets.
//
// Today's row is not written on a schedule: record_snapshot recomputes it
// from every account and passive asset each time something that moves net
// worth has been committed, and rewrites it in place. Invariants:
//   1. a date has at most one row; record_snapshot keeps it so (the index is
//      not unique) because every caller holds the DbState lock;
//   2. a row's id, snapshot_date and created_at stay as first written; later
//      refreshes of the same day replace total and breakdown only;
//   3. rows of earlier days are never changed.
// The day is the UTC date of clock::now() as the database writes dates, so
// it may differ from the user's local calendar day late in the evening.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/error.hpp"
#include "core/json.hpp"
#include "core/json_writer.hpp"
#include "core/record.hpp"
#include "db/connection.hpp"

namespace lodra::db::net_worth {

// Ten buckets; the stored JSON has exactly these keys in this order. Credit
// cards have no bucket: their debt is subtracted from the total.
struct NetWorthBreakdown {
    std::int64_t cash_cents = 0;
    std::int64_t crypto_cents = 0;
    std::int64_t housing_cents = 0;
    std::int64_t tfsa_cents = 0;
    std::int64_t rrsp_cents = 0;
    std::int64_t fhsa_cents = 0;
    std::int64_t non_registered_cents = 0;
    std::int64_t business_cents = 0;
    std::int64_t vehicles_cents = 0;
    std::int64_t other_cents = 0;

    OrderedJson to_json() const;
    friend bool operator==(NetWorthBreakdown const&, NetWorthBreakdown const&) = default;
};

} // namespace lodra::db::net_worth

// The one field list of NetWorthBreakdown: JSON keys and columns, in order.
namespace lodra {
template <>
struct RecordTraits<db::net_worth::NetWorthBreakdown> {
    using NetWorthBreakdown = db::net_worth::NetWorthBreakdown;
    static constexpr std::string_view name = "NetWorthBreakdown";
    static constexpr auto fields = std::make_tuple(
        field("cash_cents", &NetWorthBreakdown::cash_cents), field("crypto_cents", &NetWorthBreakdown::crypto_cents),
        field("housing_cents", &NetWorthBreakdown::housing_cents), field("tfsa_cents", &NetWorthBreakdown::tfsa_cents),
        field("rrsp_cents", &NetWorthBreakdown::rrsp_cents), field("fhsa_cents", &NetWorthBreakdown::fhsa_cents),
        field("non_registered_cents", &NetWorthBreakdown::non_registered_cents),
        field("business_cents", &NetWorthBreakdown::business_cents),
        field("vehicles_cents", &NetWorthBreakdown::vehicles_cents),
        field("other_cents", &NetWorthBreakdown::other_cents));
};
} // namespace lodra

namespace lodra::db::net_worth {

// One row, as sent to the page: breakdown_json is the stored text, a string.
struct NetWorthSnapshot {
    std::int64_t id = 0;
    std::int64_t total_cents = 0;
    std::string snapshot_date;
    std::string breakdown_json;
    std::string created_at;

    // The fields of RecordTraits<NetWorthSnapshot> below, in order; the
    // streamed form serves the history's long lists.
    OrderedJson to_json() const;
    void write_json(json::Writer& writer) const;
    friend bool operator==(NetWorthSnapshot const&, NetWorthSnapshot const&) = default;
};

} // namespace lodra::db::net_worth

// The one field list of NetWorthSnapshot: JSON keys and columns, in order.
namespace lodra {
template <>
struct RecordTraits<db::net_worth::NetWorthSnapshot> {
    using NetWorthSnapshot = db::net_worth::NetWorthSnapshot;
    static constexpr std::string_view name = "NetWorthSnapshot";
    static constexpr auto fields = std::make_tuple(
        field("id", &NetWorthSnapshot::id), field("total_cents", &NetWorthSnapshot::total_cents),
        field("snapshot_date", &NetWorthSnapshot::snapshot_date),
        field("breakdown_json", &NetWorthSnapshot::breakdown_json), field("created_at", &NetWorthSnapshot::created_at));
};
} // namespace lodra

namespace lodra::db::net_worth {

// The breakdown of every account and passive asset as stored now, and the
// total (buckets minus credit-card debt). Sums are checked: one that leaves
// the 64-bit range is AppError::Validation "Amount is out of range".
struct NetWorthFigures {
    NetWorthBreakdown breakdown;
    std::int64_t total_cents = 0;
};
Result<NetWorthFigures> compute_net_worth(Connection& connection);

// Recomputes today's net worth and inserts or rewrites today's row; gives the
// row as stored. Opens no transaction: callers run it after their own commit,
// as a side record (commands::SideRecords).
Result<NetWorthSnapshot> record_snapshot(Connection& connection);

// The start-up repair of a refresh that never ran (the process was killed
// between a committed change of a balance or an asset and its refresh):
// when the latest snapshot of any day does not hold the total and breakdown
// that the accounts and passive assets give now, refreshes today's row
// (record_snapshot) and gives it; otherwise writes nothing, since snapshots
// are not written on a schedule. Without any snapshot, only figures other
// than zero count as a difference.
Result<std::optional<NetWorthSnapshot>> refresh_if_stale(Connection& connection);

// Today's date text "YYYY-MM-DD" (UTC) as the database writes dates.
Result<std::string> today(Connection& connection);

// The id of the row of that date; a database error when there is none.
Result<std::int64_t> snapshot_id_for_date(Connection& connection, std::string_view date);

// The row of that date; a database error when there is none.
Result<NetWorthSnapshot> snapshot_by_date(Connection& connection, std::string_view date);

// ------------------------------------------------------------- read side
// None of these writes anything.

// Net worth computed live, in four figures and their total. Only the named
// account types count (an account of another type is in no figure, while
// the snapshot puts it into its "other" bucket); every passive asset counts
// as an asset whatever its type.
struct CurrentNetWorth {
    std::int64_t total_cents = 0;
    std::int64_t cash_cents = 0;        // chequing, savings
    std::int64_t investments_cents = 0; // tfsa, rrsp, fhsa, non_registered, crypto
    std::int64_t assets_cents = 0;      // every passive asset
    std::int64_t liabilities_cents = 0; // credit-card debt, never negative

    OrderedJson to_json() const;
    friend bool operator==(CurrentNetWorth const&, CurrentNetWorth const&) = default;
};

// The change between the oldest and the newest snapshot of a period.
struct NetWorthChange {
    std::int64_t absolute_change_cents = 0;
    double percentage_change = 0.0; // against the signed first total; 0 when it is 0
    std::string direction = "flat"; // "up", "down" or "flat"

    // Written by hand: a non-finite percentage is written as null.
    OrderedJson to_json() const;
    friend bool operator==(NetWorthChange const&, NetWorthChange const&) = default;
};

// One point of the short series on the dashboard.
struct NetWorthPoint {
    std::int64_t total_cents = 0;
    std::string snapshot_date;

    OrderedJson to_json() const;
    void write_json(json::Writer& writer) const;
    friend bool operator==(NetWorthPoint const&, NetWorthPoint const&) = default;
};

} // namespace lodra::db::net_worth

namespace lodra {
template <>
struct RecordTraits<db::net_worth::CurrentNetWorth> {
    using T = db::net_worth::CurrentNetWorth;
    static constexpr std::string_view name = "CurrentNetWorth";
    static constexpr auto fields =
        std::make_tuple(field("total_cents", &T::total_cents), field("cash_cents", &T::cash_cents),
                        field("investments_cents", &T::investments_cents), field("assets_cents", &T::assets_cents),
                        field("liabilities_cents", &T::liabilities_cents));
};
template <>
struct RecordTraits<db::net_worth::NetWorthPoint> {
    using T = db::net_worth::NetWorthPoint;
    static constexpr std::string_view name = "NetWorthPoint";
    static constexpr auto fields =
        std::make_tuple(field("total_cents", &T::total_cents), field("snapshot_date", &T::snapshot_date));
};
} // namespace lodra

namespace lodra::db::net_worth {

// Sums are checked: one that leaves the 64-bit range is AppError::Validation
// "Amount is out of range" on the figure's key.
Result<CurrentNetWorth> current_net_worth(Connection& connection);

// The snapshots of a period, oldest first. "6m" is the current UTC month and
// the five before it, "1y" the current month and the eleven before it; any
// other text (compared exactly) is the whole history.
Result<std::vector<NetWorthSnapshot>> snapshot_history(Connection& connection, std::string_view period);

// The first day "YYYY-MM-01" of the window of "6m" or "1y" on the UTC date
// `today` ("YYYY-MM-DD"); nothing for any other period.
Result<std::optional<std::string>> period_start(std::string_view period, std::string_view today);

// From the oldest to the newest snapshot of the period; flat with fewer than
// two.
Result<NetWorthChange> net_worth_change(Connection& connection, std::string_view period);

// The newest `limit` snapshots, oldest first; a negative limit is no limit.
// An empty list when the table does not exist.
Result<std::vector<NetWorthPoint>> recent_snapshots(Connection& connection, std::int32_t limit);

} // namespace lodra::db::net_worth
