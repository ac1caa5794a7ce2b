// Tests of the credential store. One table of behaviours runs over both
// implementations: the in-memory store always, the Secret Service store
// against a real gnome-keyring on a private session bus (run the tests under
// tests/support/with-keyring; elsewhere those cases are skipped). The
// "No keyring is available" errors are checked in child processes that start
// with no Secret Service to reach, because GLib and libsecret keep the first
// bus connection a process makes for the rest of its life.
#include "platform/credential_store.hpp"

#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include <fmt/format.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <libsecret/secret.h>

#include "support/temp_dir.hpp"

namespace lodra::platform {
namespace {

namespace fs = std::filesystem;
using ::testing::HasSubstr;
using ::testing::Not;
using ::testing::StartsWith;

// Secret Service cases write only to the throwaway keyring that
// tests/support/with-keyring announces. Probing the session bus instead would
// put test entries into the developer's own login keyring.
bool throwaway_keyring_running() {
    char const* flag = std::getenv("LODRA_TEST_KEYRING");
    return flag != nullptr && std::string_view(flag) == "1";
}

struct StoreKind {
    char const* name;
    std::shared_ptr<CredentialStore> (*make)();
    bool needs_keyring;
};

void PrintTo(StoreKind const& kind, std::ostream* out) { *out << kind.name; }

class CredentialStoreContract : public ::testing::TestWithParam<StoreKind> {
protected:
    void SetUp() override {
        if (GetParam().needs_keyring && !throwaway_keyring_running())
            GTEST_SKIP() << "needs a keyring: run under tests/support/with-keyring";
        store_ = GetParam().make();
    }

    void TearDown() override {
        if (!store_) return;
        for (auto const& [service, account] : written_) (void)store_->remove(service, account);
    }

    // A service name of this test alone: ctest runs test processes in
    // parallel against the one keyring, and entries outlive a process.
    std::string service_named(std::string_view base) const {
        auto const* info = ::testing::UnitTest::GetInstance()->current_test_info();
        return fmt::format("{}-test-{}-{}", base, ::getpid(), info->name());
    }

    void set(std::string const& service, std::string const& account, std::string_view secret) {
        written_.emplace_back(service, account);
        auto const stored = store_->set(service, account, secret);
        ASSERT_TRUE(stored) << stored.error().message();
    }

    std::optional<std::string> get(std::string const& service, std::string const& account) {
        auto const found = store_->get(service, account);
        EXPECT_TRUE(found) << found.error().message();
        return found ? *found : std::nullopt;
    }

    void remove(std::string const& service, std::string const& account) {
        auto const removed = store_->remove(service, account);
        EXPECT_TRUE(removed) << removed.error().message();
    }

    std::shared_ptr<CredentialStore> store_;
    std::vector<std::pair<std::string, std::string>> written_;
};

TEST_P(CredentialStoreContract, SetGetReplaceRemove) {
    auto const service = service_named("lodra");
    std::string const account = "aws_access_key_id";

    EXPECT_EQ(get(service, account), std::nullopt);
    remove(service, account); // removing a missing entry succeeds

    set(service, account, "AKIAFIRST");
    EXPECT_EQ(get(service, account), "AKIAFIRST");

    set(service, account, "AKIASECOND");
    EXPECT_EQ(get(service, account), "AKIASECOND");

    remove(service, account);
    EXPECT_EQ(get(service, account), std::nullopt);
    remove(service, account);
}

TEST_P(CredentialStoreContract, EntriesAreKeyedByServiceAndAccount) {
    auto const default_profile = service_named("lodra");
    auto const other_profile = service_named("lodra-work");
    set(default_profile, "aws_access_key_id", "default key id");
    set(default_profile, "openai_api_key", "default openai key");
    set(other_profile, "aws_access_key_id", "work key id");

    EXPECT_EQ(get(default_profile, "aws_access_key_id"), "default key id");
    EXPECT_EQ(get(default_profile, "openai_api_key"), "default openai key");
    EXPECT_EQ(get(other_profile, "aws_access_key_id"), "work key id");
    EXPECT_EQ(get(other_profile, "openai_api_key"), std::nullopt);

    remove(default_profile, "aws_access_key_id");
    EXPECT_EQ(get(default_profile, "aws_access_key_id"), std::nullopt);
    EXPECT_EQ(get(default_profile, "openai_api_key"), "default openai key");
    EXPECT_EQ(get(other_profile, "aws_access_key_id"), "work key id");
}

TEST_P(CredentialStoreContract, SecretsComeBackByteForByte) {
    auto const service = service_named("lodra-auth");
    struct SecretCase {
        char const* account;
        std::string secret;
    };
    SecretCase const cases[] = {
        {"empty", ""},
        {"non_ascii", "clé secrète ✓ 🔑"},
        {"whitespace", "  line one\nline two\ttab  "},
        {"session_json", R"({"access_token":"a.b.c","expires_at":1767225600,"refresh_token":"r"})"},
        {"long", std::string(16 * 1024, 'x')},
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.account);
        set(service, c.account, c.secret);
        EXPECT_EQ(get(service, c.account), c.secret);
    }
}

// Commands call the store from the task pool, several at a time.
TEST_P(CredentialStoreContract, WorksFromSeveralThreadsAtOnce) {
    auto const service = service_named("lodra");
    constexpr int kThreads = 4;
    constexpr int kRounds = 5;
    for (int thread_idx = 0; thread_idx < kThreads; ++thread_idx)
        written_.emplace_back(service, fmt::format("account-{}", thread_idx));

    std::vector<std::string> failures(kThreads);
    {
        std::vector<std::jthread> threads;
        for (int thread_idx = 0; thread_idx < kThreads; ++thread_idx) {
            threads.emplace_back([&, thread_idx] {
                auto const account = fmt::format("account-{}", thread_idx);
                for (int round = 0; round < kRounds; ++round) {
                    auto const secret = fmt::format("secret {} {}", thread_idx, round);
                    auto const stored = store_->set(service, account, secret);
                    auto const found = store_->get(service, account);
                    if (!stored || !found || *found != secret) {
                        failures[thread_idx] = fmt::format("round {} went wrong", round);
                        return;
                    }
                }
            });
        }
    }
    for (int thread_idx = 0; thread_idx < kThreads; ++thread_idx)
        EXPECT_EQ(failures[thread_idx], "") << "thread " << thread_idx;
}

TEST_P(CredentialStoreContract, ListsTheServicesThatHoldEntries) {
    auto const first = service_named("list-a");
    auto const second = service_named("list-b");
    set(first, "one", "1");
    set(first, "two", "2");
    set(second, "one", "3");
    auto services = store_->services_present();
    ASSERT_TRUE(services) << services.error().message();
    EXPECT_TRUE(services->contains(first));
    EXPECT_TRUE(services->contains(second));
    EXPECT_FALSE(services->contains(service_named("list-c")));

    remove(second, "one");
    services = store_->services_present();
    ASSERT_TRUE(services) << services.error().message();
    EXPECT_TRUE(services->contains(first));
    EXPECT_FALSE(services->contains(second));
}

INSTANTIATE_TEST_SUITE_P(CredentialStore, CredentialStoreContract,
                         ::testing::Values(StoreKind{"InMemory", &make_in_memory_store, false},
                                           StoreKind{"SecretService", &make_secret_service_store, true}),
                         [](auto const& info) { return std::string(info.param.name); });

// What the Secret Service itself holds for one entry of ours.
struct KeyringItem {
    std::string label;
    std::string schema;
};

std::vector<KeyringItem> keyring_items(std::string const& service, std::string const& account) {
    g_autoptr(GHashTable) attributes = g_hash_table_new(g_str_hash, g_str_equal);
    g_hash_table_insert(attributes, (gpointer) "service", (gpointer)service.c_str());
    g_hash_table_insert(attributes, (gpointer) "account", (gpointer)account.c_str());
    g_autoptr(GError) error = nullptr;
    GList* found = secret_service_search_sync(nullptr, nullptr, attributes, SECRET_SEARCH_ALL, nullptr, &error);
    EXPECT_EQ(error, nullptr) << error->message;
    std::vector<KeyringItem> items;
    for (GList* node = found; node != nullptr; node = node->next) {
        auto* item = SECRET_ITEM(node->data);
        g_autofree gchar* label = secret_item_get_label(item);
        g_autoptr(GHashTable) item_attributes = secret_item_get_attributes(item);
        auto const* schema = static_cast<char const*>(g_hash_table_lookup(item_attributes, "xdg:schema"));
        items.push_back({label, schema ? schema : ""});
    }
    g_list_free_full(found, g_object_unref);
    return items;
}

class CredentialStoreSecretService : public CredentialStoreContract {};

// Replacing must not leave a second item behind, and people looking into
// their keyring see what the entry is for.
TEST_P(CredentialStoreSecretService, KeepsOneLabelledItemPerEntry) {
    auto const service = service_named("lodra");
    set(service, "openai_api_key", "first");
    set(service, "openai_api_key", "second");

    auto const items = keyring_items(service, "openai_api_key");
    ASSERT_EQ(items.size(), 1u);
    EXPECT_EQ(items[0].label, fmt::format("Lodra: {}/openai_api_key", service));
    EXPECT_EQ(items[0].schema, "com.lodra.finances.Credential");

    remove(service, "openai_api_key");
    EXPECT_EQ(keyring_items(service, "openai_api_key").size(), 0u);
}

TEST_P(CredentialStoreSecretService, ReachesTheKeyring) {
    auto const reachable = check_secret_service();
    EXPECT_TRUE(reachable) << reachable.error().message();
}

INSTANTIATE_TEST_SUITE_P(CredentialStore, CredentialStoreSecretService,
                         ::testing::Values(StoreKind{"SecretService", &make_secret_service_store, true}),
                         [](auto const& info) { return std::string(info.param.name); });

// The keyring stores a secret as C text, which would cut it at a NUL; the
// store refuses it before talking to anyone, so no keyring is needed here.
TEST(CredentialStoreSecretServiceInput, RefusesSecretWithNulCharacter) {
    auto const store = make_secret_service_store();
    auto const stored = store->set("lodra", "openai_api_key", std::string_view("sk-\0rest", 8));
    ASSERT_FALSE(stored);
    EXPECT_EQ(stored.error().kind(), AppError::Kind::File);
    EXPECT_EQ(stored.error().message(), "Credential store error: the secret contains a NUL character");
}

// --- Without a keyring ------------------------------------------------------

constexpr char const* kChildSecret = "child-secret-never-shown";

enum class ServiceFiles { None, Installed };

// A dbus-daemon of our own. With ServiceFiles::None nothing provides (or can
// start) the Secret Service on it; with ServiceFiles::Installed it starts the
// installed gnome-keyring on demand, like a desktop-less login would. Started
// with the child's environment, so whatever it starts lives in the temp home.
class PrivateSessionBus {
public:
    PrivateSessionBus(fs::path const& folder, ServiceFiles services, std::vector<char*> const& environment)
        : socket_(folder / "bus") {
        auto const config = folder / "bus.conf";
        std::ofstream(config) << "<busconfig>\n"
                              << "  <type>session</type>\n"
                              << "  <listen>unix:path=" << socket_.string() << "</listen>\n"
                              << (services == ServiceFiles::Installed ? "  <standard_session_servicedirs/>\n" : "")
                              << "  <policy context=\"default\">\n"
                                 "    <allow send_destination=\"*\" eavesdrop=\"true\"/>\n"
                                 "    <allow eavesdrop=\"true\"/>\n"
                                 "    <allow own=\"*\"/>\n"
                                 "  </policy>\n"
                                 "</busconfig>\n";
        auto const config_arg = "--config-file=" + config.string();
        char const* argv[] = {"dbus-daemon", config_arg.c_str(), "--nofork", "--nopidfile", "--nosyslog", nullptr};
        if (posix_spawnp(&pid_, "dbus-daemon", nullptr, nullptr, const_cast<char**>(argv), environment.data()) != 0)
            pid_ = 0;
        for (int attempt = 0; pid_ != 0 && !fs::exists(socket_) && attempt < 200; ++attempt)
            std::this_thread::sleep_for(std::chrono::milliseconds(25));
    }
    // Services it started leave with the bus.
    ~PrivateSessionBus() {
        if (pid_ == 0) return;
        ::kill(pid_, SIGTERM);
        ::waitpid(pid_, nullptr, 0);
    }
    PrivateSessionBus(PrivateSessionBus const&) = delete;
    PrivateSessionBus& operator=(PrivateSessionBus const&) = delete;

    bool ready() const { return pid_ != 0 && fs::exists(socket_); }
    std::string address() const { return "unix:path=" + socket_.string(); }

private:
    fs::path socket_;
    pid_t pid_ = 0;
};

// The environment of a child process, as owned strings and the char* array
// the exec family wants.
class Environment {
public:
    void add(std::string entry) { entries_.push_back(std::move(entry)); }
    std::vector<char*> pointers() const {
        std::vector<char*> pointers;
        for (auto const& entry : entries_) pointers.push_back(const_cast<char*>(entry.c_str()));
        pointers.push_back(nullptr);
        return pointers;
    }

private:
    std::vector<std::string> entries_;
};

// Runs CredentialStoreChild.RecordsEveryCall (below) in a fresh process of
// this test program with exactly `environment`; returns its exit status.
int run_child(Environment const& environment) {
    auto const program = fs::read_symlink("/proc/self/exe").string();
    char const* argv[] = {program.c_str(), "--gtest_filter=CredentialStoreChild.RecordsEveryCall", "--gtest_brief=1",
                          nullptr};
    auto envp = environment.pointers();
    pid_t pid = 0;
    if (posix_spawn(&pid, program.c_str(), nullptr, nullptr, const_cast<char**>(argv), envp.data()) != 0) return -1;
    int status = 0;
    ::waitpid(pid, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

std::vector<std::string> read_lines(fs::path const& file) {
    std::vector<std::string> lines;
    std::ifstream in(file);
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
}

// Regular files only: a keyring daemon may make its (empty) folders.
std::vector<fs::path> files_under(fs::path const& folder) {
    std::vector<fs::path> found;
    for (auto const& entry : fs::recursive_directory_iterator(folder))
        if (entry.is_regular_file()) found.push_back(entry.path());
    return found;
}

enum class Bus { None, WithoutSecretService, WithKeyringNeverSetUp };

constexpr char const* kNoBus = "file: No keyring is available: there is no desktop session bus to reach the Secret "
                               "Service (Cannot autolaunch D-Bus without X11 $DISPLAY)";
constexpr char const* kNotRunning = "file: No keyring is available: the desktop's Secret Service is not running (The "
                                    "name org.freedesktop.secrets was not provided by any .service files)";
constexpr char const* kNoDefaultKeyring =
    "file: No keyring is available: the Secret Service has no default keyring to store into (";

struct NoKeyringCase {
    char const* name;
    Bus bus;
    // What each call gave, in the order the child makes them; the lines of
    // the report start with these.
    char const* check;
    char const* set;
    char const* get;
    char const* remove;
};

void PrintTo(NoKeyringCase const& c, std::ostream* out) { *out << c.name; }

class CredentialStoreWithoutKeyring : public ::testing::TestWithParam<NoKeyringCase> {};

TEST_P(CredentialStoreWithoutKeyring, EveryCallSaysSoAndNothingIsWrittenInstead) {
    auto const& c = GetParam();
    testing::TempDir folder;
    auto const home = folder / "home";
    auto const runtime = folder / "runtime"; // no "bus" socket in it for GLib to find
    fs::create_directories(home);
    fs::create_directories(runtime);
    fs::permissions(runtime, fs::perms::owner_all, fs::perm_options::replace);
    auto const report = folder / "report.txt";

    // Nothing of this process's own session: no bus address, no display.
    Environment environment;
    char const* path = std::getenv("PATH");
    environment.add(std::string("PATH=") + (path ? path : "/usr/bin:/bin"));
    environment.add("HOME=" + home.string());
    environment.add("XDG_DATA_HOME=" + (home / ".local/share").string());
    environment.add("XDG_CONFIG_HOME=" + (home / ".config").string());
    environment.add("XDG_CACHE_HOME=" + (home / ".cache").string());
    environment.add("XDG_RUNTIME_DIR=" + runtime.string());
    std::optional<PrivateSessionBus> bus;
    if (c.bus != Bus::None) {
        auto const services = c.bus == Bus::WithKeyringNeverSetUp ? ServiceFiles::Installed : ServiceFiles::None;
        bus.emplace(folder.path(), services, environment.pointers());
        ASSERT_TRUE(bus->ready()) << "dbus-daemon did not start";
        environment.add("DBUS_SESSION_BUS_ADDRESS=" + bus->address());
    }
    environment.add("LODRA_CREDENTIAL_CHILD_REPORT=" + report.string());

    ASSERT_EQ(run_child(environment), 0);

    auto const lines = read_lines(report);
    ASSERT_EQ(lines.size(), 4u);
    EXPECT_THAT(lines[0], StartsWith(std::string("check: ") + c.check));
    EXPECT_THAT(lines[1], StartsWith(std::string("set: ") + c.set));
    EXPECT_THAT(lines[2], StartsWith(std::string("get: ") + c.get));
    EXPECT_THAT(lines[3], StartsWith(std::string("remove: ") + c.remove));
    for (auto const& line : lines) EXPECT_THAT(line, Not(HasSubstr(kChildSecret)));
    EXPECT_EQ(files_under(home), std::vector<fs::path>()) << "nothing may be kept in place of the keyring";
}

INSTANTIATE_TEST_SUITE_P(CredentialStore, CredentialStoreWithoutKeyring,
                         ::testing::Values(NoKeyringCase{"NoSessionBus", Bus::None, kNoBus, kNoBus, kNoBus, kNoBus},
                                           NoKeyringCase{"BusWithoutSecretService", Bus::WithoutSecretService,
                                                         kNotRunning, kNotRunning, kNotRunning, kNotRunning},
                                           // gnome-keyring starts on demand but has no login keyring, and
                                           // creating one needs a prompt that cannot be shown without a display.
                                           // Reading and removing find nothing, which is not an error.
                                           NoKeyringCase{"KeyringNeverSetUp", Bus::WithKeyringNeverSetUp, "succeeded",
                                                         kNoDefaultKeyring, "not found", "succeeded"}),
                         [](auto const& info) { return std::string(info.param.name); });

// The child side of CredentialStoreWithoutKeyring: makes every call once and
// writes one line per call to the report file the parent named. Skipped in
// an ordinary run.
TEST(CredentialStoreChild, RecordsEveryCall) {
    char const* report_path = std::getenv("LODRA_CREDENTIAL_CHILD_REPORT");
    if (report_path == nullptr) GTEST_SKIP() << "runs only as the child of CredentialStoreWithoutKeyring";

    std::ofstream report(report_path);
    auto describe = [](AppError const& error) {
        return fmt::format("{}: {}", error.kind() == AppError::Kind::File ? "file" : "other", error.message());
    };
    auto describe_done = [&](Result<void> const& result) { return result ? "succeeded" : describe(result.error()); };

    report << "check: " << describe_done(check_secret_service()) << "\n";
    auto const store = make_secret_service_store();
    report << "set: " << describe_done(store->set("lodra", "openai_api_key", kChildSecret)) << "\n";
    auto const found = store->get("lodra", "openai_api_key");
    report << "get: " << (!found ? describe(found.error()) : *found ? "found" : "not found") << "\n";
    report << "remove: " << describe_done(store->remove("lodra", "openai_api_key")) << "\n";
}

} // namespace
} // namespace lodra::platform
