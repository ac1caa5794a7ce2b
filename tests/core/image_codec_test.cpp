// The picture codec on its own: fit-inside sizes, lossless PNG round trips in
// every channel layout, JPEG output as 8-bit RGB, and "nothing" for bytes that
// are not a picture of the kind asked for.
#include "core/image_codec.hpp"

#include <algorithm>
#include <string>
#include <vector>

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

// Fitting ordinary photographs into a thumbnail box: a plain picture keeps its
// colour exactly, in every layout, whatever the scale. (The resizer's triangle
// filter aborted the whole program at some of these sizes, 300 x 200 first.)
TEST(ImageCodecResize, FitsEverySizeIntoTheBoxKeepingAPlainColour) {
    std::vector<PixelSize> sizes{{300, 200}, {200, 300}, {4000, 3000}};
    for (std::uint32_t width = 257; width <= 1200; width += 23)
        for (std::uint32_t height = 100; height <= 900; height += 53) sizes.push_back({width, height});
    for (int channels : {1, 2, 3, 4}) {
        for (auto const size : sizes) {
            if (channels != 3 && size.width > 400) continue; // the layouts need no sweep of their own
            SCOPED_TRACE(std::to_string(size.width) + " x " + std::to_string(size.height) + ", " +
                         std::to_string(channels) + " channels");
            Pixels plain{
                .width = size.width, .height = size.height, .channels = channels, .bit_depth = 8, .samples = {}};
            plain.samples.assign(plain.row_bytes() * plain.height, std::uint8_t{200});
            auto const target = fit_inside(size, 256);
            auto const resized = resize(plain, target);
            ASSERT_TRUE(resized);
            EXPECT_EQ(resized->size(), target);
            EXPECT_TRUE(std::ranges::all_of(resized->samples, [](std::uint8_t sample) { return sample == 200; }));
        }
    }
}

} // namespace
} // namespace lodra::image
