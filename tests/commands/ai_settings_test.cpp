// The AI settings commands through the dispatcher, on the real keyring (a
// private Secret Service started by tests/support/with-keyring) and against
// fake Bedrock and OpenAI services: save, test, clear, the failures of each,
// and a profile switch while a key test is under way.
#include "commands/settings.hpp"

#include <future>
#include <mutex>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "commands/datasets.hpp"
#include "commands/network_calls.hpp"
#include "db/config.hpp"
#include "fakes/fake_bedrock.hpp"
#include "fakes/fake_openai.hpp"
#include "platform/credential_store.hpp"
#include "storage/datasets.hpp"
#include "support/recording_host.hpp"
#include "support/temp_dir.hpp"

namespace lodra::commands {
namespace {

using ::testing::HasSubstr;

// One command's reply. For a refusal, `text` holds the error, so a failed expectation can print
// it.
struct Answer {
    ReplyStatus status{};
    std::string text;
    bool ok() const { return status == ReplyStatus::Resolved; }
};

// The fakes are set up with these values, so a save succeeds with them and the rejected cases
// below differ from them.
constexpr char kOpenAiKey[] = "sk-test-valid";
constexpr char kAwsKeyId[] = "AKIDSETTINGS";
constexpr char kAwsSecret[] = "settings/secret";

// The database and directory are new for each test, but the keyring outlives a fixture. Both the
// constructor and the destructor therefore delete the keys of "default".
class AiSettings : public ::testing::Test {
protected:
    AiSettings() {
        bedrock_.add_key(kAwsKeyId, kAwsSecret);
        // The registry must exist before a profile can be selected. The states go to the host
        // first as well, because select_dataset receives just the host and has to find them there.
        storage::datasets::ensure_registry(app_.path()).value();
        host_.manage(db_);
        host_.manage(store_);
        ai::ClientSettings settings;
        settings.bedrock_pattern = bedrock_.endpoint_pattern();
        settings.openai_base = openai_.api_base();
        // Every variable reads as unset, so keys or a region in the developer's own environment
        // cannot change a result.
        settings.environment = [](std::string_view) { return std::optional<std::string>(); };
        settings.retry_base = std::chrono::milliseconds(1);
        ai::AiState state;
        state.store = store_;
        state.settings = std::make_shared<ai::ClientSettings const>(std::move(settings));
        ai_state_ = host_.manage(std::make_shared<ai::AiStateLock>(std::move(state)));
        // value() throws when the selection fails, which stops the test here and not at some
        // later, less clear expectation.
        datasets::select_dataset(host_, "default").value();
        ai::delete_ai_credentials(*store_, "default");
    }
    ~AiSettings() override { ai::delete_ai_credentials(*store_, "default"); }

    // Starts a command; the future gives its one answer.
    std::future<Answer> start(std::string_view name, Json arguments = Json::object()) {
        // The promise is shared with the reply callback, because the answer may arrive after this
        // function has returned. A promise takes one value, so a second answer would throw.
        auto promise = std::make_shared<std::promise<Answer>>();
        auto future = promise->get_future();
        Reply reply([promise](ReplyStatus status, std::string text) { promise->set_value({status, std::move(text)}); });
        EXPECT_TRUE(dispatch(name, Payload(std::move(arguments)), host_, std::move(reply)));
        return future;
    }
    // Blocks until the answer is there. Use start() for a command whose request a fake is holding,
    // or the test waits for ever.
    Answer call(std::string_view name, Json arguments = Json::object()) { return start(name, arguments).get(); }

    // Reads from the profile that is open now, so after a switch it looks into the new one.
    // value() unwraps the database result; the optional that remains is empty when the key was
    // never set.
    std::optional<std::string> config(std::string_view key) {
        return db_
            ->with_database(
                [&](db::Connection& c) -> Result<std::optional<std::string>> { return db::config::get_config(c, key); })
            .value();
    }
    // Asks the keyring itself and takes the profile by name, so it can also check a profile that
    // is not open.
    std::optional<std::string> stored(std::string_view profile, std::string_view account) {
        return store_->get(ai::credential_service_for(profile), account).value();
    }
    bool has_backend() { return ai_state_->lock().guard->has_backend(); }

    // host_ is built from this directory's path, so app_ has to stay declared above it.
    testing::TempDir app_;
    testing::RecordingHost host_{app_.path()};
    std::shared_ptr<storage::DbState> db_ = std::make_shared<storage::DbState>();
    std::shared_ptr<platform::CredentialStore> store_ = platform::make_secret_service_store();
    std::shared_ptr<ai::AiStateLock> ai_state_;
    testing::FakeBedrock bedrock_{"eu-west-1"};
    testing::FakeOpenAi openai_{kOpenAiKey};
};

// The region has a default even though nothing was saved, while the provider is null.
TEST_F(AiSettings, AFreshProfileHasNothingConfigured) {
    auto const config = call("get_ai_config");
    EXPECT_EQ(config.text, R"({"provider":null,"configured":false,"region":"us-east-1"})");
    auto const test = call("test_ai_connection");
    EXPECT_FALSE(test.ok());
    EXPECT_THAT(test.text, HasSubstr("not_configured"));
}

TEST_F(AiSettings, SaveTestAndClearAnOpenAiKey) {
    auto const saved = call("save_openai_credentials", {{"api_key", kOpenAiKey}});
    ASSERT_TRUE(saved.ok()) << saved.text;
    EXPECT_EQ(saved.text, "null");
    EXPECT_EQ(stored("default", "openai_api_key"), kOpenAiKey);
    EXPECT_EQ(call("get_ai_config").text, R"({"provider":"openai","configured":true,"region":"us-east-1"})");
    EXPECT_EQ(call("test_ai_connection").text, R"({"status":"ok","provider":"openai"})");

    // Clearing removes the key but not the choice of provider: the config still says "openai", now
    // with `configured` false.
    auto const cleared = call("clear_ai_credentials");
    ASSERT_TRUE(cleared.ok()) << cleared.text;
    EXPECT_EQ(stored("default", "openai_api_key"), std::nullopt);
    EXPECT_EQ(call("get_ai_config").text, R"({"provider":"openai","configured":false,"region":"us-east-1"})");
    EXPECT_THAT(call("test_ai_connection").text, HasSubstr("not_configured"));
}

// Saving AWS keys makes bedrock the active provider and leaves the other key in the keyring. The
// count of refused requests must stay 0, which a good final answer alone would not show.
TEST_F(AiSettings, SaveAwsKeysKeepsTheOpenAiKeyAndTestsBedrock) {
    ASSERT_TRUE(call("save_openai_credentials", {{"api_key", kOpenAiKey}}).ok());
    auto const saved =
        call("save_aws_credentials", {{"access_key", kAwsKeyId}, {"secret_key", kAwsSecret}, {"region", "eu-west-1"}});
    ASSERT_TRUE(saved.ok()) << saved.text;
    EXPECT_EQ(stored("default", "aws_access_key_id"), kAwsKeyId);
    EXPECT_EQ(stored("default", "aws_region"), "eu-west-1");
    EXPECT_EQ(stored("default", "openai_api_key"), kOpenAiKey);
    EXPECT_EQ(call("get_ai_config").text, R"({"provider":"bedrock","configured":true,"region":"eu-west-1"})");
    EXPECT_EQ(call("test_ai_connection").text, R"({"status":"ok","provider":"bedrock"})");
    EXPECT_EQ(bedrock_.refused(), 0);

    // Rebuilt from the keyring, as after a restart or a profile switch.
    datasets::select_dataset(host_, "default").value();
    EXPECT_EQ(call("test_ai_connection").text, R"({"status":"ok","provider":"bedrock"})");
}

// `name` becomes the end of the test's name, so it must be unique in the table and consist of
// letters, digits and underscores.
struct Rejected {
    char const* name;
    char const* command;
    Json arguments;
};

class AiSettingsRejected : public AiSettings, public ::testing::WithParamInterface<Rejected> {};

// A failed check must leave no trace in three places: the keyring, the profile's config and the
// backend in memory. The keys therefore have to be tested before they are stored.
TEST_P(AiSettingsRejected, ARejectedKeyStoresNothing) {
    auto const answer = call(GetParam().command, GetParam().arguments);
    EXPECT_FALSE(answer.ok());
    EXPECT_THAT(answer.text, HasSubstr("invalid_credentials"));
    for (auto const account : ai::kCredentialAccounts) EXPECT_EQ(stored("default", account), std::nullopt);
    EXPECT_EQ(config("ai_configured"), std::nullopt);
    EXPECT_EQ(config("ai_provider"), std::nullopt);
    EXPECT_FALSE(has_backend());
}

// Each AWS row changes one value of the set that the save test above uses with success. EU-WEST-1
// is refused although it differs from the good region in case alone, so the text is not converted
// first.
INSTANTIATE_TEST_SUITE_P(
    Table, AiSettingsRejected,
    ::testing::Values(Rejected{"openai_wrong_key", "save_openai_credentials", {{"api_key", "sk-wrong"}}},
                      Rejected{"openai_empty_key", "save_openai_credentials", {{"api_key", ""}}},
                      Rejected{"aws_wrong_secret",
                               "save_aws_credentials",
                               {{"access_key", kAwsKeyId}, {"secret_key", "nope"}, {"region", "eu-west-1"}}},
                      Rejected{"aws_wrong_region",
                               "save_aws_credentials",
                               {{"access_key", kAwsKeyId}, {"secret_key", kAwsSecret}, {"region", "us-east-1"}}},
                      Rejected{"aws_region_with_slash",
                               "save_aws_credentials",
                               {{"access_key", kAwsKeyId}, {"secret_key", kAwsSecret}, {"region", "x.example.org/"}}},
                      Rejected{"aws_region_with_capitals",
                               "save_aws_credentials",
                               {{"access_key", kAwsKeyId}, {"secret_key", kAwsSecret}, {"region", "EU-WEST-1"}}}),
    [](auto const& info) { return std::string(info.param.name); });

// The request count of 0 shows that a missing argument is refused before the service is contacted.
TEST_F(AiSettings, ArgumentsAreRequired) {
    auto const answer = call("save_aws_credentials", {{"access_key", kAwsKeyId}, {"region", "eu-west-1"}});
    EXPECT_FALSE(answer.ok());
    EXPECT_THAT(answer.text, HasSubstr("secret_key"));
    EXPECT_EQ(bedrock_.requests(), 0);
}

TEST_F(AiSettings, AProfileSwitchDuringTheKeyTestConfiguresNoProfile) {
    auto const other = datasets::create_dataset(host_).value().id;
    // The fake holds back its answer, and the wait below ensures the request has reached it. The
    // switch thus falls between the request and its answer on every run.
    openai_.hold();
    auto pending = start("save_openai_credentials", {{"api_key", kOpenAiKey}});
    openai_.wait_until_held();
    datasets::select_dataset(host_, other).value();
    openai_.release();
    auto const answer = pending.get();
    EXPECT_FALSE(answer.ok());
    EXPECT_EQ(answer.text, R"({"message":")" + std::string(settings::kProfileChangedMessage) +
                               R"(","recoverable":true,"type":"ai_service"})");
    // The key was good, but the profile it was meant for is no longer open. It must go neither to
    // the old profile nor to the new one.
    EXPECT_EQ(stored("default", "openai_api_key"), std::nullopt);
    EXPECT_EQ(stored(other, "openai_api_key"), std::nullopt);
    EXPECT_EQ(config("ai_provider"), std::nullopt); // the profile switched to
    EXPECT_FALSE(has_backend());
    EXPECT_EQ(ai_state_->lock().guard->profile_id, other);
}

// The held test works on its own copy of the backend, so clearing neither waits for it nor breaks
// it. The test still answers ok while the shared state has no backend left.
TEST_F(AiSettings, ACopiedHandleFinishesWhileTheKeysAreCleared) {
    ASSERT_TRUE(call("save_openai_credentials", {{"api_key", kOpenAiKey}}).ok());
    openai_.hold();
    auto pending = start("test_ai_connection");
    openai_.wait_until_held(1);
    ASSERT_TRUE(call("clear_ai_credentials").ok());
    openai_.release();
    EXPECT_EQ(pending.get().text, R"({"status":"ok","provider":"openai"})");
    EXPECT_FALSE(has_backend());
}

TEST_F(AiSettings, StalledCallsLeaveOtherCommandsAnswering) {
    // The pool must have room for the 20 calls at once. With fewer than 20 places the wait for 20
    // held requests would never end.
    host_.manage(std::make_shared<NetworkCallPool>(24));
    ASSERT_TRUE(call("save_openai_credentials", {{"api_key", kOpenAiKey}}).ok());
    openai_.hold();
    std::vector<std::future<Answer>> stalled;
    for (int i = 0; i < 20; ++i) stalled.push_back(start("test_ai_connection"));
    openai_.wait_until_held(20);
    // An async command on the task pool and a sync one both answer meanwhile.
    EXPECT_TRUE(call("select_dataset", {{"dataset_id", "default"}}).ok());
    EXPECT_EQ(call("get_ai_config").text, R"({"provider":"openai","configured":true,"region":"us-east-1"})");
    openai_.release();
    for (auto& pending : stalled) EXPECT_EQ(pending.get().text, R"({"status":"ok","provider":"openai"})");
}

} // namespace
} // namespace lodra::commands
