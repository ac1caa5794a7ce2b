#include "core/picture_file.hpp"

#include <algorithm>
#include <array>
#include <cctype>
#include <mutex>
#include <string_view>

#include <sys/stat.h>

#include "core/regular_file.hpp"
#include "core/text.hpp"

namespace lodra::image {

namespace {

// The message of each code; "project_image_dimensions" has two.
constexpr char const* kUnsupportedTypeText = "That file type cannot be used as a project image.";
constexpr char const* kUnreadableText = "That file could not be read.";
constexpr char const* kEmptyText = "That file is empty.";
constexpr char const* kTooLargeText = "That image is larger than 4 MB.";
constexpr char const* kContentMismatchText = "That file's contents are not a usable PNG or JPEG image.";
constexpr char const* kNoPixelSizeText = "That image reports no pixel size.";
constexpr char const* kTooManyPixelsText = "That image is larger than 12 megapixels.";

AppError unsupported_type() { return AppError::validation(kUnsupportedTypeText, image_error::kUnsupportedType); }
AppError unreadable() { return AppError::validation(kUnreadableText, image_error::kUnreadable); }
AppError empty() { return AppError::validation(kEmptyText, image_error::kEmpty); }
AppError too_large() { return AppError::validation(kTooLargeText, image_error::kTooLarge); }
AppError content_mismatch() { return AppError::validation(kContentMismatchText, image_error::kContentMismatch); }

constexpr std::array<std::uint8_t, 8> kPngSignature = {0x89, 0x50, 0x4E, 0x47, 0x0D, 0x0A, 0x1A, 0x0A};
constexpr std::array<std::uint8_t, 3> kJpegSignature = {0xFF, 0xD8, 0xFF};

// The path's last component. std::filesystem::path::filename() gives "" for
// "photo.png/" and "." for "photo.png/.", where a person means "photo.png";
// this skips trailing separators and "." components, and has no name for a
// root, an empty path or a path ending in "..".
std::optional<std::string_view> last_component(std::string_view path) {
    while (true) {
        while (!path.empty() && path.back() == '/') path.remove_suffix(1);
        auto const slash = path.rfind('/');
        std::string_view const name = slash == std::string_view::npos ? path : path.substr(slash + 1);
        if (name == "." && slash != std::string_view::npos) {
            path = path.substr(0, slash);
            continue;
        }
        if (name.empty() || name == "." || name == "..") return std::nullopt;
        return name;
    }
}

// The text after the last "." of the name; none when the name has no dot or
// its only dot is its first character.
std::optional<std::string_view> extension_of(std::string_view name) {
    auto const dot = name.rfind('.');
    if (dot == std::string_view::npos || dot == 0) return std::nullopt;
    return name.substr(dot + 1);
}

std::uint32_t read_be32(std::span<std::byte const> bytes, std::size_t offset) {
    return std::to_integer<std::uint32_t>(bytes[offset]) << 24 |
           std::to_integer<std::uint32_t>(bytes[offset + 1]) << 16 |
           std::to_integer<std::uint32_t>(bytes[offset + 2]) << 8 | std::to_integer<std::uint32_t>(bytes[offset + 3]);
}

std::uint32_t read_be16(std::span<std::byte const> bytes, std::size_t offset) {
    return std::to_integer<std::uint32_t>(bytes[offset]) << 8 | std::to_integer<std::uint32_t>(bytes[offset + 1]);
}

template <std::size_t N>
bool starts_with(std::span<std::byte const> bytes, std::array<std::uint8_t, N> const& signature) {
    if (bytes.size() < N) return false;
    return std::equal(signature.begin(), signature.end(), bytes.begin(),
                      [](std::uint8_t expected, std::byte actual) { return std::byte{expected} == actual; });
}

// JPEG frame headers (SOF0-SOF15) carry the picture size; 0xC4 (Huffman
// tables), 0xC8 (reserved) and 0xCC (arithmetic conditioning) share the range
// but are not frames.
bool is_frame_header(std::uint8_t code) {
    return code >= 0xC0 && code <= 0xCF && code != 0xC4 && code != 0xC8 && code != 0xCC;
}

// Reads up to `cap` bytes; none on an open or read failure, or when the path
// no longer names a regular file (it was checked before, but may have been
// replaced by a pipe since).
std::optional<std::vector<std::byte>> read_capped(std::filesystem::path const& path, std::size_t cap) {
    auto file = files::open_regular_file(path);
    if (!file) return std::nullopt;
    auto bytes = files::read_up_to(*file, cap);
    if (!bytes) return std::nullopt;
    return std::move(*bytes);
}

struct Attempt {
    image::ImageKind kind;
    std::uint32_t box;
    friend bool operator==(Attempt const&, Attempt const&) = default;
};

// The decoded picture scaled to fit each box, made once per box.
class ScaledCopies {
public:
    explicit ScaledCopies(image::Pixels const& original) : original_(original) { copies_.reserve(2); }

    image::Pixels const* fitted(std::uint32_t box) {
        image::PixelSize const target = image::fit_inside(original_.size(), box);
        if (target == original_.size()) return &original_;
        for (auto const& copy : copies_)
            if (copy.size() == target) return &copy;
        auto resized = image::resize(original_, target);
        if (!resized) return nullptr;
        copies_.push_back(std::move(*resized));
        return &copies_.back();
    }

private:
    image::Pixels const& original_;
    std::vector<image::Pixels> copies_;
};

} // namespace

Result<image::ImageKind> image_mime_from_extension(std::filesystem::path const& path) {
    auto const name = last_component(path.native());
    if (!name) return fail(unsupported_type());
    auto const extension = extension_of(*name);
    if (!extension || !text::is_valid_utf8(*extension)) return fail(unsupported_type());

    std::string_view trimmed = text::trim_white_space(*extension);
    while (!trimmed.empty() && trimmed.front() == '.') trimmed.remove_prefix(1);
    std::string lowered(trimmed);
    std::ranges::transform(lowered, lowered.begin(), [](unsigned char c) { return std::tolower(c); });

    if (lowered == "png") return image::ImageKind::Png;
    if (lowered == "jpg" || lowered == "jpeg") return image::ImageKind::Jpeg;
    return fail(unsupported_type());
}

Result<std::string> validate_project_image(std::filesystem::path const& path) {
    TRY(image_mime_from_extension(path));

    struct stat metadata {};
    if (::stat(path.c_str(), &metadata) != 0 || !S_ISREG(metadata.st_mode)) return fail(unreadable()); // follows links
    auto const size = static_cast<std::uint64_t>(metadata.st_size);
    if (size == 0) return fail(empty());
    if (size > kMaxImageFileBytes) return fail(too_large());

    auto const name = last_component(path.native());
    if (!name || !text::is_valid_utf8(*name)) return fail(unreadable());
    return std::string(*name);
}

Result<ValidatedImage> validate_image_file(std::filesystem::path const& path) {
    image::ImageKind const kind = TRY(image_mime_from_extension(path));
    TRY(validate_project_image(path));

    // One byte over the limit tells a file that grew after the size check.
    auto bytes = read_capped(path, kMaxImageFileBytes + 1);
    if (!bytes) return fail(unreadable());
    if (bytes->empty()) return fail(empty());
    if (bytes->size() > kMaxImageFileBytes) return fail(too_large());

    TRY(check_picture_content(*bytes, kind));
    return ValidatedImage{.bytes = std::move(*bytes), .kind = kind};
}

Result<void> check_picture_content(std::span<std::byte const> bytes, image::ImageKind kind) {
    bool const signature_matches =
        kind == image::ImageKind::Png ? starts_with(bytes, kPngSignature) : starts_with(bytes, kJpegSignature);
    if (!signature_matches) return fail(content_mismatch());

    image::PixelSize const size =
        TRY(kind == image::ImageKind::Png ? read_png_dimensions(bytes) : read_jpeg_dimensions(bytes));
    if (size.width == 0 || size.height == 0)
        return fail(AppError::validation(kNoPixelSizeText, image_error::kDimensions));
    if (std::uint64_t{size.width} * size.height > kMaxImagePixels)
        return fail(AppError::validation(kTooManyPixelsText, image_error::kDimensions));
    return {};
}

std::optional<image::ImageKind> kind_of_stored(std::string_view mime_type) {
    if (mime_type == "image/png") return image::ImageKind::Png;
    if (mime_type == "image/jpeg") return image::ImageKind::Jpeg;
    return std::nullopt;
}

bool stored_picture_is_usable(std::span<std::byte const> bytes, std::string_view mime_type) {
    auto const kind = kind_of_stored(mime_type);
    return kind && check_picture_content(bytes, *kind).has_value();
}

namespace {
std::mutex decode_hook_mutex;
DecodeHook decode_hook;

void run_decode_hook() {
    DecodeHook hook;
    {
        std::scoped_lock const lock(decode_hook_mutex);
        hook = decode_hook;
    }
    if (hook) hook();
}
} // namespace

void set_decode_hook(DecodeHook hook) {
    std::scoped_lock const lock(decode_hook_mutex);
    decode_hook = std::move(hook);
}

Result<image::PixelSize> read_png_dimensions(std::span<std::byte const> bytes) {
    constexpr std::array<std::byte, 4> kIhdr = {std::byte{'I'}, std::byte{'H'}, std::byte{'D'}, std::byte{'R'}};
    if (bytes.size() < 16 || !std::equal(kIhdr.begin(), kIhdr.end(), bytes.begin() + 12))
        return fail(content_mismatch());
    if (bytes.size() < 24) return fail(content_mismatch());
    // The chunk's length and CRC are left to the decoder.
    return image::PixelSize{read_be32(bytes, 16), read_be32(bytes, 20)};
}

Result<image::PixelSize> read_jpeg_dimensions(std::span<std::byte const> bytes) {
    std::size_t const end = bytes.size();
    auto const byte_at = [&](std::size_t offset) { return std::to_integer<std::uint8_t>(bytes[offset]); };
    std::size_t offset = 2; // after the start-of-image marker
    while (true) {
        // A marker: one or more 0xFF fill bytes, then its code.
        std::size_t const fill_start = offset;
        while (offset < end && byte_at(offset) == 0xFF) ++offset;
        if (offset >= end || offset == fill_start) return fail(content_mismatch());
        std::size_t const code_offset = offset;
        std::uint8_t const code = byte_at(code_offset);

        // Markers without a length (TEM, RST0-RST7).
        if (code == 0x01 || (code >= 0xD0 && code <= 0xD7)) {
            offset = code_offset + 1;
            if (offset >= end) return fail(content_mismatch());
            continue;
        }
        // A stuffed zero, the end of the image or the start of the scan
        // before any frame header: there is no size to find.
        if (code == 0x00 || code == 0xD9 || code == 0xDA) return fail(content_mismatch());

        if (end - (code_offset + 1) < 2) return fail(content_mismatch());
        std::size_t const length = read_be16(bytes, code_offset + 1); // counts its own two bytes
        if (length < 2) return fail(content_mismatch());
        std::size_t const segment_end = code_offset + 1 + length;
        if (segment_end > end) return fail(content_mismatch());

        if (is_frame_header(code)) {
            // Length, one byte of sample precision, then height and width.
            if (length < 8) return fail(content_mismatch());
            return image::PixelSize{.width = read_be16(bytes, code_offset + 6),
                                    .height = read_be16(bytes, code_offset + 4)};
        }
        offset = segment_end;
        if (offset >= end) return fail(content_mismatch());
    }
}

std::optional<ThumbnailImage> make_thumbnail(std::span<std::byte const> bytes, image::ImageKind kind) noexcept {
    return make_thumbnail_within(bytes, kind, kMaxThumbnailBytes);
}

std::optional<ThumbnailImage> make_thumbnail_within(std::span<std::byte const> bytes, image::ImageKind kind,
                                                    std::size_t max_bytes) noexcept {
    try {
        // A picture read back from storage may never have been checked (a
        // restored backup, an older version): the header's pixel count is
        // checked before anything is decoded.
        if (!check_picture_content(bytes, kind)) return std::nullopt;
        run_decode_hook();
        auto const decoded = image::decode_image(bytes, kind);
        if (!decoded) return std::nullopt;
        ScaledCopies scaled(*decoded);

        std::optional<Attempt> previous;
        for (Attempt const attempt : {Attempt{kind, kThumbnailBox}, Attempt{image::ImageKind::Jpeg, kThumbnailBox},
                                      Attempt{image::ImageKind::Jpeg, kSmallThumbnailBox}}) {
            if (previous == attempt) continue;
            previous = attempt;

            image::Pixels const* picture = scaled.fitted(attempt.box);
            if (picture == nullptr) continue;
            auto encoded = attempt.kind == image::ImageKind::Png ? image::encode_png(*picture)
                                                                 : image::encode_jpeg(*picture, kThumbnailJpegQuality);
            if (encoded && encoded->size() <= max_bytes)
                return ThumbnailImage{.bytes = std::move(*encoded),
                                      .mime_type = std::string(image::mime_text(attempt.kind))};
        }
        return std::nullopt;
    } catch (...) {
        // Out of memory on a huge picture: no thumbnail, as for any picture
        // that cannot be reduced.
        return std::nullopt;
    }
}

} // namespace lodra::image
