// The picture codec behind the thumbnails: PNG decoding and encoding on
// libpng, JPEG decoding and encoding on libjpeg-turbo, and fit-inside
// resizing on stb_image_resize with its triangle (bilinear) filter.
//
// Guarantees: no decoder, resizer or encoder throws or aborts on bad input.
// Every libpng and libjpeg failure (they report errors by longjmp), and
// running out of memory, ends as an empty optional; no decoder or encoder
// state outlives the call that made it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

namespace lodra::image {

// The two picture formats a user may pick.
enum class ImageKind { Png, Jpeg };

// "image/png" or "image/jpeg".
std::string_view mime_text(ImageKind kind);

struct PixelSize {
    std::uint32_t width = 0;
    std::uint32_t height = 0;

    friend bool operator==(PixelSize const&, PixelSize const&) = default;
};

// Decoded pixels, rows packed top to bottom without padding. The channel
// layouts are grey, grey + alpha, RGB and RGBA (1 to 4 channels); 16-bit
// samples are kept in the machine's byte order.
struct Pixels {
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    int channels = 0;
    int bit_depth = 8; // 8 or 16
    std::vector<std::uint8_t> samples;

    std::size_t row_bytes() const { return std::size_t{width} * static_cast<std::size_t>(channels) * (bit_depth / 8); }
    PixelSize size() const { return {width, height}; }
};

// Decodes PNG: palettes and transparency chunks are expanded to RGB(A),
// grey below 8 bits to 8-bit grey; 16-bit pictures stay 16-bit.
std::optional<Pixels> decode_png(std::span<std::byte const> bytes);

// The most scans a JPEG may hold; a progressive photo has about ten.
inline constexpr int kMaxJpegScans = 100;

// Decodes JPEG to grey or RGB (CMYK pictures are converted to RGB). A file
// whose data ends early or holds bad entropy codes counts as undecodable,
// although libjpeg itself would fill the gap with grey; so does one with more
// than kMaxJpegScans scans or a scan that breaks the progression.
std::optional<Pixels> decode_jpeg(std::span<std::byte const> bytes);

// Decodes with the codec of `kind`; the kind is never guessed from content.
std::optional<Pixels> decode_image(std::span<std::byte const> bytes, ImageKind kind);

// The size of a `width` x `height` picture scaled to fit inside a square of
// side `box`, aspect ratio kept: each side is the scaled side rounded to the
// nearest integer, at least 1. A picture already inside the box keeps its
// size (it is never enlarged).
PixelSize fit_inside(PixelSize size, std::uint32_t box);

// The picture resampled to `target` by area averaging (alpha-aware
// for the layouts that carry alpha). Empty when the resampler fails.
std::optional<Pixels> resize(Pixels const& source, PixelSize target);

// The picture as 8-bit RGB: grey is replicated, alpha dropped, 16-bit
// samples rounded to 8 bits.
Pixels to_rgb8(Pixels const& source);

// PNG of the picture in its own channel layout and bit depth, with libpng's
// default compression and adaptive row filtering (all five filters).
std::optional<std::vector<std::byte>> encode_png(Pixels const& pixels);

// Baseline JPEG of the picture converted to 8-bit RGB, at `quality` (1-100).
std::optional<std::vector<std::byte>> encode_jpeg(Pixels const& pixels, int quality);

} // namespace lodra::image
