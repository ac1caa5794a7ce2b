// Chat attachments on real files: the extension table, the file checks in
// their order, the size bounds on sparse files, and what is loaded.
#include "commands/chat_attachments.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <fstream>

#include <gtest/gtest.h>

#include "commands/chat.hpp"
#include "support/named_pipe.hpp"
#include "support/picture_fixtures.hpp"
#include "support/temp_dir.hpp"

namespace lodra::commands::chat {
namespace {

namespace fs = std::filesystem;

// GoogleTest builds a new fixture for each test, so the tests work in a directory object of their
// own and may reuse file names. Within one test, writing the same name again replaces the earlier
// file.
class ChatAttachments : public ::testing::Test {
protected:
    fs::path file(std::string const& name, std::string_view content = "x") {
        auto const path = dir_ / name;
        // The stream is a temporary, so it is flushed and closed at the end of this statement,
        // before the path is handed to a check. The default content of one byte keeps a file from
        // being refused as empty.
        std::ofstream(path, std::ios::binary) << content;
        return path;
    }
    // A sparse file of exactly `size` bytes.
    fs::path sized(std::string const& name, std::uintmax_t size) {
        auto const path = file(name, "");
        // resize_file needs an existing file, hence the empty one first. The added range reads as
        // zeros without being written here.
        fs::resize_file(path, size);
        return path;
    }

    testing::TempDir dir_;
};

std::string code_of(Result<AttachmentCheck> const& outcome) {
    if (outcome) return "ok";
    // An error without a field gets a text of its own, so it can't pass for one of the expected
    // codes.
    return outcome.error().field().value_or("<no field>");
}

TEST_F(ChatAttachments, TheExtensionDecidesKindAndFormat) {
    struct Case {
        char const* name;
        std::optional<AttachmentType> type;
    };
    using K = ai::AttachmentKind;
    // The format is stored as a plain number for images and documents alike, so it only has a
    // meaning together with the kind. That is why the test compares both.
    auto const image = [](ai::ImageFormat f) { return AttachmentType{K::Image, std::uint8_t(f)}; };
    auto const document = [](ai::DocumentFormat f) { return AttachmentType{K::Document, std::uint8_t(f)}; };
    // None of these paths is created, so the answer has to come from the path alone. The last
    // extension counts, in either letter case and with a trailing space tolerated. A name that is
    // only ".png" has no extension, and in "folder.png/inner" the dot belongs to the directory.
    std::vector<Case> const cases = {
        {"receipt.PNG", image(ai::ImageFormat::Png)},
        {"scan.jpg", image(ai::ImageFormat::Jpeg)},
        {"scan.jpeg", image(ai::ImageFormat::Jpeg)},
        {"PHOTO.JPG", image(ai::ImageFormat::Jpeg)},
        {"archive.tar.png", image(ai::ImageFormat::Png)},
        {"report.pdf", document(ai::DocumentFormat::Pdf)},
        {"data.csv", document(ai::DocumentFormat::Csv)},
        {"notes.txt", document(ai::DocumentFormat::Txt)},
        {"statement.xls", document(ai::DocumentFormat::Xls)},
        {"statement.xlsx", document(ai::DocumentFormat::Xlsx)},
        {"padded.pdf ", document(ai::DocumentFormat::Pdf)},
        {"notes.docx", std::nullopt},
        {"photo.gif", std::nullopt},
        {"photo.webp", std::nullopt},
        {"report", std::nullopt},
        {".png", std::nullopt},
        {"ends-in-dot.", std::nullopt},
        {"..", std::nullopt},
        {"folder.png/inner", std::nullopt},
        {"bad\xff.png\xff", std::nullopt},
    };
    for (auto const& c : cases) {
        auto const kind = attachment_kind((dir_ / c.name).string());
        // This has to stop the test on a mismatch, because the branch below reads c.type without
        // checking it.
        ASSERT_EQ(kind.has_value(), c.type.has_value()) << c.name;
        if (kind) {
            EXPECT_EQ(kind->kind, c.type->kind) << c.name;
            EXPECT_EQ(kind->format, c.type->format) << c.name;
        } else {
            EXPECT_EQ(kind.error().message(), "That file type cannot be attached to a chat message.");
            EXPECT_EQ(kind.error().field(), "attachment_unsupported_type");
        }
    }
}

TEST_F(ChatAttachments, ChecksRunInOrderAndNeedNoProfile) {
    fs::create_directory(dir_ / "folder.pdf");
    testing::NamedPipe const pipe(dir_ / "pipe.csv");
    // The link leads to a device, which is not a regular file. Expecting "attachment_unreadable"
    // rather than "attachment_empty" shows that the kind of file is judged before its size.
    fs::create_symlink("/dev/zero", dir_ / "zero.txt");
    fs::create_symlink(file("target.png"), dir_ / "link.png");
    struct Case {
        fs::path path;
        std::string code;
    };
    // Files with two faults reveal the order. A missing .exe and an oversized .exe are both
    // refused for their type, so the extension is checked before the file is looked at. The size
    // bound is inclusive: kMaxAttachmentBytes passes and one byte more is refused.
    std::vector<Case> const cases = {
        {file("ok.PNG"), "ok"},
        {dir_ / "folder.pdf", "attachment_unreadable"},
        {dir_ / "folder.pdf/", "attachment_unreadable"},
        {pipe.path(), "attachment_unreadable"},
        {dir_ / "zero.txt", "attachment_unreadable"},
        {dir_ / "link.png", "ok"},
        {dir_ / "missing.png", "attachment_unreadable"},
        {dir_ / "missing.exe", "attachment_unsupported_type"},
        {file("empty.pdf", ""), "attachment_empty"},
        {sized("limit.csv", kMaxAttachmentBytes), "ok"},
        {sized("over.csv", kMaxAttachmentBytes + 1), "attachment_too_large"},
        {sized("big.exe", kMaxAttachmentBytes + 1), "attachment_unsupported_type"},
    };
    for (auto const& c : cases) EXPECT_EQ(code_of(validate_chat_attachment(c.path.string())), c.code) << c.path;

    // The messages are checked on files left in the directory by the table above, so these lines
    // must stay after it.
    auto const empty = validate_chat_attachment((dir_ / "empty.pdf").string());
    EXPECT_EQ(empty.error().message(), "That file is empty.");
    EXPECT_EQ(validate_chat_attachment((dir_ / "over.csv").string()).error().message(),
              "That file is larger than 4 MB.");
    EXPECT_EQ(validate_chat_attachment((dir_ / "folder.pdf").string()).error().message(),
              "That file could not be read.");
}

TEST_F(ChatAttachments, APipeInTheFilesPlaceIsRefusedWithoutWaiting) {
    testing::NamedPipe const pipe(dir_ / "statement.csv");
    fs::create_symlink(pipe.path(), dir_ / "link.csv");
    for (auto const& path : {pipe.path(), dir_ / "link.csv"}) {
        // Opening a pipe for reading normally blocks until a writer appears. The time limit turns
        // such a wait into a failure, for the pipe itself and for a link to it.
        auto const field = testing::finishes_within(std::chrono::seconds(5), pipe.path(), [&] {
            auto const loaded = load_chat_attachment(path.string());
            return loaded ? std::string("loaded") : loaded.error().field().value_or("");
        });
        EXPECT_EQ(field, "attachment_unreadable") << path;
    }
}

TEST_F(ChatAttachments, TheFileNameIsSpelledAsInThePath) {
    auto const check = validate_chat_attachment(file("Photo.PNG").string()).value();
    EXPECT_EQ(check.to_json().dump(), R"({"file_name":"Photo.PNG"})");
}

TEST_F(ChatAttachments, LoadingReadsTheWholeFileAsBytes) {
    // Two by two pixels with three one-byte channels need the 12 bytes given here.
    auto const png =
        testing::pictures::encode_raw_png({2, 2, PNG_COLOR_TYPE_RGB, 8, std::vector<std::uint8_t>(12, 0x7f), {}, {}});
    auto const path = dir_ / "picture.png";
    testing::pictures::write_file(path, png);
    auto const loaded = load_chat_attachment(path.string()).value();
    EXPECT_EQ(loaded.kind, ai::AttachmentKind::Image);
    EXPECT_EQ(loaded.format, std::uint8_t(ai::ImageFormat::Png));
    // The sizes must agree before memcmp runs, or it could read past the shorter buffer.
    ASSERT_EQ(loaded.bytes.size(), png.size());
    EXPECT_EQ(std::memcmp(loaded.bytes.data(), png.data(), png.size()), 0);

    // The explicit length keeps the zero byte and the one after it; without it the string would
    // end after four characters. These six bytes are no real workbook, so loading does not compare
    // the content with the extension.
    std::string const binary("PK\x03\x04\0\xff", 6);
    auto const xlsx = load_chat_attachment(file("sheet.xlsx", binary).string()).value();
    EXPECT_EQ(xlsx.kind, ai::AttachmentKind::Document);
    EXPECT_EQ(xlsx.bytes, binary);

    EXPECT_EQ(load_chat_attachment(sized("limit.pdf", kMaxAttachmentBytes).string()).value().bytes.size(),
              kMaxAttachmentBytes);
    // Loading gives the same refusal codes as validation. x.gif is never created, so here too the
    // type is judged before the file is opened.
    for (auto const& [path, code] : std::vector<std::pair<fs::path, std::string>>{
             {sized("over.pdf", kMaxAttachmentBytes + 1), "attachment_too_large"},
             {file("empty.txt", ""), "attachment_empty"},
             {dir_ / "missing.pdf", "attachment_unreadable"},
             {dir_ / "x.gif", "attachment_unsupported_type"},
         }) {
        auto const refused = load_chat_attachment(path.string());
        ASSERT_FALSE(refused) << path;
        EXPECT_EQ(refused.error().field(), code) << path;
    }
}

} // namespace
} // namespace lodra::commands::chat
