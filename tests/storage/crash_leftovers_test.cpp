// Profiles and a killed process: creating or deleting a profile in a child
// that dies at each step, then the start-up clean-up, must leave either the
// old state or the new one, with nothing a person may need removed. Also the
// clean-up on its own: what it removes, what it keeps and reports.
#include "storage/crash_leftovers.hpp"

#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <fstream>
#include <regex>
#include <set>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "db/backup.hpp"
#include "db/database.hpp"
#include "db/migrations.hpp"
#include "storage/local_datasets.hpp"
#include "storage/profile_store.hpp"
#include "support/log_capture.hpp"
#include "support/temp_dir.hpp"

namespace lodra::storage {
namespace {

namespace fs = std::filesystem;
using datasets::ProfileStep;
using ::testing::Contains;
using ::testing::ElementsAre;
using ::testing::IsEmpty;

void write_bytes(fs::path const& file, std::string_view bytes) { std::ofstream(file, std::ios::binary) << bytes; }

std::string marker_of(fs::path const& folder) {
    auto connection = db::open_dataset_database(folder).value();
    auto statement = connection.prepare("SELECT value FROM config WHERE key = 'marker'").value();
    return statement.step().value() ? statement.column_text(0) : std::string("(none)");
}

// An installation with the default profile and one local profile, "the
// victim", whose database holds a marker row.
struct Installation {
    testing::TempDir app;
    std::string victim;

    Installation() {
        datasets::ensure_registry(app.path()).value();
        victim = datasets::create_local_dataset(app.path()).value().id;
        auto connection = db::open_dataset_database(datasets::dataset_dir(app.path(), victim)).value();
        connection.execute_batch("INSERT INTO config (key, value) VALUES ('marker', 'victim data')").value();
    }

    // A name with the victim's id written <victim> and any other profile id
    // <new>.
    std::string symbolic(std::string name) const {
        static std::regex const uuid("[0-9a-f]{8}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{12}");
        if (name.starts_with(victim)) name.replace(0, victim.size(), "<victim>");
        return std::regex_replace(name, uuid, "<new>");
    }

    // The names in "datasets", sorted.
    std::vector<std::string> profile_folder_names() const {
        std::vector<std::string> names;
        for (auto const& entry : fs::directory_iterator(app / "datasets"))
            names.push_back(symbolic(entry.path().filename().string()));
        std::sort(names.begin(), names.end());
        return names;
    }

    std::vector<std::string> listed_ids() const {
        std::vector<std::string> ids;
        auto const listed = datasets::list_datasets(app.path()).value();
        for (auto const& entry : listed) ids.push_back(symbolic(entry.id));
        return ids;
    }

    // What start-up does, recording which ids it asked to forget.
    std::vector<std::string> clean_up() const {
        std::vector<std::string> forgotten;
        auto const listed = datasets::list_datasets(app.path()).value();
        clean_up_crash_leftovers(app.path(), listed,
                                 [&](std::string_view id) { forgotten.push_back(symbolic(std::string(id))); });
        return forgotten;
    }
};

// ---------------------------------------------- a kill at each step

enum class Operation { Create, Delete };

struct KillCase {
    Operation operation;
    ProfileStep kill_at;
    std::vector<std::string> folders_left;    // in "datasets", straight after the kill
    std::vector<std::string> folders_cleaned; // after the start-up clean-up
    std::vector<std::string> listed;          // the registry, before and after the clean-up
    std::vector<std::string> forgotten;       // ids whose credentials the clean-up deletes
    bool warns_of_unlisted_folder = false;
};

void PrintTo(KillCase const& c, std::ostream* out) {
    *out << (c.operation == Operation::Create ? "create, " : "delete, ") << datasets::step_name(c.kill_at);
}

class ProfileKilled : public ::testing::TestWithParam<KillCase> {};

// The operation runs in a child process that dies with _exit() at the chosen
// step: no destructor, no cleanup, like a crash.
TEST_P(ProfileKilled, LeavesTheOldStateOrTheNewOneAfterStartUp) {
    auto const& c = GetParam();
    Installation installation;
    auto const& app = installation.app;

    pid_t const child = ::fork();
    if (child == 0) {
        auto const kill_at = [&](ProfileStep step) -> Result<void> {
            if (step == c.kill_at) ::_exit(0);
            return {};
        };
        if (c.operation == Operation::Create) {
            (void)datasets::create_local_dataset(app.path(), kill_at);
        } else {
            (void)datasets::delete_dataset(app.path(), installation.victim, std::nullopt, {}, kill_at);
        }
        ::_exit(3); // the step was never reached
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    ASSERT_EQ(WEXITSTATUS(status), 0) << "the child did not stop at the step";

    EXPECT_EQ(installation.profile_folder_names(), c.folders_left);
    EXPECT_EQ(installation.listed_ids(), c.listed);

    testing::LogCapture log;
    EXPECT_EQ(installation.clean_up(), c.forgotten);
    EXPECT_EQ(installation.profile_folder_names(), c.folders_cleaned);
    EXPECT_EQ(installation.listed_ids(), c.listed);
    auto const messages = log.messages();
    auto const warned = std::any_of(messages.begin(), messages.end(), [](std::string const& message) {
        return message.ends_with("is not in the registry; leaving it alone");
    });
    EXPECT_EQ(warned, c.warns_of_unlisted_folder);

    // Nothing a person may need is lost: a folder still under the victim's
    // name holds its data, and every listed profile opens fully migrated.
    if (fs::exists(datasets::dataset_dir(app.path(), installation.victim))) {
        EXPECT_EQ(marker_of(datasets::dataset_dir(app.path(), installation.victim)), "victim data");
    }
    auto const listed = datasets::list_datasets(app.path()).value();
    for (auto const& entry : listed) {
        auto connection = db::open_dataset_database(datasets::dataset_dir(app.path(), entry.id)).value();
        EXPECT_EQ(db::current_schema_version(connection).value(), db::kLatestSchemaVersion) << entry.id;
    }
    // Whatever was left does not stand in the way of the next creation.
    EXPECT_TRUE(datasets::create_local_dataset(app.path()));
}

std::vector<std::string> const kVictimOnly{"<victim>"};
std::vector<std::string> const kBothListed{"default", "<victim>"};
std::vector<std::string> const kDefaultListed{"default"};

INSTANTIATE_TEST_SUITE_P(
    EveryStep, ProfileKilled,
    ::testing::Values(
        KillCase{Operation::Create, ProfileStep::RaiseCounter, kVictimOnly, kVictimOnly, kBothListed, {}},
        KillCase{Operation::Create, ProfileStep::BuildFolder, kVictimOnly, kVictimOnly, kBothListed, {}},
        KillCase{Operation::Create,
                 ProfileStep::MigrateDatabase,
                 {"<new>.creating", "<victim>"},
                 kVictimOnly,
                 kBothListed,
                 {"<new>"}},
        KillCase{Operation::Create,
                 ProfileStep::MoveIntoPlace,
                 {"<new>.creating", "<victim>"},
                 kVictimOnly,
                 kBothListed,
                 {"<new>"}},
        // The one window the order leaves: a whole new profile that nothing
        // lists. It may be wanted, so it stays, reported.
        KillCase{Operation::Create,
                 ProfileStep::ListProfile,
                 {"<new>", "<victim>"},
                 {"<new>", "<victim>"},
                 kBothListed,
                 {},
                 true},
        KillCase{Operation::Delete, ProfileStep::RaiseCounter, kVictimOnly, kVictimOnly, kBothListed, {}},
        KillCase{Operation::Delete, ProfileStep::UnlistProfile, kVictimOnly, kVictimOnly, kBothListed, {}},
        KillCase{Operation::Delete, ProfileStep::SetFolderAside, kVictimOnly, kVictimOnly, kDefaultListed, {}, true},
        KillCase{
            Operation::Delete, ProfileStep::RemoveFolder, {"<victim>.deleting"}, {}, kDefaultListed, {"<victim>"}}),
    [](auto const& info) {
        std::string name = (info.param.operation == Operation::Create ? "create_" : "delete_") +
                           std::string(datasets::step_name(info.param.kill_at));
        std::replace(name.begin(), name.end(), ' ', '_');
        return name;
    });

// ---------------------------------------------- the clean-up on its own

TEST(CrashLeftovers, RemovesOnlyWhatACrashLeftAndReportsWhatItKeeps) {
    Installation installation;
    auto const& app = installation.app;
    auto const victim_folder = datasets::dataset_dir(app.path(), installation.victim);
    auto const unlisted = datasets::new_dataset_id();
    fs::create_directories(app / "datasets" / unlisted);
    fs::create_directories(app / "profiles");
    fs::create_directories(app / "elsewhere");

    // Left by a crash.
    write_bytes(app / "datasets.json.tmp", "[");
    write_bytes(app / "local-label-sequence.json.tmp", "{");
    write_bytes(app / "profiles" / "sub-1.json.tmp", "{");
    write_bytes(app / "lodra.db.restoring", "half a backup");
    write_bytes(victim_folder / "lodra.db.restoring", "half a backup");
    // Kept: not provably a crash's.
    write_bytes(app / "lodra.db.pre-restore", "the database before a restore");
    write_bytes(app / "notes.tmp", "a person's file");
    write_bytes(app / "datasets" / unlisted / "lodra.db.restoring", "inside a folder left alone");
    fs::create_directories(app / "datasets" / (installation.victim + ".deleting"));
    fs::create_directories(app / "datasets" / "not_an_id.creating");
    write_bytes(app / "elsewhere" / "keep.txt", "kept");
    fs::create_directory_symlink(app / "elsewhere", app / "datasets" / (datasets::new_dataset_id() + ".creating"));

    testing::LogCapture log;
    EXPECT_THAT(installation.clean_up(), IsEmpty());

    for (auto const* gone :
         {"datasets.json.tmp", "local-label-sequence.json.tmp", "profiles/sub-1.json.tmp", "lodra.db.restoring"})
        EXPECT_FALSE(fs::exists(app / gone)) << gone;
    EXPECT_FALSE(fs::exists(victim_folder / "lodra.db.restoring"));
    for (auto const* kept : {"lodra.db.pre-restore", "notes.tmp", "datasets/not_an_id.creating", "elsewhere/keep.txt"})
        EXPECT_TRUE(fs::exists(app / kept)) << kept;
    EXPECT_TRUE(fs::exists(app / "datasets" / unlisted / "lodra.db.restoring"));
    EXPECT_TRUE(fs::exists(app / "datasets" / (installation.victim + ".deleting")));
    EXPECT_EQ(marker_of(victim_folder), "victim data");

    auto const messages = log.messages();
    EXPECT_THAT(messages, Contains("Keeping " + (app / "lodra.db.pre-restore").string() +
                                   ": the database as it was before an interrupted restore"));
    EXPECT_THAT(messages, Contains("Profile folder " + (app / "datasets" / unlisted).string() +
                                   " is not in the registry; leaving it alone"));
    EXPECT_THAT(messages, Contains("Folder " + (app / "datasets" / (installation.victim + ".deleting")).string() +
                                   " is named as a temporary folder of listed profile " + installation.victim +
                                   "; leaving it alone"));
    EXPECT_THAT(messages,
                Contains("Removed the temporary file of an interrupted write " + (app / "datasets.json.tmp").string()));
    EXPECT_THAT(messages,
                Contains("Removed the staged copy of an interrupted restore " + (app / "lodra.db.restoring").string()));
}

TEST(CrashLeftovers, ACleanInstallationIsLeftAsItIsWithoutALine) {
    testing::TempDir app;
    datasets::ensure_registry(app.path()).value();
    testing::LogCapture log;
    clean_up_crash_leftovers(app.path(), datasets::list_datasets(app.path()).value(), {});
    EXPECT_THAT(log.lines(), IsEmpty());
    EXPECT_THAT(std::vector<fs::path>(fs::directory_iterator(app.path()), fs::directory_iterator()),
                ElementsAre(app / "datasets.json"));
}

// ---------------------------------------------- a folder that will not go

TEST(CrashLeftovers, AFolderThatCouldNotBeRemovedOnDeletionGoesAtTheNextStart) {
    Installation installation;
    auto const& app = installation.app;
    std::vector<std::string> forgotten;
    auto const refused = datasets::delete_dataset(
        app.path(), installation.victim, std::nullopt, [&](std::string_view id) { forgotten.emplace_back(id); },
        [](ProfileStep step) -> Result<void> {
            if (step == ProfileStep::RemoveFolder) return fail(AppError::file("Device or resource busy"));
            return {};
        });
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error(), AppError::file("Failed to remove the profile directory: Device or resource busy"));
    EXPECT_EQ(installation.listed_ids(), kDefaultListed) << "the deletion stands";
    EXPECT_EQ(forgotten, std::vector<std::string>{installation.victim});
    EXPECT_EQ(installation.profile_folder_names(), std::vector<std::string>{"<victim>.deleting"});

    EXPECT_EQ(installation.clean_up(), std::vector<std::string>{"<victim>"});
    EXPECT_THAT(installation.profile_folder_names(), IsEmpty());
}

} // namespace
} // namespace lodra::storage
