// Building the AI state: every outcome of initialize_clients with its one log
// line (stored keys, the default profile's environment fall-backs, other
// profiles, unknown providers), the credential-store layout, and the
// start-up move of the legacy installation's entries.
#include "ai/ai_state.hpp"

#include <map>

#include <set>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "support/log_capture.hpp"

namespace lodra::ai {
namespace {

using ::testing::ElementsAre;

// One row of the table below: what is stored and set before initialize_clients runs, and what must
// come out. `line` is the log text without its "lodra_lib::ai: " prefix, which the test puts in
// front.
struct InitCase {
    char const* name;
    char const* profile;
    AiConfig config;
    std::map<std::string, std::string> stored; // account -> value, in the profile's service
    std::map<std::string, std::string> environment;
    char const* line;
    char const* provider; // nullptr: no back end
    // Left null where the region is not checked. A row may give it only when it expects a Bedrock
    // back end, because the test then takes the Bedrock client out of the variant and std::get
    // throws on any other alternative.
    char const* region = nullptr;
};

class InitializeClients : public ::testing::TestWithParam<InitCase> {};

// Runs one row: fills an in-memory store, builds settings with a made-up environment, then
// compares the log, the profile and the back end with the row.
TEST_P(InitializeClients, BuildsWhatTheProfileHasAndSaysSo) {
    auto const& c = GetParam();
    auto store = platform::make_in_memory_store();
    // The entries go under the service name computed for the row's own profile, so a row passes
    // only if initialize_clients looks in that same service.
    for (auto const& [account, value] : c.stored)
        ASSERT_TRUE(store->set(credential_service_for(c.profile), account, value));
    ClientSettings settings;
    settings.bedrock_pattern = "https://bedrock-runtime.{region}.example";
    settings.openai_base = "https://openai.example/v1";
    // Answers from a copy of the row's map, so variables set on the machine running the test
    // cannot change the outcome. A name that is missing gives nullopt, while a name set to ""
    // gives an empty text; the row default_openai_from_environment relies on that difference.
    settings.environment = [env = c.environment](std::string_view name) -> std::optional<std::string> {
        auto const found = env.find(std::string(name));
        if (found == env.end()) return std::nullopt;
        return found->second;
    };
    // Started after the store is filled, so what it holds comes from initialize_clients.
    // ElementsAre with a single matcher then demands exactly one line, not merely that the
    // expected one is among them.
    testing::LogCapture log;
    auto const state =
        initialize_clients(c.profile, c.config, store, std::make_shared<ClientSettings const>(std::move(settings)));
    EXPECT_THAT(log.lines(), ElementsAre(::testing::HasSubstr(std::string("lodra_lib::ai: ") + c.line)));
    EXPECT_EQ(state.profile_id, c.profile);
    // Rows without a back end stop here, since the checks below dereference state.backend.
    if (c.provider == nullptr) {
        EXPECT_FALSE(state.has_backend());
        return;
    }
    ASSERT_TRUE(state.has_backend());
    EXPECT_EQ(state.backend->provider(), c.provider);
    if (c.region != nullptr) {
        auto const& client = std::get<std::shared_ptr<BedrockClient const>>(state.backend->client);
        EXPECT_EQ(client->options().region, c.region);
    }
}

std::map<std::string, std::string> const kAws{
    {"aws_access_key_id", "AKID"}, {"aws_secret_access_key", "secret"}, {"aws_region", "eu-north-1"}};

// The rows come in pairs that differ in one point. Stored keys without a region are not enough for
// "p1". "default" with nothing stored still gets a Bedrock client, with the region from AWS_REGION
// or else "us-east-1". "Default" counts as another profile, so its AWS_REGION is ignored. An
// OPENAI_API_KEY that is set but empty still builds a client for "default", while "p1" gets none
// even from a filled one. The provider name is matched by case as well: "Bedrock" is unknown
// although AWS keys are stored.
INSTANTIATE_TEST_SUITE_P(
    Table, InitializeClients,
    ::testing::Values(
        InitCase{"not_configured",
                 "default",
                 {"bedrock", false},
                 kAws,
                 {},
                 "AI not configured, skipping client initialization",
                 nullptr},
        InitCase{"stored_aws_keys",
                 "p1",
                 {"bedrock", true},
                 kAws,
                 {},
                 "Initializing Bedrock client from keyring credentials",
                 "bedrock",
                 "eu-north-1"},
        InitCase{"aws_keys_without_region",
                 "p1",
                 {"bedrock", true},
                 {{"aws_access_key_id", "A"}, {"aws_secret_access_key", "S"}},
                 {},
                 "No Bedrock credentials for this profile, leaving AI unconfigured",
                 nullptr},
        InitCase{"default_falls_back_to_the_chain",
                 "default",
                 {"bedrock", true},
                 {},
                 {{"AWS_REGION", "ap-south-1"}},
                 "No keyring credentials, falling back to default AWS config",
                 "bedrock",
                 "ap-south-1"},
        InitCase{"default_region_when_unset",
                 "default",
                 {"bedrock", true},
                 {},
                 {},
                 "No keyring credentials, falling back to default AWS config",
                 "bedrock",
                 "us-east-1"},
        InitCase{"capital_default_is_another_profile",
                 "Default",
                 {"bedrock", true},
                 {},
                 {{"AWS_REGION", "x"}},
                 "No Bedrock credentials for this profile, leaving AI unconfigured",
                 nullptr},
        InitCase{"stored_openai_key",
                 "p1",
                 {"openai", true},
                 {{"openai_api_key", "sk"}},
                 {},
                 "Initializing OpenAI client",
                 "openai"},
        InitCase{"default_openai_from_environment",
                 "default",
                 {"openai", true},
                 {},
                 {{"OPENAI_API_KEY", ""}},
                 "Initializing OpenAI client",
                 "openai"},
        InitCase{"default_openai_unset", "default", {"openai", true}, {}, {}, "No OpenAI API key found", nullptr},
        InitCase{"other_profile_ignores_the_environment",
                 "p1",
                 {"openai", true},
                 {},
                 {{"OPENAI_API_KEY", "sk"}},
                 "No OpenAI API key for this profile, leaving AI unconfigured",
                 nullptr},
        InitCase{"unknown_provider", "default", {"Bedrock", true}, kAws, {}, "Unknown AI provider: Bedrock", nullptr}),
    [](auto const& info) { return std::string(info.param.name); });

// Uses the real process environment, unlike the table above, so both variables are removed again
// at the end. The bytes ff and fe can occur nowhere in UTF-8 text, so the first value cannot be
// turned into a valid string.
TEST(AiEnvironment, ValuesThatAreNotUtf8AreUnset) {
    ::setenv("LODRA_TEST_NOT_UTF8", "\xff\xfe", 1);
    ::setenv("LODRA_TEST_EMPTY", "", 1);
    auto const environment = aws::process_environment();
    EXPECT_EQ(environment("LODRA_TEST_NOT_UTF8"), std::nullopt);
    // A variable that is set to nothing reads as an empty text, not as unset.
    EXPECT_EQ(environment("LODRA_TEST_EMPTY"), "");
    ::unsetenv("LODRA_TEST_NOT_UTF8");
    ::unsetenv("LODRA_TEST_EMPTY");
}

// Exactly "default" gives the bare base name; any other identifier here is appended after a hyphen
// with its case kept. "Default" therefore gets its own service and does not share entries with
// "default". The same rule holds for the legacy base.
TEST(AiCredentials, ServiceNames) {
    EXPECT_EQ(credential_service_for("default"), "lodra");
    EXPECT_EQ(credential_service_for("Default"), "lodra-Default");
    EXPECT_EQ(credential_service_name(kLegacyCredentialBase, "default"), "tamso-finance");
    EXPECT_EQ(credential_service_name(kLegacyCredentialBase, "1b4e28ba-2fa1-11d2-883f-0016d3cca427"),
              "tamso-finance-1b4e28ba-2fa1-11d2-883f-0016d3cca427");
}

// A store that hands back another value for one entry once it is written,
// the way a broken keyring would.
class GarblingStore final : public platform::CredentialStore {
public:
    // `service` is the one service whose reads come back altered; reads of other services are
    // passed through as they are.
    explicit GarblingStore(std::string service)
        : inner_(platform::make_in_memory_store()), garbled_(std::move(service)) {}
    Result<std::optional<std::string>> get(std::string_view service, std::string_view account) override {
        auto value = TRY(inner_->get(service, account));
        // A stored "sk" reads back as "sk?". An absent entry stays absent, so the service looks
        // empty until something is written to it, and the change shows up only when the copy is
        // read back.
        if (value && service == garbled_) return std::optional<std::string>(*value + "?");
        return value;
    }
    Result<void> set(std::string_view s, std::string_view a, std::string_view v) override {
        return inner_->set(s, a, v);
    }
    Result<void> remove(std::string_view s, std::string_view a) override { return inner_->remove(s, a); }
    // Direct access to the store underneath, so a test can prepare entries and see what is really
    // stored without the altered reads.
    platform::CredentialStore& inner() { return *inner_; }

private:
    std::shared_ptr<platform::CredentialStore> inner_;
    std::string garbled_;
};

// Covers both outcomes of a move that works: entries missing under the new service are copied
// over, and an entry that already exists there is kept. In both cases the legacy entry is gone
// afterwards.
TEST(LegacyMove, MovesEveryEntryOnce) {
    auto store = platform::make_in_memory_store();
    for (auto const account : kCredentialAccounts) ASSERT_TRUE(store->set("tamso-finance", account, "v"));
    ASSERT_TRUE(store->set("tamso-finance-p2", "openai_api_key", "legacy"));
    // Profile "p2" has the same account under both services with different values, which shows
    // which of the two wins.
    ASSERT_TRUE(store->set("lodra-p2", "openai_api_key", "current"));

    {
        // The inner block ends this capture before the second one further down starts.
        testing::LogCapture log;
        migrate_and_log_legacy_ai_credentials(*store, {"default", "p2"});
        // The 4 moved are the entries of "default", one for each name in kCredentialAccounts; the
        // 1 already present is the key of "p2".
        EXPECT_THAT(log.messages(),
                    ElementsAre("Migrated AI credentials: 4 moved, 1 already present under the Lodra service"));
    }
    for (auto const account : kCredentialAccounts) {
        EXPECT_EQ(store->get("lodra", account).value(), "v");
        EXPECT_EQ(store->get("tamso-finance", account).value(), std::nullopt);
    }
    // The value under the new service is not overwritten by the legacy one, which is dropped.
    EXPECT_EQ(store->get("lodra-p2", "openai_api_key").value(), "current");
    EXPECT_EQ(store->get("tamso-finance-p2", "openai_api_key").value(), std::nullopt);

    // With the legacy entries gone, a repeated run finds nothing to do: all three counts are zero,
    // and the logging form writes no line at all. The move can therefore run at every start.
    auto const second = migrate_legacy_ai_credentials(*store, {"default", "p2"});
    EXPECT_EQ(second.moved + second.already_present + second.failures.size(), 0u);
    testing::LogCapture again;
    migrate_and_log_legacy_ai_credentials(*store, {"default", "p2"});
    EXPECT_TRUE(again.lines().empty());
}

// The move reads its copy back before it gives up the original. Here "sk" is written and "sk?"
// comes back, so the entry counts as a failure, not as moved, and gets a log line of its own after
// the summary.
TEST(LegacyMove, AValueThatReadsBackDifferentlyStaysWhereItWas) {
    GarblingStore store("lodra");
    ASSERT_TRUE(store.inner().set("tamso-finance", "openai_api_key", "sk"));
    testing::LogCapture log;
    migrate_and_log_legacy_ai_credentials(store, {"default"});
    EXPECT_THAT(log.messages(),
                ElementsAre("Migrated AI credentials: 0 moved, 0 already present under the Lodra service",
                            "An AI credential could not be migrated and will be retried on the next launch "
                            "(openai_api_key: the copied credential did not read back identically)"));
    // The bad copy has to be taken back as well. If it stayed, the next run would find the account
    // present under the new service and drop the legacy value, as the test above shows for "p2".
    EXPECT_EQ(store.inner().get("lodra", "openai_api_key").value(), std::nullopt);
    EXPECT_EQ(store.inner().get("tamso-finance", "openai_api_key").value(), "sk");
}

// Counts the lookups of a store that lists its services.
class CountingStore final : public platform::CredentialStore {
public:
    // Only reads of a value are counted; writes, removals and the listing of services leave the
    // counter alone.
    Result<std::optional<std::string>> get(std::string_view s, std::string_view a) override {
        ++gets;
        return inner_->get(s, a);
    }
    Result<void> set(std::string_view s, std::string_view a, std::string_view v) override {
        return inner_->set(s, a, v);
    }
    Result<void> remove(std::string_view s, std::string_view a) override { return inner_->remove(s, a); }
    // Passes on the inner store's list of services, from which the move can tell which profiles
    // have legacy entries without reading each account.
    Result<std::set<std::string, std::less<>>> services_present() override { return inner_->services_present(); }
    int gets = 0;

private:
    std::shared_ptr<platform::CredentialStore> inner_ = platform::make_in_memory_store();
};

// Guards the cost of the move at start-up. One hundred profiles, "default" and "profile-1" to
// "profile-99", each have an entry under the new service and none under the legacy one.
TEST(LegacyMove, OnlyProfilesWithLegacyEntriesAreLookedUp) {
    CountingStore store;
    std::vector<std::string> ids{"default"};
    for (int i = 1; i < 100; ++i) ids.push_back("profile-" + std::to_string(i));
    for (auto const& id : ids) ASSERT_TRUE(store.set(credential_service_for(id), "openai_api_key", "current"));

    auto const nothing = migrate_legacy_ai_credentials(store, ids);
    EXPECT_EQ(nothing.moved + nothing.already_present + nothing.failures.size(), 0u);
    // Not a single value is read when no legacy service is listed, however many profiles there
    // are.
    EXPECT_EQ(store.gets, 0);

    // Profile 57 has a current OpenAI key but no region under the new service. Presence is judged
    // by account, not by service, so the region is moved and not counted as already present.
    ASSERT_TRUE(store.set("tamso-finance-profile-57", "aws_region", "eu-west-1"));
    auto const one = migrate_legacy_ai_credentials(store, ids);
    EXPECT_EQ(one.moved, 1u);
    EXPECT_EQ(store.get("lodra-profile-57", "aws_region").value(), "eu-west-1");
    EXPECT_EQ(store.get("tamso-finance-profile-57", "aws_region").value(), std::nullopt);
}

} // namespace
} // namespace lodra::ai
