// Today's net-worth snapshot: the buckets, the credit-card debt, one row per
// UTC day rewritten in place, and checked sums.
#include "db/net_worth.hpp"

#include <limits>

#include <date/date.h>

#include <gtest/gtest.h>

#include "core/clock.hpp"
#include "core/money.hpp"
#include "support/ledger_profile.hpp"

namespace lodra::db::net_worth {
namespace {

// The largest signed 64-bit value: a sum holding it overflows as soon as one more cent is added.
constexpr std::int64_t kMax = std::numeric_limits<std::int64_t>::max();

// sys_days counts in UTC, so hour 23 stays on the given date whatever the machine's time zone.
clock::TimePoint at(int year, unsigned month, unsigned day, int hour) {
    return ::date::sys_days{::date::year{year} / ::date::month{month} / ::date::day{day}} + std::chrono::hours(hour);
}

class NetWorthSnapshotTest : public ::testing::Test {
protected:
    // Inserts by plain SQL, so the type can be text that names no bucket, such as "Art" below.
    void add_asset(char const* type, std::int64_t value) {
        profile_.exec("INSERT INTO passive_assets (name, asset_type, value_cents) VALUES ('Thing', ?1, ?2)", type,
                      value);
    }

    // Declared before profile_, so the clock is already pinned while the profile is built and
    // stays pinned until the profile is gone.
    clock::ScopedPin pin_{at(2026, 3, 14, 12)};
    testing::LedgerProfile profile_;
};

TEST_F(NetWorthSnapshotTest, EmptyProfileStillWritesTodaysRow) {
    auto const snapshot = record_snapshot(profile_.db()).value();
    EXPECT_EQ(snapshot.total_cents, 0);
    EXPECT_EQ(snapshot.snapshot_date, "2026-03-14");
    // The text is compared byte for byte, so both the key order and the zero buckets belong to the
    // expected result.
    EXPECT_EQ(snapshot.breakdown_json,
              R"({"cash_cents":0,"crypto_cents":0,"housing_cents":0,"tfsa_cents":0,"rrsp_cents":0,"fhsa_cents":0,)"
              R"("non_registered_cents":0,"business_cents":0,"vehicles_cents":0,"other_cents":0})");
    EXPECT_EQ(profile_.snapshots().size(), 1u);
}

// The assets add up to 18600: 300 + 600 + 1000 + 300 + 400 + 500 + 700 + 3000 + 2000 + 9800. The
// debt is then taken off, which leaves -51400.
TEST_F(NetWorthSnapshotTest, EveryTypeLandsInItsBucketAndCardsCountAsDebt) {
    profile_.add_account("chequing", 100);
    profile_.add_account("savings", 200, "USD"); // added unconverted
    profile_.add_account("tfsa", 300);
    profile_.add_account("rrsp", 400);
    profile_.add_account("fhsa", 500);
    profile_.add_account("crypto", 600);
    profile_.add_account("non_registered", 700);
    profile_.add_account("legacy_type", 800); // an unknown type is "other"
    // Each card counts by its size, whatever its sign: 50000 + 20000 gives a debt of 70000.
    // Summing the signed balances would give 30000.
    profile_.add_account("credit_card", -50000);
    profile_.add_account("credit_card", 20000);
    add_asset("real_estate", 1000);
    add_asset("vehicle", 2000);
    add_asset("business", 3000);
    add_asset("other", 4000);
    add_asset("Art", 5000);

    auto const figures = compute_net_worth(profile_.db()).value();
    EXPECT_EQ(figures.breakdown, (NetWorthBreakdown{.cash_cents = 300,
                                                    .crypto_cents = 600,
                                                    .housing_cents = 1000,
                                                    .tfsa_cents = 300,
                                                    .rrsp_cents = 400,
                                                    .fhsa_cents = 500,
                                                    .non_registered_cents = 700,
                                                    .business_cents = 3000,
                                                    .vehicles_cents = 2000,
                                                    .other_cents = 800 + 4000 + 5000}));
    EXPECT_EQ(figures.total_cents, 18600 - 70000);
    EXPECT_EQ(record_snapshot(profile_.db()).value().total_cents, 18600 - 70000);
}

TEST_F(NetWorthSnapshotTest, SameDayRefreshRewritesTheOneRow) {
    auto const account = profile_.add_account("chequing", 100);
    auto const first = record_snapshot(profile_.db()).value();
    // Gives the row a recognisable creation time; had the second snapshot deleted and reinserted
    // the row, this stamp would be lost.
    profile_.exec("UPDATE net_worth_snapshots SET created_at = '2026-03-14 00:00:01'");
    profile_.set_balance(account, 250);
    // Eleven hours later but still 14 March in UTC, so the same row is due.
    pin_.set(at(2026, 3, 14, 23));
    auto const second = record_snapshot(profile_.db()).value();
    EXPECT_EQ(second.id, first.id);
    EXPECT_EQ(second.created_at, "2026-03-14 00:00:01");
    EXPECT_EQ(second.total_cents, 250);
    ASSERT_EQ(profile_.snapshots().size(), 1u);
}

TEST_F(NetWorthSnapshotTest, NextUtcDayStartsANewRowAndKeepsTheOldOne) {
    auto const account = profile_.add_account("chequing", 100);
    record_snapshot(profile_.db()).value();
    profile_.set_balance(account, 900);
    // Midnight is the first moment of the new UTC day, the earliest time at which a second row may
    // appear.
    pin_.set(at(2026, 3, 15, 0));
    record_snapshot(profile_.db()).value();
    auto const rows = profile_.snapshots();
    ASSERT_EQ(rows.size(), 2u);
    EXPECT_EQ(rows[0].snapshot_date, "2026-03-14");
    EXPECT_EQ(rows[0].total_cents, 100);
    EXPECT_EQ(rows[1].snapshot_date, "2026-03-15");
    EXPECT_EQ(rows[1].total_cents, 900);
    EXPECT_EQ(snapshot_by_date(profile_.db(), "2026-03-14").value().total_cents, 100);
    // No row is made up for a day without a snapshot; the lookup fails with the database's own
    // error.
    EXPECT_EQ(snapshot_id_for_date(profile_.db(), "2026-03-16").error(), AppError::database("Query returned no rows"));
}

// Overflow can happen at two levels, and the error's field tells which. Chequing and savings share
// the cash bucket, so kMax + 1 already fails there, under "balance_cents".
TEST_F(NetWorthSnapshotTest, SumsBeyondRangeAreRefusedAndWriteNothing) {
    profile_.add_account("chequing", kMax);
    profile_.add_account("savings", 1);
    EXPECT_EQ(record_snapshot(profile_.db()).error(), AppError::validation(money::kOutOfRangeMessage, "balance_cents"));
    // With savings at 0, cash is exactly kMax and vehicles is 1. Each bucket fits, and the
    // overflow comes when the buckets are added, under "total_cents".
    profile_.exec("UPDATE accounts SET balance_cents = 0 WHERE account_type = 'savings'");
    add_asset("vehicle", 1);
    EXPECT_EQ(record_snapshot(profile_.db()).error(), AppError::validation(money::kOutOfRangeMessage, "total_cents"));
    EXPECT_TRUE(profile_.snapshots().empty());
}

TEST_F(NetWorthSnapshotTest, JsonKeysFollowTheRecordOrder) {
    // The breakdown is held as text, so it comes out as a JSON string with escaped quotes, not as
    // a nested object.
    NetWorthSnapshot const snapshot{4, -12, "2026-03-14", R"({"cash_cents":1})", "2026-03-14 12:00:00"};
    EXPECT_EQ(json::to_compact(snapshot.to_json()).value(),
              R"({"id":4,"total_cents":-12,"snapshot_date":"2026-03-14","breakdown_json":"{\"cash_cents\":1}",)"
              R"("created_at":"2026-03-14 12:00:00"})");
}

} // namespace
} // namespace lodra::db::net_worth
