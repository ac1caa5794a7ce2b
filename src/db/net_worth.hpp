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
#include <string>
#include <string_view>

#include "core/error.hpp"
#include "core/json.hpp"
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

    // The fields of RecordTraits<NetWorthSnapshot> below, in order.
    OrderedJson to_json() const;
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

// Today's date text "YYYY-MM-DD" (UTC) as the database writes dates.
Result<std::string> today(Connection& connection);

// The id of the row of that date; a database error when there is none.
Result<std::int64_t> snapshot_id_for_date(Connection& connection, std::string_view date);

// The row of that date; a database error when there is none.
Result<NetWorthSnapshot> snapshot_by_date(Connection& connection, std::string_view date);

} // namespace lodra::db::net_worth
