/*
 * Turns account balances and asset values into a net worth figure, stores it as a dated snapshot
 * and answers questions about the stored series. The write path runs from compute_net_worth
 * through record_snapshot, which serializes the breakdown, finds the day's row and updates or
 * inserts it; refresh_if_stale takes that path only when the latest row disagrees with the live
 * figures. The read path turns a period name into a start date with period_start and puts it into
 * the snapshot queries. No state is kept between calls: what the two paths share is the table and
 * the date given by today. A failed step returns its error through TRY, so a sum that overflows
 * stops the work before a row is written.
 */
#include "db/net_worth.hpp"

#include <algorithm>
#include <chrono>
#include <cmath>

#include <fmt/format.h>

#include "core/clock.hpp"
#include "core/dates.hpp"
#include "core/money.hpp"
#include "core/record_json.hpp"
#include "db/account.hpp"
#include "db/asset.hpp"
#include "db/record_row.hpp"

namespace lodra::db::net_worth {

namespace {

// Built from the same field list as the JSON form, so a field added to NetWorthSnapshot's traits
// also enters these SELECTs and must exist as a column. It is joined into SQL as a C string, which
// needs the list to end in a null character.
constexpr char const* kSnapshotColumns = record::column_list<NetWorthSnapshot>.data();

// The bucket an account's balance adds to; null for credit cards, whose debt
// is subtracted from the total instead.
std::int64_t* account_bucket(NetWorthBreakdown& breakdown, std::string_view account_type) {
    if (account_type == "chequing" || account_type == "savings") return &breakdown.cash_cents;
    if (account_type == "tfsa") return &breakdown.tfsa_cents;
    if (account_type == "rrsp") return &breakdown.rrsp_cents;
    if (account_type == "fhsa") return &breakdown.fhsa_cents;
    if (account_type == "crypto") return &breakdown.crypto_cents;
    if (account_type == "non_registered") return &breakdown.non_registered_cents;
    if (account_type == account::kCreditCard) return nullptr;
    // An unknown account type still counts towards the total here, whereas current_net_worth
    // leaves it out, so the live total and the snapshot total can differ by that balance.
    return &breakdown.other_cents;
}

// Returns a reference, not a pointer as account_bucket does, because no asset type is left out:
// unknown types fall into other_cents, which unknown account types share.
std::int64_t& asset_bucket(NetWorthBreakdown& breakdown, std::string_view asset_type) {
    if (asset_type == "real_estate") return breakdown.housing_cents;
    if (asset_type == "vehicle") return breakdown.vehicles_cents;
    if (asset_type == "business") return breakdown.business_cents;
    return breakdown.other_cents;
}

NetWorthSnapshot map_snapshot_row(Statement const& row) { return read_record<NetWorthSnapshot>(row); }

} // namespace

// The key order matters beyond display: refresh_if_stale compares this text as a whole, so
// renaming, adding or reordering a field makes the latest stored row count as stale once.
OrderedJson NetWorthBreakdown::to_json() const { return record::to_json(*this); }

OrderedJson NetWorthSnapshot::to_json() const { return record::to_json(*this); }
void NetWorthSnapshot::write_json(json::Writer& writer) const { record::write_json(*this, writer); }

Result<NetWorthFigures> compute_net_worth(Connection& connection) {
    NetWorthFigures figures;
    auto& breakdown = figures.breakdown;
    for (auto const& account : TRY(account::type_balances(connection))) {
        // A null bucket skips the credit-card balance here; its debt is taken off once, below.
        // Adding it to a bucket too would count it twice.
        if (std::int64_t* bucket = account_bucket(breakdown, account.account_type))
            *bucket = TRY(money::add(*bucket, account.balance_cents, "balance_cents"));
    }
    for (auto const& asset : TRY(asset::type_values(connection))) {
        auto& bucket = asset_bucket(breakdown, asset.asset_type);
        bucket = TRY(money::add(bucket, asset.value_cents, "value_cents"));
    }
    auto const debt = TRY(account::sum_abs_balance_by_type(connection));

    // The total is built from this list, not from the field list: a bucket added to the struct but
    // not here would show in the JSON and be missing from the total.
    std::int64_t const buckets[] = {breakdown.cash_cents,           breakdown.crypto_cents,   breakdown.housing_cents,
                                    breakdown.tfsa_cents,           breakdown.rrsp_cents,     breakdown.fhsa_cents,
                                    breakdown.non_registered_cents, breakdown.business_cents, breakdown.vehicles_cents,
                                    breakdown.other_cents};
    auto const assets = TRY(money::sum(buckets, "total_cents"));
    // Debt comes as a positive amount, hence the subtraction: buckets of 500000 and a debt of
    // 120000 give 380000.
    figures.total_cents = TRY(money::subtract(assets, debt, "total_cents"));
    return figures;
}

Result<NetWorthSnapshot> record_snapshot(Connection& connection) {
    auto const figures = TRY(compute_net_worth(connection));
    auto const breakdown_json = json::to_compact(figures.breakdown.to_json());
    if (!breakdown_json) return fail(AppError::database("Failed to serialize breakdown: " + breakdown_json.error()));
    // The date is read once and used for the look-up, the insert and the final read, so a midnight
    // passing in between cannot spread one refresh over two days.
    auto const date = TRY(today(connection));

    // A failed look-up of any kind means "no row yet for today".
    if (auto const existing = snapshot_id_for_date(connection, date)) {
        // The date and created_at are left out of the SET list, so a later refresh of the day
        // keeps them.
        TRY(connection.execute("UPDATE net_worth_snapshots SET total_cents = ?1, breakdown_json = ?2 WHERE id = ?3",
                               figures.total_cents, *breakdown_json, *existing));
    } else {
        TRY(connection.execute(
            "INSERT INTO net_worth_snapshots (total_cents, snapshot_date, breakdown_json) VALUES (?1, ?2, ?3)",
            figures.total_cents, date, *breakdown_json));
    }
    // Read back rather than assembled here, because the id and created_at of a new row are filled
    // in by the database.
    return snapshot_by_date(connection, date);
}

Result<std::optional<NetWorthSnapshot>> refresh_if_stale(Connection& connection) {
    auto const figures = TRY(compute_net_worth(connection));
    auto const breakdown_json = json::to_compact(figures.breakdown.to_json());
    if (!breakdown_json) return fail(AppError::database("Failed to serialize breakdown: " + breakdown_json.error()));
    // The newest row of any day is compared, not today's: an older snapshot that still matches
    // needs no new row. The id settles ties on a date.
    auto latest = TRY(connection.prepare("SELECT total_cents, breakdown_json FROM net_worth_snapshots "
                                         "ORDER BY snapshot_date DESC, id DESC LIMIT 1"));
    // step must run before the columns are read, and its false result means an empty table;
    // all-zero figures then agree, so a new database gets no row.
    bool const agrees = TRY(latest.step())
                            ? latest.column_int64(0) == figures.total_cents && latest.column_text(1) == *breakdown_json
                            : figures.total_cents == 0 && figures.breakdown == NetWorthBreakdown{};
    if (agrees) return std::optional<NetWorthSnapshot>{};
    // record_snapshot computes the figures again and writes under today's date: if yesterday's row
    // holds 100 and the figures now give 150, yesterday's row stays and today's gets 150.
    return std::optional{TRY(record_snapshot(connection))};
}

Result<std::string> today(Connection& connection) {
    // The database formats the date, from the pinnable clock rather than its
    // own 'now', so that tests can fix the day.
    auto const seconds = std::chrono::duration_cast<std::chrono::seconds>(clock::now().time_since_epoch()).count();
    auto statement = TRY(connection.prepare("SELECT date(?1, 'unixepoch')"));
    TRY(statement.bind(1, static_cast<std::int64_t>(seconds)));
    if (!TRY(statement.step())) return fail(AppError::database("Query returned no rows"));
    return statement.column_text(0);
}

Result<std::int64_t> snapshot_id_for_date(Connection& connection, std::string_view date) {
    auto statement = TRY(connection.prepare("SELECT id FROM net_worth_snapshots WHERE snapshot_date = ?1"));
    TRY(statement.bind(1, date));
    if (!TRY(statement.step())) return fail(AppError::database("Query returned no rows"));
    return statement.column_int64(0);
}

Result<NetWorthSnapshot> snapshot_by_date(Connection& connection, std::string_view date) {
    auto statement = TRY(connection.prepare(std::string("SELECT ") + kSnapshotColumns +
                                            " FROM net_worth_snapshots WHERE snapshot_date = ?1"));
    TRY(statement.bind(1, date));
    if (!TRY(statement.step())) return fail(AppError::database("Query returned no rows"));
    return map_snapshot_row(statement);
}

// ------------------------------------------------------------- read side

OrderedJson CurrentNetWorth::to_json() const { return record::to_json(*this); }
OrderedJson NetWorthPoint::to_json() const { return record::to_json(*this); }
void NetWorthPoint::write_json(json::Writer& writer) const { record::write_json(*this, writer); }

OrderedJson NetWorthChange::to_json() const {
    OrderedJson json;
    json["absolute_change_cents"] = absolute_change_cents;
    json["percentage_change"] = std::isfinite(percentage_change) ? OrderedJson(percentage_change) : OrderedJson();
    json["direction"] = direction;
    return json;
}

Result<CurrentNetWorth> current_net_worth(Connection& connection) {
    CurrentNetWorth figures;
    for (auto const& account : TRY(account::type_balances(connection))) {
        auto const& type = account.account_type;
        // Types named in neither branch add nothing. Credit cards are among them, and enter
        // through liabilities_cents instead.
        if (type == "chequing" || type == "savings")
            figures.cash_cents = TRY(money::add(figures.cash_cents, account.balance_cents, "cash_cents"));
        else if (type == "tfsa" || type == "rrsp" || type == "fhsa" || type == "non_registered" || type == "crypto")
            figures.investments_cents =
                TRY(money::add(figures.investments_cents, account.balance_cents, "investments_cents"));
    }
    for (auto const& asset : TRY(asset::type_values(connection)))
        figures.assets_cents = TRY(money::add(figures.assets_cents, asset.value_cents, "assets_cents"));
    figures.liabilities_cents = TRY(account::sum_abs_balance_by_type(connection));

    std::int64_t const holdings[] = {figures.cash_cents, figures.investments_cents, figures.assets_cents};
    figures.total_cents =
        TRY(money::subtract(TRY(money::sum(holdings, "total_cents")), figures.liabilities_cents, "total_cents"));
    return figures;
}

Result<std::optional<std::string>> period_start(std::string_view period, std::string_view today) {
    std::int64_t months_back = 0;
    if (period == "6m")
        months_back = 6;
    else if (period == "1y")
        months_back = 12;

    // Parsed before the period is looked at, so a malformed date is an error even when the whole
    // history is asked for.
    auto const day = dates::parse_iso_date(today);
    if (!day)
        return fail(AppError::database(fmt::format("Failed to parse current date '{}': not a YYYY-MM-DD date", today)));
    if (months_back == 0) return std::optional<std::string>{};

    // Month numbers count from year 0; floor division keeps a negative count
    // in the right year.
    std::int64_t const month_number = std::int64_t{int(day->year())} * 12 + unsigned(day->month()) - months_back;
    // The count holds the month from 1 while the remainder is read from 0, which moves the start
    // one month later and makes the current month part of the window. For "6m" on 2024-03-15 it is
    // 2024 * 12 + 3 - 6 = 24285, giving year 2023 and remainder 9, so 2023-10-01: October to
    // March, six months.
    std::int64_t year = month_number / 12;
    std::int64_t month = month_number % 12;
    // C++ division rounds towards zero, so January of year 0 less six months is -5, giving year 0
    // and remainder -5; the correction makes that month 7 of year -1, which the range check then
    // refuses.
    if (month < 0) {
        month += 12;
        year -= 1;
    }
    ::date::year_month_day const start{::date::year{int(year)}, ::date::month{unsigned(month + 1)}, ::date::day{1}};
    if (year < 0 || year > 9999 || !start.ok())
        return fail(AppError::database(fmt::format("Failed to compute {} window from {}", period, today)));
    return std::optional<std::string>{dates::format_iso_date(start)};
}

Result<std::vector<NetWorthSnapshot>> snapshot_history(Connection& connection, std::string_view period) {
    auto const date = TRY(today(connection));
    auto const start = TRY(period_start(period, date));

    std::string sql = std::string("SELECT ") + kSnapshotColumns + " FROM net_worth_snapshots";
    if (start) sql += " WHERE snapshot_date >= ?1";
    sql += " ORDER BY snapshot_date ASC";
    auto statement = TRY(connection.prepare(sql));
    // Bound only when the WHERE clause was added, since SQLite refuses a bind to a parameter the
    // statement lacks. Comparing as text works because "YYYY-MM-DD" sorts in calendar order.
    if (start) TRY(statement.bind(1, *start));
    std::vector<NetWorthSnapshot> snapshots;
    while (TRY(statement.step())) snapshots.push_back(map_snapshot_row(statement));
    return snapshots;
}

namespace {

// The oldest and newest totals of the period in one statement: each end is one
// step along the date index, where the history would read every row of the
// period. Ties on a date keep the history's order (the index's, by id). No row
// when the period holds fewer than two snapshots.
std::string first_and_last_sql(bool windowed) {
    // The clause goes into both sub-selects, but ?1 is a numbered parameter, so one bind serves
    // both.
    std::string const window = windowed ? " WHERE snapshot_date >= ?1" : "";
    // Joining two one-row selects gives no row when either is empty; with a single snapshot both
    // sides have the same id and the last condition drops the pair.
    return "SELECT oldest.total_cents, newest.total_cents FROM "
           "(SELECT id, total_cents FROM net_worth_snapshots" +
           window +
           " ORDER BY snapshot_date ASC, id ASC LIMIT 1) AS oldest, "
           "(SELECT id, total_cents FROM net_worth_snapshots" +
           window + " ORDER BY snapshot_date DESC, id DESC LIMIT 1) AS newest WHERE oldest.id <> newest.id";
}

} // namespace

Result<NetWorthChange> net_worth_change(Connection& connection, std::string_view period) {
    auto const start = TRY(period_start(period, TRY(today(connection))));
    auto statement = TRY(connection.prepare(first_and_last_sql(start.has_value())));
    if (start) TRY(statement.bind(1, *start));
    NetWorthChange change;
    // The defaults are the answer for fewer than two snapshots: no change, 0 percent, "flat".
    if (!TRY(statement.step())) return change;

    auto const first = statement.column_int64(0);
    auto const last = statement.column_int64(1);
    change.absolute_change_cents = TRY(money::subtract(last, first, "absolute_change_cents"));
    change.direction = change.absolute_change_cents > 0 ? "up" : change.absolute_change_cents < 0 ? "down" : "flat";
    // A first total of 0 keeps the default 0 percent and avoids the division. The sign of the
    // first total is kept, so going from -1000 to -500 is "up" by 500 with a percentage of -50.
    if (first != 0)
        change.percentage_change =
            static_cast<double>(change.absolute_change_cents) / static_cast<double>(first) * 100.0;
    return change;
}

Result<std::vector<NetWorthPoint>> recent_snapshots(Connection& connection, std::int32_t limit) {
    // Asked first because preparing a SELECT on a table that does not exist is an error in SQLite,
    // while this caller is to get an empty list.
    auto exists = TRY(
        connection.prepare("SELECT COUNT(*) > 0 FROM sqlite_master WHERE type='table' AND name='net_worth_snapshots'"));
    if (!TRY(exists.step()) || exists.column_int64(0) == 0) return std::vector<NetWorthPoint>{};

    // Newest first so that LIMIT cuts off the old end; the reversal below restores date order.
    // With days 1 to 5 and a limit of 3, the rows come as 5, 4, 3 and are returned as 3, 4, 5.
    auto statement =
        TRY(connection.prepare("SELECT total_cents, snapshot_date FROM net_worth_snapshots ORDER BY snapshot_date DESC "
                               "LIMIT ?1"));
    TRY(statement.bind(1, std::int64_t{limit}));
    std::vector<NetWorthPoint> points;
    while (TRY(statement.step())) points.push_back(read_record<NetWorthPoint>(statement));
    std::ranges::reverse(points);
    return points;
}

} // namespace lodra::db::net_worth
