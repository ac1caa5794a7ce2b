// The passive-asset commands through the dispatcher on a real profile: the
// checks and their texts, trimmed names, audit rows of each change, which
// changes refresh today's snapshot, misses, and values at the 64-bit edges.
#include "commands/asset.hpp"

#include <limits>
#include <string>
#include <tuple>

#include <gtest/gtest.h>

#include "commands/registry.hpp"
#include "support/ledger_profile.hpp"
#include "support/log_capture.hpp"
#include "support/manifest_check.hpp"

namespace lodra::commands {
namespace {

using testing::AuditRow;

// The clock the log capture pins: 2026-03-14T09:26:53Z.
constexpr char const* kNow = "2026-03-14 09:26:53";

// Builds the exact reply text, with keys in alphabetical order (field, message, type) because the
// tests compare whole strings. Nothing is escaped, so a message must not hold quotes or
// backslashes. Without a field the key is left out, not written as null.
std::string error_text(char const* type, char const* message, char const* field = nullptr) {
    if (field)
        return std::string(R"({"field":")") + field + R"(","message":")" + message + R"(","type":")" + type + "\"}";
    return std::string(R"({"message":")") + message + R"(","type":")" + type + "\"}";
}

// The expected record, byte for byte. Both timestamps are the pinned clock, so it only fits rows
// created and last changed at that moment; a test that moves the clock has to compare fields one
// by one.
std::string asset_json(std::int64_t id, std::string const& name, std::string const& type, std::int64_t value) {
    return R"({"id":)" + std::to_string(id) + R"(,"name":")" + name + R"(","asset_type":")" + type +
           R"(","value_cents":)" + std::to_string(value) + R"(,"created_at":")" + kNow + R"(","updated_at":")" + kNow +
           "\"}";
}

class AssetCommands : public ::testing::Test {
protected:
    AssetCommands() { register_asset_commands(registry_); }

    testing::CommandAnswer call(std::string_view name, std::string const& arguments) {
        return profile_.call(registry_, name, arguments.c_str());
    }

    // Uses EXPECT, since gtest's ASSERT macros cannot return from a function with a result. After
    // an unexpected refusal the test goes on with the error text as its reply.
    std::string ok(std::string_view name, std::string const& arguments) {
        auto const answer = call(name, arguments);
        EXPECT_TRUE(answer.resolved()) << name << " " << arguments << ": " << answer.text;
        return answer.text;
    }

    std::string refused(std::string_view name, std::string const& arguments) {
        auto const answer = call(name, arguments);
        EXPECT_FALSE(answer.resolved()) << name << " " << arguments << ": " << answer.text;
        return answer.text;
    }

    // The name and type are pasted into the JSON unescaped, so pass plain text only. Tests of odd
    // names write their own arguments.
    std::int64_t create(std::string const& name, std::string const& type, std::int64_t value) {
        auto const reply = ok("create_asset", R"({"name":")" + name + R"(","asset_type":")" + type +
                                                  R"(","value_cents":)" + std::to_string(value) + "}");
        return Json::parse(reply)["id"].get<std::int64_t>();
    }

    // Needs a change that has already recorded a snapshot. Index 0 is today's row because the
    // clock stays on one day in the tests that read it.
    std::string todays_breakdown() { return profile_.snapshots().at(0).breakdown_json; }

    // Members are built in this order, so the clock is pinned before the profile exists, and the
    // capture outlives the profile on teardown.
    testing::LogCapture log_;
    Registry registry_;
    testing::LedgerProfile profile_;
};

TEST_F(AssetCommands, RowsMatchTheManifest) {
    testing::expect_rows_match_manifest(
        registry_, {"get_assets", "create_asset", "update_asset", "update_asset_value", "delete_asset"});
}

TEST_F(AssetCommands, CreateStoresTheTrimmedNameAuditsItAndRefreshesTheSnapshot) {
    auto const reply = ok("create_asset", R"({"name":"\u00a0 Home \t","asset_type":"real_estate","value_cents":500})");
    EXPECT_EQ(reply, asset_json(1, "Home", "real_estate", 500));
    // A create has no old value, and its new value is the same text as the reply.
    EXPECT_EQ(profile_.audit_rows(), (std::vector<AuditRow>{{"passive_asset", 1, "create", std::nullopt, reply}}));
    ASSERT_EQ(profile_.snapshots().size(), 1u);
    EXPECT_EQ(profile_.snapshots().at(0).total_cents, 500);
    EXPECT_NE(todays_breakdown().find(R"("housing_cents":500)"), std::string::npos);
}

TEST_F(AssetCommands, CreateAndUpdateRefuseBadNamesAndTypesBeforeWriting) {
    auto const id = create("Car", "vehicle", 100);
    // Taken after the create, whose own audit row must not count as a write by the refused
    // commands.
    auto const before = profile_.audit_rows().size();
    // (command, arguments, refusal)
    std::tuple<char const*, std::string, std::string> const cases[] = {
        {"create_asset", R"({"name":"   ","asset_type":"other","value_cents":1})",
         error_text("validation", "Asset name is required", "name")},
        {"create_asset", R"({"name":"","asset_type":"Nope","value_cents":1})",
         error_text("validation", "Asset name is required", "name")},
        {"create_asset", R"({"name":"X","asset_type":"Real_Estate","value_cents":1})",
         error_text("validation", "Invalid asset type: Real_Estate", "asset_type")},
        {"create_asset", R"({"name":"X","asset_type":" vehicle","value_cents":1})",
         error_text("validation", "Invalid asset type:  vehicle", "asset_type")},
        {"update_asset", R"({"id":)" + std::to_string(id) + R"(,"name":"\n","asset_type":"vehicle"})",
         error_text("validation", "Asset name is required", "name")},
        {"update_asset", R"({"id":)" + std::to_string(id) + R"(,"name":"Car","asset_type":"VEHICLE"})",
         error_text("validation", "Invalid asset type: VEHICLE", "asset_type")},
        {"update_asset", R"({"id":99,"name":"Car","asset_type":"vehicle"})", error_text("database", "Asset not found")},
        {"update_asset_value", R"({"id":99,"value_cents":5})", error_text("database", "Asset not found")},
        {"delete_asset", R"({"id":99})", error_text("database", "Asset not found")},
    };
    // The table also fixes the order of checks: an empty name with type Nope reports the name.
    // Types are matched exactly, neither trimmed nor case-folded, so " vehicle" is echoed with its
    // space and the message shows two in a row.
    for (auto const& [command, arguments, refusal] : cases)
        EXPECT_EQ(refused(command, arguments), refusal) << arguments;
    EXPECT_EQ(profile_.audit_rows().size(), before);
    EXPECT_EQ(profile_.scalar("SELECT COUNT(*) FROM passive_assets"), 1);
    EXPECT_EQ(ok("get_assets", "{}"), "[" + asset_json(id, "Car", "vehicle", 100) + "]");
}

TEST_F(AssetCommands, RetypeIsAuditedButLeavesTodaysBreakdownUntilTheNextRefresh) {
    // The first asset in a fresh profile gets id 1, which the literal arguments below rely on.
    auto const id = create("Car", "vehicle", 700);
    auto const old_json = asset_json(id, "Car", "vehicle", 700);
    auto const reply = ok("update_asset", R"({"id":1,"name":" House ","asset_type":"real_estate"})");
    EXPECT_EQ(reply, asset_json(id, "House", "real_estate", 700));
    EXPECT_EQ(profile_.audit_rows().back(), (AuditRow{"passive_asset", id, "update", old_json, reply}));
    // The stored row is real_estate by now, yet the 700 still sits under vehicles. The total is
    // 700 either way, so only the breakdown can show whether a refresh ran.
    EXPECT_NE(todays_breakdown().find(R"("vehicles_cents":700)"), std::string::npos);
    EXPECT_EQ(profile_.snapshots().at(0).total_cents, 700);

    // Writing the same 700 again is enough to refresh, and that moves the amount to housing.
    ok("update_asset_value", R"({"id":1,"value_cents":700})");
    EXPECT_NE(todays_breakdown().find(R"("housing_cents":700)"), std::string::npos);
    EXPECT_NE(todays_breakdown().find(R"("vehicles_cents":0)"), std::string::npos);
}

TEST_F(AssetCommands, ValueUpdatesAuditDecimalTextsEvenWhenUnchanged) {
    auto const id = create("Share", "business", 250);
    // (new value, old text, new text, total after)
    std::tuple<std::int64_t, char const*, char const*, std::int64_t> const cases[] = {
        {250, "250", "250", 250},
        {-4000, "250", "-4000", -4000},
        {0, "-4000", "0", 0},
    };
    // The order of the cases matters: each old text is the value the case before it left, going
    // 250, 250, -4000, 0. With a single asset the total equals its value, negative ones included.
    for (auto const& [value, old_text, new_text, total] : cases) {
        auto const reply = ok("update_asset_value", R"({"id":1,"value_cents":)" + std::to_string(value) + "}");
        EXPECT_EQ(reply, asset_json(id, "Share", "business", value));
        EXPECT_EQ(profile_.audit_rows().back(), (AuditRow{"passive_asset", id, "value_update", old_text, new_text}));
        EXPECT_EQ(profile_.snapshots().at(0).total_cents, total);
    }
}

TEST_F(AssetCommands, UpdatedAtFollowsTheClock) {
    create("Car", "vehicle", 1);
    // Thirty hours after 09:26:53 on the 14th is 15:26:53 on the 15th. The pin has to stay in
    // scope until the update has run.
    clock::ScopedPin later{clock::now() + std::chrono::hours(30)};
    auto const renamed = Json::parse(ok("update_asset", R"({"id":1,"name":"Van","asset_type":"vehicle"})"));
    EXPECT_EQ(renamed["created_at"], kNow);
    EXPECT_EQ(renamed["updated_at"], "2026-03-15 15:26:53");
}

TEST_F(AssetCommands, DeleteAuditsTheOldRecordOnceAndRefreshes) {
    auto const id = create("Art", "other", 900);
    auto const old_json = asset_json(id, "Art", "other", 900);
    EXPECT_EQ(ok("delete_asset", R"({"id":1})"), "null");
    EXPECT_EQ(profile_.audit_rows().back(), (AuditRow{"passive_asset", id, "delete", old_json, std::nullopt}));
    // Deleting the last asset leaves today's snapshot in place with a total of 0.
    EXPECT_EQ(profile_.snapshots().at(0).total_cents, 0);
    auto const rows = profile_.audit_rows().size();
    EXPECT_EQ(refused("delete_asset", R"({"id":1})"), error_text("database", "Asset not found"));
    EXPECT_EQ(profile_.audit_rows().size(), rows);
}

TEST_F(AssetCommands, ListOrdersByBinaryTextOrder) {
    // Created in neither name order nor the expected order, so a list by id would fail too. Byte
    // order puts Z (0x5A) before a (0x61); ignoring case would put Zebra last.
    create("banana", "other", 1);
    create("Zebra", "other", 2);
    create("apple", "other", 3);
    auto const list = Json::parse(ok("get_assets", "{}"));
    ASSERT_EQ(list.size(), 3u);
    EXPECT_EQ(list[0]["name"], "Zebra");
    EXPECT_EQ(list[1]["name"], "apple");
    EXPECT_EQ(list[2]["name"], "banana");
}

TEST_F(AssetCommands, TwoHugeAssetsAreStoredButTheSnapshotRefusesTheOverflowAndLogsIt) {
    // One such value fits, but two add up to 2^63, one more than the largest std::int64_t.
    constexpr std::int64_t kHuge = std::int64_t{1} << 62;
    create("A", "other", kHuge);
    // The create must still resolve: a failed snapshot is logged and does not undo the stored
    // asset or turn the reply into an error.
    auto const reply =
        ok("create_asset", R"({"name":"B","asset_type":"other","value_cents":)" + std::to_string(kHuge) + "}");
    EXPECT_EQ(Json::parse(reply)["value_cents"], kHuge);
    EXPECT_EQ(profile_.scalar("SELECT COUNT(*) FROM passive_assets"), 2);
    // Today's row keeps the last total that could be computed.
    EXPECT_EQ(profile_.snapshots().at(0).total_cents, kHuge);
    // Exactly one error line, so the first create, whose total still fits, must have logged none.
    EXPECT_EQ(testing::error_lines(log_.lines()).size(), 1u);
    EXPECT_NE(log_.lines().back().find("Failed to record snapshot: Validation error: Amount is out of range"),
              std::string::npos)
        << log_.lines().back();
}

// Calls the functions directly on a DbState with no profile opened. The create arguments are
// valid, so the refusal cannot come from the name or type checks.
TEST(AssetCommandsWithoutProfile, AreNotConfigured) {
    storage::DbState state;
    EXPECT_EQ(asset::get_assets(state).error(), AppError::not_configured());
    EXPECT_EQ(asset::create_asset(state, "A", "other", 1).error(), AppError::not_configured());
}

} // namespace
} // namespace lodra::commands
