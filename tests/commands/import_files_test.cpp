// Statement files: checking a picked file, staging a pasted screenshot in the
// active profile's "imports" folder, the path check of an import and the
// bounded read of a statement, on real files (sparse 20 MiB files, a pipe,
// links into another profile and to /dev/zero).
#include "commands/import_files.hpp"

#include <fstream>
#include <memory>

#include <gtest/gtest.h>
#include <unistd.h>

#include "core/base64.hpp"
#include "db/database.hpp"
#include "storage/db_state.hpp"
#include "support/log_capture.hpp"
#include "support/named_pipe.hpp"
#include "support/recording_host.hpp"
#include "support/temp_dir.hpp"

namespace lodra::commands::import {
namespace {

namespace fs = std::filesystem;

// The parent folders are made first, so a test can name a nested path directly. The stream is a
// temporary, so the text is flushed and the file closed by the end of the statement, before a
// caller resizes or reads it.
void write_text(fs::path const& path, std::string_view text) {
    fs::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary) << text;
}

// A file of `size` bytes that takes no disk space.
void make_sparse(fs::path const& path, std::uintmax_t size) {
    // resize_file only changes the length of a file that exists, so an empty one is created first.
    write_text(path, "");
    fs::resize_file(path, size);
}

// Folds both outcomes into one string, so that a table row can hold "accepted" or the exact
// refusal in the same column.
std::string message_of(Result<CcFileInfo> const& outcome) {
    return outcome ? std::string("accepted") : outcome.error().message();
}

// The order shows where a name has two faults: "missing.gif" is absent and has a refused
// extension, yet the answer is "File not found". The folder and the pipe carry an accepted
// extension, so only their file type can refuse them.
TEST(ValidateCcFile, ChecksExistenceThenExtensionThenSize) {
    testing::TempDir dir;
    write_text(dir / "statement.JPEG", "jpeg bytes");
    write_text(dir / "statement.pdf", "%PDF-1.4");
    write_text(dir / "statement", "no extension");
    write_text(dir / "statement.gif", "GIF89a");
    fs::create_directories(dir / "folder.png");
    // The limit is inclusive: exactly 20971520 bytes are accepted and one byte more is refused.
    make_sparse(dir / "exact.png", kMaxStatementFileBytes);
    make_sparse(dir / "over.png", kMaxStatementFileBytes + 1);
    fs::create_symlink(dir / "statement.pdf", dir / "link.pdf");
    testing::NamedPipe const pipe(dir / "pipe.png");

    struct Case {
        char const* name;
        std::string expected;
    };
    for (auto const& each : std::initializer_list<Case>{
             {"statement.JPEG", "accepted"},
             {"statement.pdf", "accepted"},
             {"link.pdf", "accepted"},
             {"exact.png", "accepted"},
             {"over.png", "File exceeds 20MB size limit"},
             {"missing.gif", "File not found"},
             {"missing.png", "File not found"},
             {"statement", "Only images and PDFs supported"},
             {"statement.gif", "Only images and PDFs supported"},
             {"folder.png", "Cannot read file: not a regular file"},
             {"pipe.png", "Cannot read file: not a regular file"},
         }) {
        auto const outcome = validate_cc_file((dir / each.name).string());
        EXPECT_EQ(message_of(outcome), each.expected) << each.name;
        if (outcome) {
            // The reported name is the last component as given: its case is kept
            // ("statement.JPEG"), and a link shows its own name, "link.pdf", not that of its
            // target.
            EXPECT_EQ(outcome->file_name, each.name);
        } else {
            // Here even a refused extension has the kind File, whereas "import_cc_statement"
            // answers a .gif with a validation error.
            EXPECT_TRUE(outcome.error().kind() == AppError::Kind::File) << each.name;
        }
    }
    auto const info = validate_cc_file((dir / "exact.png").string()).value();
    // The path is pasted into the expected JSON as it stands, which holds as long as the temporary
    // folder's path has no character that JSON must escape. The size is 20 * 1024 * 1024 =
    // 20971520.
    EXPECT_EQ(info.to_json().dump(), R"({"file_name":"exact.png","file_path":")" + (dir / "exact.png").string() +
                                         R"(","file_size":20971520})");
}

// A dot in a folder name does not count, a leading dot makes a name and not an extension, and only
// the part after the last dot is taken, so "x.tar.JPG" gives "jpg". An extension that is not valid
// UTF-8 gives the empty string, the same as having none.
TEST(LowerExtension, FinalComponentOnly) {
    EXPECT_EQ(lower_extension("/a.b/statement.PDF"), "pdf");
    EXPECT_EQ(lower_extension("/a.b/statement"), "");
    EXPECT_EQ(lower_extension("/a/.png"), "");
    EXPECT_EQ(lower_extension("/a/x.tar.JPG"), "jpg");
    EXPECT_EQ(lower_extension("/a/x.\xff"), "");
}

// Lays out a data folder with two profiles: "default" stages in app/imports and "travel" in
// app/datasets/travel/imports. Two statements lie outside the data folder, one of them in a folder
// whose name merely begins with "app".
class ImportPaths : public ::testing::Test {
protected:
    ImportPaths() {
        app_ = dir_.path() / "app";
        fs::create_directories(app_);
        write_text(app_ / "lodra.db", "");
        write_text(app_ / "datasets.json", "{}");
        write_text(app_ / "datasets" / "travel" / "imports" / "paste-1-0.png", "png");
        write_text(app_ / "imports" / "paste-2-0.png", "png");
        write_text(dir_.path() / "Downloads" / "statement.pdf", "pdf");
        write_text(dir_.path() / "appendix" / "statement.pdf", "pdf"); // "app" is not a parent of "appendix"
    }

    // Checks a file against app_ as the data folder, with the profile given by name, so no open
    // database or host is needed.
    std::string check(std::string_view profile, fs::path const& file) {
        auto const outcome = check_import_path(app_, profile, file.string());
        return outcome ? "passes" : outcome.error().message();
    }

    testing::TempDir dir_;
    fs::path app_;
};

// A file outside the data folder passes whatever the profile; inside it, only the active profile's
// own imports folder passes. Each staged paste is therefore tried under both profiles, passing
// under one and refused under the other.
TEST_F(ImportPaths, RefusesFilesOfTheDataFolderOutsideTheActiveStagingFolder) {
    constexpr auto kForeign = "Import file does not belong to the active profile";
    auto const& root = dir_.path();
    // The link lies in Downloads but leads to a paste of "travel". It must be refused, so the
    // check has to judge the resolved target and not the path as written.
    fs::create_symlink(app_ / "datasets" / "travel" / "imports" / "paste-1-0.png", root / "Downloads" / "innocent.png");
    struct Case {
        char const* profile;
        fs::path file;
        std::string expected;
    };
    for (auto const& each : std::initializer_list<Case>{
             {"default", root / "Downloads" / "statement.pdf", "passes"},
             {"default", root / "appendix" / "statement.pdf", "passes"},
             {"default", app_ / "imports" / "paste-2-0.png", "passes"},
             {"travel", app_ / "datasets" / "travel" / "imports" / "paste-1-0.png", "passes"},
             {"default", app_ / "datasets" / "travel" / "imports" / "paste-1-0.png", kForeign},
             {"travel", app_ / "imports" / "paste-2-0.png", kForeign},
             {"default", app_ / "lodra.db", kForeign},
             {"default", app_ / "datasets.json", kForeign},
             {"default", root / "Downloads" / "innocent.png", kForeign},
             {"default", root / "Downloads" / "missing.pdf", "Cannot read file: No such file or directory"},
         })
        EXPECT_EQ(check(each.profile, each.file), each.expected) << each.profile << " " << each.file;
}

TEST_F(ImportPaths, ComparesTheDataFolderByWholeComponentsThroughItsCanonicalForm) {
    fs::create_symlink(app_, dir_.path() / "app-link");
    // The data folder is given through a link and the file by its real path. Compared as written,
    // the file would seem to lie outside "app-link" and pass, so the folder must be resolved too.
    auto const outcome = check_import_path(dir_.path() / "app-link", "default", (app_ / "lodra.db").string());
    ASSERT_FALSE(outcome);
    EXPECT_EQ(outcome.error().message(), "Import file does not belong to the active profile");
}

TEST(ReadStatementFile, ReadsRegularFilesUpToTheLimitOnly) {
    testing::TempDir dir;
    write_text(dir / "statement.pdf", "%PDF-1.4 bytes");
    make_sparse(dir / "exact.png", kMaxStatementFileBytes);
    make_sparse(dir / "over.png", kMaxStatementFileBytes + 1);
    // The device never reports an end, so a read without a type check or a bound would not finish.
    // The link is followed and its target's type decides.
    fs::create_symlink("/dev/zero", dir / "zero.png");
    fs::create_directories(dir / "folder.pdf");

    EXPECT_EQ(read_statement_file(dir / "statement.pdf").value(), "%PDF-1.4 bytes");
    EXPECT_EQ(read_statement_file(dir / "exact.png").value().size(), kMaxStatementFileBytes);
    struct Case {
        char const* name;
        char const* expected;
    };
    for (auto const& each : std::initializer_list<Case>{
             {"over.png", "File exceeds 20MB size limit"},
             {"zero.png", "Cannot read file: not a regular file"},
             {"folder.pdf", "Cannot read file: not a regular file"},
             {"missing.pdf", "Cannot read file: No such file or directory"},
         }) {
        auto const outcome = read_statement_file(dir / each.name);
        ASSERT_FALSE(outcome) << each.name;
        EXPECT_EQ(outcome.error().message(), each.expected) << each.name;
    }
}

// Opening a pipe for reading normally blocks until some process opens it for writing, and none
// does here. The time limit turns such a hang into a failed test.
TEST(ReadStatementFile, RefusesAPipeWithoutWaitingForAWriter) {
    testing::TempDir dir;
    testing::NamedPipe const pipe(dir / "statement.png");
    auto const outcome = testing::finishes_within(std::chrono::seconds(5), pipe.path(),
                                                  [&] { return read_statement_file(pipe.path()); });
    ASSERT_TRUE(outcome.has_value()) << "the read waited on the pipe";
    // There are two layers: the outer optional is empty when time ran out, and the inner result
    // holds the refusal itself.
    ASSERT_FALSE(*outcome);
    EXPECT_EQ(outcome->error().message(), "Cannot read file: not a regular file");
}

// A host with an open profile whose id the test sets, for the paste.
class ClipboardPaste : public ::testing::Test {
protected:
    // Only the profile id is set and no database is opened, which is all that a paste needs here.
    // The value from lock() is a temporary that is gone at the end of the statement, before any
    // paste runs.
    ClipboardPaste() : host_(dir_.path()) {
        state_ = host_.manage(std::make_shared<storage::DbState>());
        state_->lock().value()->dataset_id = "default";
    }

    Result<SavedClipboardImage> paste(std::string const& base64, std::string const& extension) {
        return save_import_clipboard_image(host_, base64, extension);
    }

    std::string refusal(std::string const& base64, std::string const& extension) {
        auto const outcome = paste(base64, extension);
        return outcome ? "saved" : outcome.error().message();
    }

    // The names are sorted because directory_iterator gives entries in no specified order.
    std::vector<std::string> staged(fs::path const& folder) {
        std::vector<std::string> names;
        for (auto const& entry : fs::directory_iterator(folder)) names.push_back(entry.path().filename().string());
        std::sort(names.begin(), names.end());
        return names;
    }

    testing::LogCapture log_;
    testing::TempDir dir_;
    // Members are initialised in declaration order, so dir_ must stay above host_, whose
    // constructor argument is its path.
    testing::RecordingHost host_;
    std::shared_ptr<storage::DbState> state_;
};

TEST_F(ClipboardPaste, StoresThePictureUnderTheNormalisedExtension) {
    // The span has length 7 to leave out the literal's terminating zero. Line breaks around the
    // base64 text, and the spaces, dot and capitals of " .PNG ", are all to be tolerated.
    auto const saved = paste("\n" + base64::encode(std::as_bytes(std::span("picture", 7))) + "\n", " .PNG ").value();
    fs::path const path(saved.file_path);
    EXPECT_EQ(path.parent_path(), dir_.path() / "imports");
    EXPECT_TRUE(path.filename().string().starts_with("paste-"));
    EXPECT_EQ(path.extension(), ".png");
    std::ifstream in(path, std::ios::binary);
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), "picture");
    EXPECT_EQ(log_.messages().back(), "Saved clipboard import image to the staging directory");
    EXPECT_EQ(saved.to_json().dump(), R"({"file_path":")" + saved.file_path + R"("})");
}

// The first row has two faults, bad base64 and a refused extension, and the extension is the one
// reported. Whitespace is accepted around the text but not within it, and missing padding is
// refused.
TEST_F(ClipboardPaste, RefusesInTheOrderOfItsChecksAndWritesNothing) {
    // One byte over the limit: 20971521 bytes, which become 27962028 base64 characters.
    std::string const over(kMaxStatementFileBytes + 1, 'x');
    auto const too_large = base64::encode(std::as_bytes(std::span(over)));
    struct Case {
        std::string base64;
        char const* extension;
        char const* expected;
    };
    for (auto const& each : std::initializer_list<Case>{
             {"not base64 at all", "gif", "Only PNG and JPEG screenshots can be pasted"},
             {"cGljdHVyZQ==", "webp", "Only PNG and JPEG screenshots can be pasted"},
             {"cGljdHVyZQ==", "", "Only PNG and JPEG screenshots can be pasted"},
             {"data:image/png;base64,cGljdHVyZQ==", "png", "Invalid clipboard image data"},
             {"cGljdHVyZQ", "png", "Invalid clipboard image data"},
             {"cGlj\ndHVyZQ==", "png", "Invalid clipboard image data"},
             {"", "png", "Clipboard image is empty"},
             {"  \n", "jpg", "Clipboard image is empty"},
             {too_large, "jpeg", "File exceeds 20MB size limit"},
         })
        EXPECT_EQ(refusal(each.base64, each.extension), each.expected) << each.extension;
    // No test step created the folder, so its absence shows that a refusal does not even make the
    // staging folder.
    EXPECT_FALSE(fs::exists(dir_.path() / "imports"));
}

// The picture and extension are valid, so only the missing profile id can cause the refusal.
TEST_F(ClipboardPaste, NeedsAnActiveProfile) {
    state_->lock().value()->dataset_id.reset();
    auto const outcome = paste("cGljdHVyZQ==", "png");
    ASSERT_FALSE(outcome);
    EXPECT_TRUE(outcome.error().kind() == AppError::Kind::NotConfigured);
}

// The second paste replaces the first even though their extensions differ, while a file that is
// not a paste stays.
TEST_F(ClipboardPaste, KeepsOnlyTheLatestPasteAndOtherFiles) {
    write_text(dir_.path() / "imports" / "notes.txt", "mine");
    auto const first = paste("Zmlyc3Q=", "png").value();
    auto const second = paste("c2Vjb25k", "jpg").value();
    EXPECT_NE(first.file_path, second.file_path);
    EXPECT_EQ(staged(dir_.path() / "imports"),
              (std::vector<std::string>{"notes.txt", fs::path(second.file_path).filename().string()}));
}

TEST_F(ClipboardPaste, APastePassesThePathCheckOfItsProfileOnly) {
    auto const saved = paste("cGljdHVyZQ==", "jpeg").value();
    EXPECT_TRUE(check_import_path(dir_.path(), "default", saved.file_path));

    // Only the id changes, as after a switch of profile. The earlier paste, still in the first
    // profile's folder, is then refused, and the next paste goes to the folder of "travel", which
    // did not exist before.
    state_->lock().value()->dataset_id = "travel";
    auto const after_switch = check_import_path(dir_.path(), "travel", saved.file_path);
    ASSERT_FALSE(after_switch);
    EXPECT_EQ(after_switch.error().message(), "Import file does not belong to the active profile");

    auto const in_travel = paste("cGljdHVyZQ==", "png").value();
    EXPECT_EQ(fs::path(in_travel.file_path).parent_path(), dir_.path() / "datasets" / "travel" / "imports");
    EXPECT_TRUE(check_import_path(dir_.path(), "travel", in_travel.file_path));
}

} // namespace
} // namespace lodra::commands::import
