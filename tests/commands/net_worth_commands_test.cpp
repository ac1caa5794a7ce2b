// The on-request snapshot command through the dispatcher.
#include "commands/net_worth.hpp"

#include <gtest/gtest.h>

#include "commands/registry.hpp"
#include "support/ledger_profile.hpp"
#include "support/log_capture.hpp"
#include "support/manifest_check.hpp"

namespace lodra::commands {
namespace {

TEST(NetWorthCommands, RecordRepliesWithTodaysRowAndItsBreakdownAsText) {
    testing::LogCapture log; // pins the clock: 2026-03-14T09:26:53Z
    Registry registry;
    register_net_worth_commands(registry);
    testing::expect_rows_match_manifest(registry, {"record_net_worth_snapshot"});

    testing::LedgerProfile profile;
    profile.add_account("savings", 1200);
    profile.add_account("credit_card", -200);
    auto const first = profile.call(registry, "record_net_worth_snapshot", "{}");
    ASSERT_TRUE(first.resolved()) << first.text;
    auto const created_at = profile.snapshots().at(0).created_at;
    EXPECT_EQ(first.text,
              R"({"id":1,"total_cents":1000,"snapshot_date":"2026-03-14","breakdown_json":"{\"cash_cents\":1200,)"
              R"(\"crypto_cents\":0,\"housing_cents\":0,\"tfsa_cents\":0,\"rrsp_cents\":0,\"fhsa_cents\":0,)"
              R"(\"non_registered_cents\":0,\"business_cents\":0,\"vehicles_cents\":0,\"other_cents\":0}",)"
              R"("created_at":")" +
                  created_at + "\"}");
    profile.exec("UPDATE accounts SET balance_cents = 0 WHERE account_type = 'savings'");
    auto const second = profile.call(registry, "record_net_worth_snapshot", "{}");
    EXPECT_EQ(Json::parse(second.text)["id"], 1);
    EXPECT_EQ(Json::parse(second.text)["total_cents"], -200);
    EXPECT_EQ(profile.snapshots().size(), 1u);
}

TEST(NetWorthCommands, NoOpenProfileIsNotConfigured) {
    storage::DbState state;
    EXPECT_EQ(net_worth::record_net_worth_snapshot(state).error(), AppError::not_configured());
}

} // namespace
} // namespace lodra::commands
