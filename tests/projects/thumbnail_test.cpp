// The thumbnail maker: the attempt ladder
// (own kind at 256, JPEG at 256, JPEG at 128) driven by encoded size, the
// colour handling of each output format, and "no thumbnail" for pictures
// that do not decode as the kind they were given.
#include <cstdint>
#include <functional>
#include <numeric>

#include <gtest/gtest.h>

#include "core/picture_file.hpp"
#include "support/picture_fixtures.hpp"

namespace lodra::image {
namespace {

using namespace testing::pictures;

// The thumbnail decoded again, to look at what a viewer would see.
image::Pixels decoded(ThumbnailImage const& thumbnail) {
    auto const kind = thumbnail.mime_type == "image/png" ? image::ImageKind::Png : image::ImageKind::Jpeg;
    auto pixels = image::decode_image(thumbnail.bytes, kind);
    EXPECT_TRUE(pixels) << "the thumbnail does not decode as " << thumbnail.mime_type;
    return pixels.value_or(image::Pixels{});
}

// The colour type byte of a PNG's IHDR chunk.
int png_colour_type(ThumbnailImage const& thumbnail) { return std::to_integer<int>(thumbnail.bytes.at(25)); }
int png_bit_depth(ThumbnailImage const& thumbnail) { return std::to_integer<int>(thumbnail.bytes.at(24)); }

// Pictures are made when a case runs, not when the table is built: every
// test process builds every table.
using Picture = std::function<std::vector<std::byte>()>;

#define PICTURE(expression) Picture([] { return expression; })

struct LadderCase {
    char const* label;
    Picture bytes;
    image::ImageKind kind;
    char const* mime;
    image::PixelSize size;
};

class ThumbnailLadder : public ::testing::TestWithParam<LadderCase> {};

TEST_P(ThumbnailLadder, FirstAttemptThatFits) {
    auto const& c = GetParam();
    auto const thumbnail = make_thumbnail(c.bytes(), c.kind);
    ASSERT_TRUE(thumbnail);
    EXPECT_EQ(thumbnail->mime_type, c.mime);
    EXPECT_LE(thumbnail->bytes.size(), kMaxThumbnailBytes);
    EXPECT_EQ(decoded(*thumbnail).size(), c.size);
}

INSTANTIATE_TEST_SUITE_P(
    Thumbnail, ThumbnailLadder,
    ::testing::Values(
        LadderCase{"SmallPngKeptAtItsSize", PICTURE(rgb_png(200, 100)), image::ImageKind::Png, "image/png", {200, 100}},
        LadderCase{"BoxSizedPngUnchanged", PICTURE(rgb_png(256, 256)), image::ImageKind::Png, "image/png", {256, 256}},
        LadderCase{"WidePngFitted", PICTURE(rgb_png(1000, 500)), image::ImageKind::Png, "image/png", {256, 128}},
        LadderCase{"TallPngFitted", PICTURE(rgb_png(300, 1200)), image::ImageKind::Png, "image/png", {64, 256}},
        LadderCase{"SidesRoundToNearest", PICTURE(rgb_png(1000, 301)), image::ImageKind::Png, "image/png", {256, 77}},
        LadderCase{"ThinSideAtLeastOnePixel", PICTURE(rgb_png(1000, 1)), image::ImageKind::Png, "image/png", {256, 1}},
        LadderCase{"TinyPngNeverEnlarged", PICTURE(rgb_png(1, 1)), image::ImageKind::Png, "image/png", {1, 1}},
        LadderCase{"PhotoSizedJpeg", PICTURE(rgb_jpeg(4000, 3000)), image::ImageKind::Jpeg, "image/jpeg", {256, 192}},
        LadderCase{
            "SmallJpegNeverEnlarged", PICTURE(rgb_jpeg(100, 80)), image::ImageKind::Jpeg, "image/jpeg", {100, 80}},
        // Too big as a 256-pixel PNG, small as a 256-pixel JPEG.
        LadderCase{"NoisyPngFallsBackToJpeg",
                   PICTURE(rgb_png(256, 256, Pattern::LightNoise)),
                   image::ImageKind::Png,
                   "image/jpeg",
                   {256, 256}},
        // Noise is too big as PNG; even pure noise stays under the ceiling as
        // a 256-pixel JPEG at quality 75.
        LadderCase{"VeryNoisyPngAsJpeg",
                   PICTURE(rgb_png(256, 256, Pattern::FullNoise)),
                   image::ImageKind::Png,
                   "image/jpeg",
                   {256, 256}}),
    [](auto const& info) { return std::string(info.param.label); });

TEST(ThumbnailLadder, FixturesReallyExceedTheCeilingWhereTheLadderNeedsIt) {
    // Guards the cases above and below against an encoder that compresses
    // better: each fallback case must really overflow the attempts before it.
    EXPECT_GT(image::encode_png(make_pixels(256, 256, 3, Pattern::LightNoise))->size(), kMaxThumbnailBytes);
    EXPECT_GT(image::encode_png(make_pixels(256, 256, 3, Pattern::FullNoise))->size(), kMaxThumbnailBytes);
    EXPECT_GT(image::encode_png(make_pixels(256, 256, 1, Pattern::FullNoise))->size(), kMaxThumbnailBytes);
}

// A ceiling between the sizes of the 256- and 128-pixel JPEGs of noise.
std::size_t ceiling_below_large_jpeg(image::Pixels const& noise) {
    auto const large = image::encode_jpeg(noise, kThumbnailJpegQuality)->size();
    auto const small = image::encode_jpeg(image::resize(noise, {128, 128}).value(), kThumbnailJpegQuality)->size();
    EXPECT_LT(small, large - 1);
    return large - 1;
}

TEST(ThumbnailLadder, SmallJpegWhenTheLargeOneOverflows) {
    auto const noise = make_pixels(256, 256, 3, Pattern::FullNoise);
    for (auto const& [bytes, kind] :
         {std::pair{png_of(noise), image::ImageKind::Png}, std::pair{jpeg_of(noise, 100), image::ImageKind::Jpeg}}) {
        std::size_t const ceiling = ceiling_below_large_jpeg(image::decode_image(bytes, kind).value());
        auto const thumbnail = make_thumbnail_within(bytes, kind, ceiling);
        ASSERT_TRUE(thumbnail);
        EXPECT_EQ(thumbnail->mime_type, "image/jpeg");
        EXPECT_LE(thumbnail->bytes.size(), ceiling);
        EXPECT_EQ(decoded(*thumbnail).size(), (image::PixelSize{128, 128}));
    }
}

TEST(ThumbnailLadder, OwnKindFirstWhenItFits) {
    auto const noise = make_pixels(64, 64, 3, Pattern::FullNoise);
    auto const png = png_of(noise);
    auto const as_png = make_thumbnail_within(png, image::ImageKind::Png, image::encode_png(noise)->size());
    ASSERT_TRUE(as_png);
    EXPECT_EQ(as_png->mime_type, "image/png");
    auto const as_jpeg = make_thumbnail_within(png, image::ImageKind::Png, image::encode_png(noise)->size() - 1);
    ASSERT_TRUE(as_jpeg);
    EXPECT_EQ(as_jpeg->mime_type, "image/jpeg");
    EXPECT_EQ(decoded(*as_jpeg).size(), (image::PixelSize{64, 64}));
}

// ------------------------------------------------------------------ colour

RawPng palette_png() {
    RawPng png{.width = 40, .height = 30, .color_type = PNG_COLOR_TYPE_PALETTE, .bit_depth = 8};
    png.palette = {{255, 0, 0}, {0, 255, 0}, {0, 0, 255}};
    png.palette_alpha = {255, 128}; // the third entry stays opaque
    for (std::uint32_t i = 0; i < png.width * png.height; ++i) png.rows.push_back(static_cast<std::uint8_t>(i % 3));
    return png;
}

// A smooth grey ramp; for depths below 8 the packed bytes are simply
// counted up.
RawPng grey_png(int bit_depth, std::uint32_t width = 40, std::uint32_t height = 30) {
    RawPng png{.width = width, .height = height, .color_type = PNG_COLOR_TYPE_GRAY, .bit_depth = bit_depth};
    std::size_t const row_bytes = (std::size_t{width} * bit_depth + 7) / 8;
    png.rows.resize(row_bytes * height);
    for (std::uint32_t y = 0; y < height; ++y) {
        for (std::size_t i = 0; i < row_bytes; ++i) {
            std::size_t const x = bit_depth == 16 ? i / 2 : i;
            auto const level = static_cast<std::uint16_t>((x * 65535 / width + y * 40) % 65536);
            std::uint8_t value = static_cast<std::uint8_t>(i + y);
            if (bit_depth == 8) value = static_cast<std::uint8_t>(level >> 8);
            if (bit_depth == 16) value = static_cast<std::uint8_t>(i % 2 == 0 ? level >> 8 : level & 0xFF);
            png.rows[row_bytes * y + i] = value;
        }
    }
    return png;
}

struct ColourCase {
    char const* label;
    Picture png;
    int colour_type; // of the PNG thumbnail
    int bit_depth;
    int channels; // of the thumbnail as decoded
};

class ThumbnailColour : public ::testing::TestWithParam<ColourCase> {};

TEST_P(ThumbnailColour, PngKeepsTheDecodedLayout) {
    auto const& c = GetParam();
    auto const thumbnail = make_thumbnail(c.png(), image::ImageKind::Png);
    ASSERT_TRUE(thumbnail);
    ASSERT_EQ(thumbnail->mime_type, "image/png");
    EXPECT_EQ(png_colour_type(*thumbnail), c.colour_type);
    EXPECT_EQ(png_bit_depth(*thumbnail), c.bit_depth);
    EXPECT_EQ(decoded(*thumbnail).channels, c.channels);
}

INSTANTIATE_TEST_SUITE_P(
    Thumbnail, ThumbnailColour,
    ::testing::Values(
        // Palettes are expanded, with their transparency as an alpha channel.
        ColourCase{"PaletteWithTransparency", PICTURE(encode_raw_png(palette_png())), PNG_COLOR_TYPE_RGB_ALPHA, 8, 4},
        ColourCase{"Grey", PICTURE(encode_raw_png(grey_png(8))), PNG_COLOR_TYPE_GRAY, 8, 1},
        ColourCase{"TwoBitGreyWidenedToEight", PICTURE(encode_raw_png(grey_png(2))), PNG_COLOR_TYPE_GRAY, 8, 1},
        ColourCase{"SixteenBitGreyStaysSixteenBit", PICTURE(encode_raw_png(grey_png(16, 600, 300))),
                   PNG_COLOR_TYPE_GRAY, 16, 1},
        ColourCase{"GreyWithAlpha", PICTURE(png_of(make_pixels(300, 100, 2, Pattern::Smooth, 200))),
                   PNG_COLOR_TYPE_GRAY_ALPHA, 8, 2},
        ColourCase{"RgbWithAlpha", PICTURE(png_of(make_pixels(300, 100, 4, Pattern::Smooth, 200))),
                   PNG_COLOR_TYPE_RGB_ALPHA, 8, 4}),
    [](auto const& info) { return std::string(info.param.label); });

struct JpegColourCase {
    char const* label;
    Picture png; // noisy enough that the PNG attempt overflows
};

class ThumbnailJpegColour : public ::testing::TestWithParam<JpegColourCase> {};

TEST_P(ThumbnailJpegColour, JpegIsMadeFromRgb) {
    auto const thumbnail = make_thumbnail(GetParam().png(), image::ImageKind::Png);
    ASSERT_TRUE(thumbnail);
    ASSERT_EQ(thumbnail->mime_type, "image/jpeg");
    // A grey source encoded without conversion would give a one-component
    // JPEG; converted to RGB first it decodes with three.
    EXPECT_EQ(decoded(*thumbnail).channels, 3);
}

INSTANTIATE_TEST_SUITE_P(
    Thumbnail, ThumbnailJpegColour,
    ::testing::Values(
        JpegColourCase{"Grey", PICTURE(png_of(make_pixels(256, 256, 1, Pattern::FullNoise)))},
        JpegColourCase{"GreyWithAlpha", PICTURE(png_of(make_pixels(256, 256, 2, Pattern::FullNoise, 90)))},
        JpegColourCase{"RgbWithAlpha", PICTURE(png_of(make_pixels(256, 256, 4, Pattern::FullNoise, 90)))}),
    [](auto const& info) { return std::string(info.param.label); });

TEST(ThumbnailJpegColour, AlphaIsDroppedNotBlended) {
    // Fully transparent noise: dropping alpha keeps the colours (mid grey on
    // average); blending onto black would give a black picture.
    auto const thumbnail =
        make_thumbnail(png_of(make_pixels(256, 256, 4, Pattern::FullNoise, 0)), image::ImageKind::Png);
    ASSERT_TRUE(thumbnail);
    ASSERT_EQ(thumbnail->mime_type, "image/jpeg");
    auto const pixels = decoded(*thumbnail);
    double const mean =
        std::accumulate(pixels.samples.begin(), pixels.samples.end(), 0.0) / static_cast<double>(pixels.samples.size());
    EXPECT_GT(mean, 100.0);
    EXPECT_LT(mean, 155.0);
}

// ------------------------------------------------------------ no thumbnail

TEST(ThumbnailNone, WhenThePictureDoesNotDecodeAsItsKind) {
    auto const png = rgb_png(50, 50);
    auto const jpeg = rgb_jpeg(50, 50);
    auto truncated_jpeg = jpeg;
    truncated_jpeg.resize(jpeg.size() / 2);
    auto corrupt_png = png;
    for (std::size_t i = 60; i < corrupt_png.size() - 20; ++i) corrupt_png[i] ^= std::byte{0x5A};

    EXPECT_FALSE(make_thumbnail(png, image::ImageKind::Jpeg)) << "the kind is never guessed from the content";
    EXPECT_FALSE(make_thumbnail(jpeg, image::ImageKind::Png));
    EXPECT_FALSE(make_thumbnail(png_header_only(10, 10, 50), image::ImageKind::Png));
    EXPECT_FALSE(make_thumbnail(corrupt_png, image::ImageKind::Png));
    EXPECT_FALSE(make_thumbnail(truncated_jpeg, image::ImageKind::Jpeg));
    EXPECT_FALSE(make_thumbnail(jpeg_header_only(10, 10), image::ImageKind::Jpeg));
    EXPECT_FALSE(make_thumbnail({}, image::ImageKind::Png));
}

TEST(ThumbnailNone, WhenAJpegHoldsTooManyScansOrBreaksItsProgression) {
    // The same picture with its four scans decodes; past 100 scans, or with
    // a refinement repeated, it does not.
    EXPECT_TRUE(make_thumbnail(jpeg_with_repeated_refinement(64, 64, 0), image::ImageKind::Jpeg));
    EXPECT_FALSE(make_thumbnail(jpeg_with_repeated_refinement(64, 64, 1), image::ImageKind::Jpeg));
    EXPECT_FALSE(make_thumbnail(jpeg_with_repeated_refinement(64, 64, 150), image::ImageKind::Jpeg));
    EXPECT_FALSE(make_thumbnail(jpeg_with_128_legal_scans(16, 16), image::ImageKind::Jpeg));
    EXPECT_FALSE(image::decode_jpeg(jpeg_with_128_legal_scans(16, 16)));
}

TEST(ThumbnailNone, APictureClaimingTooManyPixelsIsNeverDecoded) {
    int decodings = 0;
    set_decode_hook([&] { ++decodings; });
    EXPECT_FALSE(make_thumbnail(png_header_only(20'000, 20'000, 1'500'000), image::ImageKind::Png));
    EXPECT_FALSE(make_thumbnail(jpeg_header_only(20'000, 20'000), image::ImageKind::Jpeg));
    EXPECT_EQ(decodings, 0);
    EXPECT_TRUE(make_thumbnail(rgb_png(40, 40), image::ImageKind::Png));
    EXPECT_EQ(decodings, 1);
    set_decode_hook(nullptr);
}

TEST(ThumbnailNone, WhenNoAttemptFits) {
    EXPECT_FALSE(make_thumbnail_within(rgb_png(300, 300), image::ImageKind::Png, 100));
    EXPECT_FALSE(make_thumbnail_within(rgb_jpeg(300, 300), image::ImageKind::Jpeg, 100));
}

} // namespace
} // namespace lodra::image
