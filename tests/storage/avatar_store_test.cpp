// The avatar store on real "avatars.db" files in temp folders: the table's
// named constraints, reads that never create anything, the upsert with its
// read-back (and a read-back that finds nothing), files that cannot be
// opened, the account identifier rule, and the preparation of picked
// files (sizes, formats and the "user_avatar_unprocessable" refusal).
#include <functional>
#include <regex>

#include <sys/stat.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "core/picture_file.hpp"
#include "storage/avatar_store.hpp"
#include "support/picture_fixtures.hpp"
#include "support/temp_dir.hpp"

namespace lodra::storage::avatar_store {
namespace {

namespace fs = std::filesystem;
using image::decode_image;
using image::ImageKind;
using image::PixelSize;
using namespace testing::pictures;

// The payloads are plain filler, not pictures: the store takes them under an image MIME type
// without decoding them. The fill tells one save from another, so 100 bytes of 1 cannot pass for
// 50 bytes of 2.
std::vector<std::byte> bytes(std::size_t count, std::uint8_t fill = 7) {
    return std::vector<std::byte>(count, std::byte{fill});
}

// GoogleTest builds a fresh fixture for each test, so each has its own temp folder and no row
// carries over. The "profiles" folder inside it is left uncreated, and the tests on reads and
// refused accounts depend on that absence.
class AvatarStore : public ::testing::Test {
protected:
    // Gives the path without creating it; a test that needs the folder beforehand has to make it.
    fs::path folder() const { return dir_ / "profiles"; }
    fs::path db_file() const { return folder() / "avatars.db"; }

    testing::TempDir dir_;
};

// ------------------------------------------------------------ constraints

struct ConstraintCase {
    char const* label;
    // Length of the filler blob; zero is a case of its own.
    std::size_t payload_bytes;
    char const* mime;
    char const* error; // empty: accepted
};

class AvatarStoreConstraint : public AvatarStore, public ::testing::WithParamInterface<ConstraintCase> {};

// Inserts with plain SQL instead of save_avatar, so a refusal comes from the table's own
// constraints and not from a check in the C++ code.
TEST_P(AvatarStoreConstraint, GuardsTheFileItself) {
    auto const& c = GetParam();
    auto connection = open_avatar_db(folder()).value();
    auto const inserted =
        connection.execute("INSERT INTO user_avatars (cognito_sub, image_bytes, mime_type) VALUES (?1, ?2, ?3)",
                           std::string("sub-1"), db::Blob(bytes(c.payload_bytes)), std::string(c.mime));
    // An empty expected error marks a row that must be accepted. The streamed error() is evaluated
    // when the expectation fails, so it isn't asked of a successful result.
    if (*c.error == '\0') {
        EXPECT_TRUE(inserted) << inserted.error().message();
    } else {
        ASSERT_FALSE(inserted);
        EXPECT_EQ(inserted.error().kind(), AppError::Kind::Database);
        EXPECT_EQ(inserted.error().message(), c.error);
    }
}

// Each refused row breaks a single constraint, so the name in the message is unambiguous. The
// ceiling is tested on both sides: 65,536 bytes pass and 65,537 fail. The labels become part of
// the test names, so they must stay unique and free of spaces and punctuation.
INSTANTIATE_TEST_SUITE_P(Avatar, AvatarStoreConstraint,
                         ::testing::Values(ConstraintCase{"CeilingIncluded", 65'536, "image/png", ""},
                                           ConstraintCase{"OneByteOverTheCeiling", 65'537, "image/png",
                                                          "CHECK constraint failed: user_avatars_payload_ceiling"},
                                           ConstraintCase{"EmptyPayload", 0, "image/jpeg",
                                                          "CHECK constraint failed: user_avatars_payload_positive"},
                                           ConstraintCase{"Jpeg", 10, "image/jpeg", ""},
                                           ConstraintCase{"Gif", 10, "image/gif",
                                                          "CHECK constraint failed: user_avatars_mime_allowed"},
                                           ConstraintCase{"MimeCaseCounts", 10, "image/PNG",
                                                          "CHECK constraint failed: user_avatars_mime_allowed"}),
                         [](auto const& info) { return std::string(info.param.label); });

// "delete" is SQLite's name for the mode that removes the rollback journal when a transaction
// ends. A switch to WAL would be stored in the file itself and show up here.
TEST_F(AvatarStore, KeepsTheDefaultRollbackJournal) {
    auto connection = open_avatar_db(folder()).value();
    auto statement = connection.prepare("PRAGMA journal_mode").value();
    // The step has to land on a row before the column can be read.
    ASSERT_TRUE(statement.step().value());
    EXPECT_EQ(statement.column_text(0), "delete");
}

TEST_F(AvatarStore, FolderThatCannotBeCreatedIsAFileError) {
    // A regular file standing where a parent folder is needed makes the creation fail whatever
    // rights the user has, which permission bits would not do for root.
    write_file(dir_ / "blocker", bytes(1));
    auto const opened = open_avatar_db(dir_ / "blocker" / "profiles");
    ASSERT_FALSE(opened);
    EXPECT_EQ(opened.error().kind(), AppError::Kind::File);
    // Just the prefix is compared, as the rest of the message depends on the system.
    EXPECT_THAT(opened.error().message(), ::testing::StartsWith("Failed to create profiles dir: "));
}

// ------------------------------------------------------- reading and saving

TEST_F(AvatarStore, ReadingNeverCreatesTheFolderOrTheFile) {
    auto const stored = get_avatar(folder(), "sub-1");
    // Two layers are checked: the outer result says the read worked, the inner optional says there
    // is no picture. A missing folder is thus an ordinary "none", not an error.
    ASSERT_TRUE(stored) << stored.error().message();
    EXPECT_FALSE(*stored);
    EXPECT_FALSE(fs::exists(folder()));

    // Second stage: with the folder present, an open that creates missing files would succeed and
    // leave an empty avatars.db behind.
    fs::create_directories(folder());
    EXPECT_FALSE(get_avatar(folder(), "sub-1").value());
    EXPECT_FALSE(fs::exists(db_file()));
}

TEST_F(AvatarStore, FileWithoutTheAccountsRowGivesNone) {
    // Saving for another account creates the file and its table, so the lookup gets as far as the
    // row and must filter by account.
    save_avatar(folder(), "someone-else", bytes(10), "image/png").value();
    EXPECT_FALSE(get_avatar(folder(), "sub-1").value());
}

TEST_F(AvatarStore, SaveGivesTheRowAsReadBack) {
    auto const saved = save_avatar(folder(), "sub-1", bytes(100, 1), "image/png");
    ASSERT_TRUE(saved) << saved.error().message();
    EXPECT_EQ(saved->image_bytes, bytes(100, 1));
    EXPECT_EQ(saved->mime_type, "image/png");
    // regex_match needs the whole text to fit: "2024-01-02 03:04:05" passes, while a "T"
    // separator, a fraction or a zone suffix fails.
    EXPECT_TRUE(std::regex_match(saved->uploaded_at, std::regex(R"(\d{4}-\d\d-\d\d \d\d:\d\d:\d\d)")))
        << saved->uploaded_at;

    // A separate read must agree with what the save returned, time included, so the reply reflects
    // the stored row and not merely the arguments.
    auto const read = get_avatar(folder(), "sub-1").value();
    ASSERT_TRUE(read);
    EXPECT_EQ(read->image_bytes, saved->image_bytes);
    EXPECT_EQ(read->uploaded_at, saved->uploaded_at);
}

TEST_F(AvatarStore, SavingAgainReplacesTheOneRow) {
    save_avatar(folder(), "sub-1", bytes(100, 1), "image/png").value();
    // Length, fill and MIME type all differ from the first save, so a column the upsert forgot to
    // update would show.
    auto const second = save_avatar(folder(), "sub-1", bytes(50, 2), "image/jpeg").value();
    EXPECT_EQ(second.image_bytes, bytes(50, 2));
    EXPECT_EQ(second.mime_type, "image/jpeg");

    // Counts the whole table without an account filter, so a second row under any key would be
    // noticed.
    auto connection = open_avatar_db(folder()).value();
    auto count = connection.prepare("SELECT COUNT(*) FROM user_avatars").value();
    ASSERT_TRUE(count.step().value());
    EXPECT_EQ(count.column_int64(0), 1);
}

TEST_F(AvatarStore, RefusedWriteLeavesThePictureAsItWas) {
    save_avatar(folder(), "sub-1", bytes(100, 1), "image/png").value();
    // One byte over the ceiling, with the default fill 7, so neither its size nor its content can
    // be mistaken for the stored 100 bytes of 1.
    auto const refused = save_avatar(folder(), "sub-1", bytes(65'537), "image/png");
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().message(), "CHECK constraint failed: user_avatars_payload_ceiling");
    EXPECT_EQ(get_avatar(folder(), "sub-1").value()->image_bytes, bytes(100, 1));
}

TEST_F(AvatarStore, ReadBackThatFindsNoRowIsADatabaseError) {
    // A file written elsewhere may carry a trigger that removes what the
    // upsert wrote; the save must not then reply with a picture.
    auto connection = open_avatar_db(folder()).value();
    // The trigger fires on an insert, not on the update branch of an upsert, so the account must
    // have no row yet when the save below runs.
    connection
        .execute_batch("CREATE TRIGGER vanish AFTER INSERT ON user_avatars BEGIN "
                       "DELETE FROM user_avatars WHERE cognito_sub = NEW.cognito_sub; END;")
        .value();
    auto const saved = save_avatar(folder(), "sub-1", bytes(100, 1), "image/png");
    ASSERT_FALSE(saved);
    EXPECT_EQ(saved.error(), AppError::database("The stored profile picture could not be read back"));
    // With the row gone, a later read is a plain "none"; the error belongs to the save alone.
    EXPECT_FALSE(get_avatar(folder(), "sub-1").value());
}

// What may take the file's name, and how reading and saving fail on it; the
// thing itself is left as it was.
struct UnreadableCase {
    char const* label;
    // Puts the obstacle at the database's path; the folder must already exist when it is called.
    std::function<void(fs::path const& file)> make;
    // One text for both calls: reading and saving must fail alike.
    char const* error;
};

class AvatarStoreUnreadable : public AvatarStore, public ::testing::WithParamInterface<UnreadableCase> {};

TEST_P(AvatarStoreUnreadable, ReadAndSaveFailWithoutTouchingIt) {
    auto const& c = GetParam();
    fs::create_directories(folder());
    c.make(db_file());
    // symlink_status looks at the entry without opening it or following a link. The size is taken
    // for regular files alone, since file_size has no useful answer for a folder or a pipe; the 0
    // is then not compared.
    auto const kind = fs::symlink_status(db_file()).type();
    auto const size = kind == fs::file_type::regular ? fs::file_size(db_file()) : 0;

    // An entry that exists but can't be read must be an error, unlike a missing file, which gives
    // "none".
    auto const read = get_avatar(folder(), "sub-1");
    ASSERT_FALSE(read);
    EXPECT_EQ(read.error(), AppError::database(c.error));
    auto const saved = save_avatar(folder(), "sub-1", bytes(100, 1), "image/png");
    ASSERT_FALSE(saved);
    EXPECT_EQ(saved.error(), AppError::database(c.error));

    EXPECT_EQ(fs::symlink_status(db_file()).type(), kind);
    if (kind == fs::file_type::regular) {
        EXPECT_EQ(fs::file_size(db_file()), size);
    }
}

// The 4096 bytes of "x" lack SQLite's header; an empty file would not do, because SQLite takes one
// as a new database. The ASSERT_EQ inside the pipe's lambda leaves just the lambda, so a failed
// mkfifo is reported while the test body goes on.
INSTANTIATE_TEST_SUITE_P(
    Avatar, AvatarStoreUnreadable,
    ::testing::Values(UnreadableCase{"NotADatabase",
                                     [](fs::path const& file) { write_file(file, to_bytes(std::string(4096, 'x'))); },
                                     "file is not a database"},
                      UnreadableCase{"Folder", [](fs::path const& file) { fs::create_directory(file); },
                                     "unable to open database file"},
                      UnreadableCase{"NamedPipe",
                                     [](fs::path const& file) { ASSERT_EQ(::mkfifo(file.c_str(), 0600), 0); },
                                     "unable to open database file"}),
    [](auto const& info) { return std::string(info.param.label); });

// The rows pin the rule from both sides: 128 characters pass and 129 or none fail; letters,
// digits, "-" and "_" pass, while a dot, a slash, a space or a non-ASCII byte is refused.
TEST_F(AvatarStore, AccountIdentifierRule) {
    struct Row {
        std::string account_id;
        bool valid;
    };
    for (auto const& row :
         {Row{std::string(128, 'a'), true}, Row{"Ab-9_z", true}, Row{std::string(129, 'a'), false}, Row{"", false},
          Row{"../escape", false}, Row{"a b", false}, Row{"caf\xc3\xa9", false}, Row{"sub.json", false}}) {
        SCOPED_TRACE(row.account_id);
        auto const saved = save_avatar(folder(), row.account_id, bytes(10), "image/png");
        // For a valid row, has_value() speaks of the outer result, so it says the read was
        // allowed, not that a picture was found.
        auto const read = get_avatar(folder(), row.account_id);
        EXPECT_EQ(saved.has_value(), row.valid);
        EXPECT_EQ(read.has_value(), row.valid);
        // Valid rows stop here because their results hold no error to inspect.
        if (row.valid) continue;
        for (auto const& error : {saved.error(), read.error()}) {
            EXPECT_EQ(error.kind(), AppError::Kind::Validation);
            EXPECT_EQ(error.field(), std::optional<std::string>("cognito_sub"));
            EXPECT_EQ(error.message(), "Invalid account identifier");
        }
    }
}

TEST_F(AvatarStore, InvalidAccountOnAFreshFolderCreatesNothing) {
    // The identifier has to be checked before the folder is created; in the other order this
    // refused save would leave an empty "profiles" behind.
    EXPECT_FALSE(save_avatar(folder(), "no/slashes", bytes(10), "image/png"));
    EXPECT_FALSE(fs::exists(folder()));
}

// -------------------------------------------------------------- preparing

struct PrepareCase {
    char const* label;
    char const* file_name;
    // A function rather than bytes, so a picture as large as 4000 x 3000 is built when its test
    // runs and not while the cases are being registered.
    std::function<std::vector<std::byte>()> content;
    char const* mime;
    PixelSize size;
};

class AvatarPrepare : public AvatarStore, public ::testing::WithParamInterface<PrepareCase> {};

TEST_P(AvatarPrepare, ReducesThePickedFile) {
    auto const& c = GetParam();
    write_file(dir_ / c.file_name, c.content());
    auto const prepared = prepare_avatar_image(dir_ / c.file_name);
    ASSERT_TRUE(prepared) << prepared.error().message();
    EXPECT_EQ(prepared->mime_type, c.mime);
    EXPECT_LE(prepared->image_bytes.size(), kAvatarPayloadCeiling);
    // The decoder is chosen from the reported MIME type, so a type that doesn't match the bytes
    // makes the decoding below fail.
    auto const kind = prepared->mime_type == "image/png" ? ImageKind::Png : ImageKind::Jpeg;
    auto const pixels = decode_image(prepared->image_bytes, kind);
    ASSERT_TRUE(pixels);
    EXPECT_EQ(pixels->size(), c.size);
}

// The longer side is fitted to 256: 4000 x 3000 scales by 0.064 to 256 x 192, while 100 x 80 is
// not enlarged. The noisy pictures hold 196,608 bytes of raw RGB that PNG can hardly shrink, so
// they come out as JPEG at their full 256 x 256.
INSTANTIATE_TEST_SUITE_P(
    Avatar, AvatarPrepare,
    ::testing::Values(
        PrepareCase{"SmallPngReencodedAtItsSize", "me.png", [] { return rgb_png(100, 80); }, "image/png", {100, 80}},
        PrepareCase{"PhotoJpegFitted", "me.jpg", [] { return rgb_jpeg(4000, 3000); }, "image/jpeg", {256, 192}},
        PrepareCase{"NoisyPngAsJpeg",
                    "me.png",
                    [] { return rgb_png(256, 256, Pattern::LightNoise); },
                    "image/jpeg",
                    {256, 256}},
        PrepareCase{"VeryNoisyPngAsJpeg",
                    "me.png",
                    [] { return rgb_png(256, 256, Pattern::FullNoise); },
                    "image/jpeg",
                    {256, 256}}),
    [](auto const& info) { return std::string(info.param.label); });

TEST_F(AvatarStore, PreparingRefusals) {
    struct Row {
        char const* file_name;
        std::vector<std::byte> content;
        char const* field;
        char const* message;
    };
    // The first four rows have a name and header that agree but cannot be prepared, and get the
    // avatar's own code. The last three fail the earlier checks on the picked file and keep the
    // project picture codes. "lying.png" holds a sound JPEG, so its refusal is about the name and
    // content disagreeing.
    std::vector<Row> const rows = {
        {"broken.png", png_header_only(64, 64, 200), "user_avatar_unprocessable",
         "That image could not be prepared as a profile picture."},
        {"broken.jpg", jpeg_header_only(64, 64), "user_avatar_unprocessable",
         "That image could not be prepared as a profile picture."},
        {"repeated-scan.jpg", jpeg_with_repeated_refinement(64, 64, 150), "user_avatar_unprocessable",
         "That image could not be prepared as a profile picture."},
        {"many-scans.jpg", jpeg_with_128_legal_scans(16, 16), "user_avatar_unprocessable",
         "That image could not be prepared as a profile picture."},
        {"anim.gif", to_bytes("GIF89a"), "project_image_unsupported_type",
         "That file type cannot be used as a project image."},
        {"empty.jpg", {}, "project_image_empty", "That file is empty."},
        {"lying.png", rgb_jpeg(30, 30), "project_image_content_mismatch",
         "That file's contents are not a usable PNG or JPEG image."},
    };
    for (auto const& row : rows) {
        SCOPED_TRACE(row.file_name);
        write_file(dir_ / row.file_name, row.content);
        auto const prepared = prepare_avatar_image(dir_ / row.file_name);
        ASSERT_FALSE(prepared);
        EXPECT_EQ(prepared.error().kind(), AppError::Kind::Validation);
        // The field carries the refusal's code here, which separates cases that share the
        // Validation kind.
        EXPECT_EQ(prepared.error().field(), std::optional<std::string>(row.field));
        EXPECT_EQ(prepared.error().message(), row.message);
    }
}

} // namespace
} // namespace lodra::storage::avatar_store
