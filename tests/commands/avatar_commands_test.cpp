// `set_user_avatar` and `get_user_avatar` through the dispatcher, with a
// fake sign-in session and a real application-data folder: the replies as
// the page receives them, the signed-out and failing-session paths, the
// order of the steps, and an earlier picture kept when a new one is refused.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "auth/session.hpp"
#include "commands/profile.hpp"
#include "commands/registry.hpp"
#include "core/task_pool.hpp"
#include "support/manifest_check.hpp"
#include "support/picture_fixtures.hpp"
#include "support/temp_dir.hpp"

namespace lodra::commands {
namespace {

namespace fs = std::filesystem;
using namespace testing::pictures;

// Hands back a copy of the Result it was built with, so a test fixes the signed-in identity or the
// session failure before the command runs, and repeated calls within one test agree.
class FakeSession final : public auth::SignInSession {
public:
    explicit FakeSession(Result<auth::Identity> identity) : identity_(std::move(identity)) {}
    Result<auth::Identity> require_signed_in_identity() override { return identity_; }

private:
    Result<auth::Identity> identity_;
};

// Tasks given to spawn() run on pool threads, so a reply may arrive on another thread than the
// test's. A test must call wait_for_tasks() before it looks at what a command did.
class TestHost final : public Host {
public:
    explicit TestHost(fs::path app_data_dir) : app_data_dir_(std::move(app_data_dir)) {}
    ManagedStates& states() override { return states_; }
    void emit(std::string_view, OrderedJson) override {}
    Result<fs::path> app_data_dir() override {
        // Read afresh on every call, so a test can set app_data_dir_error_ after the fixture is
        // built; once set, it wins over the folder.
        if (app_data_dir_error_) return fail(*app_data_dir_error_);
        return app_data_dir_;
    }
    void spawn(std::function<void()> task) override { pool_.post(std::move(task)); }
    void wait_for_tasks() { pool_.wait_idle(); }

    std::optional<AppError> app_data_dir_error_;

private:
    ManagedStates states_;
    fs::path app_data_dir_;
    // Declared last and therefore destroyed first, while the states and the folder path that a
    // task may use still exist.
    TaskPool pool_{2};
};

struct Answer {
    ReplyStatus status{};
    std::string text;
};

// The tests compare this as text, so the order of the keys and the lack of spaces count as much as
// the message.
constexpr char const* kSignedOutReply =
    R"({"message":"You need to be signed in to view your profile.","recoverable":true,"type":"auth"})";

class AvatarCommands : public ::testing::Test {
protected:
    AvatarCommands() { register_avatar_commands(registry_); }

    // Tests that leave this out run with no session registered, which is a case of its own in the
    // signed-out test.
    void sign_in(std::string sub = "user-123") {
        host_.states().manage<auth::SignInSession>(
            std::make_shared<FakeSession>(auth::Identity{.sub = std::move(sub), .email = "a@b.c", .name = "A"}));
    }

    // Dispatches one command and waits for its single reply. The reply callback refers to the
    // local mutex and vector, so the wait has to finish before this function returns. A vector is
    // used so that a second reply shows up as a size of 2 instead of overwriting the first.
    Answer call(std::string_view name, Json arguments = Json::object()) {
        std::mutex mutex;
        std::vector<Answer> answers;
        Reply reply([&](ReplyStatus status, std::string text) {
            std::lock_guard lock(mutex);
            answers.push_back({status, std::move(text)});
        });
        EXPECT_TRUE(dispatch(registry_, name, Payload(std::move(arguments)), host_, std::move(reply)));
        host_.wait_for_tasks();
        EXPECT_EQ(answers.size(), 1u);
        // EXPECT_EQ does not stop the function, so a missing reply still gets here; front() on an
        // empty vector would be undefined.
        return answers.empty() ? Answer{} : answers.front();
    }

    Answer set_avatar(fs::path const& file) { return call("set_user_avatar", Json{{"file_path", file.string()}}); }

    // The name matters as well as the bytes: "lying.jpg" below holds PNG data under a JPEG
    // extension.
    fs::path picture(char const* name, std::vector<std::byte> const& bytes) {
        write_file(dir_ / name, bytes);
        return dir_ / name;
    }

    fs::path profiles() const { return data_ / "profiles"; }

    testing::TempDir dir_;
    // The order of these members is needed: data_ is built from dir_, and host_ from data_. The
    // test pictures go into dir_ itself, outside the application-data folder.
    fs::path data_ = dir_ / "data";
    TestHost host_{data_};
    Registry registry_;
};

TEST_F(AvatarCommands, SetThenGetGiveTheSameAvatar) {
    sign_in();
    auto const set = set_avatar(picture("me.png", rgb_png(100, 80)));
    ASSERT_EQ(set.status, ReplyStatus::Resolved) << set.text;
    auto const reply = Json::parse(set.text);
    // Parsed a second time to check the order of the keys. Sorted by name, image_base64 would come
    // before mime_type, so a parse that sorts could not show the order the page receives.
    auto const ordered = OrderedJson::parse(set.text);
    std::vector<std::string> keys;
    for (auto const& item : ordered.items()) keys.push_back(item.key());
    EXPECT_THAT(keys, ::testing::ElementsAre("mime_type", "image_base64", "uploaded_at"));
    EXPECT_EQ(reply["mime_type"], "image/png");
    // Standard Base64 of a PNG file: its signature encodes to "iVBORw0KGgo".
    EXPECT_THAT(reply["image_base64"].get<std::string>(), ::testing::StartsWith("iVBORw0KGgo"));
    // The whole text has to match: the standard alphabet, with "=" at the end alone. A "data:"
    // prefix, a line break or the URL variant's "-" and "_" would fail.
    EXPECT_THAT(reply["image_base64"].get<std::string>(), ::testing::MatchesRegex("[A-Za-z0-9+/]*=*"));

    auto const get = call("get_user_avatar");
    EXPECT_EQ(get.status, ReplyStatus::Resolved);
    // Equal text includes uploaded_at, so reading must return the time kept at upload and not make
    // a new one.
    EXPECT_EQ(get.text, set.text);
    EXPECT_TRUE(fs::exists(profiles() / "avatars.db"));
}

TEST_F(AvatarCommands, NothingStoredIsNullAndCreatesNothing) {
    sign_in();
    auto const get = call("get_user_avatar");
    EXPECT_EQ(get.status, ReplyStatus::Resolved);
    EXPECT_EQ(get.text, "null");
    // A read must not leave an empty folder or database behind for an account that has no picture.
    EXPECT_FALSE(fs::exists(profiles()));
}

TEST_F(AvatarCommands, PictureBelongsToTheAccount) {
    sign_in("first");
    ASSERT_EQ(set_avatar(picture("me.jpg", rgb_jpeg(400, 300))).status, ReplyStatus::Resolved);

    // A second host with its own session but the same data folder, so both accounts share what is
    // on disk. Having no picture is a successful result that holds an empty value, hence the two
    // separate checks.
    TestHost other_host{data_};
    other_host.states().manage<auth::SignInSession>(
        std::make_shared<FakeSession>(auth::Identity{.sub = "second", .email = "", .name = ""}));
    auto const other = profile::get_user_avatar(other_host);
    ASSERT_TRUE(other);
    EXPECT_FALSE(*other);
}

TEST_F(AvatarCommands, SignedOutIsRefusedBeforeTheFileIsLookedAt) {
    // No session registered at all, then the shell's signed-out session.
    EXPECT_EQ(set_avatar(dir_ / "missing.gif").text, kSignedOutReply);
    EXPECT_EQ(call("get_user_avatar").text, kSignedOutReply);
    host_.states().manage<auth::SignInSession>(std::make_shared<auth::SignedOutSession>());
    auto const refused = set_avatar(dir_ / "missing.gif");
    EXPECT_EQ(refused.status, ReplyStatus::Rejected);
    EXPECT_EQ(refused.text, kSignedOutReply);
    EXPECT_FALSE(fs::exists(profiles()));
}

TEST_F(AvatarCommands, SessionErrorsPassUnchanged) {
    host_.states().manage<auth::SignInSession>(
        std::make_shared<FakeSession>(fail(AppError::auth(auth::kUnreadableSessionMessage, true))));
    EXPECT_EQ(
        call("get_user_avatar").text,
        R"({"message":"Your saved session could not be read. Please sign in again.","recoverable":true,"type":"auth"})");
}

TEST_F(AvatarCommands, DataFolderErrorPassesUnchanged) {
    sign_in();
    // The account is signed in, so the folder is the one thing that can fail here. This error's
    // text has no "recoverable" key, unlike the auth errors.
    host_.app_data_dir_error_ = AppError::file("Failed to resolve app data dir: no home");
    EXPECT_EQ(call("get_user_avatar").text, R"({"message":"Failed to resolve app data dir: no home","type":"file"})");
}

TEST_F(AvatarCommands, RefusedPictureKeepsTheEarlierOne) {
    sign_in();
    auto const first = set_avatar(picture("first.png", rgb_png(60, 60)));
    ASSERT_EQ(first.status, ReplyStatus::Resolved);

    struct Row {
        char const* name;
        std::vector<std::byte> bytes;
        char const* reply;
    };
    // Each row fails at a different check or in a different way. For example, 4'194'305 bytes is
    // one more than 4 * 1024 * 1024, and 5000 x 5000 is 25 million pixels against a limit of 12
    // million.
    std::vector<Row> const rows = {
        {"broken.png", png_header_only(64, 64, 300),
         R"({"field":"user_avatar_unprocessable","message":"That image could not be prepared as a profile picture.","type":"validation"})"},
        {"cut.jpg",
         [] {
             auto jpeg = rgb_jpeg(300, 300);
             // The first half keeps the start of the JPEG, so the file still passes as one and
             // fails later, when the picture is prepared.
             jpeg.resize(jpeg.size() / 2);
             return jpeg;
         }(),
         R"({"field":"user_avatar_unprocessable","message":"That image could not be prepared as a profile picture.","type":"validation"})"},
        {"anim.gif", to_bytes("GIF89a"),
         R"({"field":"project_image_unsupported_type","message":"That file type cannot be used as a project image.","type":"validation"})"},
        {"empty.png", {}, R"({"field":"project_image_empty","message":"That file is empty.","type":"validation"})"},
        {"huge.jpg", std::vector<std::byte>(4'194'305),
         R"({"field":"project_image_too_large","message":"That image is larger than 4 MB.","type":"validation"})"},
        {"lying.jpg", rgb_png(30, 30),
         R"({"field":"project_image_content_mismatch","message":"That file's contents are not a usable PNG or JPEG image.","type":"validation"})"},
        {"giant.png", png_header_only(5000, 5000, 100),
         R"({"field":"project_image_dimensions","message":"That image is larger than 12 megapixels.","type":"validation"})"},
    };
    for (auto const& row : rows) {
        SCOPED_TRACE(row.name);
        auto const refused = set_avatar(picture(row.name, row.bytes));
        EXPECT_EQ(refused.status, ReplyStatus::Rejected);
        EXPECT_EQ(refused.text, row.reply);
        // Checked after every row, so a refusal that damaged or removed the stored picture is
        // reported under the row that caused it.
        EXPECT_EQ(call("get_user_avatar").text, first.text);
    }
}

TEST_F(AvatarCommands, AccountIdentifierIsCheckedBeforeAnythingIsStored) {
    sign_in("bad/identifier");
    // The picture is a valid one, so the slash in the identifier is the sole reason for the
    // refusal.
    auto const refused = set_avatar(picture("me.png", rgb_png(20, 20)));
    EXPECT_EQ(refused.text, R"({"field":"cognito_sub","message":"Invalid account identifier","type":"validation"})");
    EXPECT_FALSE(fs::exists(profiles()));
}

TEST_F(AvatarCommands, MissingFilePathIsRefusedByTheCommandLayer) {
    sign_in();
    auto const refused = call("set_user_avatar", Json::object());
    EXPECT_EQ(refused.status, ReplyStatus::Rejected);
    // The reply is a bare JSON string, quotes included, and not an object with a "type" as the
    // profile errors are.
    EXPECT_EQ(refused.text, R"("command set_user_avatar missing required key file_path")");
}

TEST_F(AvatarCommands, RowsAgreeWithTheManifest) {
    testing::expect_rows_match_manifest(registry_, {"get_user_avatar", "set_user_avatar"});
}

} // namespace
} // namespace lodra::commands
