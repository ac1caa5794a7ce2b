// The active profile and the profile commands, end to end on real files: a
// temp application-data folder, real profile databases, the real registry,
// a recording host, the in-memory credential store and a scripted sign-in
// session.
#include "commands/datasets.hpp"

#include <fstream>
#include <set>
#include <sstream>
#include <stdexcept>
#include <thread>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "ai/ai_state.hpp"
#include "auth/session.hpp"
#include "db/config.hpp"
#include "db/database.hpp"
#include "platform/credential_store.hpp"
#include "storage/datasets.hpp"
#include "support/log_capture.hpp"
#include "support/recording_host.hpp"
#include "support/temp_dir.hpp"

namespace lodra::commands::datasets {
namespace {

namespace fs = std::filesystem;
namespace registry = lodra::storage::datasets;

// What DbState reports once a callback has thrown inside it, as World::poison() brings about. The
// tests compare the complete error, so this text has to match the library's exactly.
constexpr char const* kPoisoned = "poisoned lock: another task failed inside";

// Binary mode keeps the bytes as they are on disk, so two results can be compared for equality. A
// file that cannot be opened reads as an empty string, not as an error.
std::string read_bytes(fs::path const& file) {
    std::ifstream in(file, std::ios::binary);
    std::ostringstream bytes;
    bytes << in.rdbuf();
    return bytes.str();
}

// Replaces the whole content, and the temporary stream closes the file before the statement ends,
// so the next reader sees all of it. Parent folders are not created and a failed write goes
// unreported.
void write_bytes(fs::path const& file, std::string_view bytes) { std::ofstream(file, std::ios::binary) << bytes; }

std::string compact(OrderedJson const& value) { return json::to_compact(value).value(); }

// A sign-in session whose outcome the test sets; counts how often it is asked.
class FakeSession final : public auth::SignInSession {
public:
    Result<auth::Identity> require_signed_in_identity() override {
        // Counted before the lock and whatever the outcome, so a refused request counts as well.
        ++calls;
        std::lock_guard lock(mutex_);
        return outcome_;
    }
    // Only the sub differs between the identities made here; e-mail address and name are fixed.
    void sign_in(std::string sub) { set(auth::Identity{std::move(sub), "me@example.com", "Me"}); }
    // Takes a failure as readily as an identity, which lets a test play an unreadable session or a
    // failed refresh.
    void set(Result<auth::Identity> outcome) {
        std::lock_guard lock(mutex_);
        outcome_ = std::move(outcome);
    }

    // Atomic because tests read it directly, without mutex_, which guards only outcome_.
    std::atomic<int> calls{0};

private:
    std::mutex mutex_;
    // Until a test sets something, the session answers as signed out.
    Result<auth::Identity> outcome_ = fail(AppError::auth(auth::kSignedOutMessage, true));
};

// One installation: its folder with a first-start registry, and a host with
// every state the profile commands use. Nothing is active until start().
struct World {
    // Must stay the first member: the host is built from its path, and members are destroyed in
    // reverse order, so the folder outlives the host.
    testing::TempDir app;
    testing::RecordingHost host{app.path()};
    // World keeps its own pointer to each state it hands to the host, so a test can inspect or
    // disturb the same object the commands work on.
    std::shared_ptr<storage::DbState> db = host.manage(std::make_shared<storage::DbState>());
    std::shared_ptr<ai::AiStateLock> ai_state = host.manage(std::make_shared<ai::AiStateLock>());
    std::shared_ptr<platform::CredentialStore> credentials = host.manage(platform::make_in_memory_store());
    // Held as FakeSession, not as the interface, so that tests can reach sign_in(), set() and
    // calls.
    std::shared_ptr<FakeSession> session = std::make_shared<FakeSession>();

    World() {
        // The type is spelled out so that the fake is registered as auth::SignInSession, the
        // interface, and not under its own class.
        host.states().manage<auth::SignInSession>(session);
        // Lists the default profile but opens nothing. A test that needs an active profile has to
        // call start() itself.
        registry::ensure_registry(app.path()).value();
    }

    // What start-up does: make "default" active; forget its event.
    void start() {
        switch_dataset(host, "default").value();
        host.clear_events();
    }

    // Goes through the real command, so the profile gets a number, a folder and a database. It
    // does not become active.
    std::string create() { return create_dataset(host).value().id; }

    // Writes to the registry file directly, past the commands and their checks. That is how a test
    // gets entries with unusable ids or chosen labels; no folder or database is made for them. The
    // entry goes last, and the order of the file is the order of the list.
    Dataset add_entry(Dataset entry) {
        auto entries = registry::read_registry(registry::registry_path(app.path())).value();
        entries.push_back(entry);
        registry::write_registry(app.path(), entries).value();
        return entry;
    }

    // An empty sub gives a cloud profile that belongs to no account. Like any entry added this
    // way, it has no database until a switch opens it.
    Dataset add_cloud(std::optional<std::string> sub) {
        return add_entry(Dataset{.id = registry::new_dataset_id(),
                                 .label = "me@example.com",
                                 .kind = DatasetKind::CloudLinked,
                                 .cognito_sub = std::move(sub),
                                 .created_at = "2026-01-01T00:00:00+00:00"});
    }

    std::string active() { return get_active_dataset_id(*db).value(); }

    // The file behind the active connection, to tell which profile serves.
    std::string serving_file() {
        // Asks the connection itself and not the stored id, so a test can notice if the two ever
        // disagree.
        return db
            ->with_database([](db::Connection& connection) -> Result<std::string> { return connection.file_path(); })
            .value();
    }

    // Runs on the active connection, so an answer also proves that the connection still works.
    std::int64_t applied_migrations() { return db->with_database(&count_applied_migrations).value(); }

    // An exception leaving the callback marks the state as poisoned, and nothing in World undoes
    // that, so this belongs at the end of a test's setup. The tests call start() first, so there
    // is a connection to hand to the callback.
    void poison() {
        try {
            (void)db->with_database([](db::Connection&) -> Result<void> { throw std::runtime_error("bug"); });
        } catch (std::runtime_error const&) {}
    }

    std::string registry_bytes() { return read_bytes(app / "datasets.json"); }
    // With no number issued yet the file is absent and this is an empty string; the tests that
    // compare it create a profile first.
    std::string counter_bytes() { return read_bytes(app / "local-label-sequence.json"); }
    // The temporary returned by lock() lives until the end of the statement, so the id is copied
    // while the lock is held and the lock is released straight after.
    std::string ai_profile() { return ai_state->lock().guard->profile_id; }

    // "name payload" of every event sent so far.
    std::vector<std::string> events() {
        std::vector<std::string> texts;
        for (auto const& event : host.events()) texts.push_back(event.name + " " + compact(event.payload));
        return texts;
    }
};

// Builds the text World::events() gives for one switch. Doubled braces are literal ones to fmt, so
// "default" and "local" become dataset:switched {"dataset_id":"default","kind":"local"}.
std::string switched(std::string_view id, std::string_view kind) {
    return fmt::format(R"(dataset:switched {{"dataset_id":"{}","kind":"{}"}})", id, kind);
}

// "default" maps to lodra.db directly in the application folder, a created profile to
// datasets/<id>/lodra.db.
std::string file_of(World& world, std::string const& id) {
    return registry::dataset_database_path(world.app.path(), id).string();
}

// ================================================================ switching

TEST(SwitchDataset, StartUpSwitchMakesDefaultActiveAndAnnouncesIt) {
    testing::LogCapture log;
    World world;
    // Called directly and not through start(), which would throw away the event checked below.
    ASSERT_TRUE(switch_dataset(world.host, "default"));
    EXPECT_EQ(world.active(), "default");
    EXPECT_EQ(get_active_dataset_id_of(world.host).value(), "default");
    EXPECT_EQ(world.serving_file(), (world.app / "lodra.db").string());
    EXPECT_EQ(world.events(), std::vector<std::string>{switched("default", "local")});
    auto const lines = log.lines();
    // Stops the test here if nothing was logged, because back() on an empty vector is undefined.
    ASSERT_FALSE(lines.empty());
    // Only the end of the line is compared, so whatever precedes the level does not matter.
    EXPECT_TRUE(lines.back().ends_with(" INFO lodra_lib::commands::datasets: Active dataset is now default"))
        << lines.back();
}

TEST(SwitchDataset, SwitchingToTheActiveProfileChangesNothingAndSendsNothing) {
    World world;
    world.start();
    // The raw handle is kept for comparison after the switch. The lock taken to read it is
    // released at the end of this statement, so the switch below can take it.
    auto* const handle = world.db->lock().value()->connection->handle();
    // Capturing starts after start(), so the lines of the first switch are not in it and an empty
    // log is a fair expectation.
    testing::LogCapture log;

    ASSERT_TRUE(switch_dataset(world.host, "default"));
    EXPECT_TRUE(world.events().empty());
    EXPECT_TRUE(log.lines().empty());
    EXPECT_EQ(world.db->lock().value()->connection->handle(), handle) << "nothing may be reopened";
}

TEST(SwitchDataset, UnknownOrUnusableIdsAreRefusedAndTheActiveProfileStays) {
    World world;
    world.start();
    // This id is in the registry, so its refusal comes from the form of the id and not from a
    // failed lookup. The caller gets the same message in both cases.
    world.add_entry(Dataset{.id = "bad id", .label = "Hidden", .created_at = "x"});
    // "Default" is the label, not the id "default": the lookup must not ignore case.
    for (std::string const id : {"nope", "bad id", "Default", ""}) {
        auto const refused = switch_dataset(world.host, id);
        ASSERT_FALSE(refused) << id;
        EXPECT_EQ(refused.error(), AppError::validation("Unknown dataset: " + id, "dataset_id"));
    }
    EXPECT_EQ(world.active(), "default");
    EXPECT_TRUE(world.events().empty());
}

TEST(SwitchDataset, SwitchesBetweenProfilesAndAnnouncesEach) {
    World world;
    world.start();
    auto const first = world.create();
    auto const second = world.create();
    // Going back to the first profile shows that one that was left can be opened again, and that
    // the return is announced like any other switch.
    for (auto const& id : {first, second, first}) ASSERT_TRUE(switch_dataset(world.host, id));
    EXPECT_EQ(world.events(), (std::vector<std::string>{switched(first, "local"), switched(second, "local"),
                                                        switched(first, "local")}));
    // The last id in the loop decides which file serves.
    EXPECT_EQ(world.serving_file(), file_of(world, first));
}

// Only a hand can remove a listed profile's files now (creation and
// deletion order their steps so that no crash does): the profile opens
// empty, as a fresh one would, and the log says so.
TEST(SwitchDataset, AProfileWhoseFolderWasDeletedIsRecreatedEmptyWithAWarning) {
    World world;
    world.start();
    auto const id = world.create();
    // The registry entry stays, so the switch still finds the id and goes on to open a database
    // that is no longer there.
    fs::remove_all(world.app / "datasets" / id);

    testing::LogCapture log;
    ASSERT_TRUE(switch_dataset(world.host, id));
    EXPECT_TRUE(fs::exists(world.app / "datasets" / id / "lodra.db"));
    EXPECT_EQ(world.active(), id);
    // All migrations ran on the new file, so it holds the complete schema and not just an empty
    // database.
    EXPECT_EQ(world.applied_migrations(), 28);
    auto const lines = log.lines();
    ASSERT_FALSE(lines.empty());
    // The warning has to be the first line: it is written before the opening that creates the
    // file.
    EXPECT_TRUE(lines.front().ends_with(fmt::format(
        " WARN lodra_lib::commands::datasets: Profile {} has no database at {}; opening it creates an empty one", id,
        file_of(world, id))))
        << lines.front();
}

TEST(SwitchDataset, OpeningProfilesThatHaveTheirDatabaseWarnsOfNothing) {
    // Set up before World, so the start-up switch is covered as well as the later one.
    testing::LogCapture log;
    World world; // the default profile's database does not exist yet: a first start
    world.start();
    auto const id = world.create();
    ASSERT_TRUE(switch_dataset(world.host, id));
    for (auto const& line : log.lines()) EXPECT_EQ(line.find(" WARN "), std::string::npos) << line;
}

TEST(SwitchDataset, AFailedSwitchLeavesThePreviousProfileServing) {
    World world;
    world.start();
    auto const id = world.create();
    // The file exists, so it is not treated as missing and recreated, but it lacks the SQLite
    // header and cannot be read as a database.
    write_bytes(world.app / "datasets" / id / "lodra.db", std::string(4096, 'x'));
    testing::LogCapture log;

    auto const failed = switch_dataset(world.host, id);
    ASSERT_FALSE(failed);
    EXPECT_EQ(failed.error(), AppError::database("file is not a database"));
    EXPECT_EQ(world.active(), "default");
    EXPECT_EQ(world.serving_file(), file_of(world, "default"));
    EXPECT_EQ(world.applied_migrations(), 28) << "the previous connection still answers";
    EXPECT_TRUE(world.events().empty());
    // The success line must not be written for a switch that did not happen.
    for (auto const& message : log.messages()) EXPECT_FALSE(message.starts_with("Active dataset is now"));
}

TEST(SwitchDataset, AnUnreadableRegistryIsReportedAndChangesNothing) {
    World world;
    world.start();
    auto const id = world.create();
    // An unfinished JSON array. The damage comes after start(), so a profile is already open and
    // has to survive the failed read.
    write_bytes(world.app / "datasets.json", "[");
    auto const failed = switch_dataset(world.host, id);
    ASSERT_FALSE(failed);
    // Only the beginning is compared; the rest is detail from the parser.
    EXPECT_TRUE(failed.error().message().starts_with("Failed to parse dataset registry: parse error at line 1"));
    EXPECT_EQ(world.active(), "default");
}

TEST(SwitchDataset, ConcurrentSwitchesEachCompleteAndLeaveAConsistentState) {
    World world;
    world.start();
    std::vector<std::string> const ids{world.create(), world.create()};
    std::vector<std::thread> threads;
    // Threads only count their failures; the count is judged after all of them have been joined.
    std::atomic<int> failures{0};
    for (int round = 0; round < 8; ++round) {
        // round is captured by value because the loop goes on changing it. The rest is captured by
        // reference, which holds because the threads are joined before those variables go out of
        // scope.
        threads.emplace_back([&, round] {
            // Round 0 picks profiles 0,1,0,1,0 and round 1 picks 1,0,1,0,1, so neighbouring
            // threads pull in opposite directions. Eight threads with five steps make 40 switches.
            for (int step = 0; step < 5; ++step)
                if (!switch_dataset(world.host, ids[(round + step) % 2])) ++failures;
        });
    }
    for (auto& thread : threads) thread.join();
    EXPECT_EQ(failures.load(), 0);
    // Whichever replacement came last, the id and its connection belong together.
    EXPECT_EQ(world.serving_file(), file_of(world, world.active()));
}

TEST(SwitchDataset, APoisonedStateRefusesTheSwitchAndTheReplacement) {
    World world;
    world.start();
    auto const id = world.create();
    // Comes after create(), so the target is a complete profile and only the state can be the
    // reason for the refusals below.
    world.poison();

    EXPECT_EQ(switch_dataset(world.host, id).error(), AppError::database(kPoisoned));
    // Opened outside the state, which proves the database is usable and lets the replacement step
    // be tried on its own, without switch_dataset.
    auto fresh = db::open_dataset_database(world.app / "datasets" / id).value();
    EXPECT_EQ(replace_connection(*world.db, id, std::move(fresh)).error(), AppError::database(kPoisoned));
    EXPECT_EQ(get_active_dataset_id(*world.db).error(), AppError::database(kPoisoned));
    EXPECT_TRUE(world.events().empty());
}

TEST(SwitchDataset, NothingIsActiveBeforeTheFirstSwitch) {
    World world;
    // The registry already lists the default profile here, but being listed does not make a
    // profile active.
    EXPECT_EQ(get_active_dataset_id(*world.db).error(), AppError::not_configured());
    EXPECT_EQ(active_dataset_dir(world.host).error(), AppError::not_configured());
}

// ============================================================ select_dataset

struct CloudCase {
    char const* name;
    std::optional<std::string> owner;              // the entry's cognito_sub
    // Two layers: the optional says whether the test touches the session at all, the Result inside
    // it whether the session then answers with an identity or with a failure.
    std::optional<Result<auth::Identity>> session; // nullopt: signed out
    bool opens;
};

class SwitchSelectCloud : public ::testing::TestWithParam<CloudCase> {};

TEST_P(SwitchSelectCloud, OpensOnlyForTheOwningAccount) {
    auto const& c = GetParam();
    World world;
    world.start();
    auto const cloud = world.add_cloud(c.owner);
    // Without this the fake keeps its initial signed-out outcome.
    if (c.session) world.session->set(*c.session);

    // The ownership check belongs to select_dataset; switch_dataset opens a cloud profile without
    // asking who is signed in.
    auto const selected = select_dataset(world.host, cloud.id);
    if (c.opens) {
        ASSERT_TRUE(selected) << selected.error().message();
        EXPECT_EQ(world.active(), cloud.id);
        EXPECT_EQ(world.events(), std::vector<std::string>{switched(cloud.id, "cloud-linked")});
    } else {
        ASSERT_FALSE(selected);
        // All refusals look the same to the caller, even when the session failed with a file error
        // such as "network down".
        EXPECT_EQ(selected.error(), AppError::auth(kOtherAccountMessage, true));
        EXPECT_EQ(world.active(), "default");
        EXPECT_TRUE(world.events().empty());
    }
}

// The cases differ in the sub alone, so a match cannot come from the e-mail address or the name.
auth::Identity identity(std::string sub) { return auth::Identity{std::move(sub), "me@example.com", "Me"}; }

// "sub-" against "sub-1" guards against comparing only a prefix. An entry without an owner matches
// nobody, so even a signed-in account is refused there.
INSTANTIATE_TEST_SUITE_P(
    Table, SwitchSelectCloud,
    ::testing::Values(CloudCase{"SignedOut", "sub-1", std::nullopt, false},
                      CloudCase{"OtherAccount", "sub-1", identity("sub-2"), false},
                      CloudCase{"PrefixOfTheOwner", "sub-1", identity("sub-"), false},
                      CloudCase{"UnreadableSession", "sub-1",
                                fail(AppError::auth(auth::kUnreadableSessionMessage, true)), false},
                      CloudCase{"FailedRefresh", "sub-1", fail(AppError::file("network down")), false},
                      CloudCase{"EntryWithoutOwner", std::nullopt, identity("sub-1"), false},
                      CloudCase{"MatchingAccount", "sub-1", identity("sub-1"), true}),
    [](auto const& info) { return std::string(info.param.name); });

TEST(SwitchSelect, SelectingTheActiveProfileRebuildsOnlyTheAiState) {
    World world;
    world.start();
    // The settings go into the profile's own database, where the rebuilt AI state has to find
    // them.
    ASSERT_TRUE(world.db->with_database([](db::Connection& connection) -> Result<void> {
        TRY(db::config::set_config(connection, "ai_configured", "true"));
        TRY(db::config::set_config(connection, "ai_provider", "openai"));
        return {};
    }));
    // The active profile is already "default", so only a planted wrong id can show that the state
    // was rebuilt although no switch took place.
    world.ai_state->lock().guard->profile_id = "stale";
    testing::LogCapture log;

    ASSERT_TRUE(select_dataset(world.host, "default"));
    EXPECT_TRUE(world.events().empty());
    EXPECT_TRUE(log.lines().empty());
    // Holds the lock for as long as outcome lives, so the three checks read one and the same
    // state. Calling ai_profile() here would ask for the lock a second time.
    auto const outcome = world.ai_state->lock();
    EXPECT_EQ(outcome.guard->profile_id, "default");
    EXPECT_EQ(outcome.guard->config.provider, "openai");
    EXPECT_TRUE(outcome.guard->config.configured);
}

TEST(SwitchSelect, TheAiStateFollowsTheNewProfile) {
    World world;
    world.start();
    auto const id = world.create();
    ASSERT_TRUE(select_dataset(world.host, id));
    EXPECT_EQ(world.ai_profile(), id);
    // A new profile has no AI settings stored, so this is the default provider.
    EXPECT_EQ(world.ai_state->lock().guard->config.provider, "bedrock");
    EXPECT_EQ(world.events(), std::vector<std::string>{switched(id, "local")});
}

TEST(SwitchSelect, AnUnknownIdChangesNeitherProfileNorAiState) {
    World world;
    world.start();
    // A marker no real load would produce: if it survives, the failed selection never reached the
    // AI state.
    world.ai_state->lock().guard->profile_id = "kept";
    EXPECT_EQ(select_dataset(world.host, "nope").error(), AppError::validation("Unknown dataset: nope", "dataset_id"));
    EXPECT_EQ(world.ai_profile(), "kept");
    EXPECT_EQ(world.active(), "default");
}

// ======================================================== get_active_profile

TEST(SwitchActiveProfile, ALocalProfileNeverAsksTheSignInState) {
    World world;
    world.start();
    // Signed in on purpose: a local profile must report false even when there is an identity to be
    // had, and must not ask for it.
    world.session->sign_in("sub-1");
    auto const reply = get_active_profile(world.host);
    ASSERT_TRUE(reply);
    EXPECT_EQ(compact(reply->to_json()),
              R"({"dataset_id":"default","kind":"local","label":"Default","is_signed_in":false})");
    EXPECT_EQ(world.session->calls.load(), 0);
}

// A session that fails is not an error of this command; it only turns is_signed_in to false.
TEST(SwitchActiveProfile, ACloudProfileIsSignedInOnlyForItsOwner) {
    struct Row {
        std::optional<std::string> owner;
        std::optional<std::string> signed_in_as;
        bool is_signed_in;
    };
    // The last row pairs an entry without an owner with a signed-in account: an absent owner must
    // not count as a match.
    for (auto const& row : {Row{"sub-1", "sub-1", true}, Row{"sub-1", "sub-2", false},
                            Row{"sub-1", std::nullopt, false}, Row{std::nullopt, "sub-1", false}}) {
        // A new installation for each row, so that no sign-in carries over to the next one.
        World world;
        world.start();
        auto const cloud = world.add_cloud(row.owner);
        // select_dataset would refuse the rows whose owner is not signed in, so the profile is
        // opened with switch_dataset, before any sign-in.
        ASSERT_TRUE(switch_dataset(world.host, cloud.id));
        if (row.signed_in_as) world.session->sign_in(*row.signed_in_as);
        auto const reply = get_active_profile(world.host);
        ASSERT_TRUE(reply);
        // fmt prints a bool as true or false, which is also how JSON writes it.
        EXPECT_EQ(compact(reply->to_json()),
                  fmt::format(R"({{"dataset_id":"{}","kind":"cloud-linked","label":"me@example.com",)"
                              R"("is_signed_in":{}}})",
                              cloud.id, row.is_signed_in));
    }
}

TEST(SwitchActiveProfile, NoActiveProfileIsNotConfigured) {
    World world;
    EXPECT_EQ(get_active_profile(world.host).error(), AppError::not_configured());
}

// ============================================================ get_db_status

TEST(SwitchDbStatus, AFreshProfileIsInWalModeAtVersion28) {
    World world;
    world.start();
    auto const id = world.create();
    ASSERT_TRUE(switch_dataset(world.host, id));
    // In a fresh profile the largest version and the number of rows are both 28; the next test
    // pulls the two apart.
    EXPECT_EQ(compact(get_db_status(world.host).value().to_json()),
              fmt::format(R"({{"db_path":"{}","wal_mode":true,"schema_version":28,"migrations_applied":28}})",
                          file_of(world, id)));
}

TEST(SwitchDbStatus, ReportsTheLargestVersionAndTheNumberOfRows) {
    World world;
    world.start();
    // SQLite creates a database file but not its folder, and this profile does not come from
    // create_dataset.
    fs::create_directories(world.app / "datasets" / "gappy");
    auto connection = db::Connection::open(world.app / "datasets" / "gappy" / "lodra.db").value();
    // Versions 1 to 5 and then 9: the largest is 9 but there are 6 rows, so a status that took one
    // figure for the other would be caught.
    ASSERT_TRUE(connection.execute_batch("CREATE TABLE schema_version (version INTEGER PRIMARY KEY, applied_at TEXT "
                                         "NOT NULL); INSERT INTO schema_version VALUES (1, 'x'), (2, 'x'), (3, 'x'), "
                                         "(4, 'x'), (5, 'x'), (9, 'x');"));
    // "gappy" is not in the registry. Replacing the connection directly goes around the lookup
    // that would refuse it.
    ASSERT_TRUE(replace_connection(*world.db, "gappy", std::move(connection)));

    auto const status = get_db_status(world.host).value();
    EXPECT_EQ(status.schema_version, 9);
    EXPECT_EQ(status.migrations_applied, 6);
    EXPECT_FALSE(status.wal_mode) << "a file opened without the profile options keeps its rollback journal";
    // The path follows from the id given to replace_connection, here datasets/gappy/lodra.db.
    EXPECT_EQ(status.db_path, file_of(world, "gappy"));
}

TEST(SwitchDbStatus, ErrorsOfTheFolderLookupComeFirst) {
    World world;
    EXPECT_EQ(get_db_status(world.host).error(), AppError::not_configured());

    world.start();
    auto const unresolved = AppError::file("Failed to resolve app data dir: no home directory found");
    // A working connection is open by now, so the error can only come from resolving the folder.
    world.host.set_app_data_dir_error(unresolved);
    EXPECT_EQ(get_db_status(world.host).error(), unresolved);
    // Has to be cleared, or the next check would meet this error again before it got to the
    // poisoned state.
    world.host.set_app_data_dir_error(std::nullopt);

    world.poison();
    EXPECT_EQ(get_db_status(world.host).error(), AppError::database(kPoisoned));
}

TEST(SwitchDbStatus, APathThatIsNotUtf8IsShownWithReplacementCharacters) {
    testing::TempDir root;
    // The byte 0xFF occurs nowhere in valid UTF-8. The test builds its own host because World
    // always uses the temp folder itself.
    auto const app = root / "caf\xff";
    testing::RecordingHost host(app);
    // Switching needs no more than this one state; the AI state and the session are not registered
    // here.
    host.manage(std::make_shared<storage::DbState>());
    registry::ensure_registry(app).value();
    ASSERT_TRUE(switch_dataset(host, "default"));
    // EF BF BD is U+FFFD in UTF-8: the single bad byte becomes a single replacement character, and
    // the rest of the path stays as it is.
    EXPECT_EQ(get_db_status(host).value().db_path, (root / "caf\xEF\xBF\xBD" / "lodra.db").string());
}

// ============================================================== picker gate

TEST(SwitchPickerGate, NeedsThePickerUntilPassedAndAgainAfterSigningOut) {
    // The gate takes no host: its state is shared by the whole process and not tied to a World, so
    // the test first puts it into a known position.
    clear_picker_passed();
    EXPECT_EQ(compact(check_picker_gate().value().to_json()), R"({"needs_picker":true})");
    ASSERT_TRUE(mark_picker_passed());
    EXPECT_EQ(compact(check_picker_gate().value().to_json()), R"({"needs_picker":false})");
    clear_picker_passed();
    EXPECT_TRUE(check_picker_gate().value().needs_picker);
}

// ==================================================== list and create_dataset

std::vector<std::string> labels(World& world) {
    std::vector<std::string> result;
    // Kept in a variable because looping directly over value() of the temporary result could leave
    // the loop with a destroyed list.
    auto const entries = list_datasets(world.host).value();
    for (auto const& entry : entries) result.push_back(entry.label);
    return result;
}

TEST(ProfileCommandsCreate, NumbersNewProfilesAndNeverReusesADeletedNumber) {
    World world;
    world.start();
    // The whole reply is kept, since its JSON form is checked further down.
    auto const first = create_dataset(world.host).value();
    world.create();
    auto const third = world.create();
    EXPECT_EQ(labels(world),
              (std::vector<std::string>{"Default", "Local Profile 1", "Local Profile 2", "Local Profile 3"}));
    EXPECT_EQ(world.active(), "default") << "creating does not switch";
    EXPECT_TRUE(world.events().empty());

    // Deletes the profile with the highest number. The registry now goes up to 2 only, so the 4
    // given out next must come from the counter.
    ASSERT_TRUE(delete_dataset(world.host, third));
    world.create();
    EXPECT_EQ(labels(world).back(), "Local Profile 4");
    EXPECT_EQ(read_bytes(world.app / "local-label-sequence.json"), "{\n  \"highest_issued\": 4\n}");

    EXPECT_EQ(compact(first.to_json()),
              fmt::format(R"({{"id":"{}","label":"Local Profile 1","kind":"local","cognito_sub":null,)"
                          R"("linked_from":null,"is_default":false,"created_at":"{}"}})",
                          first.id, first.created_at));
    // This profile was never switched to, so its database must have received the full schema when
    // it was created.
    auto connection = db::Connection::open(world.app / "datasets" / first.id / "lodra.db").value();
    EXPECT_EQ(db::current_schema_version(connection).value(), 28);
}

// The new number is one above the larger of two values: the stored counter and the highest number
// among the registry's labels. At the largest unsigned 32-bit value, 4294967295, it stays there
// and does not wrap round to 0.
TEST(ProfileCommandsCreate, NumberIsOneAboveTheCounterAndTheRegistry) {
    struct Row {
        char const* name;
        std::function<void(World&)> arrange;
        char const* label;
    };
    std::vector<Row> const rows{
        {"FreshInstallation", [](World&) {}, "Local Profile 1"},
        {"CounterAndLabels",
         [](World& world) {
             // Counter 5, labels 2 and 9: the larger value is 9, so the next number is 10.
             registry::write_label_sequence(world.app.path(), 5).value();
             world.add_entry(Dataset{.id = "p2", .label = "Local Profile 2", .created_at = "x"});
             world.add_entry(Dataset{.id = "p9", .label = "Local Profile 9", .created_at = "x"});
         },
         "Local Profile 10"},
        {"RenamedTo50",
         [](World& world) {
             // The counter stands at 1 after this, but the label typed by hand counts too: 50 + 1
             // = 51.
             auto const id = world.create();
             rename_dataset(world.host, id, "Local Profile 50").value();
         },
         "Local Profile 51"},
        {"RenamedTo7ThenDeleted",
         [](World& world) {
             // With the entry gone, only the counter can still know about 7. Deleting therefore
             // has to raise it from 1 to 7 for the next number to be 8.
             auto const id = world.create();
             rename_dataset(world.host, id, "Local Profile 7").value();
             delete_dataset(world.host, id).value();
         },
         "Local Profile 8"},
        {"CounterAtTheTop", [](World& world) { registry::write_label_sequence(world.app.path(), 4294967295u).value(); },
         "Local Profile 4294967295"},
    };
    for (auto const& row : rows) {
        World world;
        world.start();
        row.arrange(world);
        EXPECT_EQ(create_dataset(world.host).value().label, row.label) << row.name;
    }
}

TEST(ProfileCommandsCreate, EightAtOnceGetDistinctNumbersAndAValidRegistry) {
    World world;
    world.start();
    std::vector<std::thread> threads;
    std::mutex mutex;
    std::set<std::string> created;
    for (int thread = 0; thread < 8; ++thread) {
        threads.emplace_back([&] {
            // The command runs outside the lock so that the eight calls really overlap; only the
            // insertion into the set is serialised.
            auto const dataset = create_dataset(world.host);
            std::lock_guard lock(mutex);
            // A failure puts its message into the set, so it shows up in the comparison below
            // instead of being lost in the thread.
            created.insert(dataset ? dataset->label : dataset.error().message());
        });
    }
    for (auto& thread : threads) thread.join();

    // A set, because which thread gets which number is left open. A number given out twice would
    // leave the set one element short.
    std::set<std::string> expected;
    for (int number = 1; number <= 8; ++number) expected.insert("Local Profile " + std::to_string(number));
    EXPECT_EQ(created, expected);
    auto const entries = registry::read_registry(world.app / "datasets.json").value();
    // Eight new profiles and the default one. A lost update, where one writer overwrites another's
    // entry, would show as a smaller number.
    ASSERT_EQ(entries.size(), 9u);
    for (auto const& entry : entries)
        EXPECT_TRUE(fs::exists(registry::dataset_database_path(world.app.path(), entry.id)));
    EXPECT_EQ(registry::read_label_sequence(world.app.path()), 8u);
}

TEST(ProfileCommandsCreate, AFailureKeepsTheCounterRaisedAndCleansUpTheFolder) {
    World world;
    world.start();
    auto const registry_before = world.registry_bytes();

    // The folder cannot be made: "datasets" is a file.
    write_bytes(world.app / "datasets", "in the way");
    // No profile was created before, so the name "datasets" was still free for the file. The
    // default profile's database lies outside that folder.
    auto const no_folder = create_dataset(world.host);
    ASSERT_FALSE(no_folder);
    EXPECT_TRUE(no_folder.error().message().starts_with("Failed to create dataset directory: "))
        << no_folder.error().message();
    // The number is used up before the folder is made, so a failed attempt leaves a gap and never
    // a duplicate.
    EXPECT_EQ(registry::read_label_sequence(world.app.path()), 1u);
    fs::remove(world.app / "datasets");

    // The registry cannot be written: its temp path is a folder.
    fs::create_directory(world.app / "datasets.json.tmp");
    // The registry is written to a temp file first, so a failure at that point leaves the old file
    // as it was, which the byte comparison below confirms.
    auto const no_registry = create_dataset(world.host);
    ASSERT_FALSE(no_registry);
    EXPECT_EQ(no_registry.error(), AppError::file("Failed to write JSON temp file: Is a directory"));
    EXPECT_TRUE(fs::is_empty(world.app / "datasets")) << "the new profile's folder is removed again";
    EXPECT_EQ(registry::read_label_sequence(world.app.path()), 2u);
    EXPECT_EQ(world.registry_bytes(), registry_before);
    fs::remove(world.app / "datasets.json.tmp");

    // Numbers 1 and 2 went to the failed attempts.
    EXPECT_EQ(create_dataset(world.host).value().label, "Local Profile 3");
}

TEST(ProfileCommandsCreate, ADamagedRegistryStopsBeforeTheCounter) {
    World world;
    write_bytes(world.app / "datasets.json", "{");
    EXPECT_TRUE(create_dataset(world.host).error().message().starts_with("Failed to parse dataset registry: "));
    // The registry is read before a number is issued, so a damaged one uses up no number.
    EXPECT_FALSE(fs::exists(world.app / "local-label-sequence.json"));
}

TEST(ProfileCommandsList, ShowsUsableEntriesInFileOrderWithTheNewestLast) {
    World world;
    // Lies between the default and the new profile in the file, so the two results below also show
    // that hiding it does not disturb the order.
    world.add_entry(Dataset{.id = "bad.id", .label = "Hidden", .created_at = "x"});
    auto const id = world.create();
    auto const listed = list_datasets(world.host).value();
    ASSERT_EQ(listed.size(), 2u);
    EXPECT_EQ(listed[0].id, "default");
    EXPECT_EQ(listed[1].id, id);
}

TEST(ProfileCommandsList, AnUnresolvableFolderFailsEveryCommand) {
    World world;
    auto const unresolved = AppError::file("Failed to resolve app data dir: no home directory found");
    world.host.set_app_data_dir_error(unresolved);
    EXPECT_EQ(list_datasets(world.host).error(), unresolved);
    EXPECT_EQ(create_dataset(world.host).error(), unresolved);
    EXPECT_EQ(rename_dataset(world.host, "default", "Home").error(), unresolved);
    // "p1" does not exist, yet the folder error is the one reported: resolving the folder comes
    // before any look at the id.
    EXPECT_EQ(delete_dataset(world.host, "p1").error(), unresolved);
    EXPECT_EQ(select_dataset(world.host, "default").error(), unresolved);
}

// ============================================================ rename_dataset

struct RenameCase {
    char const* name;
    std::string target; // "$local" and "$cloud" stand for the profiles made in the test
    std::string label;
    std::optional<std::string> stored; // the label kept, when the rename succeeds
    // Has a default so that the rows that succeed can leave it out; a row without stored has to
    // give an error, because the test dereferences it.
    std::optional<AppError> error = std::nullopt;
};

// Used for names that are too short as well as too long, with the length taken after trimming.
AppError const kLabelError = AppError::validation("A profile name must be between 1 and 80 characters", "label");

class ProfileCommandsRename : public ::testing::TestWithParam<RenameCase> {};

TEST_P(ProfileCommandsRename, FollowsTheTable) {
    auto const& c = GetParam();
    World world;
    world.start();
    auto const local_id = world.create();
    auto const cloud = world.add_cloud("sub-1");
    // Cannot be renamed itself, but it has to survive when another entry is renamed and the list
    // is written back.
    world.add_entry(Dataset{.id = "bad id", .label = "Hidden", .created_at = "x"});
    auto const target = c.target == "$local" ? local_id : c.target == "$cloud" ? cloud.id : c.target;
    // Taken after the setup, so any difference later on comes from the rename alone.
    auto const before = world.registry_bytes();

    auto const renamed = rename_dataset(world.host, target, c.label);
    if (c.stored) {
        ASSERT_TRUE(renamed) << renamed.error().message();
        EXPECT_EQ(renamed->label, *c.stored);
        auto const entries = registry::read_registry(world.app / "datasets.json").value();
        auto const kept = std::find_if(entries.begin(), entries.end(), [&](auto const& e) { return e.id == target; });
        ASSERT_NE(kept, entries.end());
        // The reply and the stored entry must agree in all fields, not only in the label.
        EXPECT_EQ(*kept, *renamed);
        EXPECT_EQ(entries.size(), 4u) << "every entry is written back, unusable ones included";
    } else {
        ASSERT_FALSE(renamed);
        EXPECT_EQ(renamed.error(), *c.error);
        EXPECT_EQ(world.registry_bytes(), before);
    }
    EXPECT_TRUE(world.events().empty());
}

// Repeats the piece, not the byte: the two-byte "é" 80 times is 80 characters in 160 bytes.
std::string repeat(std::string_view piece, int times) {
    std::string text;
    for (int index = 0; index < times; ++index) text += piece;
    return text;
}

// The limit counts characters and not bytes, so 160 bytes of "é" pass while 81 letters do not.
// Trimming comes first: 80 letters with two spaces on either side are 84 characters and still
// pass. It also removes U+00A0 and U+3000, written here as their UTF-8 bytes.
INSTANTIATE_TEST_SUITE_P(
    Table, ProfileCommandsRename,
    ::testing::Values(
        RenameCase{"Plain", "$local", "Groceries", "Groceries"},
        RenameCase{"SurroundingWhiteSpaceIsTrimmed", "$local", "\xC2\xA0\xE3\x80\x80 Budget 2026 \t\n", "Budget 2026"},
        RenameCase{"EightyNonAsciiCharacters", "$local", repeat("\xC3\xA9", 80), repeat("\xC3\xA9", 80)},
        RenameCase{"EightyAfterTrimming", "$local", "  " + std::string(80, 'a') + "  ", std::string(80, 'a')},
        RenameCase{"DefaultProfile", "default", "Home", "Home"},
        RenameCase{"OnlySpaces", "$local", "   ", std::nullopt, kLabelError},
        RenameCase{"Empty", "$local", "", std::nullopt, kLabelError},
        RenameCase{"EightyOne", "$local", std::string(81, 'a'), std::nullopt, kLabelError},
        RenameCase{"LabelCheckedBeforeTheId", "nope", "", std::nullopt, kLabelError},
        RenameCase{"UnknownId", "nope", "Home", std::nullopt,
                   AppError::validation("Unknown dataset: nope", "dataset_id")},
        RenameCase{"UnusableId", "bad id", "Home", std::nullopt,
                   AppError::validation("Unknown dataset: bad id", "dataset_id")},
        RenameCase{"CloudLinked", "$cloud", "Home", std::nullopt,
                   AppError::validation("A Lodra Cloud profile is named by its account", "dataset_id")}),
    [](auto const& info) { return std::string(info.param.name); });

TEST(ProfileCommandsRename, RenamingDefaultKeepsItTheDefault) {
    World world;
    // start() was not called: renaming works on the registry and needs no open profile.
    auto const renamed = rename_dataset(world.host, "default", "Home").value();
    EXPECT_TRUE(renamed.is_default);
    EXPECT_EQ(list_datasets(world.host).value().front(), renamed);
}

// ============================================================ delete_dataset

struct DeleteRefusal {
    char const* name;
    std::string target; // "$local", "$cloud", "$legacy" stand for the profiles made in the test
    // The profile made active before the deletion is tried; it takes the same placeholders as
    // target.
    std::string active;
    std::string message; // with "{}" for the target
};

class ProfileCommandsDelete : public ::testing::TestWithParam<DeleteRefusal> {};

TEST_P(ProfileCommandsDelete, RefusesInOrderAndChangesNothing) {
    auto const& c = GetParam();
    World world;
    world.start();
    auto const local_id = world.create();
    auto const cloud = world.add_cloud("sub-1");
    // A default by its flag and not by its id, so the check on the id alone does not catch it.
    world.add_entry(Dataset{.id = "legacy", .label = "Local Profile 2", .is_default = true, .created_at = "x"});
    world.add_entry(Dataset{.id = "bad.id", .label = "Hidden", .created_at = "x"});
    auto const resolve = [&](std::string const& name) {
        if (name == "$local") return local_id;
        if (name == "$cloud") return cloud.id;
        return name;
    };
    // No one is signed in here, so a cloud profile can be made active only through switch_dataset
    // and not through select_dataset.
    ASSERT_TRUE(switch_dataset(world.host, resolve(c.active)));
    auto const target = resolve(c.target);
    auto const registry_before = world.registry_bytes();
    auto const counter_before = world.counter_bytes();

    auto const refused = delete_dataset(world.host, target);
    ASSERT_FALSE(refused);
    // The text comes from the table at run time, so fmt needs runtime() to accept it as a format.
    // Messages without "{}" simply leave the target unused.
    EXPECT_EQ(refused.error(), AppError::validation(fmt::format(fmt::runtime(c.message), target), "dataset_id"));
    EXPECT_EQ(world.registry_bytes(), registry_before);
    EXPECT_EQ(world.counter_bytes(), counter_before) << "the counter is unchanged on refusal";
    EXPECT_TRUE(fs::exists(world.app / "datasets" / local_id / "lodra.db"));
}

// The rows fix the order of the checks: form of the id, the default id, the active profile,
// presence in the registry, the default flag, cloud-linked. An active cloud profile, for example,
// meets two conditions and must be refused for being active.
INSTANTIATE_TEST_SUITE_P(
    CheckOrder, ProfileCommandsDelete,
    ::testing::Values(
        DeleteRefusal{"UnusableId", "bad.id", "default", "Unknown dataset: {}"},
        DeleteRefusal{"UnusableBeforeDefault", "default ", "default", "Unknown dataset: {}"},
        DeleteRefusal{"DefaultBeforeActive", "default", "default", "The Default profile cannot be deleted"},
        DeleteRefusal{"Active", "$local", "$local", "The profile you are using cannot be deleted"},
        DeleteRefusal{"ActiveBeforeCloud", "$cloud", "$cloud", "The profile you are using cannot be deleted"},
        DeleteRefusal{"NoSuchEntry", "nope", "default", "Unknown dataset: {}"},
        DeleteRefusal{"DefaultByFlag", "legacy", "default", "The Default profile cannot be deleted"},
        DeleteRefusal{"CloudLinked", "$cloud", "default", "A Lodra Cloud profile cannot be deleted here"}),
    [](auto const& info) { return std::string(info.param.name); });

TEST(ProfileCommandsDelete, RemovesFolderEntryAndCredentialsAfterRaisingTheCounter) {
    testing::LogCapture log;
    World world;
    world.start();
    auto const kept = world.create();
    auto const doomed = world.create();
    // Both profiles get credentials, so the test can tell deleting the right ones from deleting
    // them all.
    for (auto const* id : {&kept, &doomed})
        for (auto const account : ai::kCredentialAccounts)
            ASSERT_TRUE(world.credentials->set(ai::credential_service_for(*id), account, "secret"));
    // The doomed profile is number 2. If its label were not counted before the entry goes, the
    // counter would stay at 1 and the next profile would be number 2 again.
    registry::write_label_sequence(world.app.path(), 1).value(); // behind the registry's highest label

    ASSERT_TRUE(delete_dataset(world.host, doomed));
    EXPECT_FALSE(fs::exists(world.app / "datasets" / doomed));
    // The folder is moved to this name before it is removed, so neither name may be left behind.
    EXPECT_FALSE(fs::exists(world.app / "datasets" / (doomed + ".deleting")));
    EXPECT_EQ(labels(world), (std::vector<std::string>{"Default", "Local Profile 1"}));
    EXPECT_EQ(registry::read_label_sequence(world.app.path()), 2u) << "the deleted entry's number counts";
    for (auto const account : ai::kCredentialAccounts) {
        // A credential that is not there is an empty value and not an error, so value() can be
        // called on the result.
        EXPECT_EQ(world.credentials->get(ai::credential_service_for(doomed), account).value(), std::nullopt);
        EXPECT_EQ(world.credentials->get(ai::credential_service_for(kept), account).value(), "secret");
    }
    auto const lines = log.lines();
    ASSERT_FALSE(lines.empty());
    EXPECT_TRUE(lines.back().ends_with(" INFO lodra_lib::commands::datasets: Deleted profile " + doomed))
        << lines.back();
}

TEST(ProfileCommandsDelete, AMissingFolderIsNotAnError) {
    World world;
    world.start();
    auto const id = world.create();
    // The entry is still listed, so the deletion goes through all its steps and finds no folder to
    // move.
    fs::remove_all(world.app / "datasets" / id);
    ASSERT_TRUE(delete_dataset(world.host, id));
    EXPECT_EQ(labels(world), std::vector<std::string>{"Default"});
}

// Once unlisted, a profile stays deleted: a folder that cannot then be moved
// aside is reported, so the person knows the data is still on disk, and the
// registry no longer lists it. Here the folder's ".deleting" name is taken.
TEST(ProfileCommandsDelete, AFolderThatCannotBeRemovedIsReportedAndTheProfileStaysDeleted) {
    testing::LogCapture log;
    World world;
    world.start();
    auto const id = world.create();
    for (auto const account : ai::kCredentialAccounts)
        ASSERT_TRUE(world.credentials->set(ai::credential_service_for(id), account, "secret"));
    // The subfolder matters: a folder can be renamed onto an empty one, but not onto one with
    // something in it.
    fs::create_directories(world.app / "datasets" / (id + ".deleting") / "in the way");

    auto const failed = delete_dataset(world.host, id);
    ASSERT_FALSE(failed);
    EXPECT_EQ(failed.error(), AppError::file("Failed to remove the profile directory: Directory not empty"));
    EXPECT_EQ(labels(world), std::vector<std::string>{"Default"});
    EXPECT_TRUE(fs::exists(world.app / "datasets" / id / "lodra.db")) << "nothing was half removed";
    // The credentials go even though the folder stayed behind.
    for (auto const account : ai::kCredentialAccounts)
        EXPECT_EQ(world.credentials->get(ai::credential_service_for(id), account).value(), std::nullopt);
    // The entry is gone, so a second attempt ends at the lookup and does not try the folder again.
    EXPECT_EQ(delete_dataset(world.host, id).error(), AppError::validation("Unknown dataset: " + id, "dataset_id"));

    auto const lines = log.lines();
    auto const warning = " WARN lodra_lib::datasets: Profile " + id +
                         " was deleted but its folder could not be removed: Failed to remove the profile directory: "
                         "Directory not empty";
    // Exactly one warning: it must be neither left out nor repeated further up the call chain.
    EXPECT_EQ(std::ranges::count_if(lines, [&](std::string const& line) { return line.ends_with(warning); }), 1);
    // The success line belongs only to a deletion that also got rid of the folder.
    for (auto const& line : lines) EXPECT_EQ(line.find("Deleted profile"), std::string::npos) << line;
}

TEST(ProfileCommandsDelete, WithNoOpenProfileTheActiveCheckIsSkipped) {
    World world; // never started: DbState holds nothing
    // Creating a profile does not open it in the state, so there is still no active id to compare
    // with when the deletion runs.
    auto const id = world.create();
    ASSERT_TRUE(delete_dataset(world.host, id));
    EXPECT_EQ(labels(world), std::vector<std::string>{"Default"});
}

TEST(ProfileCommandsDelete, APoisonedStateStopsBeforeAnythingChanges) {
    World world;
    world.start();
    auto const id = world.create();
    world.poison();
    // create() has already written the counter file, so this compares real content and not two
    // empty strings.
    auto const counter_before = world.counter_bytes();
    // The active id is read from the state before the counter, the registry or the folder is
    // touched, so an unreadable state ends the deletion with everything still in place.
    EXPECT_EQ(delete_dataset(world.host, id).error(), AppError::database(kPoisoned));
    EXPECT_EQ(world.counter_bytes(), counter_before);
    EXPECT_TRUE(fs::exists(world.app / "datasets" / id));
}

} // namespace
} // namespace lodra::commands::datasets
