// Cloud-linked profiles on real files: a temp application-data folder with
// the real registry, real profile databases, a real DbState holding the
// active connection, and the in-memory credential store (wrapped where a
// test needs the keyring to fail). Covers which entry an account gets, what
// a new profile consists of, the refusals of a copy's source, and that a
// failed copy leaves nothing behind.
#include "storage/cloud_datasets.hpp"

#include <csignal>
#include <fstream>
#include <functional>
#include <sstream>
#include <stdexcept>

#include <sys/resource.h>

#include <date/date.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "ai/ai_state.hpp"
#include "commands/datasets.hpp"
#include "db/config.hpp"
#include "db/database.hpp"
#include "storage/local_datasets.hpp"
#include "support/temp_dir.hpp"

namespace lodra::storage::datasets {
namespace {

namespace fs = std::filesystem;
using ::testing::StartsWith;

// The account that create_from and the ensuring tests work for. One test registers the same text
// in capitals as a different account, so a replacement must contain lower-case letters and that
// test's spelling must change with it.
constexpr char const* kSub = "us-east-1_abc";

// Reads in binary mode, so no line-end translation can hide a difference when a test compares the
// registry before and after a call.
std::string read_bytes(fs::path const& file) {
    std::ifstream in(file, std::ios::binary);
    std::ostringstream bytes;
    bytes << in.rdbuf();
    return bytes.str();
}

// The half second is deliberate: an expected created_at of 2026-03-14T09:00:00.500+00:00 shows
// that milliseconds are written, which a whole second could not.
clock::TimePoint pinned_instant() {
    return date::sys_days{date::year{2026} / 3 / 14} + std::chrono::hours(9) + std::chrono::milliseconds(500);
}

// A credential store that forwards to the in-memory one and fails where the
// test says, recording the services written to.
class ScriptedStore final : public platform::CredentialStore {
public:
    Result<std::optional<std::string>> get(std::string_view service, std::string_view account) override {
        // While the flag is set every read fails, whatever the service, including reads made by
        // the test's own checks.
        if (fail_reads) return fail(AppError::file("The keyring is locked"));
        return inner_->get(service, account);
    }
    Result<void> set(std::string_view service, std::string_view account, std::string_view secret) override {
        // Only the account is compared, so the chosen account fails under every service. A test
        // that also needs this account in its source has to store it before setting
        // fail_writes_of.
        if (account == fail_writes_of) return fail(AppError::file("The keyring is locked"));
        // Recorded after the refusal above, so a failed write leaves no trace here: the list
        // counts the writes passed on to the inner store. Removals are not recorded at all, so an
        // entry stays in the list after its credential is gone.
        written_services.emplace_back(service);
        return inner_->set(service, account, secret);
    }
    Result<void> remove(std::string_view service, std::string_view account) override {
        return inner_->remove(service, account);
    }

    bool fail_reads = false;
    std::string fail_writes_of;
    std::vector<std::string> written_services;

private:
    std::shared_ptr<platform::CredentialStore> inner_ = platform::make_in_memory_store();
};

// One installation with a first-start registry and "default" active.
struct World {
    // Declared first and therefore destroyed last: the open connection held by db is closed before
    // the folder below it goes away.
    testing::TempDir app;
    storage::DbState db;
    ScriptedStore credentials;
    // A member, so the clock is already pinned when the constructor body writes the first-start
    // registry.
    clock::ScopedPin pin{pinned_instant()};

    World() {
        // The registry has to exist before anything is activated or added, since add_entry reads
        // the file before it writes it back.
        ensure_registry(app.path()).value();
        activate("default");
    }

    // Puts the profile's own database connection and its id into db together. A copy is taken from
    // the active connection, so a test that copies another profile than "default" calls this
    // first.
    void activate(std::string const& id) {
        auto connection = db::open_dataset_database(dataset_dir(app.path(), id)).value();
        commands::datasets::replace_connection(db, id, std::move(connection)).value();
    }

    // Appends at the end of the registry, which fixes the file order that decides ties between
    // equal times. Only the entry is written: no folder and no database are made, so
    // profile_folders does not change.
    Dataset add_entry(Dataset entry) {
        auto entries = read_registry(registry_path(app.path())).value();
        entries.push_back(entry);
        write_registry(app.path(), entries).value();
        return entry;
    }

    // The default id is made anew on each call, so repeated calls give distinct profiles. The
    // label differs from those the tests pass when ensuring, which lets them see that an entry
    // that is found keeps its label.
    Dataset add_cloud(std::string sub, std::string created_at, std::string id = new_dataset_id()) {
        return add_entry(Dataset{.id = std::move(id),
                                 .label = "old label",
                                 .kind = DatasetKind::CloudLinked,
                                 .cognito_sub = std::move(sub),
                                 .created_at = std::move(created_at)});
    }

    std::vector<Dataset> registry() { return read_registry(registry_path(app.path())).value(); }
    std::string registry_bytes() { return read_bytes(registry_path(app.path())); }

    // Counts what lies in the "datasets" folder, with zero when that folder does not exist yet.
    // The tests expect zero while "default" is active, so that profile is not part of the count.
    std::size_t profile_folders() {
        if (!fs::exists(app / "datasets")) return 0;
        return static_cast<std::size_t>(std::distance(fs::directory_iterator(app / "datasets"), {}));
    }

    // Copies for kSub with a fixed label, using this world's active connection and scripted store,
    // so a test varies only the source and the state around it.
    Result<Dataset> create_from(std::string_view source_id) {
        return create_cloud_dataset(app.path(), source_id, kSub, "me@example.com", db, credentials);
    }

    // Runs `work` on the active connection.
    template <typename Work>
    void on_active(Work&& work) {
        // The wrapper reports success whatever happened in `work`, so each step inside `work` has
        // to check its own result, which the callers do with value().
        db.with_database([&](db::Connection& connection) -> Result<void> {
              work(connection);
              return {};
          }).value();
    }
};

// Opens the file with a connection of its own, because a profile that was just created is not the
// active one in DbState.
std::int64_t schema_version_of(fs::path const& folder) {
    auto connection = db::Connection::open(folder / db::kDatabaseFileName).value();
    return db::current_schema_version(connection).value();
}

// ---------------------------------------------------------------- RFC 3339

struct TimeCase {
    std::string_view text;
    // No value means that the text has to be refused.
    std::optional<std::int64_t> millis;
};

// GoogleTest finds this by argument-dependent lookup, so it must stay in the namespace of
// TimeCase. Failure messages then show the timestamp text instead of raw bytes.
void PrintTo(TimeCase const& c, std::ostream* out) { *out << '"' << c.text << '"'; }

class CloudDatasetsRfc3339 : public ::testing::TestWithParam<TimeCase> {};

TEST_P(CloudDatasetsRfc3339, GivesWholeMillisecondsSinceTheEpoch) {
    auto const& c = GetParam();
    auto const parsed = parse_rfc3339_millis(c.text);
    if (!c.millis) {
        EXPECT_EQ(parsed, std::nullopt);
    } else {
        // Stops the test here when parsing failed, since the next line dereferences the result.
        ASSERT_TRUE(parsed);
        EXPECT_EQ(parsed->count(), *c.millis);
    }
}

// 20,526 days after the epoch, times 86,400,000 milliseconds a day. The cases below add their time
// of day to it and subtract their offset.
constexpr std::int64_t kMarch14 = 1'773'446'400'000; // 2026-03-14T00:00:00Z

// Extra digits are cut towards the past, not rounded: .999999999 gives 999, and 23:59:59.9999 on
// the last day of 1969 gives -1 rather than 0. An offset is subtracted, so midnight at +23:59 lies
// 86,340 seconds before midnight UTC. 09:26:53.589793 is 34,013 seconds and 589 milliseconds.
// Second 60 is accepted and counted as 60,000, while 61 is refused, as are an offset without a
// colon and one of 24 hours.
INSTANTIATE_TEST_SUITE_P(
    Cases, CloudDatasetsRfc3339,
    ::testing::Values(
        TimeCase{"1970-01-01T00:00:00Z", 0}, TimeCase{"1970-01-01T00:00:00.999999999Z", 999},
        TimeCase{"1970-01-01T00:00:01+00:00", 1000}, TimeCase{"1970-01-01T01:00:00+01:00", 0},
        TimeCase{"1969-12-31T19:00:00-05:00", 0}, TimeCase{"1969-12-31T23:59:59.5Z", -500},
        TimeCase{"1969-12-31T23:59:59.9999Z", -1}, TimeCase{"1970-01-01t00:00:00z", 0},
        TimeCase{"1970-01-01 00:00:00Z", 0}, TimeCase{"1970-01-01T00:00:00.1234567891234Z", 123},
        TimeCase{"1970-01-01T00:00:60Z", 60'000}, TimeCase{"2026-03-14T09:26:53.589793+00:00", kMarch14 + 34'013'589},
        TimeCase{"2026-03-14T00:00:00+23:59", kMarch14 - 86'340'000},
        // Not RFC 3339.
        TimeCase{"", std::nullopt}, TimeCase{"garbage", std::nullopt}, TimeCase{"2026-03-14", std::nullopt},
        TimeCase{"2026-03-14T09:26:53", std::nullopt}, TimeCase{"2026-03-14T09:26:53.Z", std::nullopt},
        TimeCase{"2026-03-14T09:26Z", std::nullopt}, TimeCase{"2026-02-30T00:00:00Z", std::nullopt},
        TimeCase{"2026-03-14T24:00:00Z", std::nullopt}, TimeCase{"2026-03-14T09:60:00Z", std::nullopt},
        TimeCase{"2026-03-14T09:26:61Z", std::nullopt}, TimeCase{"2026-03-14T09:26:53+0100", std::nullopt},
        TimeCase{"2026-03-14T09:26:53+24:00", std::nullopt}, TimeCase{"2026-03-14T09:26:53Z ", std::nullopt},
        TimeCase{"2026-03-14X09:26:53Z", std::nullopt}, TimeCase{"26-03-14T09:26:53Z", std::nullopt}));

// ----------------------------------------------------- ensuring a profile

TEST(CloudDatasetsEnsure, CreatesAnEmptyProfileForANewAccount) {
    World world;
    auto const before = world.registry();
    auto const created = ensure_cloud_dataset(world.app.path(), kSub, "me@example.com");
    ASSERT_TRUE(created) << created.error().message();

    EXPECT_TRUE(is_usable_id(created->id));
    EXPECT_EQ(created->id.size(), 36u);
    EXPECT_EQ(created->label, "me@example.com");
    EXPECT_EQ(created->kind, DatasetKind::CloudLinked);
    EXPECT_EQ(created->cognito_sub, kSub);
    EXPECT_EQ(created->linked_from, std::nullopt);
    EXPECT_FALSE(created->is_default);
    // The pinned instant, written with three decimals and a numeric offset instead of "Z".
    EXPECT_EQ(created->created_at, "2026-03-14T09:00:00.500+00:00");

    // The new entry is expected at the end, with the entries before it unchanged and in their old
    // order.
    auto expected = before;
    expected.push_back(*created);
    EXPECT_EQ(world.registry(), expected);
    // The database must already exist at the latest schema when the call returns, not only once
    // the profile is first opened.
    EXPECT_EQ(schema_version_of(dataset_dir(world.app.path(), created->id)), db::kLatestSchemaVersion);
    // Not switched to.
    EXPECT_EQ(commands::datasets::get_active_dataset_id(world.db).value(), "default");

    // The next sign-in finds it again, without writing anything.
    auto const bytes = world.registry_bytes();
    // The label differs on purpose: the entry found must come back with its first label, and the
    // unchanged bytes show that the new one did not reach the file either.
    auto const again = ensure_cloud_dataset(world.app.path(), kSub, "another label");
    ASSERT_TRUE(again);
    EXPECT_EQ(*again, *created);
    EXPECT_EQ(world.registry_bytes(), bytes);
}

// Which of an account's entries is its profile. Each case lists the
// created_at of the account's entries in file order.
struct NewestCase {
    std::string_view name;
    std::vector<std::string> created_at;
    // An index into created_at, not into the registry, where two entries of other kinds follow
    // each of the account's own.
    std::size_t expected;
};

class CloudDatasetsNewest : public ::testing::TestWithParam<NewestCase> {};

TEST_P(CloudDatasetsNewest, TheLatestCreatedEntryWins) {
    auto const& c = GetParam();
    World world;
    std::vector<Dataset> entries;
    for (auto const& created_at : c.created_at) {
        // Keeps the entries as they were written, so the one found can be compared as a whole and
        // not just by id.
        entries.push_back(world.add_cloud(kSub, created_at));
        // Entries of other accounts and kinds in between, newer than all.
        world.add_cloud("someone-else", "2099-01-01T00:00:00Z");
        // Without a subject and of the default kind, so its later date must not let it win over
        // the account's own entries.
        world.add_entry(Dataset{.id = new_dataset_id(), .label = "Local", .created_at = "2099-01-01T00:00:00Z"});
    }
    // Taken after all entries are in place, so a difference later can come only from the call
    // under test.
    auto const bytes = world.registry_bytes();

    auto const found = ensure_cloud_dataset(world.app.path(), kSub, "new label");
    ASSERT_TRUE(found) << found.error().message();
    EXPECT_EQ(*found, entries[c.expected]);
    EXPECT_EQ(found->label, "old label");
    EXPECT_EQ(world.registry_bytes(), bytes);
    // None of these entries has a folder on disk, and finding one must not make it: folders and
    // databases are created for new profiles only.
    EXPECT_EQ(world.profile_folders(), 0u);
}

// Times are compared as instants in whole milliseconds, and a tie goes to the later entry in the
// file. So .0019 and .001 both become 1 ms and index 1 wins, while 10:00+02:00 is 08:00 UTC and
// loses to 09:00Z. A text that does not parse loses to one that does on either side of it, even to
// 1971. When none parses they all tie, so the last of three wins with index 2.
INSTANTIATE_TEST_SUITE_P(
    Cases, CloudDatasetsNewest,
    ::testing::Values(NewestCase{"Single", {"2026-01-01T00:00:00+00:00"}, 0},
                      NewestCase{"NewerFirst", {"2026-02-01T00:00:00+00:00", "2026-01-01T00:00:00+00:00"}, 0},
                      NewestCase{"NewerLast", {"2026-01-01T00:00:00+00:00", "2026-02-01T00:00:00+00:00"}, 1},
                      NewestCase{"EqualTimesLaterInFileWins", {"2026-01-01T00:00:00+00:00", "2026-01-01T00:00:00Z"}, 1},
                      // The same whole millisecond counts as equal.
                      NewestCase{"SubMillisecondIsEqual", {"2026-01-01T00:00:00.0019Z", "2026-01-01T00:00:00.001Z"}, 1},
                      NewestCase{"OffsetsAreCompared", {"2026-01-01T09:00:00Z", "2026-01-01T10:00:00+02:00"}, 0},
                      NewestCase{"UnparsableLosesAfter", {"2026-01-01T00:00:00Z", "not a time"}, 0},
                      NewestCase{"UnparsableLosesBefore", {"9999-99-99", "1971-01-01T00:00:00Z"}, 1},
                      NewestCase{"AllUnparsableLaterWins", {"x", "", "y"}, 2}),
    [](auto const& info) { return std::string(info.param.name); });

TEST(CloudDatasetsEnsure, EntriesThatAreNotTheAccountsGetANewProfileBeside) {
    World world;
    // An unusable id, a subject in another letter case, a cloud entry
    // without subject and a local entry carrying the subject.
    world.add_cloud(kSub, "2026-01-01T00:00:00Z", "bad id");
    // Subjects are compared exactly, so this is another account although only the letter case
    // differs.
    world.add_cloud("US-EAST-1_ABC", "2026-01-01T00:00:00Z");
    world.add_entry(Dataset{.id = new_dataset_id(), .label = "x", .kind = DatasetKind::CloudLinked, .created_at = "x"});
    world.add_entry(Dataset{.id = new_dataset_id(), .label = "x", .cognito_sub = kSub, .created_at = "x"});
    auto const before = world.registry();

    auto const created = ensure_cloud_dataset(world.app.path(), kSub, "me@example.com");
    ASSERT_TRUE(created) << created.error().message();
    auto const after = world.registry();
    // An ASSERT, because the range comparison below would read past the end of a shorter list.
    ASSERT_EQ(after.size(), before.size() + 1);
    EXPECT_TRUE(std::equal(before.begin(), before.end(), after.begin()));
    EXPECT_EQ(after.back(), *created);
    // The entries added above have no folders, so the single one belongs to the new profile.
    EXPECT_EQ(world.profile_folders(), 1u);
}

TEST(CloudDatasetsEnsure, UnreadableRegistryCreatesNothing) {
    World world;
    // The stream is a temporary that is destroyed at the end of this statement, so the broken text
    // is written and the file closed before the call below reads it.
    std::ofstream(registry_path(world.app.path()), std::ios::binary | std::ios::trunc) << "[{";
    auto const created = ensure_cloud_dataset(world.app.path(), kSub, "me@example.com");
    ASSERT_FALSE(created);
    EXPECT_THAT(created.error().message(), StartsWith("Failed to parse dataset registry: "));
    // A registry that cannot be read is left as it is. Replacing it with a fresh list would lose
    // the entries a user might still recover from it.
    EXPECT_EQ(world.registry_bytes(), "[{");
    EXPECT_EQ(world.profile_folders(), 0u);
}

// --------------------------------------------------- copying a local profile

TEST(CloudDatasetsCreate, CopiesTheActiveProfileWithItsCredentials) {
    World world;
    // "lodra" is the service name that holds the credentials of the "default" profile. A copy gets
    // a service of its own, derived from its new id.
    world.credentials.set("lodra", "openai_api_key", "sk-test").value();
    world.credentials.set("lodra", "aws_region", "ca-central-1").value();
    // Written after the last checkpoint: still in the write-ahead log.
    world.on_active([](db::Connection& connection) { db::config::set_config(connection, "marker", "42").value(); });
    auto const before = world.registry();

    auto const created = world.create_from("default");
    ASSERT_TRUE(created) << created.error().message();
    EXPECT_EQ(created->kind, DatasetKind::CloudLinked);
    EXPECT_EQ(created->cognito_sub, kSub);
    EXPECT_EQ(created->linked_from, "default");
    EXPECT_EQ(created->label, "me@example.com");
    EXPECT_EQ(created->created_at, "2026-03-14T09:00:00.500+00:00");
    auto expected = before;
    expected.push_back(*created);
    EXPECT_EQ(world.registry(), expected);

    // The copy holds the source's data and is complete in its main file.
    auto const folder = dataset_dir(world.app.path(), created->id);
    // Has to be checked before the copy is opened, because a connection may create this file
    // itself. With no log beside it, the marker read below must come from the main file.
    EXPECT_FALSE(fs::exists(folder / "lodra.db-wal"));
    auto copy = db::Connection::open(folder / db::kDatabaseFileName).value();
    EXPECT_EQ(db::config::get_config(copy, "marker"), "42");
    EXPECT_EQ(db::current_schema_version(copy).value(), db::kLatestSchemaVersion);

    auto const service = ai::credential_service_for(created->id);
    EXPECT_EQ(world.credentials.get(service, "openai_api_key").value(), "sk-test");
    EXPECT_EQ(world.credentials.get(service, "aws_region").value(), "ca-central-1");
    // An account the source lacks stays absent in the copy; it is not stored as an empty text.
    EXPECT_EQ(world.credentials.get(service, "aws_access_key_id").value(), std::nullopt);
    // The source keeps its own, stays active and keeps working.
    EXPECT_EQ(world.credentials.get("lodra", "openai_api_key").value(), "sk-test");
    EXPECT_EQ(commands::datasets::get_active_dataset_id(world.db).value(), "default");
    // Writing through the active connection again shows that the copy did not leave the source
    // locked or closed.
    world.on_active([](db::Connection& connection) { db::config::set_config(connection, "marker", "43").value(); });
    // Read through the connection opened before the source changed to 43, so the two databases
    // share no data.
    EXPECT_EQ(db::config::get_config(copy, "marker"), "42");

    // A second copy is another profile; ensuring then finds the newer one.
    clock::ScopedPin later(pinned_instant() + std::chrono::seconds(1));
    // One second later, so its created_at is 09:00:01.500 and it is strictly newer than the first
    // copy's 09:00:00.500.
    auto const second = world.create_from("default");
    ASSERT_TRUE(second);
    EXPECT_NE(second->id, created->id);
    EXPECT_EQ(ensure_cloud_dataset(world.app.path(), kSub, "x").value(), *second);
}

TEST(CloudDatasetsCreate, SourceWithoutCredentialsGivesAProfileWithout) {
    World world;
    auto const created = world.create_from("default");
    ASSERT_TRUE(created) << created.error().message();
    for (auto const account : ai::kCredentialAccounts)
        EXPECT_EQ(world.credentials.get(ai::credential_service_for(created->id), account).value(), std::nullopt);
    // Looks at the writes themselves, so something stored and then removed again would show here
    // but not in the reads above.
    EXPECT_TRUE(world.credentials.written_services.empty());
}

TEST(CloudDatasetsCreate, ANonDefaultLocalSourceIsCopiedFromItsOwnFolder) {
    World world;
    auto const local = create_local_dataset(world.app.path()).value();
    // A source has to be the active profile. Without this step the copy would be refused, as the
    // NotActive case below shows.
    world.activate(local.id);
    world.on_active([](db::Connection& connection) { db::config::set_config(connection, "marker", "local").value(); });

    auto const created = world.create_from(local.id);
    ASSERT_TRUE(created) << created.error().message();
    EXPECT_EQ(created->linked_from, local.id);
    auto copy = db::Connection::open(dataset_database_path(world.app.path(), created->id)).value();
    // The marker was written to this profile only, so a copy taken from the folder of "default"
    // would not have it.
    EXPECT_EQ(db::config::get_config(copy, "marker"), "local");
}

// The refusals of the source; none of them leaves anything behind.
struct SourceCase {
    std::string_view name;
    // Runs on a finished World and may change it, for example by adding a profile or dropping the
    // connection.
    std::function<std::string(World&)> arrange; // gives the source id
    AppError error;
};

class CloudDatasetsSource : public ::testing::TestWithParam<SourceCase> {};

TEST_P(CloudDatasetsSource, IsRefusedWithoutChangingAnything) {
    auto const& c = GetParam();
    World world;
    // Gives the source something to copy. Without it the check for no credential writes would hold
    // even if the refusal came too late.
    world.credentials.set("lodra", "openai_api_key", "sk-test").value();
    // Drops the record of the setup write above, so the list covers only what create_from does.
    world.credentials.written_services.clear();
    auto const source = c.arrange(world);
    // Taken after arrange, because a case may itself add an entry and a folder, as NotActive does
    // by creating a local profile.
    auto const bytes = world.registry_bytes();
    auto const folders = world.profile_folders();

    auto const created = world.create_from(source);
    ASSERT_FALSE(created);
    EXPECT_EQ(created.error(), c.error);
    EXPECT_EQ(world.registry_bytes(), bytes);
    EXPECT_EQ(world.profile_folders(), folders);
    EXPECT_TRUE(world.credentials.written_services.empty());
}

// Shared by two cases: a known profile that is not the active one, and a state in which no profile
// is active.
constexpr char const* kNotOpen = "The profile you started migrating is no longer open. Please try again.";

// The id is matched exactly, so "Default" is as unknown as "nope". With the id still set but the
// connection gone, the source counts as active and the error is the one for a missing
// configuration, not kNotOpen.
INSTANTIATE_TEST_SUITE_P(
    Cases, CloudDatasetsSource,
    ::testing::Values(SourceCase{"Unknown", [](World&) { return std::string("nope"); },
                                 AppError::validation("Unknown dataset: nope", "source_dataset_id")},
                      SourceCase{"OtherLetterCase", [](World&) { return std::string("Default"); },
                                 AppError::validation("Unknown dataset: Default", "source_dataset_id")},
                      SourceCase{"NotActive",
                                 [](World& world) { return create_local_dataset(world.app.path()).value().id; },
                                 AppError::validation(kNotOpen, "source_dataset_id")},
                      SourceCase{"NothingActive",
                                 [](World& world) {
                                     // Holds the lock while both fields are cleared and releases
                                     // it on return, before create_from needs it.
                                     auto guard = world.db.lock().value();
                                     guard->dataset_id.reset();
                                     guard->connection.reset();
                                     return std::string("default");
                                 },
                                 AppError::validation(kNotOpen, "source_dataset_id")},
                      SourceCase{"ActiveWithoutConnection",
                                 [](World& world) {
                                     // Only the connection goes; dataset_id remains "default",
                                     // which separates this case from the one above.
                                     world.db.lock().value()->connection.reset();
                                     return std::string("default");
                                 },
                                 AppError::not_configured()},
                      SourceCase{"PoisonedLock",
                                 [](World& world) {
                                     // An exception that leaves the callback poisons the lock. It
                                     // is caught here so that the test goes on and create_from
                                     // meets the poisoned state.
                                     try {
                                         (void)world.db.with_database(
                                             [](db::Connection&) -> Result<void> { throw std::runtime_error("bug"); });
                                     } catch (std::runtime_error const&) {}
                                     return std::string("default");
                                 },
                                 AppError::database("poisoned lock: another task failed inside")}),
    [](auto const& info) { return std::string(info.param.name); });

// Lowers the largest file size this process may write, for the test's
// duration; writes beyond it fail with EFBIG instead of raising SIGXFSZ.
class ScopedFileSizeLimit {
public:
    explicit ScopedFileSizeLimit(rlim_t bytes) {
        // Must come before the limit is lowered: the default action of SIGXFSZ ends the process,
        // and with it the whole test run.
        previous_handler_ = std::signal(SIGXFSZ, SIG_IGN);
        getrlimit(RLIMIT_FSIZE, &previous_);
        rlimit lowered = previous_;
        // Only the soft limit changes. A process without privileges may raise that again up to the
        // hard limit, so the destructor can restore it; a lowered hard limit would be final.
        lowered.rlim_cur = bytes;
        setrlimit(RLIMIT_FSIZE, &lowered);
    }
    ~ScopedFileSizeLimit() {
        // Undone in reverse order, so the low limit is never in force while the signal has its
        // former handler back.
        setrlimit(RLIMIT_FSIZE, &previous_);
        std::signal(SIGXFSZ, previous_handler_);
    }

private:
    rlimit previous_{};
    void (*previous_handler_)(int) = nullptr;
};

TEST(CloudDatasetsCreate, AFailedDatabaseCopyLeavesNothingBehind) {
    World world;
    world.credentials.set("lodra", "openai_api_key", "sk-test").value();
    world.credentials.written_services.clear();
    // A source well above the limit, with nothing left to checkpoint, so
    // only the copy's writes reach past it.
    world.on_active([](db::Connection& connection) {
        // About three times the 131,072 bytes allowed below, so the copy cannot fit under the
        // limit.
        connection.execute_batch("CREATE TABLE filler(bytes BLOB); INSERT INTO filler VALUES (zeroblob(400000));")
            .value();
        // Moves the whole log into the main file and cuts the log to zero length.
        connection.execute_batch("PRAGMA wal_checkpoint(TRUNCATE)").value();
    });
    auto const bytes = world.registry_bytes();

    // Starts as a different error, so the check of the kind below can pass only with the result
    // assigned inside the block.
    Result<Dataset> created = fail(AppError::unavailable());
    {
        // The limit holds for the whole process, so the block contains nothing but the copy; the
        // checks run after it is lifted.
        ScopedFileSizeLimit limit(128 * 1024);
        created = world.create_from("default");
    }
    ASSERT_FALSE(created);
    EXPECT_EQ(created.error().kind(), AppError::Kind::File);
    EXPECT_THAT(created.error().message(), StartsWith("Failed to copy the profile database: "));
    EXPECT_EQ(world.registry_bytes(), bytes);
    // The folder with the partly written database must be gone as well, not just the registry
    // entry.
    EXPECT_EQ(world.profile_folders(), 0u);
    // The failure has to come before any credential is stored for the new profile.
    EXPECT_TRUE(world.credentials.written_services.empty());
    // The source is untouched and still serves.
    world.on_active([](db::Connection& connection) { db::config::set_config(connection, "after", "1").value(); });
}

TEST(CloudDatasetsCreate, AFailedCredentialCopyRemovesWhatWasCopied) {
    World world;
    world.credentials.set("lodra", "aws_access_key_id", "AKIA").value();
    world.credentials.set("lodra", "aws_secret_access_key", "secret").value();
    world.credentials.set("lodra", "aws_region", "ca-central-1").value();
    world.credentials.written_services.clear();
    // Set after the source's aws_region is stored above, which this would otherwise refuse too.
    world.credentials.fail_writes_of = "aws_region";
    auto const bytes = world.registry_bytes();

    auto const created = world.create_from("default");
    ASSERT_FALSE(created);
    // The store's own message is kept behind a prefix that names the failed step.
    EXPECT_EQ(created.error(), AppError::file("Failed to copy AI credentials: The keyring is locked"));
    EXPECT_EQ(world.registry_bytes(), bytes);
    EXPECT_EQ(world.profile_folders(), 0u);
    // Two entries had been copied to the new profile's service; both are gone.
    ASSERT_EQ(world.credentials.written_services.size(), 2u);
    // The failed call returns no id, so the recorded service name is the only way to find where
    // the copies went.
    auto const service = world.credentials.written_services.front();
    EXPECT_NE(service, "lodra");
    for (auto const account : ai::kCredentialAccounts)
        EXPECT_EQ(world.credentials.get(service, account).value(), std::nullopt) << account;
    // The cleanup must touch only the new profile's service; the source keeps its keys.
    EXPECT_EQ(world.credentials.get("lodra", "aws_access_key_id").value(), "AKIA");
}

TEST(CloudDatasetsCreate, UnreadableCredentialsFailTheCopy) {
    World world;
    // A failed read has to stop the copy. Treating it like an absent credential would give a
    // profile that silently lacks its keys.
    world.credentials.fail_reads = true;
    auto const created = world.create_from("default");
    ASSERT_FALSE(created);
    EXPECT_EQ(created.error(), AppError::file("Failed to read the AI credentials to copy: The keyring is locked"));
    EXPECT_EQ(world.profile_folders(), 0u);
}

} // namespace
} // namespace lodra::storage::datasets
