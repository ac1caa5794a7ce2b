/*
 * Checks how settings and audit entries are stored in a migrated profile database, and what
 * callers get back when a value is missing, has the wrong type or cannot be written. Most tests
 * open a new database in a temporary directory, write through the config or audit functions, and
 * read back through them or with plain SQL. Reading a setting reports every such problem as an
 * absent value, while writing one reports failure to the caller.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "db/account.hpp"
#include "db/audit.hpp"
#include "db/config.hpp"
#include "db/database.hpp"
#include "support/log_capture.hpp"
#include "support/temp_dir.hpp"

namespace lodra::db {
namespace {

class ProfileDatabase : public ::testing::Test {
protected:
    testing::TempDir dir_;
    // Must stay declared after dir_: the path is needed to open the file, and members are
    // destroyed in reverse, so the connection closes before its directory goes.
    Connection connection_ = open_database(dir_ / "lodra.db").value();
};

TEST_F(ProfileDatabase, ConfigKeyNeverSetReadsAsNothing) {
    EXPECT_EQ(config::get_config(connection_, "onboarding_completed"), std::nullopt);
}

TEST_F(ProfileDatabase, SettingAKeyTwiceKeepsOneRowWithTheSecondValue) {
    EXPECT_EQ(config::set_config(connection_, "ai_provider", "bedrock").value(), 1);
    // The result is 1 for an overwrite as well as for a first insert, so it can't tell the two
    // apart.
    EXPECT_EQ(config::set_config(connection_, "ai_provider", "openai").value(), 1);
    EXPECT_EQ(config::get_config(connection_, "ai_provider"), "openai");
    auto statement = connection_.prepare("SELECT COUNT(*) FROM config").value();
    ASSERT_TRUE(statement.step().value());
    EXPECT_EQ(statement.column_int64(0), 1);
}

TEST_F(ProfileDatabase, OnlyATextValueIsRead) {
    struct Case {
        char const* stored;
        std::optional<std::string> read;
    };
    for (auto const& [stored, read] :
         {Case{"'openai'", "openai"}, Case{"''", ""}, Case{"X'6f70656e6169'", std::nullopt}}) {
        SCOPED_TRACE(stored);
        // The value is pasted in as an SQL literal because its storage class is what is being
        // tested. OR REPLACE lets each case reuse the same key.
        ASSERT_TRUE(connection_.execute(
            std::string("INSERT OR REPLACE INTO config (key, value) VALUES ('ai_provider', ") + stored + ")"));
        // An empty text is a value and differs from nothing, whereas a blob reads as nothing even
        // though the row exists.
        EXPECT_EQ(config::get_config(connection_, "ai_provider"), read);
    }
}

TEST_F(ProfileDatabase, ConfigWritesJoinTheCallersTransaction) {
    {
        // No commit follows, so leaving the block undoes the write. That holds only while
        // set_config doesn't commit on its own.
        auto transaction = Transaction::begin(connection_).value();
        ASSERT_TRUE(config::set_config(connection_, "aws_region", "ca-central-1"));
    } // rolled back
    EXPECT_EQ(config::get_config(connection_, "aws_region"), std::nullopt);
}

TEST(ConfigOnOldFile, MissingConfigTableReadsAsNothingWithoutError) {
    testing::TempDir dir;
    auto connection = Connection::open(dir / "old.db").value();
    // Stops after the first 13 migrations, which leaves a schema without the config table.
    ASSERT_TRUE(apply_migrations(connection, MIGRATIONS.first(13)));
    EXPECT_EQ(config::get_config(connection, "ai_provider"), std::nullopt);
    // Unlike the read above, a write has something to lose, so the missing table comes back as an
    // error.
    EXPECT_FALSE(config::set_config(connection, "ai_provider", "bedrock"));
}

TEST_F(ProfileDatabase, AuditRowWithoutValuesStoresNullsAndATimestamp) {
    ASSERT_TRUE(audit::record_change(connection_, "account", 7, "delete", std::nullopt, std::nullopt));
    ASSERT_TRUE(audit::record_change(connection_, "account", 7, "balance_update", "100", "-25"));
    auto statement = connection_
                         .prepare("SELECT entity_type, entity_id, action, old_value, new_value, created_at "
                                  "FROM audit_log ORDER BY id")
                         .value();
    ASSERT_TRUE(statement.step().value());
    EXPECT_EQ(statement.column_text(0), "account");
    EXPECT_EQ(statement.column_int64(1), 7);
    EXPECT_EQ(statement.column_text(2), "delete");
    EXPECT_TRUE(statement.is_null(3));
    EXPECT_TRUE(statement.is_null(4));
    // MatchesRegex must match the whole text, so this fixes the width of the stamp, though the
    // time part may be any eight digits or colons.
    EXPECT_THAT(statement.column_text(5), ::testing::MatchesRegex("[0-9]{4}-[0-9]{2}-[0-9]{2} [0-9:]{8}"));
    ASSERT_TRUE(statement.step().value());
    EXPECT_EQ(statement.column_optional_text(3), "100");
    EXPECT_EQ(statement.column_optional_text(4), "-25");
}

// A record that cannot be written as JSON leaves what its caller says.
TEST(AuditValue, IsTheCompactJsonOrTheCallersFallback) {
    account::Account good;
    good.id = 3;
    good.name = "Everyday";
    account::Account unwritable = good;
    // The byte 0xFF can't occur in UTF-8, so turning this name into JSON text fails.
    unwritable.name = "\xFF"; // not UTF-8

    auto const text = json::to_compact(good.to_json()).value();
    EXPECT_EQ(audit::json_value(good, audit::Unwritable::Null), text);
    EXPECT_EQ(audit::json_value(good, audit::Unwritable::EmptyText), text);
    // Both modes agree for a good record. Only on failure do they part: one gives no value, the
    // other an empty text.
    EXPECT_EQ(audit::json_value(unwritable, audit::Unwritable::Null), std::nullopt);
    EXPECT_EQ(audit::json_value(unwritable, audit::Unwritable::EmptyText), std::string());
}

} // namespace
} // namespace lodra::db
