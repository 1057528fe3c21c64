/*
 * Checks the scaler in two ways: the AVX2 and portable paths are compared word for word on noise,
 * and small or plain pictures are checked against colours worked out by hand. Each picture is
 * tightly packed, its pitch equal to its width. Scaled makes a fresh PictureStretch for every
 * call, so no result depends on a size scaled before it.
 */
#include "platform/display/presentation/picture_stretch.h"

#include <gtest/gtest.h>

#include <random>

namespace display {
namespace {

struct Picture {
    int width, height;
    std::vector<uint32_t> words;
    Picture(int w, int h, uint32_t fill = 0) : width(w), height(h), words(size_t(w) * h, fill) {}
    uint32_t& at(int x, int y) { return words[size_t(y) * width + x]; }
    uint32_t at(int x, int y) const { return words[size_t(y) * width + x]; }
    ImageView view() const { return {words.data(), width, height, width}; }
};

Picture Scaled(const Picture& source, int width, int height, bool portable) {
    // The fill has a nonzero top byte, so a pixel that Scale leaves unwritten fails the top-byte
    // check below.
    Picture out(width, height, 0xDEADBEEF);
    PictureStretch stretch;
    stretch.UsePortablePathOnly(portable);
    stretch.Scale(source.view(), out.words.data(), width, height, width);
    return out;
}

Picture Noise(int width, int height, unsigned seed) {
    Picture picture(width, height);
    // The same seed gives the same picture, so a failure repeats.
    std::mt19937 random(seed);
    for (uint32_t& word : picture.words) word = random();  // junk in the ignored top byte too
    return picture;
}

TEST(PictureStretch, BothPathsGiveTheSameBitsAtEverySize) {
    if (!__builtin_cpu_supports("avx2"))
        GTEST_SKIP() << "this processor has no AVX2: both paths would be the portable one";
    const struct {
        int sourceWidth, sourceHeight, width, height;
    } cases[] = {
        {640, 480, 1920, 1080}, {640, 480, 1280, 1024}, {640, 480, 3840, 2160},
        {640, 480, 333, 201},  // smaller than the picture, odd sizes, tails beyond 8 pixels
        {1, 1, 17, 9},          {2, 3, 13, 31},
    };
    for (const auto& c : cases) {
        const Picture source = Noise(c.sourceWidth, c.sourceHeight, 7);
        const Picture portable = Scaled(source, c.width, c.height, true);
        const Picture fast = Scaled(source, c.width, c.height, false);
        EXPECT_EQ(portable.words, fast.words) << c.width << "x" << c.height;
        // Equal paths could still both let the source's junk top byte through, hence this separate
        // check. ASSERT stops at the first bad word.
        for (uint32_t word : fast.words) ASSERT_EQ(word >> 24, 0u);
    }
}

TEST(PictureStretch, FillsTheTargetFromEdgeToEdgeWithBlendedNeighbours) {
    // Two columns, black and white: the edges keep their colour, the middle is a ramp.
    Picture source(2, 1);
    source.at(0, 0) = 0x000000;
    source.at(1, 0) = 0xFFFFFF;
    for (bool portable : {true, false}) {
        Picture out = Scaled(source, 16, 4, portable);
        for (int y = 0; y < 4; ++y) {
            EXPECT_EQ(out.at(0, y), 0x000000u);
            EXPECT_EQ(out.at(15, y), 0xFFFFFFu);
            for (int x = 1; x < 16; ++x) EXPECT_GE(out.at(x, y) & 0xFF, out.at(x - 1, y) & 0xFF);
        }
        // Sampled at (x + 0.5) / 8 - 0.5: target pixel 7 is 7/16 of the way, 8 is 9/16.
        EXPECT_NEAR(int(out.at(7, 0) & 0xFF), 255 * 7 / 16, 2);
        // The expected values are 111 and 143. Neighbouring target pixels on the ramp differ by
        // about 32, so a tolerance of 2 allows for rounding but not for a shift by one pixel.
        EXPECT_NEAR(int(out.at(8, 0) & 0xFF), 255 * 9 / 16, 2);
    }
}

TEST(PictureStretch, ScalesEachChannelOnItsOwnAndKeepsAPlainPicturePlain) {
    Picture source(64, 48, 0x00123456);
    // Target column 199 samples at 199.5 * 64 / 200 - 0.5 = 63.34, clamped to 63, and the last row
    // clamps to 47 likewise, so the last pixel is pure red.
    source.at(63, 47) = 0x00FF0000;  // one red corner pixel
    const Picture out = Scaled(source, 200, 150, false);
    EXPECT_EQ(out.words.front(), 0x00123456u);
    EXPECT_EQ(out.words.back(), 0x00FF0000u);
    EXPECT_EQ(out.at(100, 75), 0x00123456u);
}

TEST(PictureStretch, IgnoresAnEmptyPictureOrTarget) {
    Picture target(4, 4, 0xABCDEF);
    PictureStretch stretch;
    stretch.Scale(ImageView{}, target.words.data(), 4, 4, 4);
    // This picture is black, so scaling it by mistake would change the target's colour.
    Picture source(2, 2);
    stretch.Scale(source.view(), target.words.data(), 4, 4, 3);  // pitch below the width
    stretch.Scale(source.view(), nullptr, 4, 4, 4);
    for (uint32_t word : target.words) EXPECT_EQ(word, 0xABCDEFu);
}

}  // namespace
}  // namespace display
