// Tests of the self-updater against a real loopback feed (cpp-httplib on
// 127.0.0.1) serving a manifest and packages signed at test time by Debian's
// minisign: one table of feeds, from a good release to every way a release
// must be refused (tampered, wrong key, wrong platform, missing, truncated,
// older, malformed), each checked for its exact text and for leaving the
// installed program untouched; then the install rules, the version order,
// the key and signature formats and the page's plug-in commands.
#include "app/updater.hpp"

#include <sys/stat.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <fstream>
#include <future>
#include <iterator>
#include <map>
#include <mutex>
#include <string>
#include <thread>

#include <fmt/format.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "app/update_signature.hpp"
#include "bridge/page_calls.hpp"
#include "bridge/plugins/plugins.hpp"
#include "bridge/plugins/updater_plugin.hpp"
#include "core/app_info.hpp"
#include "core/base64.hpp"
#include "support/loopback_server.hpp"
#include "support/recording_host.hpp"
#include "support/run_tool.hpp"
#include "support/temp_dir.hpp"

namespace lodra::app {
namespace {

namespace fs = std::filesystem;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::StartsWith;

// A file that cannot be opened gives an empty string instead of an exception, because the
// iterators of a failed stream are at their end at once. A missing program therefore shows up as a
// failed comparison with the expected bytes.
std::string read_file(fs::path const& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// The parent folders come first because std::ofstream creates files but no folders. An existing
// file is emptied and refilled in place, so it keeps its permissions, and the stream closes on
// return, so the next step reads the full content.
void write_file(fs::path const& path, std::string_view content) {
    fs::create_directories(path.parent_path());
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << content;
}

std::string to_base64(std::string_view text) {
    return base64::encode(std::as_bytes(std::span(text.data(), text.size())));
}

// Uses the updater's own strict decoder and turns its refusal into an empty string, which the
// SigningKit constructor relies on when minisign has failed and there is nothing to decode.
std::string from_base64(std::string_view text) {
    auto bytes = minisign::decode_base64(text);
    return bytes ? std::string(bytes->begin(), bytes->end()) : std::string();
}

// Sorted because directory_iterator promises no order, while ElementsAre compares position by
// position. A folder that does not exist makes the iterator throw, so the staging folder has to be
// there even when it is expected to be empty.
std::vector<std::string> folder_entries(fs::path const& folder) {
    std::vector<std::string> names;
    for (auto const& entry : fs::directory_iterator(folder)) names.push_back(entry.path().filename().string());
    std::ranges::sort(names);
    return names;
}

// The new release's program: 200 kB, so a download takes several progress
// pieces.
std::string new_program() {
    // The script text takes the first 29 bytes and resize fills the rest with zeros; the loop then
    // overwrites from index 30 on. The result is the same on each run.
    std::string bytes = "#!/bin/sh\necho 'Lodra 0.4.0'\n";
    bytes.resize(200'000);
    // Index 30 gives 930 + 0, which is 162 after the mask. With i * 31 alone the bytes would
    // repeat every 256 positions; the slowly growing i / 97 shifts the pattern, so a piece written
    // at the wrong offset changes the content.
    for (std::size_t i = 30; i < bytes.size(); ++i) bytes[i] = static_cast<char>((i * 31 + i / 97) & 0xFF);
    return bytes;
}

// Its version matches current_version in settings(). What matters to the tests is that its bytes
// differ from new_program(), so one comparison tells whether the installed file was replaced.
constexpr std::string_view kOldProgram = "#!/bin/sh\necho 'Lodra 0.3.20'\n";

// Key pairs and signatures made once with the minisign command-line tool.
struct SigningKit {
    testing::TempDir dir;
    std::string release_key; // Base64 of the public key file, as configured
    std::string other_key;
    std::string release_key_id;
    std::string other_key_id;
    // Filled by its initializer before the constructor body runs, which then writes it to disk as
    // the file to sign. The feed serves these same bytes, so the signatures below fit them.
    std::string package = new_program();
    std::string signature;        // prehashed ("ED"), minisign's default
    std::string legacy_signature; // "Ed", with -l
    std::string other_signature;  // by the other key
    std::string forged_comment;   // good signature, trusted comment changed
    std::string failure;          // set when the tool is missing or failed

    // The function-local static is built on the first call and shared by the later ones, so the
    // minisign processes run once per test program and not once per test.
    static SigningKit const& get() {
        static SigningKit const kit;
        return kit;
    }

private:
    SigningKit() {
        fs::path const log = dir / "minisign.log";
        // minisign writes the key id without leading zeros, so one key in 16
        // has a shorter file; the configured form is the usual 152 characters.
        auto generate = [&](std::string const& name) {
            std::string key;
            // Draws a new pair until the encoded file has 152 characters, eight times at most; -f
            // lets a later attempt overwrite the earlier files and -W makes a secret key without a
            // password, so nothing waits for input. After the eighth attempt the last key is
            // returned whatever its length, and ReadsMinisignKeys asserts the 152.
            for (int attempt = 0; attempt < 8 && key.size() != 152; ++attempt) {
                int const status =
                    testing::run_tool({"minisign", "-G", "-f", "-W", "-p", (dir / (name + ".pub")).string(), "-s",
                                       (dir / (name + ".key")).string()},
                                      log);
                // The log is copied into the message here because it lies in the kit's temporary
                // folder. Once set, the failure stays, even if a later attempt in the loop
                // succeeds.
                if (status != 0)
                    failure = "minisign -G failed (scripts/bootstrap installs minisign): " + read_file(log);
                key = to_base64(read_file(dir / (name + ".pub")));
            }
            return key;
        };
        // Signs the file "lodra" in dir with the named secret key, writes the signature file under
        // the given name and returns it in Base64, the form in which the manifest carries it. Both
        // the key and the package must already be on disk.
        auto sign = [&](std::string const& key, std::string const& name, bool legacy) {
            std::vector<std::string> arguments{"minisign", "-S",
                                               "-s",       (dir / (key + ".key")).string(),
                                               "-m",       (dir / "lodra").string(),
                                               "-x",       (dir / name).string(),
                                               "-t",       "lodra 0.4.0 for linux"};
            // Without -l minisign signs a hash of the file, with -l the file itself. The updater
            // has to accept both kinds, hence the two signatures by the same key.
            if (legacy) arguments.push_back("-l");
            if (testing::run_tool(arguments, log) != 0) failure = "minisign -S failed: " + read_file(log);
            return to_base64(read_file(dir / name));
        };
        // The order matters from here on: generate() leaves the secret keys that sign() reads, and
        // the package must be written before the first signature is made over it.
        release_key = generate("release");
        other_key = generate("other");
        write_file(dir / "lodra", package);
        signature = sign("release", "lodra.minisig", false);
        legacy_signature = sign("release", "lodra.legacy.minisig", true);
        other_signature = sign("other", "lodra.other.minisig", false);

        // A minisign signature file has four lines: untrusted comment, signature, trusted comment,
        // and a second signature over the first one and the trusted comment. Changing the third
        // line alone leaves the package's signature good and breaks only the last one, so this
        // case reaches a check that the others do not.
        std::string text = from_base64(signature);
        // The search starts with the line break because "untrusted comment: " contains the same
        // words; adding 1 steps over that break. With an empty text find returns npos, the sum
        // wraps round to 0 and the replace below still works, so a missing tool ends in the
        // failure text and not in an exception.
        auto const comment = text.find("\ntrusted comment: ") + 1; // not the untrusted one
        auto const end = text.find('\n', comment);
        text.replace(comment, end - comment, "trusted comment: lodra 9.9.9 for linux");
        forged_comment = to_base64(text);

        // The ids are read back through the parser to fill "{release}" and "{other}" in the
        // expected errors. If a key does not parse, its id stays empty.
        if (auto key = minisign::parse_public_key(release_key)) release_key_id = minisign::key_id_text(key->key_id);
        if (auto key = minisign::parse_public_key(other_key)) other_key_id = minisign::key_id_text(key->key_id);
    }
};

// The loopback feed: "/latest.json" answers with the current manifest,
// "/packages/<name>" with a stored file, "/truncated/<name>" announces a
// stored file's length and drops the connection half-way.
class Feed {
public:
    // The handlers are registered before start() and run on the server's threads while the test
    // runs on its own, so what they share with it is either guarded by mutex_ or atomic.
    Feed() {
        auto& s = peer_.server();
        // The manifest is read at the time of the request, so a test may publish a second one and
        // check again against the same feed.
        s.Get("/latest.json", [this](httplib::Request const&, httplib::Response& res) {
            std::lock_guard lock(mutex_);
            res.set_content(manifest_, "application/json");
        });
        s.Get(R"(/packages/([\w.-]+))", [this](httplib::Request const& req, httplib::Response& res) {
            std::lock_guard lock(mutex_);
            // Counted before the lookup, so a request for a missing package counts too. Only this
            // route counts; a download through "/truncated/" or "/slow/" leaves the number as it
            // was.
            ++package_requests_;
            auto const found = files_.find(req.matches[1]);
            if (found == files_.end()) {
                res.status = 404;
                return;
            }
            res.set_content(found->second, "application/octet-stream");
        });
        s.Get(R"(/truncated/([\w.-]+))", [this](httplib::Request const& req, httplib::Response& res) {
            std::string body;
            {
                std::lock_guard lock(mutex_);
                // A copy, which the content provider below captures by value: httplib calls the
                // provider after this handler has returned, when a reference to a local would
                // dangle and the lock is no longer held.
                body = files_.at(req.matches[1]);
            }
            res.set_content_provider(body.size(), "application/octet-stream",
                                     [body](std::size_t offset, std::size_t, httplib::DataSink& sink) {
                                         // For the 200,000-byte package the first call has offset
                                         // 0 and sends 100,000 bytes; the next has offset 100,000,
                                         // which is half the size, and returns false. httplib then
                                         // drops the connection although the header announced
                                         // 200,000 bytes, so the client sees a broken transfer and
                                         // not a short file.
                                         if (offset >= body.size() / 2) return false;
                                         sink.write(body.data(), body.size() / 2);
                                         return true;
                                     });
        });
        // Holds the answer back until release_slow(), so a test can act
        // while a download is under way.
        s.Get(R"(/slow/([\w.-]+))", [this](httplib::Request const& req, httplib::Response& res) {
            std::string body;
            {
                // The lock covers only the copy. Held through the wait below, it would block the
                // other handlers and any test that sets the manifest meanwhile.
                std::lock_guard lock(mutex_);
                body = files_.at(req.matches[1]);
            }
            // Set before waiting: a test that sees slow_started() knows that the request has
            // arrived and that its answer is still held back.
            slow_started_ = true;
            // The limit of ten seconds keeps a test that fails before release_slow() from hanging,
            // since the server joins its handlers when it stops. After the limit the package is
            // sent as usual.
            auto const deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
            while (!slow_released_ && std::chrono::steady_clock::now() < deadline)
                std::this_thread::sleep_for(std::chrono::milliseconds(2));
            res.set_content(body, "application/octet-stream");
        });
        // Comes last, so the routes are in place before the first request and the port is known
        // when a test asks for a url().
        peer_.start();
    }

    bool slow_started() const { return slow_started_; }
    void release_slow() { slow_released_ = true; }

    void set_manifest(std::string text) {
        std::lock_guard lock(mutex_);
        manifest_ = std::move(text);
    }
    void put(std::string name, std::string content) {
        std::lock_guard lock(mutex_);
        files_[std::move(name)] = std::move(content);
    }
    int package_requests() {
        std::lock_guard lock(mutex_);
        return package_requests_;
    }
    // Turns a path on the feed into a full address. The port belongs to this server instance, so
    // expected texts have to be built from it at run time.
    std::string url(std::string_view path) const { return peer_.url(path); }
    std::string base() const { return peer_.url(""); }

private:
    // Guards manifest_, files_ and package_requests_, which both the test's thread and the
    // server's handlers use.
    std::mutex mutex_;
    std::string manifest_;
    std::map<std::string, std::string, std::less<>> files_;
    int package_requests_ = 0;
    // This flag and the next go from false to true once and are never reset, so after
    // release_slow() later slow requests are answered without delay. A test that needs the wait
    // again needs a new Feed.
    std::atomic<bool> slow_started_{false};
    std::atomic<bool> slow_released_{false};
    testing::LoopbackServer peer_; // last: stops (and joins its handlers) first
};

// Builds a manifest with one platform entry. The signature and the address are taken as given, so
// a caller can pair any signature with any package; the notes and the date are fixed, and the
// plug-in test expects them as "body" and "date".
std::string manifest_text(std::string_view version, std::string const& platform, std::string const& url,
                          std::string const& signature) {
    // The JSON library reads a braced list as an object when each of its elements is a pair
    // starting with a text. That is why "platforms" has one more pair of braces than seems needed:
    // it is an object with a single member, the platform.
    OrderedJson manifest{{"version", version},
                         {"notes", "Faster budgets.\n\n- Fixes"},
                         {"pub_date", "2026-01-02T03:04:05Z"},
                         {"platforms", {{platform, {{"signature", signature}, {"url", url}}}}}};
    return manifest.dump(2);
}

// Gives each test its own installed program, staging folder and feed, with only the keys and
// signatures shared. The usual path is publish() for the manifest, settings() for the updater's
// options, then check, download and install.
class UpdaterTest : public ::testing::Test {
protected:
    void SetUp() override {
        // A fatal failure in SetUp makes GoogleTest skip the test's body, so without minisign each
        // test reports the tool's log instead of a confusing signature error.
        ASSERT_EQ(kit().failure, "");
        write_file(program_, kOldProgram);
        // Set outright so that the mode is 0755 whatever the umask; the feed test later expects
        // exactly this mode on the installed new program.
        fs::permissions(program_, fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                                      fs::perms::others_read | fs::perms::others_exec);
        fs::create_directories(staging_);
        feed_.put("lodra", kit().package);
        std::string tampered = kit().package;
        // Flips the lowest bit of one byte and keeps the length at 200,000, so neither the
        // transfer nor a size check can notice it, only the signature.
        tampered[150'000] ^= 0x01;
        feed_.put("lodra-tampered", tampered);
        // The first half of the package as a complete file with a correct length. The transfer
        // succeeds and the signature check refuses it, unlike "/truncated/", where the transfer
        // itself fails.
        feed_.put("short", kit().package.substr(0, 100'000));
    }

    static SigningKit const& kit() { return SigningKit::get(); }

    // Returns a fresh set of options under which a published good release installs. Tests change
    // single fields of their copy, so a refusal can be traced to that one change.
    UpdaterSettings settings() const {
        UpdaterSettings settings;
        settings.endpoints = {feed_.url("/latest.json")};
        settings.public_key = kit().release_key;
        settings.current_version = "0.3.20";
        settings.target = build_target();
        settings.install_path = program_;
        settings.staging_dir = staging_;
        return settings;
    }

    // Sets the manifest for one release; the path decides which stored file is offered and the
    // signature is passed on unchecked. Pairing the good signature with "/packages/lodra-tampered"
    // is how a changed package is simulated.
    void publish(std::string_view version, std::string const& signature, std::string const& path = "/packages/lodra",
                 std::string const& platform = build_target()) {
        feed_.set_manifest(manifest_text(version, platform, feed_.url(path), signature));
    }

    // Compared as a bool: a failure would print 200 kB of bytes.
    bool holds_new_program() const { return read_file(program_) == kit().package; }

    // The installed program is exactly the old one and nothing was left
    // beside it or in the staging folder.
    void expect_untouched() const {
        EXPECT_EQ(read_file(program_), kOldProgram);
        EXPECT_THAT(folder_entries(program_.parent_path()), ElementsAre("lodra"));
        EXPECT_THAT(folder_entries(staging_), ElementsAre());
    }

    // The order of these members counts: the two paths are built from dir_, and feed_ is destroyed
    // first, so the server has stopped before the folders are removed. The program gets a folder
    // of its own so that anything left beside it stands out.
    testing::TempDir dir_;
    fs::path const program_ = dir_ / "install" / "lodra";
    fs::path const staging_ = dir_ / "staging";
    Feed feed_;
};

// ---------------------------------------------------------------- the feeds

enum class Signed { Good, Legacy, OtherKey, ForgedComment, NotMinisign };
// Names the step at which a case ends, in the order in which the steps run; the test returns there
// and does not try the later ones.
enum class Outcome { Installed, NoUpdate, CheckFails, DownloadFails };

// The defaults describe a good, newer release for this build, so a row in the table states only
// what differs. Designated initializers must follow the order of the fields here, so moving a
// field means reordering the rows that name it.
struct FeedCase {
    std::string_view name;
    std::string_view version = "0.4.0";
    Signed signature = Signed::Good;
    std::string_view package = "/packages/lodra"; // path on the feed, or a whole URL
    std::string_view platform = "";               // empty: this build's target
    // When this is set, version, signature, package and platform have no influence on what is
    // served; endpoint still applies.
    std::string_view raw_manifest = "";           // instead of the built one
    std::string_view endpoint = "/latest.json";
    Outcome outcome = Outcome::Installed;
    // The error's text: "{feed}" stands for the feed's base URL, "{target}"
    // for this build's target, "{release}" and "{other}" for the key ids.
    std::string_view error = "";
    bool error_is_prefix = false; // the rest is curl's own wording
};

// GoogleTest finds this through the argument's namespace and prints the case's name; without it
// the failure output would show the raw bytes of the struct.
void PrintTo(FeedCase const& c, std::ostream* out) { *out << c.name; }

class UpdaterFeed : public UpdaterTest, public ::testing::WithParamInterface<FeedCase> {
protected:
    // Fills the placeholders at run time, because the feed's port and the key ids are new in each
    // run: "{feed}/missing.json" becomes the loopback address followed by that path. A text
    // without placeholders comes back unchanged.
    std::string expand(std::string_view text) const {
        std::string out(text);
        auto replace = [&out](std::string_view from, std::string const& to) {
            // The search goes on behind the inserted text, so a replacement that contained its own
            // placeholder could not make the loop endless.
            for (auto at = out.find(from); at != std::string::npos; at = out.find(from, at + to.size()))
                out.replace(at, from.size(), to);
        };
        replace("{feed}", feed_.base());
        replace("{target}", build_target());
        replace("{release}", kit().release_key_id);
        replace("{other}", kit().other_key_id);
        return out;
    }

    std::string signature_for(Signed kind) const {
        // There is no default branch, so a compiler can warn when a new kind is not handled; the
        // return after the switch covers values outside the enumeration.
        switch (kind) {
        case Signed::Good: return kit().signature;
        case Signed::Legacy: return kit().legacy_signature;
        case Signed::OtherKey: return kit().other_signature;
        case Signed::ForgedComment: return kit().forged_comment;
        case Signed::NotMinisign: return to_base64("not a signature");
        }
        return {};
    }

    // Compares the whole message unless the row marks its text as a prefix, as TruncatedTransfer
    // does. The messages are part of what users see, so changing a wording means changing the
    // table too.
    void expect_error(AppError const& error) const {
        auto const expected = expand(GetParam().error);
        if (GetParam().error_is_prefix) {
            EXPECT_THAT(error.message(), StartsWith(expected));
        } else {
            EXPECT_EQ(error.message(), expected);
        }
    }
};

// Key ids are written as their 16 hexadecimal digits, leading zeros too, so
// an error names the id a person can find among their keys.
TEST(UpdateKeyId, IsWrittenWithAllSixteenDigits) {
    EXPECT_EQ(minisign::key_id_text({0xEF, 0xCD, 0xAB, 0x89, 0x67, 0x45, 0x23, 0x01}), "0123456789ABCDEF");
    EXPECT_EQ(minisign::key_id_text({0x01, 0, 0, 0, 0, 0, 0, 0}), "0000000000000001");
}

// One body for the whole table: serve the manifest, check, download, install, and stop at the step
// the case names. Each early stop also runs expect_untouched(), so a refusal with the right text
// still fails if it left a file behind.
TEST_P(UpdaterFeed, InstallsOnlyWhatVerifies) {
    auto const& c = GetParam();
    if (!c.raw_manifest.empty()) {
        feed_.set_manifest(std::string(c.raw_manifest));
    } else {
        std::string const package(c.package);
        // Only an address starting with "http" is used as it stands, which PlainHttpPackage needs
        // for a host other than the feed; other values are paths on the feed.
        std::string const url = package.starts_with("http") ? package : feed_.url(package);
        std::string const platform = c.platform.empty() ? build_target() : std::string(c.platform);
        feed_.set_manifest(manifest_text(c.version, platform, url, signature_for(c.signature)));
    }
    auto options = settings();
    options.endpoints = {feed_.url(c.endpoint)};
    Updater const updater(options);

    auto checked = updater.check();
    if (c.outcome == Outcome::CheckFails) {
        // The assertion must come before checked.error(), since asking an expected that holds a
        // value for its error is undefined behaviour.
        ASSERT_FALSE(checked);
        expect_error(checked.error());
        expect_untouched();
        return;
    }
    ASSERT_TRUE(checked) << checked.error().message();
    if (c.outcome == Outcome::NoUpdate) {
        // No newer release is a success with an empty optional, not an error, so the result has
        // two layers: the outer one says whether the check worked, the inner one whether it found
        // anything.
        EXPECT_FALSE(checked->has_value());
        expect_untouched();
        return;
    }
    ASSERT_TRUE(checked->has_value());
    // The first star opens the expected and the second the optional. The reference points into
    // checked, which therefore has to live until install() has used it.
    AvailableUpdate const& update = **checked;
    EXPECT_EQ(update.version, c.version);
    EXPECT_EQ(update.current_version, "0.3.20");
    EXPECT_EQ(update.platform, build_target());

    // Signature, key and trusted comment are judged here, after the transfer, so those cases end
    // with DownloadFails and an empty staging folder. A staged file is one that has passed.
    auto staged = updater.download(update);
    if (c.outcome == Outcome::DownloadFails) {
        ASSERT_FALSE(staged);
        expect_error(staged.error());
        expect_untouched();
        return;
    }
    ASSERT_TRUE(staged) << staged.error().message();
    // The staged file is moved in, so install() takes over its ownership and staged must not be
    // used afterwards. The empty staging folder below shows that nothing of it remains.
    auto installed = updater.install(update, std::move(*staged));
    ASSERT_TRUE(installed) << installed.error().message();
    EXPECT_TRUE(holds_new_program());
    // The new file must take over the mode 0755 that SetUp gave the old one; a program without its
    // execute bits would be replaced correctly and then fail to start.
    EXPECT_EQ(fs::status(program_).permissions() & fs::perms::mask, fs::perms::owner_all | fs::perms::group_read |
                                                                        fs::perms::group_exec | fs::perms::others_read |
                                                                        fs::perms::others_exec);
    EXPECT_THAT(folder_entries(program_.parent_path()), ElementsAre("lodra"));
    EXPECT_THAT(folder_entries(staging_), ElementsAre());
}

// Shared by the table and by later tests. This text means that the signature cannot be read at
// all, the next one that a readable signature does not fit the file.
constexpr std::string_view kNotMinisign = "The update signature is not a valid minisign signature";
constexpr std::string_view kMismatch = "The update signature does not match the downloaded file";

// Faults visible in the manifest end at the check, faults in the package or its signer at the
// download. Against the running 0.3.20, 0.4.0-beta.1 is newer while 0.3.20-rc.1 is older and gives
// no update. OlderWithUnknownMembers has no platforms and still succeeds, because a missing
// package matters only for a newer version. The names become test names, so they must be unique
// and made of letters, digits or underscores.
INSTANTIATE_TEST_SUITE_P(
    Cases, UpdaterFeed,
    ::testing::Values(
        FeedCase{.name = "Good"}, FeedCase{.name = "LegacySignature", .signature = Signed::Legacy},
        FeedCase{.name = "NewerPrerelease", .version = "0.4.0-beta.1"},
        FeedCase{.name = "Tampered",
                 .package = "/packages/lodra-tampered",
                 .outcome = Outcome::DownloadFails,
                 .error = kMismatch},
        FeedCase{.name = "WrongKey",
                 .signature = Signed::OtherKey,
                 .outcome = Outcome::DownloadFails,
                 .error = "The update is signed with another key (key id {other}, expected {release})"},
        FeedCase{.name = "ForgedTrustedComment",
                 .signature = Signed::ForgedComment,
                 .outcome = Outcome::DownloadFails,
                 .error = "The trusted comment of the update signature does not verify"},
        FeedCase{.name = "WrongPlatform",
                 .platform = "windows-x86_64",
                 .outcome = Outcome::CheckFails,
                 .error = "The update 0.4.0 has no package for {target}"},
        FeedCase{.name = "ManifestNotFound",
                 .endpoint = "/missing.json",
                 .outcome = Outcome::CheckFails,
                 .error = "The update feed answered with HTTP status 404 for {feed}/missing.json"},
        FeedCase{.name = "PackageNotFound",
                 .package = "/packages/missing",
                 .outcome = Outcome::DownloadFails,
                 .error = "Could not download the update: GET {feed}/packages/missing answered with HTTP status 404"},
        FeedCase{.name = "TruncatedTransfer",
                 .package = "/truncated/lodra",
                 .outcome = Outcome::DownloadFails,
                 .error = "Could not download the update: GET {feed}/truncated/lodra: ",
                 .error_is_prefix = true},
        FeedCase{.name = "TruncatedPackage",
                 .package = "/packages/short",
                 .outcome = Outcome::DownloadFails,
                 .error = kMismatch},
        FeedCase{.name = "SameVersion", .version = "0.3.20", .outcome = Outcome::NoUpdate},
        FeedCase{.name = "OlderVersion", .version = "0.3.19", .outcome = Outcome::NoUpdate},
        FeedCase{.name = "PrereleaseOfOurs", .version = "0.3.20-rc.1", .outcome = Outcome::NoUpdate},
        FeedCase{.name = "SignatureNotMinisign",
                 .signature = Signed::NotMinisign,
                 .outcome = Outcome::CheckFails,
                 .error = kNotMinisign},
        FeedCase{.name = "PlainHttpPackage",
                 .package = "http://example.com/lodra",
                 .outcome = Outcome::CheckFails,
                 .error = "The update package address is not allowed: Refusing plain http to a host that is not "
                          "loopback: http://example.com/lodra"},
        FeedCase{.name = "NotJson",
                 .raw_manifest = "<html>Not Found</html>",
                 .outcome = Outcome::CheckFails,
                 .error = "The update manifest is malformed: not valid JSON"},
        FeedCase{.name = "NotAnObject",
                 .raw_manifest = "[]",
                 .outcome = Outcome::CheckFails,
                 .error = "The update manifest is malformed: the top level must be an object"},
        FeedCase{.name = "NoVersion",
                 .raw_manifest = R"({"platforms": {}})",
                 .outcome = Outcome::CheckFails,
                 .error = "The update manifest is malformed: \"version\" is missing"},
        FeedCase{.name = "VersionWithV",
                 .raw_manifest = R"({"version": "v0.4.0", "platforms": {}})",
                 .outcome = Outcome::CheckFails,
                 .error = "The update manifest is malformed: \"version\" is not a semantic version: v0.4.0"},
        FeedCase{.name = "VersionNotText",
                 .raw_manifest = R"({"version": 4, "platforms": {}})",
                 .outcome = Outcome::CheckFails,
                 .error = "The update manifest is malformed: \"version\" must be a text"},
        FeedCase{.name = "NotesNotText",
                 .raw_manifest = R"({"version": "0.4.0", "notes": 5, "platforms": {}})",
                 .outcome = Outcome::CheckFails,
                 .error = "The update manifest is malformed: \"notes\" must be a text"},
        FeedCase{.name = "BadPubDate",
                 .raw_manifest = R"({"version": "0.4.0", "pub_date": "yesterday", "platforms": {}})",
                 .outcome = Outcome::CheckFails,
                 .error = "The update manifest is malformed: \"pub_date\" is not an RFC 3339 date-time: yesterday"},
        FeedCase{.name = "NoPlatforms",
                 .raw_manifest = R"({"version": "0.4.0"})",
                 .outcome = Outcome::CheckFails,
                 .error = "The update manifest is malformed: \"platforms\" is missing"},
        FeedCase{.name = "PlatformsNotObject",
                 .raw_manifest = R"({"version": "0.4.0", "platforms": []})",
                 .outcome = Outcome::CheckFails,
                 .error = "The update manifest is malformed: \"platforms\" must be an object"},
        FeedCase{.name = "PlatformWithoutSignature",
                 .raw_manifest = R"({"version": "0.4.0", "platforms": {"linux-x86_64": {"url": "https://x/y"}}})",
                 .outcome = Outcome::CheckFails,
                 .error = "The update manifest is malformed: the platform \"linux-x86_64\" needs a \"signature\" text"},
        FeedCase{.name = "PlatformNotObject",
                 .raw_manifest = R"({"version": "0.4.0", "platforms": {"linux-x86_64": 1}})",
                 .outcome = Outcome::CheckFails,
                 .error = "The update manifest is malformed: the platform \"linux-x86_64\" must be an object"},
        FeedCase{.name = "DuplicateKey",
                 .raw_manifest = R"({"version": "0.1.0", "platforms": {}, "version": "9.0.0"})",
                 .outcome = Outcome::CheckFails,
                 .error = "The update manifest is malformed: the key \"version\" appears twice"},
        // Members the program does not know are left for later releases.
        FeedCase{.name = "OlderWithUnknownMembers",
                 .raw_manifest = R"({"version": "0.1.0", "platforms": {}, "channel": {"beta": true}})",
                 .outcome = Outcome::NoUpdate}),
    [](auto const& info) { return std::string(info.param.name); });

// ------------------------------------------------------------ install rules

// Where the program is installed decides whether it may be replaced; every
// refusal comes before a byte of the package is fetched.
struct LocationCase {
    std::string_view name;
    // A plain function pointer, so the lambdas in the table cannot capture and get what they need
    // as arguments. They may change the file on disk, the options or both, and run before the
    // Updater is built from those options.
    void (*arrange)(fs::path const& program, UpdaterSettings& settings);
    std::string_view error; // "{program}" stands for the install path
};

void PrintTo(LocationCase const& c, std::ostream* out) { *out << c.name; }

class UpdaterInstallLocation : public UpdaterTest, public ::testing::WithParamInterface<LocationCase> {};

// The check succeeds for each location, because learning of a release needs no write access; the
// refusal comes from download().
TEST_P(UpdaterInstallLocation, IsCheckedBeforeDownloading) {
    publish("0.4.0", kit().signature);
    auto options = settings();
    GetParam().arrange(program_, options);
    Updater const updater(options);
    auto checked = updater.check();
    ASSERT_TRUE(checked && checked->has_value());
    auto staged = updater.download(**checked);
    ASSERT_FALSE(staged);
    std::string expected(GetParam().error);
    // The 9 is the length of "{program}". The path is taken from the changed options, so
    // MissingProgram expects the path ending in "gone"; LocationUnknown has no placeholder and
    // skips the replacement.
    if (auto const at = expected.find("{program}"); at != std::string::npos)
        expected.replace(at, 9, options.install_path.string());
    EXPECT_EQ(staged.error().message(), expected);
    // The exact text alone would not show when the refusal came. The release here is valid, so a
    // count of zero proves that the location was looked at first.
    EXPECT_EQ(feed_.package_requests(), 0);
    EXPECT_THAT(folder_entries(staging_), ElementsAre());
}

// Each row breaks one condition: owner-write bit, existence, regular file, known path. In
// MissingProgram only the last part of the path is absent, its folder exists, so the system's text
// is the one for a missing file.
INSTANTIATE_TEST_SUITE_P(
    Cases, UpdaterInstallLocation,
    ::testing::Values(
        // Root may write anywhere, so the owner-write bit is what counts.
        LocationCase{"ReadOnlyProgram",
                     [](fs::path const& program, UpdaterSettings&) {
                         fs::permissions(program,
                                         fs::perms::owner_write | fs::perms::group_write | fs::perms::others_write,
                                         fs::perm_options::remove);
                     },
                     "The installed program {program} is not writable by this user; update it the way it was "
                     "installed"},
        LocationCase{"MissingProgram",
                     [](fs::path const& program, UpdaterSettings& settings) {
                         settings.install_path = program.parent_path() / "gone";
                     },
                     "The installed program {program} cannot be found: No such file or directory"},
        LocationCase{
            "ProgramIsAFolder",
            [](fs::path const& program, UpdaterSettings& settings) { settings.install_path = program.parent_path(); },
            "The installed program {program} is not a regular file"},
        LocationCase{"LocationUnknown",
                     [](fs::path const&, UpdaterSettings& settings) { settings.install_path.clear(); },
                     "The installed program's location is unknown"}),
    [](auto const& info) { return std::string(info.param.name); });

// The download has already verified the package, so only a second check on the bytes now on disk
// can notice the swap made here. Dropping it from install() as a duplicate would let whatever lies
// in the staging folder become the program.
TEST_F(UpdaterTest, InstallVerifiesAgainWhatItRenames) {
    publish("0.4.0", kit().signature);
    Updater const updater(settings());
    auto checked = updater.check();
    ASSERT_TRUE(checked && checked->has_value());
    auto staged = updater.download(**checked);
    ASSERT_TRUE(staged) << staged.error().message();
    // Someone swaps the staged file between download and install.
    write_file(staged->path(), "#!/bin/sh\necho owned\n");
    // A refused install must also remove the staged file it was given, since expect_untouched()
    // wants the staging folder empty.
    auto installed = updater.install(**checked, std::move(*staged));
    ASSERT_FALSE(installed);
    EXPECT_EQ(installed.error().message(), kMismatch);
    expect_untouched();
}

// The configured path is a link in another folder, as when a program is started through a link on
// the search path. The new bytes must end up in the file behind it.
TEST_F(UpdaterTest, ReplacesTheFileALinkPointsTo) {
    publish("0.4.0", kit().signature);
    fs::path const link = dir_ / "bin" / "lodra";
    fs::create_directories(link.parent_path());
    fs::create_symlink(program_, link);
    auto options = settings();
    options.install_path = link;
    Updater const updater(options);
    auto checked = updater.check();
    ASSERT_TRUE(checked && checked->has_value());
    auto staged = updater.download(**checked);
    ASSERT_TRUE(staged) << staged.error().message();
    ASSERT_TRUE(updater.install(**checked, std::move(*staged)));
    // is_symlink looks at the link itself and does not follow it. A rename onto the configured
    // path would put a regular file here and leave the old program at program_, so both
    // expectations are needed.
    EXPECT_TRUE(fs::is_symlink(link));
    EXPECT_TRUE(holds_new_program());
}

// Both entries carry the same good signature, but the one for the plain target points to the
// tampered package. The download can therefore succeed only if the entry with "-appimage" was
// chosen, whichever comes first in the manifest.
TEST_F(UpdaterTest, PrefersThePackageOfItsInstallerKind) {
    OrderedJson manifest{
        {"version", "0.4.0"},
        {"platforms",
         {{build_target(), {{"url", feed_.url("/packages/lodra-tampered")}, {"signature", kit().signature}}},
          {build_target() + "-appimage", {{"url", feed_.url("/packages/lodra")}, {"signature", kit().signature}}}}}};
    feed_.set_manifest(manifest.dump());
    auto options = settings();
    options.installer_kind = "appimage";
    Updater const updater(options);
    auto checked = updater.check();
    // The message is read only when the check failed, because error() on a successful result is
    // undefined.
    ASSERT_TRUE(checked && checked->has_value()) << (checked ? "" : checked.error().message());
    EXPECT_EQ((*checked)->platform, build_target() + "-appimage");
    // The manifest above has neither member: absent notes become an empty text, an absent date
    // stays absent. Neither is an error.
    EXPECT_EQ((*checked)->notes, "");
    EXPECT_EQ((*checked)->pub_date, std::nullopt);
    auto staged = updater.download(**checked);
    ASSERT_TRUE(staged) << staged.error().message();
}

TEST_F(UpdaterTest, RefusesPackagesOverTheSizeLimit) {
    publish("0.4.0", kit().signature);
    auto options = settings();
    // The limit is far below the 200,000 bytes of a package that is otherwise good, so size is the
    // only ground for refusal, and the message has to name both numbers.
    options.max_package_bytes = 1000;
    Updater const updater(options);
    auto checked = updater.check();
    ASSERT_TRUE(checked && checked->has_value());
    auto staged = updater.download(**checked);
    ASSERT_FALSE(staged);
    EXPECT_EQ(staged.error().message(), "Could not download the update: " + feed_.url("/packages/lodra") +
                                            " is 200000 bytes, more than the limit of 1000");
    expect_untouched();
}

TEST_F(UpdaterTest, TriesTheEndpointsInOrderAndReportsTheLastFailure) {
    publish("0.4.0", kit().signature);
    // A server that was started and stopped again leaves an address where nobody listens. The URL
    // is taken while it runs, as the port is needed in it.
    testing::LoopbackServer closed;
    closed.start();
    std::string const unreachable = closed.url("/latest.json");
    closed.stop();

    auto options = settings();
    // A refused connection and a 404 both pass on to the next address; the third answers, and the
    // earlier failures are not reported.
    options.endpoints = {unreachable, feed_.url("/missing.json"), feed_.url("/latest.json")};
    auto found = Updater(options).check();
    ASSERT_TRUE(found) << found.error().message();
    EXPECT_TRUE(found->has_value());

    // The order is turned round so that the last failure differs from the 404 before it. A version
    // that kept the first error would name "/missing.json" and fail the comparison below.
    options.endpoints = {feed_.url("/missing.json"), unreachable};
    auto failed = Updater(options).check();
    ASSERT_FALSE(failed);
    EXPECT_THAT(failed.error().message(), StartsWith("Could not fetch the update manifest: GET " + unreachable + ": "));
}

TEST_F(UpdaterTest, ChecksItsOwnSettingsFirst) {
    // A good release is on offer, so the errors below can come only from the settings.
    publish("0.4.0", kit().signature);
    struct Broken {
        void (*apply)(UpdaterSettings&);
        std::string_view error;
    };
    for (auto const& broken : {
             Broken{[](UpdaterSettings& s) { s.public_key = "not a key"; },
                    "The update public key is not a valid minisign public key"},
             Broken{[](UpdaterSettings& s) { s.current_version = "0.3"; },
                    "The running version is not a semantic version: 0.3"},
             Broken{[](UpdaterSettings& s) { s.endpoints.clear(); }, "No update endpoint is configured"},
         }) {
        // Taken afresh in each pass, so that one broken setting does not carry over and hide the
        // next.
        auto options = settings();
        broken.apply(options);
        auto checked = Updater(options).check();
        ASSERT_FALSE(checked);
        EXPECT_EQ(checked.error().message(), broken.error);
    }
}

// Guards the values built into the program: a damaged key or an address without TLS would
// otherwise be noticed only when a released program looks for an update.
TEST(UpdaterDefaults, AreTheBuildsSettings) {
    auto const settings = UpdaterSettings::defaults();
    ASSERT_EQ(settings.endpoints.size(), 1u);
    EXPECT_THAT(settings.endpoints[0], StartsWith("https://"));
    EXPECT_THAT(settings.endpoints[0], ::testing::EndsWith("/releases/latest/download/latest.json"));
    EXPECT_EQ(settings.public_key.size(), 152u);
    EXPECT_TRUE(minisign::parse_public_key(settings.public_key));
    EXPECT_EQ(settings.current_version, app_info::kVersion);
    EXPECT_EQ(settings.target, build_target());
    // On Linux this link names the running executable, here the test program; canonical() resolves
    // it to the real file, which is what an install would replace.
    EXPECT_EQ(settings.install_path, fs::canonical("/proc/self/exe"));
    EXPECT_EQ(settings.installer_kind, std::nullopt);
}

// --------------------------------------------------------------- versions

struct OrderCase {
    std::string_view lower;
    std::string_view higher;
};

// Shows a failing pair as "0.3.9 < 0.3.20" and not as bytes.
void PrintTo(OrderCase const& c, std::ostream* out) { *out << c.lower << " < " << c.higher; }

class UpdaterVersionOrder : public ::testing::TestWithParam<OrderCase> {};

// Tests both directions and equality, because a comparison that always answered "less" would pass
// the first expectation alone.
TEST_P(UpdaterVersionOrder, FollowsSemverPrecedence) {
    auto const lower = SemVer::parse(GetParam().lower);
    auto const higher = SemVer::parse(GetParam().higher);
    ASSERT_TRUE(lower && higher);
    EXPECT_EQ(compare_versions(*lower, *higher), std::strong_ordering::less);
    EXPECT_EQ(compare_versions(*higher, *lower), std::strong_ordering::greater);
    EXPECT_EQ(compare_versions(*lower, *lower), std::strong_ordering::equal);
}

// The pairs cover where a simpler comparison goes wrong. As text 0.3.9 would be above 0.3.20 and
// beta.2 above beta.11; alpha.1 is below alpha.beta because numbers rank under words; a longer
// prerelease wins when the rest is equal; a prerelease is below its release. The last pair differs
// by one near the top of 64 bits, where a double would see no difference.
INSTANTIATE_TEST_SUITE_P(
    Cases, UpdaterVersionOrder,
    ::testing::Values(OrderCase{"0.3.20", "0.4.0"}, OrderCase{"0.3.9", "0.3.20"}, OrderCase{"0.9.9", "0.10.0"},
                      OrderCase{"1.9.9", "2.0.0"}, OrderCase{"1.0.0-alpha", "1.0.0-alpha.1"},
                      OrderCase{"1.0.0-alpha.1", "1.0.0-alpha.beta"}, OrderCase{"1.0.0-alpha.beta", "1.0.0-beta"},
                      OrderCase{"1.0.0-beta", "1.0.0-beta.2"}, OrderCase{"1.0.0-beta.2", "1.0.0-beta.11"},
                      OrderCase{"1.0.0-beta.11", "1.0.0-rc.1"}, OrderCase{"1.0.0-rc.1", "1.0.0"},
                      OrderCase{"18446744073709551614.0.0", "18446744073709551615.0.0"}));

TEST(UpdaterVersionParse, IsStrict) {
    // Hyphens may stand inside a prerelease part, and a lone 0 is a valid number; it is the
    // leading zero, as in 01, that the next list refuses.
    for (auto const text : {"0.3.20", "1.0.0-rc.1", "1.0.0+build.5", "1.0.0-x-y.0+20260101", "0.0.0"})
        EXPECT_TRUE(SemVer::parse(text)) << text;
    // Nothing is trimmed or completed, so a space, a leading v or a missing third number is
    // refused. The last text is 2 to the power of 64, one more than 64 bits can hold, and must
    // fail instead of wrapping round to 0.
    for (auto const text : {"v1.0.0", "1.0", "1.0.0.0", "01.0.0", "1.00.0", "1.0.0-01", "1.0.0-", "1.0.0+",
                            "1.0.0-a..b", "1.0.0-é", " 1.0.0", "1.0.0 ", "", "18446744073709551616.0.0"})
        EXPECT_FALSE(SemVer::parse(text)) << text;
    auto const built = SemVer::parse("1.2.3-rc.1+linux");
    ASSERT_TRUE(built);
    EXPECT_EQ(built->prerelease, (std::vector<std::string>{"rc", "1"}));
    EXPECT_EQ(built->build, "linux");
    // Build data is kept for display but takes no part in the order: "+linux" and "+other" compare
    // equal, so a rebuild of the same version is not offered as an update.
    EXPECT_EQ(compare_versions(*built, *SemVer::parse("1.2.3-rc.1+other")), std::strong_ordering::equal);
}

// ------------------------------------------------------ key and signature

TEST(UpdaterSignatureFormat, ReadsMinisignKeys) {
    auto const& kit = SigningKit::get();
    ASSERT_EQ(kit.failure, "");
    EXPECT_EQ(kit.release_key.size(), 152u) << "minisign's usual public key file";
    auto const from_file = minisign::parse_public_key(kit.release_key);
    ASSERT_TRUE(from_file);
    // The key line alone, and the file with surrounding white space.
    std::string const file = from_base64(kit.release_key);
    // The second line of the file is the key: 2 bytes of algorithm, 8 of key id and 32 of key make
    // 42 bytes, which are 56 Base64 characters without padding.
    std::string const key_line = file.substr(file.find('\n') + 1, 56);
    auto const from_line = minisign::parse_public_key(key_line);
    ASSERT_TRUE(from_line);
    EXPECT_EQ(from_line->key, from_file->key);
    EXPECT_EQ(from_line->key_id, from_file->key_id);
    // Space around the whole value is tolerated here, though decode_base64 itself refuses it, so
    // the parser has to trim before it decodes.
    EXPECT_TRUE(minisign::parse_public_key("\n " + kit.release_key + "\n"));
    // The id as minisign prints it in the key file's comment.
    EXPECT_THAT(file, HasSubstr(minisign::key_id_text(from_file->key_id)));

    // In order: nothing, too short, at most 41 bytes because of the padding, a file whose key line
    // is no Base64, and 42 bytes that begin with "EE" where the algorithm "Ed" belongs. The last
    // one has the right length, so only the algorithm check can refuse it.
    for (auto const& bad : {std::string(), std::string("RWQ"), key_line.substr(0, 55) + "=",
                            to_base64("untrusted comment: x\nnot base64 at all\n"), to_base64(std::string(42, 'E'))})
        EXPECT_EQ(minisign::parse_public_key(bad).error().message(),
                  "The update public key is not a valid minisign public key")
            << bad;
}

TEST(UpdaterSignatureFormat, ReadsMinisignSignatures) {
    auto const& kit = SigningKit::get();
    ASSERT_EQ(kit.failure, "");
    // Which of the two algorithms applies is read from the signature and not from any setting, so
    // both files by the same key must parse and must be told apart.
    auto const prehashed = minisign::parse_signature(kit.signature);
    ASSERT_TRUE(prehashed);
    EXPECT_EQ(prehashed->algorithm, minisign::Algorithm::Ed25519Prehashed) << "minisign's default";
    EXPECT_EQ(prehashed->trusted_comment, "lodra 0.4.0 for linux");
    auto const legacy = minisign::parse_signature(kit.legacy_signature);
    ASSERT_TRUE(legacy);
    EXPECT_EQ(legacy->algorithm, minisign::Algorithm::Ed25519);

    std::string const text = from_base64(kit.signature);
    std::string unknown_algorithm = text;
    // The signature line follows the first line break. Its 100 characters hold 74 bytes: 2 of
    // algorithm, 8 of key id and 64 of signature.
    auto const line = unknown_algorithm.find('\n') + 1;
    std::string raw = from_base64(unknown_algorithm.substr(line, 100));
    // Turns the algorithm "ED" into "EX" and leaves length, key id and signature alone. The parser
    // must then say that the algorithm is unsupported and not call the whole signature malformed.
    raw[1] = 'X';
    unknown_algorithm.replace(line, 100, to_base64(raw));
    EXPECT_EQ(minisign::parse_signature(to_base64(unknown_algorithm)).error().message(),
              "The update signature uses an unsupported algorithm");

    // An empty value, the file without its outer Base64, the file cut off before the trusted
    // comment, and four lines whose fields are far too short. rfind is used for the cut because
    // the first line also contains the words "trusted comment".
    for (auto const& bad :
         {std::string(), text /* not Base64 of the file */, to_base64(text.substr(0, text.rfind("trusted comment"))),
          to_base64("untrusted comment: x\nRWQ=\ntrusted comment: y\nAAAA\n")})
        EXPECT_EQ(minisign::parse_signature(bad).error().message(), kNotMinisign);
}

TEST(UpdaterSignatureFormat, DecodesStrictBase64) {
    // The three lengths cover the possible endings: 5 bytes need one padding character, 4 need two
    // and 3 need none.
    EXPECT_EQ(minisign::decode_base64("TG9kcmE="), (std::vector<std::uint8_t>{'L', 'o', 'd', 'r', 'a'}));
    EXPECT_EQ(minisign::decode_base64("TG9kcg=="), (std::vector<std::uint8_t>{'L', 'o', 'd', 'r'}));
    EXPECT_EQ(minisign::decode_base64("TG9k"), (std::vector<std::uint8_t>{'L', 'o', 'd'}));
    // Besides wrong lengths, spaces and foreign characters, two cases have leftover bits: the F in
    // "TG9kcmF=" and the second m in "TG9kcm==" set bits that belong to no byte. Accepting them
    // would give the same bytes several spellings. An empty text is refused as well.
    for (auto const bad : {"", "TG9", "TG9k\n", "TG 9k", "TG9kcmF=", "TG9kcm==", "T=9k", "TG9-", "====", "TG9kcg="})
        EXPECT_EQ(minisign::decode_base64(bad), std::nullopt) << bad;
}

// ------------------------------------------------------- the page's commands

using bridge::CallSite;
using bridge::CommandAccessList;
using bridge::MessageBoxRequest;
using bridge::PageCallContext;
using bridge::PageOrigin;
using bridge::ShellServices;
using bridge::plugins::plugin_table;
using bridge::plugins::UpdaterState;

// Stands in for the desktop side of a page call. Only the channel messages matter to these tests;
// the other functions give fixed answers so that the interface is complete.
class ChannelRecorder final : public ShellServices {
public:
    std::vector<std::string> startup_links() override { return {}; }
    std::expected<void, std::string> open_with_default_handler(std::string const&) override { return {}; }
    void request_restart() override {}
    void request_exit(int) override {}
    std::optional<OrderedJson> window_query(std::string_view) override { return std::nullopt; }
    bool show_message(MessageBoxRequest const&) override { return true; }
    std::string engine_version() override { return "2.50.6"; }
    void send_channel_message(std::uint64_t channel_id, OrderedJson message) override {
        // The updater's commands may send from the host's pool while the test reads, so both sides
        // take the lock.
        std::lock_guard lock(mutex_);
        messages_.emplace_back(channel_id, std::move(message));
    }
    // Returns a copy, so a test can walk through the messages without holding the lock and without
    // seeing the list grow.
    std::vector<std::pair<std::uint64_t, OrderedJson>> messages() {
        std::lock_guard lock(mutex_);
        return messages_;
    }

private:
    std::mutex mutex_;
    std::vector<std::pair<std::uint64_t, OrderedJson>> messages_;
};

// The text is JSON in either case: a plain result is "null" and an error is a text with its
// quotes, which is why the expected strings below include them.
struct Answer {
    commands::ReplyStatus status;
    std::string text;
};

class UpdaterPlugin : public UpdaterTest {
protected:
    void SetUp() override {
        // The base part creates the program, folders and feed first; the state handed to the host
        // then holds settings that point to them.
        UpdaterTest::SetUp();
        host_.manage(std::make_shared<UpdaterState>(settings()));
    }

    // Routes one call; its one answer arrives on the future.
    std::future<Answer> start_call(std::string name, Json args = Json::object()) {
        // Shared because the reply callback may be copied and outlives this function when the
        // command finishes on another thread. A promise takes one value only, so a second answer
        // to the same call would throw.
        auto promise = std::make_shared<std::promise<Answer>>();
        auto answer = promise->get_future();
        commands::Reply reply([promise](commands::ReplyStatus status, std::string text) {
            promise->set_value({status, std::move(text)});
        });
        CallSite const site{PageOrigin::Local, "lodra-app://localhost/", "main", "main"};
        route_page_call(context_, std::move(name), commands::Payload(std::move(args)), site, reply);
        return answer;
    }

    // Thirty seconds are well above the ten that the feed may hold back a slow package, so a slow
    // but working download does not count as a failure.
    static Answer wait(std::future<Answer>& answer) {
        EXPECT_EQ(answer.wait_for(std::chrono::seconds(30)), std::future_status::ready);
        return answer.get();
    }

    Answer call(std::string name, Json args = Json::object()) {
        auto answer = start_call(std::move(name), std::move(args));
        return wait(answer);
    }

    // These members are destroyed from the last to the first and before those of UpdaterTest, so a
    // task still running in the host finds its recorder, the feed and the program's folder in
    // place. The context comes last because it is built from the host and the recorder.
    testing::TempDir host_dir_;
    ChannelRecorder desktop_; // outlives the host, whose pool may still run a task
    testing::RecordingHost host_{host_dir_.path()};
    PageCallContext context_{CommandAccessList::main_window(), plugin_table(), host_, desktop_};
};

using commands::ReplyStatus;

// The complete route of the page: the check answers with an id, the id goes back with a channel
// number, and the progress arrives on that channel before the final answer.
TEST_F(UpdaterPlugin, ChecksDownloadsAndInstallsWithProgress) {
    publish("0.4.0", kit().signature);
    auto const checked = call("plugin:updater|check");
    ASSERT_EQ(checked.status, ReplyStatus::Resolved) << checked.text;
    auto const update = Json::parse(checked.text);
    EXPECT_EQ(update["currentVersion"], "0.3.20");
    EXPECT_EQ(update["version"], "0.4.0");
    EXPECT_EQ(update["date"], "2026-01-02T03:04:05Z");
    EXPECT_EQ(update["body"], "Faster budgets.\n\n- Fixes");
    // Both sides are parsed, so the two-space indentation of the served manifest does not matter;
    // the page must get the manifest complete, with the platform entries.
    EXPECT_EQ(update["rawJson"],
              Json::parse(manifest_text("0.4.0", build_target(), feed_.url("/packages/lodra"), kit().signature)));
    // Looked at in the raw text, because comparing parsed members says nothing about which of them
    // comes first.
    EXPECT_THAT(checked.text, StartsWith(R"({"rid":)"));

    auto const installed =
        call("plugin:updater|download_and_install", {{"rid", update["rid"]}, {"onEvent", {{"__channel", 7}}}});
    ASSERT_EQ(installed.status, ReplyStatus::Resolved) << installed.text;
    EXPECT_EQ(installed.text, "null");
    EXPECT_TRUE(holds_new_program());

    auto const messages = desktop_.messages();
    // One Started, at least two Progress and one Finished: a 200,000-byte package must not arrive
    // as a single piece.
    ASSERT_GE(messages.size(), 4u);
    EXPECT_EQ(messages.front().second, (OrderedJson{{"event", "Started"}, {"data", {{"contentLength", 200'000}}}}));
    EXPECT_EQ(messages.back().second, (OrderedJson{{"event", "Finished"}}));
    std::uint64_t total = 0;
    // Skips the first and last messages. Written as i + 1 < size() because size() - 1 would wrap
    // round on an empty list.
    for (std::size_t i = 1; i + 1 < messages.size(); ++i) {
        EXPECT_EQ(messages[i].second["event"], "Progress");
        total += messages[i].second["data"]["chunkLength"].get<std::uint64_t>();
    }
    // The pieces are increments and not running totals, so their sum must equal the contentLength
    // announced at the start. A lost or repeated piece changes it.
    EXPECT_EQ(total, 200'000u);
    for (auto const& [channel, message] : messages) EXPECT_EQ(channel, 7u);
}

// The update keeps its id through the three calls. Installing too early is refused without using
// the id up, and the download alone must leave the program as it was.
TEST_F(UpdaterPlugin, DownloadsThenInstallsInTwoSteps) {
    publish("0.4.0", kit().signature);
    auto const rid = Json::parse(call("plugin:updater|check").text)["rid"];
    EXPECT_EQ(call("plugin:updater|install", {{"rid", rid}}).text, R"("The update has not been downloaded")");
    EXPECT_EQ(call("plugin:updater|download", {{"rid", rid}}).text, "null");
    EXPECT_EQ(read_file(program_), kOldProgram);
    EXPECT_TRUE(desktop_.messages().empty()); // no channel was given
    // The install gets nothing but the id, so the downloaded file must have been kept with the
    // update between the two calls.
    EXPECT_EQ(call("plugin:updater|install", {{"rid", rid}}).text, "null");
    EXPECT_TRUE(holds_new_program());
}

TEST_F(UpdaterPlugin, AnswersNullWithoutANewerRelease) {
    publish("0.3.20", kit().signature);
    auto const checked = call("plugin:updater|check");
    EXPECT_EQ(checked.status, ReplyStatus::Resolved);
    EXPECT_EQ(checked.text, "null");
    // The id is left out on purpose. Nothing was found, so the command has no update to fall back
    // on and says so instead of complaining about a missing argument.
    auto const nothing = call("plugin:updater|download_and_install", {{"onEvent", {{"__channel", 1}}}});
    EXPECT_EQ(nothing.status, ReplyStatus::Rejected);
    EXPECT_EQ(nothing.text, R"("No update is available; check for updates first")");
}

TEST_F(UpdaterPlugin, RejectsWithTheReasonAndKeepsTheProgram) {
    publish("0.4.0", kit().signature, "/packages/lodra-tampered");
    auto const rid = Json::parse(call("plugin:updater|check").text)["rid"];
    auto const refused = call("plugin:updater|download_and_install", {{"rid", rid}, {"onEvent", {{"__channel", 3}}}});
    EXPECT_EQ(refused.status, ReplyStatus::Rejected);
    EXPECT_EQ(refused.text, "\"" + std::string(kMismatch) + "\"");
    expect_untouched();
    // Started and Progress may well have been sent, since the signature is judged after the
    // transfer. Finished must not be, because a page would take it for success.
    for (auto const& [channel, message] : desktop_.messages()) EXPECT_NE(message["event"], "Finished");

    // Replaces the manifest in the running feed; the second check has to fetch it again rather
    // than answer from the first.
    publish("0.4.0", kit().signature, "/packages/lodra", "windows-x86_64");
    auto const other_platform = call("plugin:updater|check");
    EXPECT_EQ(other_platform.status, ReplyStatus::Rejected);
    EXPECT_EQ(other_platform.text, "\"The update 0.4.0 has no package for " + build_target() + "\"");
}

// No check has run before these calls, so no id is known. The three cases are an absent id, one of
// the wrong type and a well-formed number that belongs to no update.
TEST_F(UpdaterPlugin, ChecksItsArguments) {
    EXPECT_EQ(call("plugin:updater|download").text, R"("command download missing required key rid")");
    EXPECT_EQ(call("plugin:updater|install", {{"rid", "one"}}).text,
              R"("invalid args `rid` for command `install`: invalid type: string \"one\", expected u64")");
    EXPECT_EQ(call("plugin:updater|install", {{"rid", 99}}).text,
              R"("No update is known under this id; check for updates again")");
}

// The slow route keeps the first download open for as long as the test needs, so the overlap does
// not depend on timing.
TEST_F(UpdaterPlugin, RunsOneDownloadOrInstallAtATime) {
    publish("0.4.0", kit().signature, "/slow/lodra");
    auto const rid = Json::parse(call("plugin:updater|check").text)["rid"];
    auto first = start_call("plugin:updater|download_and_install", {{"rid", rid}});
    auto const deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    // Waits until the feed has the request. Without this the next call could get in before the
    // first download began and be the one that is accepted.
    while (!feed_.slow_started() && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    ASSERT_TRUE(feed_.slow_started());

    // These calls return while the package is still held back, which shows that they are refused
    // at once and not queued behind the first. Both use a valid id, so being busy is the only
    // reason.
    EXPECT_EQ(call("plugin:updater|download", {{"rid", rid}}).text,
              R"("An update is already being downloaded or installed")");
    EXPECT_EQ(call("plugin:updater|install", {{"rid", rid}}).text,
              R"("An update is already being downloaded or installed")");

    // The refused calls must not have disturbed the first one: once released, it still verifies,
    // installs and resolves.
    feed_.release_slow();
    auto const finished = wait(first);
    EXPECT_EQ(finished.status, ReplyStatus::Resolved) << finished.text;
    EXPECT_TRUE(holds_new_program());
}

} // namespace
} // namespace lodra::app
