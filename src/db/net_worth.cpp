#include "db/net_worth.hpp"

#include <chrono>

#include "core/clock.hpp"
#include "core/money.hpp"
#include "core/record_json.hpp"
#include "db/account.hpp"
#include "db/passive_asset.hpp"
#include "db/record_row.hpp"

namespace lodra::db::net_worth {

namespace {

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
    return &breakdown.other_cents;
}

std::int64_t& asset_bucket(NetWorthBreakdown& breakdown, std::string_view asset_type) {
    if (asset_type == "real_estate") return breakdown.housing_cents;
    if (asset_type == "vehicle") return breakdown.vehicles_cents;
    if (asset_type == "business") return breakdown.business_cents;
    return breakdown.other_cents;
}

NetWorthSnapshot map_snapshot_row(Statement const& row) { return read_record<NetWorthSnapshot>(row); }

} // namespace

OrderedJson NetWorthBreakdown::to_json() const { return record::to_json(*this); }

OrderedJson NetWorthSnapshot::to_json() const { return record::to_json(*this); }

Result<NetWorthFigures> compute_net_worth(Connection& connection) {
    NetWorthFigures figures;
    auto& breakdown = figures.breakdown;
    for (auto const& account : TRY(account::type_balances(connection))) {
        if (std::int64_t* bucket = account_bucket(breakdown, account.account_type))
            *bucket = TRY(money::add(*bucket, account.balance_cents, "balance_cents"));
    }
    for (auto const& asset : TRY(passive_asset::type_values(connection))) {
        auto& bucket = asset_bucket(breakdown, asset.asset_type);
        bucket = TRY(money::add(bucket, asset.value_cents, "value_cents"));
    }
    auto const debt = TRY(account::sum_abs_balance_by_type(connection));

    std::int64_t const buckets[] = {breakdown.cash_cents,           breakdown.crypto_cents,   breakdown.housing_cents,
                                    breakdown.tfsa_cents,           breakdown.rrsp_cents,     breakdown.fhsa_cents,
                                    breakdown.non_registered_cents, breakdown.business_cents, breakdown.vehicles_cents,
                                    breakdown.other_cents};
    auto const assets = TRY(money::sum(buckets, "total_cents"));
    figures.total_cents = TRY(money::subtract(assets, debt, "total_cents"));
    return figures;
}

Result<NetWorthSnapshot> record_snapshot(Connection& connection) {
    auto const figures = TRY(compute_net_worth(connection));
    auto const breakdown_json = json::to_compact(figures.breakdown.to_json());
    if (!breakdown_json) return fail(AppError::database("Failed to serialize breakdown: " + breakdown_json.error()));
    auto const date = TRY(today(connection));

    // A failed look-up of any kind means "no row yet for today".
    if (auto const existing = snapshot_id_for_date(connection, date)) {
        TRY(connection.execute("UPDATE net_worth_snapshots SET total_cents = ?1, breakdown_json = ?2 WHERE id = ?3",
                               figures.total_cents, *breakdown_json, *existing));
    } else {
        TRY(connection.execute(
            "INSERT INTO net_worth_snapshots (total_cents, snapshot_date, breakdown_json) VALUES (?1, ?2, ?3)",
            figures.total_cents, date, *breakdown_json));
    }
    return snapshot_by_date(connection, date);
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

} // namespace lodra::db::net_worth
