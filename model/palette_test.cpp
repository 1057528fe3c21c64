/*
 * Pins BuildPaletteImage to exact results, so that a change in rounding, pixel order or centring
 * fails a test. One table of reference pixels is compared as whole 32-bit words, and a second test
 * looks at the same kind of image as raw bytes in memory. The remaining tests cover the mirror
 * relation of an even size and the empty result for non-positive sizes.
 */
#include "model/palette.h"

#include <gtest/gtest.h>

#include <cstring>

namespace {

struct ReferencePixel {
    int width, height, column, row;
    int red, green, blue;
};

// Known pixels, including the one-pixel asymmetry of an even size ((0, 0) against (255, 255))
// and wide images whose left column lies beyond the unit radius.
const ReferencePixel kReferencePixels[] = {
    {256, 256, 128, 128, 255, 255, 0},
    {256, 256, 127, 127, 255, 247, 1},
    {256, 256, 120, 128, 255, 213, 7},
    {256, 256, 112, 128, 255, 176, 14},
    {256, 256, 96, 128, 228, 115, 25},
    {256, 256, 64, 128, 159, 33, 39},
    {256, 256, 0, 128, 71, 0, 43},
    {256, 256, 128, 0, 71, 0, 43},
    {256, 256, 0, 0, 30, 0, 31},
    {256, 256, 255, 255, 31, 0, 31},
    {512, 256, 0, 0, 0, 0, 0},
    {512, 256, 0, 128, 0, 0, 0},
    {512, 256, 0, 255, 0, 0, 0},
    {512, 256, 256, 128, 255, 255, 0},
    {64, 8, 0, 4, 0, 0, 0},  // r = 4 before clamping would make red and green bright
};

TEST(PaletteImage, ReferencePixels) {
    for (const ReferencePixel& p : kReferencePixels) {
        SCOPED_TRACE(testing::Message() << p.width << "x" << p.height << " pixel (" << p.column
                                        << ", " << p.row << ")");
        // The image is rebuilt for each reference pixel, which keeps every row of the table
        // independent, whatever its size.
        const std::vector<uint32_t> image = BuildPaletteImage(p.width, p.height);
        ASSERT_EQ(image.size(), static_cast<size_t>(p.width) * p.height);
        const uint32_t expected =
            (uint32_t(p.red) << 16) | (uint32_t(p.green) << 8) | uint32_t(p.blue);
        // The top byte of the expected word is 0, so this also fails if anything lands above red.
        EXPECT_EQ(image[static_cast<size_t>(p.row) * p.width + p.column], expected);
    }
}

TEST(PaletteImage, BytesAreBlueGreenRedZeroInRowOrder) {
    const std::vector<uint32_t> image = BuildPaletteImage(256, 256);
    ASSERT_EQ(image.size() * 4, 262144u);
    std::vector<unsigned char> bytes(image.size() * 4);
    std::memcpy(bytes.data(), image.data(), bytes.size());

    const unsigned char pixel96[4] = {25, 115, 228, 0};
    // The offset is that of column 96 in row 128: (128 * 256 + 96) * 4 = 131456. The same pixel
    // appears in the reference table as 228, 115, 25.
    EXPECT_EQ(std::memcmp(&bytes[131456], pixel96, 4), 0);
    for (size_t i = 3; i < bytes.size(); i += 4) ASSERT_EQ(bytes[i], 0) << "alpha byte " << i;
}

TEST(PaletteImage, EvenSizeIsOnePixelOffMirrorSymmetry) {
    const std::vector<uint32_t> image = BuildPaletteImage(256, 256);
    // Column 0 is 128 from the centre column, column 255 only 127; column 1 mirrors column 255.
    EXPECT_NE(image[128 * 256 + 0], image[128 * 256 + 255]);
    EXPECT_EQ(image[128 * 256 + 1], image[128 * 256 + 255]);
    // Rows 1 and 255 both lie 127 from the centre row 128.
    EXPECT_EQ(image[1 * 256 + 128], image[255 * 256 + 128]);
}

TEST(PaletteImage, NonPositiveSizeGivesEmptyImage) {
    EXPECT_TRUE(BuildPaletteImage(0, 256).empty());
    EXPECT_TRUE(BuildPaletteImage(256, -1).empty());
}

}  // namespace
