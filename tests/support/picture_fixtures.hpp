// Pictures made inside the tests: PNG files of every colour type written with
// libpng directly (palette, grey below 8 bits and 16-bit included, which the
// program's own encoder never writes), JPEG files, hand-made headers, and
// pixel patterns (smooth, lightly noisy, fully noisy) whose encoded sizes
// drive the thumbnail's fallbacks. Header-only so no build rule is needed.
#pragma once

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <span>
#include <stdexcept>
#include <string>
#include <vector>

#include <cstdio>

#include <jpeglib.h>
#include <png.h>

#include "core/image_codec.hpp"

namespace lodra::testing::pictures {

using image::Pixels;

inline std::vector<std::byte> to_bytes(std::string_view text) {
    std::vector<std::byte> bytes(text.size());
    std::transform(text.begin(), text.end(), bytes.begin(),
                   [](char c) { return std::byte(static_cast<unsigned char>(c)); });
    return bytes;
}

inline std::vector<std::byte> to_bytes(std::initializer_list<int> values) {
    std::vector<std::byte> bytes;
    for (int value : values) bytes.push_back(std::byte(static_cast<unsigned char>(value)));
    return bytes;
}

inline void write_file(std::filesystem::path const& path, std::span<std::byte const> bytes) {
    std::ofstream out(path, std::ios::binary);
    out.write(reinterpret_cast<char const*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    if (!out) throw std::runtime_error("cannot write " + path.string());
}

// A PNG written by libpng exactly as described: colour type, bit depth, the
// packed rows, and for palette pictures the palette and its alpha (tRNS).
struct RawPng {
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    int color_type = PNG_COLOR_TYPE_RGB;
    int bit_depth = 8;
    std::vector<std::uint8_t> rows = {}; // packed rows, big-endian 16-bit samples
    std::vector<png_color> palette = {};
    std::vector<png_byte> palette_alpha = {};
};

inline std::vector<std::byte> encode_raw_png(RawPng const& picture) {
    struct Sink {
        static void write(png_structp png, png_bytep data, png_size_t length) {
            auto* out = static_cast<std::vector<std::byte>*>(png_get_io_ptr(png));
            auto const* begin = reinterpret_cast<std::byte const*>(data);
            out->insert(out->end(), begin, begin + length);
        }
        static void flush(png_structp) {}
    };
    std::vector<std::byte> out;
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png_create_info_struct(png);
    if (setjmp(png_jmpbuf(png)) != 0) {
        png_destroy_write_struct(&png, &info);
        throw std::runtime_error("libpng could not write the fixture");
    }
    png_set_write_fn(png, &out, Sink::write, Sink::flush);
    png_set_IHDR(png, info, picture.width, picture.height, picture.bit_depth, picture.color_type, PNG_INTERLACE_NONE,
                 PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    if (!picture.palette.empty())
        png_set_PLTE(png, info, picture.palette.data(), static_cast<int>(picture.palette.size()));
    if (!picture.palette_alpha.empty())
        png_set_tRNS(png, info, picture.palette_alpha.data(), static_cast<int>(picture.palette_alpha.size()), nullptr);
    png_write_info(png, info);
    std::size_t const row_bytes = picture.rows.size() / picture.height;
    for (std::uint32_t row = 0; row < picture.height; ++row) png_write_row(png, picture.rows.data() + row_bytes * row);
    png_write_end(png, nullptr);
    png_destroy_write_struct(&png, &info);
    return out;
}

enum class Pattern {
    Smooth,     // gradients: compresses well in both formats
    LightNoise, // gradients plus a little noise: too big as PNG, small as JPEG
    FullNoise,  // every sample random: too big in every 256-pixel encoding
};

inline std::uint8_t sample_at(Pattern pattern, std::uint32_t x, std::uint32_t y, int channel, std::mt19937& random) {
    int value = static_cast<int>((x * 255 / 300 + y * 255 / 500 + channel * 60) % 256);
    if (pattern == Pattern::LightNoise) value = std::clamp(value + static_cast<int>(random() % 25) - 12, 0, 255);
    if (pattern == Pattern::FullNoise) value = static_cast<int>(random() % 256);
    return static_cast<std::uint8_t>(value);
}

// 8-bit pixels of the given layout filled with a pattern; alpha (when the
// layout has one) is `alpha` everywhere.
inline Pixels make_pixels(std::uint32_t width, std::uint32_t height, int channels, Pattern pattern,
                          std::uint8_t alpha = 255) {
    Pixels pixels{.width = width, .height = height, .channels = channels, .bit_depth = 8, .samples = {}};
    pixels.samples.resize(std::size_t{width} * height * channels);
    std::mt19937 random(1234);
    bool const has_alpha = channels == 2 || channels == 4;
    std::size_t index = 0;
    for (std::uint32_t y = 0; y < height; ++y)
        for (std::uint32_t x = 0; x < width; ++x)
            for (int channel = 0; channel < channels; ++channel)
                pixels.samples[index++] =
                    has_alpha && channel == channels - 1 ? alpha : sample_at(pattern, x, y, channel, random);
    return pixels;
}

inline std::vector<std::byte> png_of(Pixels const& pixels) { return image::encode_png(pixels).value(); }

inline std::vector<std::byte> jpeg_of(Pixels const& pixels, int quality = 90) {
    return image::encode_jpeg(pixels, quality).value();
}

inline std::vector<std::byte> rgb_png(std::uint32_t width, std::uint32_t height, Pattern pattern = Pattern::Smooth) {
    return png_of(make_pixels(width, height, 3, pattern));
}

inline std::vector<std::byte> rgb_jpeg(std::uint32_t width, std::uint32_t height, Pattern pattern = Pattern::Smooth) {
    return jpeg_of(make_pixels(width, height, 3, pattern));
}

inline void put_be32(std::vector<std::byte>& bytes, std::size_t offset, std::uint32_t value) {
    for (int shift = 0; shift < 4; ++shift)
        bytes[offset + shift] = std::byte(static_cast<unsigned char>(value >> (24 - 8 * shift)));
}

// The PNG signature and an IHDR chunk claiming `width` x `height`, followed
// by `padding` zero bytes: enough for the header checks, not a picture.
inline std::vector<std::byte> png_header_only(std::uint32_t width, std::uint32_t height, std::size_t padding = 0) {
    auto bytes = to_bytes({0x89, 0x50, 0x4E, 0x47, 0x0D, 0x0A, 0x1A, 0x0A, 0, 0, 0, 13, 'I', 'H', 'D', 'R', 0,
                           0,    0,    0,    0,    0,    0,    0,    8,    2, 0, 0, 0,  0,   0,   0,   0});
    put_be32(bytes, 16, width);
    put_be32(bytes, 20, height);
    bytes.resize(bytes.size() + padding);
    return bytes;
}

// A JPEG start, an APP0 segment and a baseline frame header claiming
// `width` x `height`; nothing decodable follows.
inline std::vector<std::byte> jpeg_header_only(std::uint16_t width, std::uint16_t height) {
    return to_bytes({0xFF,         0xD8, 0xFF, 0xE0, 0x00, 0x04,        'J',           'F',
                     0xFF,         0xC0, 0x00, 0x0B, 0x08, height >> 8, height & 0xFF, width >> 8,
                     width & 0xFF, 0x01, 0x01, 0x11, 0x00, 0xFF,        0xD9});
}

// A progressive grey JPEG of `width` x `height` written with libjpeg and the
// given scan script (each entry: Ss, Se, Ah, Al of the one component).
inline std::vector<std::byte> progressive_grey_jpeg(std::uint32_t width, std::uint32_t height,
                                                    std::vector<std::array<int, 4>> const& script) {
    jpeg_compress_struct info{};
    jpeg_error_mgr errors{};
    info.err = jpeg_std_error(&errors);
    jpeg_create_compress(&info);
    unsigned char* buffer = nullptr;
    unsigned long size = 0;
    jpeg_mem_dest(&info, &buffer, &size);
    info.image_width = width;
    info.image_height = height;
    info.input_components = 1;
    info.in_color_space = JCS_GRAYSCALE;
    jpeg_set_defaults(&info);
    std::vector<jpeg_scan_info> scans;
    for (auto const& [first, last, high, low] : script) {
        jpeg_scan_info scan{};
        scan.comps_in_scan = 1;
        scan.component_index[0] = 0;
        scan.Ss = first;
        scan.Se = last;
        scan.Ah = high;
        scan.Al = low;
        scans.push_back(scan);
    }
    info.scan_info = scans.data();
    info.num_scans = static_cast<int>(scans.size());
    jpeg_start_compress(&info, TRUE);
    std::vector<unsigned char> row(width);
    for (std::uint32_t y = 0; y < height; ++y) {
        // Flat grey but for one line: the scans stay a few bytes each
        // however large the picture.
        for (std::uint32_t x = 0; x < width; ++x) row[x] = y == height / 2 ? 200 : 128;
        JSAMPROW rows[] = {row.data()};
        jpeg_write_scanlines(&info, rows, 1);
    }
    jpeg_finish_compress(&info);
    jpeg_destroy_compress(&info);
    std::vector<std::byte> bytes(reinterpret_cast<std::byte*>(buffer), reinterpret_cast<std::byte*>(buffer) + size);
    std::free(buffer);
    return bytes;
}

// A valid progression with one scan per coefficient and one refinement of
// each: 128 scans, every one of them legal.
inline std::vector<std::byte> jpeg_with_128_legal_scans(std::uint32_t width, std::uint32_t height) {
    std::vector<std::array<int, 4>> script{{0, 0, 0, 1}};
    for (int coefficient = 1; coefficient < 64; ++coefficient) script.push_back({coefficient, coefficient, 0, 1});
    script.push_back({0, 0, 1, 0});
    for (int coefficient = 1; coefficient < 64; ++coefficient) script.push_back({coefficient, coefficient, 1, 0});
    return progressive_grey_jpeg(width, height, script);
}

// A progressive JPEG whose last scan, a refinement, is repeated `repeats`
// more times before the end of the image. libjpeg's encoder refuses such a
// script, so the scan's bytes (from its start-of-scan marker to the end of
// image) are copied.
inline std::vector<std::byte> jpeg_with_repeated_refinement(std::uint32_t width, std::uint32_t height,
                                                            std::size_t repeats) {
    auto bytes = progressive_grey_jpeg(width, height, {{0, 0, 0, 1}, {1, 63, 0, 1}, {0, 0, 1, 0}, {1, 63, 1, 0}});
    std::size_t last_scan = 0;
    for (std::size_t offset = 0; offset + 1 < bytes.size(); ++offset)
        if (bytes[offset] == std::byte{0xFF} && bytes[offset + 1] == std::byte{0xDA}) last_scan = offset;
    std::size_t const end_of_image = bytes.size() - 2; // FF D9
    std::vector<std::byte> const scan(bytes.begin() + static_cast<std::ptrdiff_t>(last_scan),
                                      bytes.begin() + static_cast<std::ptrdiff_t>(end_of_image));
    std::vector<std::byte> result(bytes.begin(), bytes.begin() + static_cast<std::ptrdiff_t>(end_of_image));
    for (std::size_t copy = 0; copy < repeats; ++copy) result.insert(result.end(), scan.begin(), scan.end());
    result.push_back(std::byte{0xFF});
    result.push_back(std::byte{0xD9});
    return result;
}

} // namespace lodra::testing::pictures
