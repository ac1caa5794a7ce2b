// The on-request snapshot command through the dispatcher.
#include "commands/net_worth.hpp"

#include <tuple>
#include <utility>

#include <gtest/gtest.h>

#include "commands/registry.hpp"
#include "support/ledger_profile.hpp"
#include "support/log_capture.hpp"
#include "support/manifest_check.hpp"

namespace lodra::commands {
namespace {

// Recording twice on one date must keep a single row: the second call updates the total and
// returns the same id.
TEST(NetWorthCommands, RecordRepliesWithTodaysRowAndItsBreakdownAsText) {
    testing::LogCapture log; // pins the clock: 2026-03-14T09:26:53Z
    Registry registry;
    register_net_worth_commands(registry);
    testing::expect_rows_match_manifest(registry,
                                        {"record_net_worth_snapshot", "get_current_net_worth", "get_net_worth_history",
                                         "get_net_worth_change", "get_recent_net_worth_snapshots"});

    testing::LedgerProfile profile;
    profile.add_account("savings", 1200);
    // The debt lowers the total, 1200 - 200 = 1000, but has no entry in the breakdown, whose parts
    // therefore add up to 1200.
    profile.add_account("credit_card", -200);
    auto const first = profile.call(registry, "record_net_worth_snapshot", "{}");
    ASSERT_TRUE(first.resolved()) << first.text;
    // The creation time is taken from the stored row, so the reply is checked against what was
    // saved.
    auto const created_at = profile.snapshots().at(0).created_at;
    // The breakdown is a JSON text inside the JSON reply, hence the escaped quotes. The comparison
    // is on text, so member order counts as well.
    EXPECT_EQ(first.text,
              R"({"id":1,"total_cents":1000,"snapshot_date":"2026-03-14","breakdown_json":"{\"cash_cents\":1200,)"
              R"(\"crypto_cents\":0,\"housing_cents\":0,\"tfsa_cents\":0,\"rrsp_cents\":0,\"fhsa_cents\":0,)"
              R"(\"non_registered_cents\":0,\"business_cents\":0,\"vehicles_cents\":0,\"other_cents\":0}",)"
              R"("created_at":")" +
                  created_at + "\"}");
    // Emptying the savings leaves only the debt, so the next total must be -200. A reply still
    // showing 1000 would mean the old row was returned unchanged.
    profile.exec("UPDATE accounts SET balance_cents = 0 WHERE account_type = 'savings'");
    auto const second = profile.call(registry, "record_net_worth_snapshot", "{}");
    EXPECT_EQ(Json::parse(second.text)["id"], 1);
    EXPECT_EQ(Json::parse(second.text)["total_cents"], -200);
    EXPECT_EQ(profile.snapshots().size(), 1u);
}

TEST(NetWorthCommands, ReadsAnswerThroughTheDispatcher) {
    testing::LogCapture log; // 2026-03-14
    Registry registry;
    register_net_worth_commands(registry);
    testing::LedgerProfile profile;
    profile.add_account("chequing", 1000);
    profile.add_account("credit_card", -300);
    // The first element spells out std::pair so that the other braces can be deduced. These totals
    // are unrelated to the account balances: current net worth comes from the accounts, 1000 - 300
    // = 700, while the change compares the first and last snapshots, 125000 - 100000 = 25000, or
    // 25 percent.
    for (auto const& [date, total] : {std::pair{"2025-12-31", 100000}, {"2026-01-05", 110000}, {"2026-03-01", 125000}})
        profile.exec(
            "INSERT INTO net_worth_snapshots (total_cents, snapshot_date, breakdown_json) VALUES (?1, ?2, '{}')", total,
            date);

    // (command, arguments, reply)
    std::tuple<char const*, char const*, std::string> const cases[] = {
        {"get_current_net_worth", "{}",
         R"({"total_cents":700,"cash_cents":1000,"investments_cents":0,"assets_cents":0,"liabilities_cents":300})"},
        {"get_net_worth_change", R"({"period":"all"})",
         R"({"absolute_change_cents":25000,"percentage_change":25.0,"direction":"up"})"},
        {"get_net_worth_change", R"({"period":"6m"})",
         R"({"absolute_change_cents":25000,"percentage_change":25.0,"direction":"up"})"},
        {"get_net_worth_change", R"({"period":"1y"})",
         R"({"absolute_change_cents":25000,"percentage_change":25.0,"direction":"up"})"},
        {"get_recent_net_worth_snapshots", R"({"limit":2})",
         R"([{"total_cents":110000,"snapshot_date":"2026-01-05"},{"total_cents":125000,"snapshot_date":"2026-03-01"}])"},
        {"get_recent_net_worth_snapshots", R"({"limit":-1})",
         R"([{"total_cents":100000,"snapshot_date":"2025-12-31"},{"total_cents":110000,"snapshot_date":"2026-01-05"},)"
         R"({"total_cents":125000,"snapshot_date":"2026-03-01"}])"},
    };
    // A limit of 2 picks the newest two rows but lists them oldest first, and a limit of -1
    // returns all three. Whole replies are compared, so 25.0 must keep its decimal part.
    for (auto const& [command, arguments, reply] : cases) {
        auto const answer = profile.call(registry, command, arguments);
        EXPECT_TRUE(answer.resolved()) << command << " " << arguments;
        EXPECT_EQ(answer.text, reply) << command << " " << arguments;
    }
    auto const history = Json::parse(profile.call(registry, "get_net_worth_history", R"({"period":"6m"})").text);
    // Six months back from 2026-03-14 reaches September 2025, so even the December row is
    // included.
    ASSERT_EQ(history.size(), 3u);
    EXPECT_EQ(history[0]["snapshot_date"], "2025-12-31");
    // The stored breakdown comes back as the text "{}", not as an object.
    EXPECT_EQ(history[0]["breakdown_json"], "{}");

    // 2147483648 is one above the largest i32, so the call must fail instead of wrapping to a
    // negative limit, which would return rows.
    EXPECT_FALSE(profile.call(registry, "get_recent_net_worth_snapshots", R"({"limit":2147483648})").resolved());
    // A period must be a text; a bare number is refused.
    EXPECT_FALSE(profile.call(registry, "get_net_worth_history", R"({"period":6})").resolved());
}

TEST(NetWorthCommands, NoOpenProfileIsNotConfigured) {
    // A fresh state has no profile open. The command function is called directly here, without the
    // dispatcher, so the error is the command's own.
    storage::DbState state;
    EXPECT_EQ(net_worth::record_net_worth_snapshot(state).error(), AppError::not_configured());
}

} // namespace
} // namespace lodra::commands
