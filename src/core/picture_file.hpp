// Whether a file the user picked is a usable picture, and the small thumbnail
// that lists show. Used by project pictures and by the profile picture of a
// signed-in account, so it sits with the picture codec, below both.
//
// Every refusal is AppError::Validation with the error code in `field` (the
// codes and texts are below). The checks bound the work before any decoding:
// at most kMaxImageFileBytes + 1 bytes of a file are read, and a picture
// whose header reports more than kMaxImagePixels is refused unread. The
// checks and the thumbnail maker keep no state and take no lock.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "core/error.hpp"
#include "core/image_codec.hpp"

namespace lodra::image {

inline constexpr std::uint64_t kMaxImageFileBytes = 4'194'304;
inline constexpr std::uint64_t kMaxImagePixels = 12'000'000;
inline constexpr std::size_t kMaxThumbnailBytes = 65'536;
inline constexpr std::uint32_t kThumbnailBox = 256;
inline constexpr std::uint32_t kSmallThumbnailBox = 128;
inline constexpr int kThumbnailJpegQuality = 75;

// The error codes, as the page reads them from `field`.
namespace image_error {
inline constexpr char const* kUnsupportedType = "project_image_unsupported_type";
inline constexpr char const* kUnreadable = "project_image_unreadable";
inline constexpr char const* kEmpty = "project_image_empty";
inline constexpr char const* kTooLarge = "project_image_too_large";
inline constexpr char const* kContentMismatch = "project_image_content_mismatch";
inline constexpr char const* kDimensions = "project_image_dimensions";
} // namespace image_error

// A file that passed every check: its whole content (1 to
// kMaxImageFileBytes bytes) and its kind.
struct ValidatedImage {
    std::vector<std::byte> bytes;
    image::ImageKind kind = image::ImageKind::Png;
};

// An encoded thumbnail of at most kMaxThumbnailBytes bytes.
struct ThumbnailImage {
    std::vector<std::byte> bytes;
    std::string mime_type; // "image/png" or "image/jpeg"
};

// The kind named by the path's extension (trimmed, leading dots dropped,
// case ignored): png, jpg or jpeg. Anything else, no extension or one that is
// not UTF-8: "project_image_unsupported_type".
Result<image::ImageKind> image_mime_from_extension(std::filesystem::path const& path);

// The cheap check, which never reads the content: the extension, then the
// metadata (links followed; must be a regular file), then the size. Gives
// the file's name.
Result<std::string> validate_project_image(std::filesystem::path const& path);

// The full check: the cheap one, then the content read with a cap, its
// signature against the extension's kind, and the pixel size from its header.
Result<ValidatedImage> validate_image_file(std::filesystem::path const& path);

// The content checks of validate_image_file on bytes already read: the
// signature of `kind`, then the pixel size from the header (not 0, at most
// kMaxImagePixels). Nothing is decoded.
Result<void> check_picture_content(std::span<std::byte const> bytes, image::ImageKind kind);

// The kind of a stored picture's mime text: exactly "image/png" or
// "image/jpeg"; none otherwise.
std::optional<image::ImageKind> kind_of_stored(std::string_view mime_type);

// A picture read back from storage passes the content checks of a picked
// file (a restored backup may hold anything); one that fails them is shown
// as missing, never decoded.
bool stored_picture_is_usable(std::span<std::byte const> bytes, std::string_view mime_type);

// Runs on the decoding thread just before every picture is decoded for a
// thumbnail; tests hold a decoding there to see what runs meanwhile. Empty
// by default.
using DecodeHook = std::function<void()>;
void set_decode_hook(DecodeHook hook);

// Width and height from the IHDR chunk of a whole PNG file.
Result<image::PixelSize> read_png_dimensions(std::span<std::byte const> bytes);

// Width and height from the first frame header of a whole JPEG file, found by
// walking its marker segments.
Result<image::PixelSize> read_jpeg_dimensions(std::span<std::byte const> bytes);

// Decodes the picture as `kind` and tries (kind, 256), (JPEG, 256),
// (JPEG, 128), skipping an attempt equal to the one before it. Each attempt
// scales the picture down to fit its box (never up) and encodes it (JPEG from
// 8-bit RGB at quality 75); the first encoding of at most kMaxThumbnailBytes
// wins. None when the content checks fail (the pixel limit included: nothing
// is decoded then), the picture does not decode or no attempt fits. Never
// fails otherwise.
std::optional<ThumbnailImage> make_thumbnail(std::span<std::byte const> bytes, image::ImageKind kind) noexcept;

// The same ladder under another size ceiling. With libjpeg's encoder at
// quality 75 even pure noise at 256 x 256 pixels stays near 50 KB, so the
// last attempt and the "none" outcome are reached in practice only below
// the real ceiling; tests use this to drive them.
std::optional<ThumbnailImage> make_thumbnail_within(std::span<std::byte const> bytes, image::ImageKind kind,
                                                    std::size_t max_bytes) noexcept;

} // namespace lodra::image
