// `get_user_profile` and `save_user_profile` through the dispatcher, as the
// page receives their replies: a recording host on a temp application-data
// folder, a scripted sign-in session and the real document files.
#include <fstream>
#include <sstream>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "auth/session.hpp"
#include "commands/profile.hpp"
#include "commands/registry.hpp"
#include "core/clock.hpp"
#include "support/recording_host.hpp"
#include "support/temp_dir.hpp"

namespace lodra::commands {
namespace {

namespace fs = std::filesystem;

// A sign-in session whose outcome the test sets.
class FakeSession final : public auth::SignInSession {
public:
    explicit FakeSession(Result<auth::Identity> outcome) : outcome_(std::move(outcome)) {}
    // Hands out a copy of the stored outcome, so repeated commands in one test meet the same
    // identity or the same error.
    Result<auth::Identity> require_signed_in_identity() override { return outcome_; }

private:
    Result<auth::Identity> outcome_;
};

struct Answer {
    ReplyStatus status{};
    std::string text;
};

// Compared as whole text, so the key order and the recoverable flag are part of what the tests
// hold fixed.
constexpr char const* kSignedOutReply =
    R"({"message":"You need to be signed in to view your profile.","recoverable":true,"type":"auth"})";

class ProfileDocumentCommands : public ::testing::Test {
protected:
    ProfileDocumentCommands() { register_profile_document_commands(registry_); }

    void sign_in(std::string sub) {
        // Registered under the interface type, not FakeSession. The signed-out test registers its
        // SignedOutSession the same way, so the commands meet either kind through one type.
        host_.states().manage<auth::SignInSession>(
            std::make_shared<FakeSession>(auth::Identity{.sub = std::move(sub), .email = "a@b.c", .name = "A"}));
    }

    // Dispatches one command, waits for the host's tasks and returns the reply it collected. The
    // mutex is there because an asynchronous command may reply from another thread.
    Answer call(std::string_view name, Json arguments = Json::object()) {
        std::mutex mutex;
        std::vector<Answer> answers;
        Reply reply([&](ReplyStatus status, std::string text) {
            std::lock_guard lock(mutex);
            answers.push_back({status, std::move(text)});
        });
        EXPECT_TRUE(dispatch(registry_, name, Payload(std::move(arguments)), host_, std::move(reply)));
        // The reply callback refers to locals of this function, so the tasks must finish before it
        // returns. After the wait the answers can also be read without the lock.
        host_.wait_for_tasks();
        EXPECT_EQ(answers.size(), 1u);
        // A command that sent no reply has already failed the size check above; the default Answer
        // just avoids calling front() on an empty vector.
        return answers.empty() ? Answer{} : answers.front();
    }

    fs::path profiles() const { return data_ / "profiles"; }

    testing::TempDir dir_;
    // Members initialise in the order they are declared: data_ is built from dir_, and host_ from
    // data_. The folder is named here but not created, which lets tests check that a refused
    // command left nothing on disk.
    fs::path data_ = dir_ / "data";
    testing::RecordingHost host_{data_};
    Registry registry_;
    // Holds the clock at 2026-03-14 12:00 UTC. Both the timestamps in saved documents and the age
    // check depend on this date.
    clock::ScopedPin pin_{date::sys_days{date::year{2026} / 3 / 14} + std::chrono::hours(12)};
};

TEST_F(ProfileDocumentCommands, SaveThenGetGiveTheSameDocument) {
    sign_in("user-1");
    // With no document stored yet, the answer is a JSON null and not an error.
    EXPECT_EQ(call("get_user_profile").text, "null");

    auto const saved = call("save_user_profile", Json{{"first_name", " Ada "},
                                                      {"last_name", nullptr},
                                                      {"birth_date", "1990-12-10"},
                                                      {"income_bracket", "50k_99k"},
                                                      {"income_bracket_currency", "eur"},
                                                      {"country_code", "CA"},
                                                      {"subdivision_code", "CA-QC"}});
    ASSERT_EQ(saved.status, ReplyStatus::Resolved) << saved.text;
    // The saved text differs from the input in two places: " Ada " loses its outer spaces and
    // "eur" becomes "EUR". Both timestamps are the pinned time, since this is the first save.
    EXPECT_EQ(saved.text, R"({"schema_version":1,"cognito_sub":"user-1","first_name":"Ada","last_name":null,)"
                          R"("birth_date":"1990-12-10","income_bracket":"50k_99k","income_bracket_currency":"EUR",)"
                          R"("country_code":"CA","subdivision_code":"CA-QC","created_at":"2026-03-14T12:00:00+00:00",)"
                          R"("updated_at":"2026-03-14T12:00:00+00:00"})");

    auto const got = call("get_user_profile");
    EXPECT_EQ(got.status, ReplyStatus::Resolved);
    EXPECT_EQ(got.text, saved.text);
    EXPECT_TRUE(fs::exists(profiles() / "user-1.json"));
}

TEST_F(ProfileDocumentCommands, MissingKeysReadAsNullAndTheAccountComesFromTheSession) {
    sign_in("user-1");
    // A subject named by the page is not an argument and changes nothing.
    auto const saved = call("save_user_profile", Json{{"cognito_sub", "someone-else"}});
    ASSERT_EQ(saved.status, ReplyStatus::Resolved) << saved.text;
    auto const reply = Json::parse(saved.text);
    EXPECT_EQ(reply["cognito_sub"], "user-1");
    // The one argument sent is not a field of the command, so each profile field is missing and
    // must be stored as null rather than refused.
    for (auto const* key : {"first_name", "last_name", "birth_date", "income_bracket", "income_bracket_currency",
                            "country_code", "subdivision_code"})
        EXPECT_TRUE(reply[key].is_null()) << key;
    EXPECT_FALSE(fs::exists(profiles() / "someone-else.json"));
}

TEST_F(ProfileDocumentCommands, ValidationFailuresAreErrorRecords) {
    sign_in("user-1");
    // Someone born on 2008-03-15 turns 18 on 2026-03-15, one day after the pinned date, so this is
    // the closest birth date that is still too young.
    auto const refused = call("save_user_profile", Json{{"birth_date", "2008-03-15"}, {"country_code", "ca"}});
    EXPECT_EQ(refused.status, ReplyStatus::Rejected);
    EXPECT_EQ(refused.text,
              R"({"field":"birth_date","message":"You must be at least 18 years old","type":"validation"})");
    EXPECT_FALSE(fs::exists(profiles()));
}

TEST_F(ProfileDocumentCommands, ArgumentsThatAreNotTextAreRefusedBeforeTheBody) {
    sign_in("user-1");
    // The valid first name does not help: one argument of the wrong type refuses the whole call.
    // The reply is then a bare JSON string, not an error record with a type and a field.
    auto const refused = call("save_user_profile", Json{{"first_name", "Ada"}, {"birth_date", 19901210}});
    EXPECT_EQ(refused.status, ReplyStatus::Rejected);
    EXPECT_EQ(refused.text,
              R"("invalid args `birth_date` for command `save_user_profile`: invalid type: integer `19901210`, )"
              R"(expected a string")");
    EXPECT_FALSE(fs::exists(profiles()));
}

TEST_F(ProfileDocumentCommands, SignedOutFailsBothAndTouchesNoFile) {
    // No session registered at all, then one that reports signed out.
    for (int round = 0; round < 2; ++round) {
        // Round 0 runs with no session registered and round 1 with one that reports signed out;
        // the page must not see a difference.
        if (round == 1) host_.states().manage<auth::SignInSession>(std::make_shared<auth::SignedOutSession>());
        auto const get = call("get_user_profile");
        EXPECT_EQ(get.status, ReplyStatus::Rejected);
        EXPECT_EQ(get.text, kSignedOutReply);
        auto const save = call("save_user_profile", Json{{"first_name", "Ada"}});
        EXPECT_EQ(save.status, ReplyStatus::Rejected);
        EXPECT_EQ(save.text, kSignedOutReply);
    }
    // Checks the data folder itself, not just profiles, so the sign-in check has to come before
    // any folder is created.
    EXPECT_FALSE(fs::exists(data_));
}

TEST_F(ProfileDocumentCommands, SessionAndFolderFailuresPassThroughUnchanged) {
    host_.states().manage<auth::SignInSession>(
        std::make_shared<FakeSession>(fail(AppError::auth(auth::kUnreadableSessionMessage, true))));
    EXPECT_EQ(call("get_user_profile").text,
              R"({"message":"Your saved session could not be read. Please sign in again.","recoverable":true,)"
              R"("type":"auth"})");

    // A second host on the same folder, so that the folder error can be set without the unreadable
    // session registered on host_ getting in first.
    testing::RecordingHost other_host{data_};
    other_host.states().manage<auth::SignInSession>(
        std::make_shared<FakeSession>(auth::Identity{.sub = "user-1", .email = "", .name = ""}));
    other_host.set_app_data_dir_error(AppError::file("Failed to resolve app data dir: no home"));
    // These two calls skip the dispatcher and compare the AppError values themselves.
    EXPECT_EQ(profile::get_user_profile(other_host).error(), AppError::file("Failed to resolve app data dir: no home"));
    EXPECT_EQ(profile::save_user_profile(other_host, "Ada", {}, {}, {}, {}, {}, {}).error(),
              AppError::file("Failed to resolve app data dir: no home"));
}

TEST_F(ProfileDocumentCommands, AnUnusableDocumentReadsAsNull) {
    sign_in("user-1");
    fs::create_directories(profiles());
    // The stream is a temporary, so the file is flushed and closed at the end of this statement,
    // before the command reads it.
    std::ofstream(profiles() / "user-1.json") << "{ not json";
    EXPECT_EQ(call("get_user_profile").text, "null");
    // The unreadable text is kept under a new suffix, so answering null does not lose what was on
    // disk.
    EXPECT_TRUE(fs::exists(profiles() / "user-1.json.corrupt"));
}

TEST_F(ProfileDocumentCommands, BothRowsAreAsynchronous) {
    for (auto const* name : {"get_user_profile", "save_user_profile"}) {
        auto const* row = registry_.find(name);
        ASSERT_NE(row, nullptr) << name;
        EXPECT_EQ(row->shape, Shape::Async) << name;
    }
}

} // namespace
} // namespace lodra::commands
