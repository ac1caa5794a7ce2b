// Project pictures through the dispatcher on a real profile, with pictures
// made at test time: set, replace, get and remove with their audit values,
// the refusals and their order, and the thumbnail backfill.
#include <chrono>
#include <filesystem>
#include <future>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "commands/projects.hpp"
#include "commands/registry.hpp"
#include "core/base64.hpp"
#include "core/picture_file.hpp"
#include "support/ledger_profile.hpp"
#include "support/log_capture.hpp"
#include "support/picture_fixtures.hpp"
#include "support/temp_dir.hpp"

namespace lodra::commands {
namespace {

namespace pictures = testing::pictures;
using testing::AuditRow;

// Sends project picture commands through the registry as JSON text and compares the answers, the
// stored rows and the audit rows. A test writes a picture to a temporary folder and passes its
// path; the fixture supplies project 1 active and project 2 archived, and the tests rely on those
// ids. Some tests then rewrite project_images with plain SQL to set up a state directly, such as a
// cleared thumbnail. Two install a decode hook that refers to their locals, so it has to be
// removed before they return. The last test builds its own host, because it needs one without an
// open profile.
constexpr char const* kNow = "2026-03-14 09:26:53";

// The parts are joined without escaping, so neither argument may hold a quote or a backslash.
// Answers are compared as text, so the key order matters too.
std::string picture_error(char const* code, char const* message) {
    return std::string(R"({"field":")") + code + R"(","message":")" + message + R"(","type":"validation"})";
}

class ProjectImages : public ::testing::Test {
protected:
    // The tests count on Trip getting id 1 and Old id 2, so the order of the two inserted rows
    // matters.
    ProjectImages() {
        register_project_commands(registry_);
        profile_.exec("INSERT INTO projects (name, target_cents) VALUES ('Trip', 100), ('Old', 100)");
        profile_.exec("UPDATE projects SET archived_at = '2026-01-01 00:00:00' WHERE name = 'Old'");
    }

    std::string file(std::string const& name, std::vector<std::byte> const& bytes) {
        auto const path = files_ / name;
        pictures::write_file(path, bytes);
        return path.string();
    }
    testing::CommandAnswer call(std::string_view name, std::string const& arguments) {
        return profile_.call(registry_, name, arguments.c_str());
    }
    // json::quote adds the surrounding quotes and escapes the path, so a path with backslashes
    // still gives valid JSON.
    testing::CommandAnswer set(std::int64_t project, std::string const& path) {
        return call("set_project_image",
                    R"({"project_id":)" + std::to_string(project) + R"(,"file_path":)" + json::quote(path) + "}");
    }
    std::int64_t thumbnails_stored() {
        return profile_.scalar("SELECT COUNT(*) FROM project_images WHERE thumbnail_bytes IS NOT NULL");
    }

    // Members are built in this order and destroyed in reverse, so the log capture is in place
    // before the profile exists and outlasts it.
    testing::LogCapture log_;
    testing::TempDir files_;
    Registry registry_;
    testing::LedgerProfile profile_;
};

TEST_F(ProjectImages, SetReplaceGetAndRemoveWithTheirAuditValues) {
    auto const png = pictures::rgb_png(1000, 500);
    auto const answer = set(1, file("cover.png", png));
    ASSERT_TRUE(answer.resolved()) << answer.text;
    auto const meta = std::string(R"({"project_id":1,"mime_type":"image/png","original_filename":"cover.png",)") +
                      R"("byte_size":)" + std::to_string(png.size()) + R"(,"uploaded_at":")" + kNow + R"("})";
    EXPECT_EQ(answer.text, meta);
    // Unlike the answer, the audit value has no project_id and starts with byte_size. Both are
    // compared as exact text.
    auto const audit_png = R"({"byte_size":)" + std::to_string(png.size()) +
                           R"(,"mime_type":"image/png","original_filename":"cover.png","uploaded_at":")" + kNow +
                           R"("})";
    // No listing has run yet, so this thumbnail was made by the set command itself.
    EXPECT_EQ(thumbnails_stored(), 1);

    auto const jpeg = pictures::rgb_jpeg(64, 64);
    // The upper-case extension is accepted, and the name must come back with its case unchanged.
    ASSERT_TRUE(set(1, file("photo.JPG", jpeg)).resolved());
    auto const audit_jpeg = R"({"byte_size":)" + std::to_string(jpeg.size()) +
                            R"(,"mime_type":"image/jpeg","original_filename":"photo.JPG","uploaded_at":")" + kNow +
                            R"("})";
    auto const got = call("get_project_image", R"({"project_id":1})");
    EXPECT_EQ(got.text, R"({"project_id":1,"mime_type":"image/jpeg","original_filename":"photo.JPG","byte_size":)" +
                            std::to_string(jpeg.size()) + R"(,"uploaded_at":")" + kNow + R"(","image_base64":")" +
                            base64::encode(jpeg) + R"("})");

    EXPECT_EQ(call("remove_project_image", R"({"project_id":1})").text, "null");
    EXPECT_EQ(call("get_project_image", R"({"project_id":1})").text, "null");
    EXPECT_EQ(call("remove_project_image", R"({"project_id":1})").text, "null"); // nothing left: no audit
    // Replacing a picture is recorded as a second "set" with no earlier value, not as a change
    // from PNG to JPEG. The removal carries the values of the JPEG, the picture stored at that
    // moment.
    EXPECT_EQ(profile_.audit_rows(), (std::vector<AuditRow>{{"project_image", 1, "set", std::nullopt, audit_png},
                                                            {"project_image", 1, "set", std::nullopt, audit_jpeg},
                                                            {"project_image", 1, "remove", audit_jpeg, std::nullopt}}));
}

TEST_F(ProjectImages, FileChecksComeFirstThenTheProject) {
    std::filesystem::create_directory(files_ / "folder.png");
    // The link's target is never created, so the path has an accepted extension but nothing to
    // read behind it.
    std::filesystem::create_symlink(files_ / "gone.png", files_ / "dangling.png");
    // The faulty files are all paired with archived project 2, which would be refused by itself;
    // getting the file's error proves that the file is checked first. The two good files then show
    // that an archived project and an unknown one get the same answer. For the size limit, 4000 x
    // 3001 is 12,004,000 pixels, one row more than 12 megapixels.
    struct Case {
        std::int64_t project;
        std::string path;
        std::string error;
    } const cases[] = {
        {2, file("notes.gif", pictures::rgb_png(4, 4)),
         picture_error("project_image_unsupported_type", "That file type cannot be used as a project image.")},
        {2, (files_ / "folder.png").string(),
         picture_error("project_image_unreadable", "That file could not be read.")},
        {2, (files_ / "dangling.png").string(),
         picture_error("project_image_unreadable", "That file could not be read.")},
        {2, file("empty.png", {}), picture_error("project_image_empty", "That file is empty.")},
        {2, file("jpeg.png", pictures::rgb_jpeg(4, 4)),
         picture_error("project_image_content_mismatch", "That file's contents are not a usable PNG or JPEG image.")},
        {2, file("huge.png", pictures::png_header_only(4000, 3001)),
         picture_error("project_image_dimensions", "That image is larger than 12 megapixels.")},
        {2, file("fine.png", pictures::rgb_png(4, 4)),
         R"({"field":"project_id","message":"Project not found",)"
         R"("type":"validation"})"},
        {99, file("fine2.png", pictures::rgb_png(4, 4)),
         R"({"field":"project_id","message":"Project not found",)"
         R"("type":"validation"})"},
    };
    for (auto const& each : cases) EXPECT_EQ(set(each.project, each.path).text, each.error) << each.path;
    // A refusal must leave neither a picture row nor an audit row behind.
    EXPECT_EQ(profile_.scalar("SELECT COUNT(*) FROM project_images"), 0);
    EXPECT_TRUE(profile_.audit_rows().empty());
}

TEST_F(ProjectImages, APictureThatDoesNotDecodeIsStoredWithoutThumbnailAndRetried) {
    // The header passes the checks made when setting, so the command succeeds although no
    // thumbnail can be made from the data.
    ASSERT_TRUE(set(1, file("broken.png", pictures::png_header_only(40, 40, 64))).resolved());
    EXPECT_EQ(thumbnails_stored(), 0);
    // The listing tries the stored bytes again, fails again, and leaves the project out instead of
    // answering with an error.
    EXPECT_EQ(call("get_project_thumbnails", "{}").text, "[]");

    // Once the stored bytes decode, the next listing makes the thumbnail.
    auto const good = pictures::rgb_png(40, 40);
    // Plain SQL goes round the set command, which would have made the thumbnail at once. byte_size
    // is changed together with the bytes so that the row stays consistent.
    profile_.exec("UPDATE project_images SET image_bytes = ?1, byte_size = ?2", good,
                  static_cast<std::int64_t>(good.size()));
    auto const listed = OrderedJson::parse(call("get_project_thumbnails", "{}").text);
    ASSERT_EQ(listed.size(), 1u);
    EXPECT_EQ(listed[0]["project_id"], 1);
    EXPECT_EQ(listed[0]["mime_type"], "image/png");
    EXPECT_EQ(thumbnails_stored(), 1);
}

TEST_F(ProjectImages, AJpegWithARepeatedScanIsStoredWithoutThumbnail) {
    // Setting accepts the file because a scan that breaks the JPEG progression comes to light only
    // in decoding, which is left to the thumbnail step.
    ASSERT_TRUE(set(1, file("scans.jpg", pictures::jpeg_with_repeated_refinement(64, 64, 150))).resolved());
    EXPECT_EQ(profile_.scalar("SELECT COUNT(*) FROM project_images"), 1);
    EXPECT_EQ(thumbnails_stored(), 0);
    EXPECT_EQ(call("get_project_thumbnails", "{}").text, "[]");
}

TEST_F(ProjectImages, AStoredPictureClaimingTooManyPixelsIsSkippedNotDecoded) {
    ASSERT_TRUE(set(1, file("small.png", pictures::rgb_png(40, 40))).resolved());
    // As a restored backup may hold it: 1.5 MB claiming 20,000 x 20,000.
    auto const giant = pictures::png_header_only(20'000, 20'000, 1'500'000);
    // The thumbnail made by the set command has to be cleared, or the listing would have no reason
    // to look at the new bytes. They claim 400 million pixels, far above the 12 megapixels
    // accepted when setting.
    profile_.exec("UPDATE project_images SET image_bytes = ?1, byte_size = ?2, thumbnail_bytes = NULL, "
                  "thumbnail_mime = NULL",
                  giant, static_cast<std::int64_t>(giant.size()));
    int decodings = 0;
    // Installed after the set command, so that the decoding done there is not counted.
    image::set_decode_hook([&] { ++decodings; });
    EXPECT_EQ(call("get_project_thumbnails", "{}").text, "[]");
    // Fetching the full picture also treats such a row as if there were no picture.
    EXPECT_EQ(call("get_project_image", R"({"project_id":1})").text, "null");
    // The hook holds a reference to decodings and must be gone before that variable is. The checks
    // above use EXPECT, so a failed one still reaches this line.
    image::set_decode_hook(nullptr);
    EXPECT_EQ(decodings, 0);
    EXPECT_EQ(thumbnails_stored(), 0);
}

// The backfill decodes with the lock released: a database command answers
// while a decoding is held, and a picture replaced meanwhile keeps no
// thumbnail of the old one.
TEST_F(ProjectImages, TheBackfillDecodesWithoutTheLock) {
    ASSERT_TRUE(set(1, file("a.png", pictures::rgb_png(40, 40))).resolved());
    profile_.exec("UPDATE project_images SET thumbnail_bytes = NULL, thumbnail_mime = NULL");

    std::promise<void> entered;
    std::promise<void> release;
    auto released = release.get_future().share();
    // A promise can be set once, so this hook allows for a single decoding; a second one would
    // throw from set_value.
    image::set_decode_hook([&entered, released] {
        entered.set_value();
        released.wait();
    });
    auto backfill = std::async(std::launch::async, [&] { return call("get_project_thumbnails", "{}"); });
    // Waits until the backfill is inside the decoder; starting the reader earlier would prove
    // nothing about the lock.
    ASSERT_EQ(entered.get_future().wait_for(std::chrono::seconds(60)), std::future_status::ready);

    // Runs on its own thread so that a lock held during decoding shows up as a timeout in the
    // test, not as a hang.
    auto reader = std::async(std::launch::async, [&] {
        // Replaces the picture while the old one is being decoded.
        return profile_.state().with_database([](db::Connection& connection) -> Result<void> {
            auto const other = pictures::rgb_png(20, 20);
            TRY(connection.execute("UPDATE project_images SET image_bytes = ?1, byte_size = ?2", db::Blob(other),
                                   static_cast<std::int64_t>(other.size())));
            return {};
        });
    });
    // Must be read before the release below, since afterwards the reader could finish even if it
    // had been waiting for the decoding.
    bool const answered = reader.wait_for(std::chrono::seconds(60)) == std::future_status::ready;
    // Has to come before both get calls: the backfill cannot end until it is released, and a
    // blocked reader would wait along with it.
    release.set_value();
    EXPECT_TRUE(answered) << "a database command waited for the decoding";
    EXPECT_TRUE(reader.get());
    // The 40 x 40 picture was decoded, but the row now holds the 20 x 20 one, so the result is
    // dropped and nothing is listed.
    EXPECT_EQ(backfill.get().text, "[]");
    // Removed before the next listing, whose decoding would otherwise set the promise a second
    // time.
    image::set_decode_hook(nullptr);
    EXPECT_EQ(thumbnails_stored(), 0);

    // The next listing makes the thumbnail of the picture now stored.
    EXPECT_EQ(OrderedJson::parse(call("get_project_thumbnails", "{}").text).size(), 1u);
}

TEST_F(ProjectImages, ThumbnailsOfArchivedProjectsAreNotListed) {
    ASSERT_TRUE(set(1, file("a.png", pictures::rgb_png(10, 10))).resolved());
    // Inserted with SQL because the set command refuses an archived project. The thumbnail is left
    // out, so the row would be due for backfill if its project were active.
    profile_.exec("INSERT INTO project_images (project_id, image_bytes, mime_type, original_filename, byte_size) "
                  "VALUES (2, ?1, 'image/png', 'b.png', ?2)",
                  pictures::rgb_png(10, 10), static_cast<std::int64_t>(pictures::rgb_png(10, 10).size()));
    auto const listed = OrderedJson::parse(call("get_project_thumbnails", "{}").text);
    ASSERT_EQ(listed.size(), 1u);
    EXPECT_EQ(listed[0]["project_id"], 1);
    EXPECT_EQ(thumbnails_stored(), 1); // the archived one is not backfilled either
}

TEST_F(ProjectImages, TheThumbnailGuardRefusesWhatTheColumnsMustNotHold) {
    EXPECT_EQ(db::projects::validated_thumbnail(db::projects::Thumbnail{{}, "image/gif"}).error().message(),
              "Thumbnail mime type is not a stored image type");
    // The ceiling is 65536 bytes inclusive: one byte more is refused here, and exactly that size
    // is accepted below.
    EXPECT_EQ(db::projects::validated_thumbnail(db::projects::Thumbnail{std::vector<std::byte>(65537), "image/jpeg"})
                  .error()
                  .message(),
              "Thumbnail is larger than the stored ceiling");
    EXPECT_TRUE(db::projects::validated_thumbnail(db::projects::Thumbnail{std::vector<std::byte>(65536), "image/png"}));
    // Having no thumbnail is valid: the check succeeds and hands back an empty optional.
    EXPECT_FALSE(db::projects::validated_thumbnail(std::nullopt).value());
}

TEST(ProjectImageCheck, AnswersWithoutAnOpenProfileAndReadsNoContent) {
    testing::TempDir dir;
    testing::LedgerHost host(dir.path());
    // The state is registered but no database is opened in it.
    host.states().manage(std::make_shared<storage::DbState>());
    Registry registry;
    register_project_commands(registry);
    pictures::write_file(dir / "not really.png", pictures::to_bytes("plain text"));
    std::vector<std::string> answers;
    auto const run = [&](std::string_view name, std::string const& arguments) {
        // Successes and refusals go into the same list, whatever their status, so the comparison
        // at the end also fixes their order.
        Reply reply([&](ReplyStatus, std::string text) { answers.push_back(std::move(text)); });
        EXPECT_TRUE(dispatch(registry, name, Payload(Json::parse(arguments)), host, reply));
    };
    // Validation goes by the path alone and answers with the file name, although the content is
    // plain text.
    run("validate_project_image", R"({"file_path":)" + json::quote((dir / "not really.png").string()) + "}");
    // Setting does read the content, and refuses it before the lack of an open profile matters.
    run("set_project_image", R"({"project_id":1,"file_path":)" + json::quote((dir / "not really.png").string()) + "}");
    pictures::write_file(dir / "real.png", pictures::rgb_png(4, 4));
    // With a real PNG the file checks pass, so this time the missing profile decides the answer.
    run("set_project_image", R"({"project_id":1,"file_path":)" + json::quote((dir / "real.png").string()) + "}");
    EXPECT_EQ(
        answers,
        (std::vector<std::string>{
            R"("not really.png")",
            picture_error("project_image_content_mismatch", "That file's contents are not a usable PNG or JPEG image."),
            R"({"message":"AI provider not configured","setup_url":"/settings","type":"not_configured"})",
        }));
}

} // namespace
} // namespace lodra::commands
