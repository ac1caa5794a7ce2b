// The picture codec on its own: fit-inside sizes, lossless PNG round trips in
// every channel layout, JPEG output as 8-bit RGB, and "nothing" for bytes that
// are not a picture of the kind asked for.
#include "core/image_codec.hpp"

#include <gtest/gtest.h>

#include "support/picture_fixtures.hpp"

namespace lodra::image {
namespace {

using namespace testing::pictures;

TEST(ImageCodecSize, FitInsideNeverEnlarges) {
    EXPECT_EQ(fit_inside({256, 10}, 256), (PixelSize{256, 10}));
    EXPECT_EQ(fit_inside({257, 10}, 256), (PixelSize{256, 10}));
    EXPECT_EQ(fit_inside({4000, 3000}, 128), (PixelSize{128, 96}));
    EXPECT_EQ(fit_inside({10'000, 1}, 256), (PixelSize{256, 1})) << "a side never rounds to zero";
}

class ImageCodecPngRoundTrip : public ::testing::TestWithParam<int> {};

TEST_P(ImageCodecPngRoundTrip, GivesBackTheSamePixels) {
    auto const original = make_pixels(37, 21, GetParam(), Pattern::FullNoise, 128);
    auto const decoded = decode_image(png_of(original), ImageKind::Png);
    ASSERT_TRUE(decoded);
    EXPECT_EQ(decoded->size(), original.size());
    EXPECT_EQ(decoded->channels, original.channels);
    EXPECT_EQ(decoded->samples, original.samples);
}

INSTANTIATE_TEST_SUITE_P(Channels, ImageCodecPngRoundTrip, ::testing::Values(1, 2, 3, 4));

TEST(ImageCodecJpeg, DecodesToRgbOfTheEncodedSize) {
    auto const decoded = decode_image(rgb_jpeg(64, 48), ImageKind::Jpeg);
    ASSERT_TRUE(decoded);
    EXPECT_EQ(decoded->size(), (PixelSize{64, 48}));
    EXPECT_EQ(decoded->channels, 3);
    EXPECT_EQ(decoded->bit_depth, 8);
}

TEST(ImageCodecDecode, NothingForBytesThatAreNotAPictureOfTheKind) {
    EXPECT_FALSE(decode_image(rgb_png(8, 8), ImageKind::Jpeg));
    EXPECT_FALSE(decode_image(rgb_jpeg(8, 8), ImageKind::Png));
    EXPECT_FALSE(decode_image(png_header_only(8, 8, 64), ImageKind::Png));
    EXPECT_FALSE(decode_image(jpeg_header_only(8, 8), ImageKind::Jpeg));
    EXPECT_FALSE(decode_image({}, ImageKind::Png));
}

TEST(ImageCodecMime, NamesBothKinds) {
    EXPECT_EQ(mime_text(ImageKind::Png), "image/png");
    EXPECT_EQ(mime_text(ImageKind::Jpeg), "image/jpeg");
}

} // namespace
} // namespace lodra::image
