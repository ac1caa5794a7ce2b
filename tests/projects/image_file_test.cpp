// The picture file checks on real files in a temp folder: every refusal code
// and text, the order in which the checks apply (extension before metadata
// before content), the size and pixel limits at their edges, links, and the
// PNG and JPEG header readers on hand-made bytes.
#include <functional>
#include <optional>

#include <gtest/gtest.h>

#include "core/picture_file.hpp"
#include "support/named_pipe.hpp"
#include "support/picture_fixtures.hpp"
#include "support/temp_dir.hpp"

namespace lodra::image {
namespace {

namespace fs = std::filesystem;
using namespace testing::pictures;

// What the user gets to see of a refusal: the error's field, used as a code, and its exact text.
struct Refusal {
    char const* field;
    char const* message;
};

constexpr Refusal kUnsupported{"project_image_unsupported_type", "That file type cannot be used as a project image."};
constexpr Refusal kUnreadable{"project_image_unreadable", "That file could not be read."};
constexpr Refusal kEmpty{"project_image_empty", "That file is empty."};
constexpr Refusal kTooLarge{"project_image_too_large", "That image is larger than 4 MB."};
// Covers both a file whose content does not match its extension and a header that can't be read.
constexpr Refusal kMismatch{"project_image_content_mismatch",
                            "That file's contents are not a usable PNG or JPEG image."};
constexpr Refusal kNoPixels{"project_image_dimensions", "That image reports no pixel size."};
// Shares its code with kNoPixels, so just the text tells them apart; expect_refusal therefore
// compares both.
constexpr Refusal kTooManyPixels{"project_image_dimensions", "That image is larger than 12 megapixels."};

void expect_refusal(AppError const& error, Refusal const& expected) {
    EXPECT_EQ(error.kind(), AppError::Kind::Validation);
    EXPECT_EQ(error.field(), std::optional<std::string>(expected.field));
    EXPECT_EQ(error.message(), expected.message);
}

// Makes the file (or link, or folder) under test inside `dir` and gives the
// path to check.
using Setup = std::function<fs::path(fs::path const& dir)>;

// The content is made only when the case runs: every test process builds
// the whole table, and some contents are megabytes.
using Content = std::function<std::vector<std::byte>()>;

// Nothing is written until the returned function runs. The name is joined to the folder as raw
// bytes, so the table can use names that are not valid UTF-8.
Setup file(std::string name, Content content) {
    return [name = std::move(name), content = std::move(content)](fs::path const& dir) {
        write_file(dir / name, content());
        return dir / name;
    };
}

Content bytes_of(std::string_view text) {
    // Keeps a view, not a copy, so the text must outlive the case; string literals do.
    return [text] { return to_bytes(text); };
}
Content bytes_of(std::initializer_list<int> values) {
    // Copies the values, because the array behind an initializer list is gone by the time the case
    // runs.
    return [list = std::vector<int>(values)] {
        std::vector<std::byte> bytes;
        for (int value : list) bytes.push_back(std::byte(static_cast<unsigned char>(value)));
        return bytes;
    };
}
Content nothing() {
    return [] { return std::vector<std::byte>(); };
}
Content zeros(std::size_t count) {
    // The vector fills itself with zero bytes, so the content has no picture signature.
    return [count] { return std::vector<std::byte>(count); };
}
Content small_jpeg() {
    return [] { return rgb_jpeg(20, 10); };
}
Content small_png() {
    return [] { return rgb_png(20, 10); };
}
// The file is 33 bytes plus the padding: an 8-byte signature and a 25-byte IHDR chunk. The cases
// at the size limit count on that.
Content png_header(std::uint32_t width, std::uint32_t height, std::size_t padding = 0) {
    return [=] { return png_header_only(width, height, padding); };
}
Content jpeg_header(std::uint16_t width, std::uint16_t height) {
    return [=] { return jpeg_header_only(width, height); };
}
Content small_png_cut_at(std::size_t size) {
    return [size] {
        auto bytes = rgb_png(20, 10);
        bytes.resize(size);
        return bytes;
    };
}

// A case sets either kind or refusal; a set refusal decides which branch of the test runs.
struct CheckCase {
    char const* label;
    Setup setup;
    std::optional<image::ImageKind> kind; // the kind on success
    std::optional<Refusal> refusal;
};

// GoogleTest builds a new fixture for each case, so the same file name can be used again without
// meeting an earlier case's file.
class ImageFileCheck : public ::testing::TestWithParam<CheckCase> {
protected:
    testing::TempDir dir_;
};

TEST_P(ImageFileCheck, FullCheck) {
    auto const& c = GetParam();
    auto const path = c.setup(dir_.path());
    // Opening a named pipe for reading can block until someone writes to it, so the check runs
    // under a time limit. A check that hangs then fails its own case rather than stalling the
    // whole run.
    auto const finished =
        testing::finishes_within(std::chrono::seconds(10), path, [&] { return validate_image_file(path); });
    ASSERT_TRUE(finished.has_value()) << "the check waited on the file";
    auto const& result = *finished;
    if (c.refusal) {
        ASSERT_FALSE(result) << "accepted";
        expect_refusal(result.error(), *c.refusal);
    } else {
        ASSERT_TRUE(result) << result.error().message();
        EXPECT_EQ(result->kind, c.kind);
        // The bytes handed back must be the whole file, not just the header that was examined. For
        // a link, file_size gives the size of the target.
        EXPECT_EQ(result->bytes.size(), fs::file_size(path));
    }
}

// Names that fail the extension check give kUnsupported even when the content is a good picture,
// and a leading dot alone makes no extension. At the limits, 4000 x 3000 is exactly 12,000,000
// pixels and passes, while one more row adds 4000 and fails. 0x10000 x 0x10000 is 2^32, which
// would wrap to 0 in 32 bits and so escape the limit. A file that is both oversized and not a
// picture reports its size. Just the header is judged, so a PNG with a good IHDR and useless data
// after it still passes.
INSTANTIATE_TEST_SUITE_P(
    ImageFile, ImageFileCheck,
    ::testing::Values(
        CheckCase{"UpperCaseJpgExtension", file("photo.JPG", small_jpeg()), image::ImageKind::Jpeg, {}},
        CheckCase{"JpegExtension", file("photo.jpeg", small_jpeg()), image::ImageKind::Jpeg, {}},
        CheckCase{"PngExtension", file("photo.png", small_png()), image::ImageKind::Png, {}},
        CheckCase{"ExtensionTrimmedOfBlanks", file("photo. PnG ", small_png()), image::ImageKind::Png, {}},
        CheckCase{"SeveralDots", file("my.holiday.photo.png", small_png()), image::ImageKind::Png, {}},
        CheckCase{"JpegContentNamedPng", file("photo.png", small_jpeg()), {}, kMismatch},
        CheckCase{"PngContentNamedJpg", file("photo.jpg", small_png()), {}, kMismatch},
        CheckCase{"Gif", file("photo.gif", bytes_of("GIF89a\x01\x00\x01\x00")), {}, kUnsupported},
        CheckCase{"NoExtension", file("png", small_png()), {}, kUnsupported},
        CheckCase{"OnlyALeadingDot", file(".png", small_png()), {}, kUnsupported},
        CheckCase{"EmptyExtension", file("photo.", small_png()), {}, kUnsupported},
        CheckCase{"ExtensionNotUtf8", file("photo.p\xffg", small_png()), {}, kUnsupported},
        CheckCase{"NameNotUtf8", file("\xff\xfe.png", small_png()), {}, kUnreadable},
        CheckCase{"Missing", [](fs::path const& dir) { return dir / "nowhere.png"; }, {}, kUnreadable},
        CheckCase{"Directory",
                  [](fs::path const& dir) {
                      // The name ends in .png so that the extension check passes and the refusal
                      // comes from what the path is.
                      fs::create_directory(dir / "x.png");
                      return dir / "x.png";
                  },
                  {},
                  kUnreadable},
        CheckCase{"LinkToAPictureIsFollowed",
                  [](fs::path const& dir) {
                      // The target's own extension would be refused: the extension is taken from
                      // the link's name, the content from the file behind it.
                      write_file(dir / "target.bin", rgb_png(20, 10));
                      fs::create_symlink(dir / "target.bin", dir / "link.png");
                      return dir / "link.png";
                  },
                  image::ImageKind::Png,
                  {}},
        CheckCase{"DanglingLink",
                  [](fs::path const& dir) {
                      // The target is never created, so the extension passes and looking up the
                      // file fails.
                      fs::create_symlink(dir / "gone.png", dir / "link.png");
                      return dir / "link.png";
                  },
                  {},
                  kUnreadable},
        CheckCase{"LinkToADirectory",
                  [](fs::path const& dir) {
                      fs::create_directory(dir / "folder");
                      // Following the link leads to a folder, which is refused like a folder named
                      // directly.
                      fs::create_directory_symlink(dir / "folder", dir / "link.png");
                      return dir / "link.png";
                  },
                  {},
                  kUnreadable},
        CheckCase{"NamedPipe",
                  [](fs::path const& dir) {
                      testing::NamedPipe pipe(dir / "pipe.png");
                      return pipe.path();
                  },
                  {},
                  kUnreadable},
        CheckCase{"LinkToANamedPipe",
                  [](fs::path const& dir) {
                      testing::NamedPipe pipe(dir / "pipe");
                      // The pipe's own name has no extension, so it is the link's name that gets
                      // this case as far as the file type.
                      fs::create_symlink(pipe.path(), dir / "link.png");
                      return dir / "link.png";
                  },
                  {},
                  kUnreadable},
        CheckCase{"ZeroBytes", file("empty.png", nothing()), {}, kEmpty},
        CheckCase{"ExactlyTheSizeLimit",
                  file("big.png", png_header(100, 100, kMaxImageFileBytes - 33)),
                  image::ImageKind::Png,
                  {}},
        CheckCase{
            "OneByteOverTheSizeLimit", file("big.png", png_header(100, 100, kMaxImageFileBytes - 32)), {}, kTooLarge},
        CheckCase{"SizeCheckedBeforeContent", file("big.jpg", zeros(kMaxImageFileBytes + 1)), {}, kTooLarge},
        CheckCase{"SevenBytePng", file("a.png", bytes_of({0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A})), {}, kMismatch},
        CheckCase{"PngWithoutIhdr",
                  file("a.png", bytes_of({0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A, 0, 0, 0, 13,
                                          'I',  'D', 'A', 'T', 0,    0,    0,    1,    0, 0, 0, 1})),
                  {},
                  kMismatch},
        CheckCase{"PngCutInsideIhdr", file("a.png", small_png_cut_at(23)), {}, kMismatch},
        CheckCase{"TwelveMegapixelsExactly", file("wide.png", png_header(4000, 3000)), image::ImageKind::Png, {}},
        CheckCase{"OneRowOverTwelveMegapixels", file("wide.png", png_header(4000, 3001)), {}, kTooManyPixels},
        CheckCase{"PixelCountTakenAs64Bits", file("wide.png", png_header(0x10000, 0x10000)), {}, kTooManyPixels},
        CheckCase{"ZeroWidth", file("flat.png", png_header(0, 100)), {}, kNoPixels},
        CheckCase{"ZeroHeightJpeg", file("flat.jpg", jpeg_header(100, 0)), {}, kNoPixels},
        CheckCase{"JpegOverTwelveMegapixels", file("wide.jpg", jpeg_header(4096, 4096)), {}, kTooManyPixels},
        CheckCase{"BrokenPngDataStillPassesTheChecks",
                  file("broken.png", png_header(10, 10, 50)),
                  image::ImageKind::Png,
                  {}}),
    [](auto const& info) { return std::string(info.param.label); });

TEST(ImageFileCheapCheck, GivesTheNameWithoutReadingTheContent) {
    testing::TempDir dir;
    write_file(dir / "Holiday photo.JPG", to_bytes("not a picture at all"));
    auto const name = validate_project_image(dir / "Holiday photo.JPG");
    ASSERT_TRUE(name) << name.error().message();
    // The name comes back with its capitals and space unchanged.
    EXPECT_EQ(*name, "Holiday photo.JPG");

    // The extension is checked first, even for a file that does not exist.
    expect_refusal(validate_project_image(dir / "missing.gif").error(), kUnsupported);
    // With an accepted extension the check goes on to the file itself, and its absence is reported
    // as unreadable.
    expect_refusal(validate_project_image(dir / "missing.png").error(), kUnreadable);
}

// A trailing slash or "/." does not hide the name before it, but "/.." does, and an extension on a
// parent folder does not count. The text after the last dot decides, once blanks are trimmed,
// including wide ones such as U+2003 and U+3000.
TEST(ImageFileExtension, ReadsTheLastComponent) {
    struct Row {
        char const* path;
        std::optional<image::ImageKind> kind;
    };
    for (auto const& row : {Row{"a/b/c.png", image::ImageKind::Png}, Row{"c.png/", image::ImageKind::Png},
                            Row{"c.jpeg/.", image::ImageKind::Jpeg}, Row{"dir.png/name", std::nullopt},
                            Row{"c.png/..", std::nullopt}, Row{"/", std::nullopt}, Row{"", std::nullopt},
                            Row{"c..png", image::ImageKind::Png}, Row{"c.\u2003jpg\u3000", image::ImageKind::Jpeg}}) {
        auto const kind = image_mime_from_extension(row.path);
        // Turns a refusal into an empty optional, so one comparison covers both outcomes.
        EXPECT_EQ(kind ? std::optional(*kind) : std::nullopt, row.kind) << row.path;
        if (!kind) expect_refusal(kind.error(), kUnsupported);
    }
}

// ------------------------------------------------------------ header readers

struct HeaderCase {
    // Used as the test's name, so letters and digits only.
    char const* label;
    std::vector<std::byte> bytes;
    std::optional<image::PixelSize> size; // none: content mismatch
};

class ImageFileJpegHeader : public ::testing::TestWithParam<HeaderCase> {};

// Calls the reader directly on bytes in memory, so these cases involve no file, extension or size
// limit.
TEST_P(ImageFileJpegHeader, WalksTheMarkers) {
    auto const& c = GetParam();
    auto const size = read_jpeg_dimensions(c.bytes);
    if (c.size) {
        ASSERT_TRUE(size) << size.error().message();
        EXPECT_EQ(*size, *c.size);
    } else {
        ASSERT_FALSE(size);
        // All malformed streams give the same refusal; the reader does not say which rule was
        // broken.
        expect_refusal(size.error(), kMismatch);
    }
}

// SOI, then the given segments.
std::vector<std::byte> jpeg(std::initializer_list<int> after_start) {
    std::vector<int> all = {0xFF, 0xD8};
    all.insert(all.end(), after_start);
    std::vector<std::byte> bytes;
    // The values are written as int for convenience and must fit in one byte, as the cast keeps
    // just the low 8 bits.
    for (int value : all) bytes.push_back(std::byte(static_cast<unsigned char>(value)));
    return bytes;
}

// A frame header segment (marker `code`) for 300 x 200.
#define FRAME(code) 0xFF, code, 0x00, 0x08, 0x08, 0x00, 0xC8, 0x01, 0x2C, 0x00

// FRAME holds length 8, precision 8, height 0x00C8 = 200, width 0x012C = 300 and a component
// count. A length includes its own two bytes, so 1 is invalid and a frame of 7 lacks the count.
// The Huffman table case carries bytes that would read as 1 x 1 if C4 were taken for a frame, so
// getting 300 x 200 proves it was skipped. Restart markers and 0x01 have no length, and reading
// one would misplace the next marker. Start of scan, end of image or running out of bytes ends the
// walk without a size.
INSTANTIATE_TEST_SUITE_P(
    ImageFile, ImageFileJpegHeader,
    ::testing::Values(
        HeaderCase{"BaselineFrame", jpeg({FRAME(0xC0)}), image::PixelSize{300, 200}},
        HeaderCase{"ProgressiveFrame", jpeg({FRAME(0xC2)}), image::PixelSize{300, 200}},
        HeaderCase{"ArithmeticFrame", jpeg({FRAME(0xCF)}), image::PixelSize{300, 200}},
        HeaderCase{"HuffmanTableIsNotAFrame",
                   jpeg({0xFF, 0xC4, 0x00, 0x08, 0x08, 0x00, 0x01, 0x00, 0x01, 0x00, FRAME(0xC1)}),
                   image::PixelSize{300, 200}},
        HeaderCase{"MarkersC8AndCCAreSkipped", jpeg({0xFF, 0xC8, 0x00, 0x02, 0xFF, 0xCC, 0x00, 0x02, FRAME(0xC3)}),
                   image::PixelSize{300, 200}},
        HeaderCase{"FillBytesBeforeAMarker", jpeg({0xFF, 0xFF, 0xFF, 0xE0, 0x00, 0x02, FRAME(0xC0)}),
                   image::PixelSize{300, 200}},
        HeaderCase{"RestartAndTemMarkersHaveNoLength", jpeg({0xFF, 0xD3, 0xFF, 0x01, FRAME(0xC0)}),
                   image::PixelSize{300, 200}},
        HeaderCase{"RealEncoderOutput", rgb_jpeg(321, 123), image::PixelSize{321, 123}},
        HeaderCase{"OnlyTheStart", jpeg({}), std::nullopt},
        HeaderCase{"StartOfScanBeforeAFrame", jpeg({0xFF, 0xDA, 0x00, 0x08, FRAME(0xC0)}), std::nullopt},
        HeaderCase{"EndOfImageBeforeAFrame", jpeg({0xFF, 0xD9}), std::nullopt},
        HeaderCase{"StuffedZeroBeforeAFrame", jpeg({0xFF, 0x00, FRAME(0xC0)}), std::nullopt},
        HeaderCase{"NoFillByteBeforeTheCode", jpeg({0xE0, 0x00, 0x02, FRAME(0xC0)}), std::nullopt},
        HeaderCase{"EndsInFillBytes", jpeg({0xFF, 0xFF}), std::nullopt},
        HeaderCase{"RestartMarkerAtTheEnd", jpeg({0xFF, 0xD0}), std::nullopt},
        HeaderCase{"LengthCutOff", jpeg({0xFF, 0xE0, 0x00}), std::nullopt},
        HeaderCase{"LengthBelowTwo", jpeg({0xFF, 0xE0, 0x00, 0x01, FRAME(0xC0)}), std::nullopt},
        HeaderCase{"SegmentPastTheEnd", jpeg({0xFF, 0xE0, 0x00, 0x10, 0x00}), std::nullopt},
        HeaderCase{"SegmentEndingExactlyAtTheEnd", jpeg({0xFF, 0xE0, 0x00, 0x03, 0x00}), std::nullopt},
        HeaderCase{"FrameTooShort", jpeg({0xFF, 0xC0, 0x00, 0x07, 0x08, 0x00, 0xC8, 0x01, 0x2C}), std::nullopt}),
    [](auto const& info) { return std::string(info.param.label); });

#undef FRAME

TEST(ImageFilePngHeader, ReadsIhdrWithoutCheckingItsLengthOrCrc) {
    // 70000 does not fit in 16 bits, so the width must be read from all four of its bytes.
    auto bytes = png_header_only(70000, 3);
    // The chunk length fills bytes 8 to 11, so this spoils its last byte and leaves the type and
    // the size alone.
    bytes[11] = std::byte{0x99}; // chunk length
    auto const size = read_png_dimensions(bytes);
    ASSERT_TRUE(size);
    EXPECT_EQ(*size, (image::PixelSize{70000, 3}));

    // Width fills bytes 16 to 19 and height 20 to 23, so 24 bytes are the least that will do; 23
    // cuts off the last byte of the height.
    EXPECT_FALSE(read_png_dimensions(std::span(bytes).first(23)));
    // Ends inside the chunk type at bytes 12 to 15, so not even the name IHDR is complete.
    EXPECT_FALSE(read_png_dimensions(std::span(bytes).first(15)));
}

} // namespace
} // namespace lodra::image
