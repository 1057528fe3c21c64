// The icon file as Windows reads it (directory, bitmaps with their masks, the PNG entry), the
// picture in it, and the tool that writes it.
#include <gtest/gtest.h>
#include <png.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <filesystem>

#include "model/palette.h"
#include "model/quadratic_map.h"
#include "platform/testing/background_process.h"
#include "platform/testing/process_runner.h"
#include "tools/saver_icon/ico_file.h"
#include "tools/saver_icon/icon_picture.h"

namespace {

// Each byte is made unsigned first, or one of 0x80 and above could be sign-extended and fill the
// upper bits. at() throws past the end, so a file that is too short fails the test instead of
// yielding stray values.
uint32_t Read16(const std::string& bytes, size_t at) {
    return static_cast<uint8_t>(bytes.at(at)) | static_cast<uint8_t>(bytes.at(at + 1)) << 8;
}
uint32_t Read32(const std::string& bytes, size_t at) {
    return Read16(bytes, at) | Read16(bytes, at + 2) << 16;
}

struct Entry {
    int width, height, planes, bits;
    std::string data;
};

// The directory of an .ico file; every entry's bytes must lie inside the file, one after the
// other, up to its end.
std::vector<Entry> ParseIcon(const std::string& bytes) {
    // These are EXPECT checks because ASSERT returns without a value, which a function returning a
    // vector does not allow.
    EXPECT_EQ(Read16(bytes, 0), 0u);
    EXPECT_EQ(Read16(bytes, 2), 1u);
    const size_t count = Read16(bytes, 4);
    std::vector<Entry> entries;
    // The layout's numbers are written out here rather than shared with the encoder, so a wrong
    // size there shows up as a mismatch.
    size_t expectedOffset = 6 + 16 * count;
    for (size_t i = 0; i < count; ++i) {
        const size_t at = 6 + 16 * i;
        // A side is stored in one byte, where 0 stands for 256.
        const auto side = [&](size_t offset) {
            const int value = static_cast<uint8_t>(bytes.at(at + offset));
            return value == 0 ? 256 : value;
        };
        const uint32_t size = Read32(bytes, at + 8), offset = Read32(bytes, at + 12);
        // No gaps and no overlaps: each image must start where the one before it ended, and the
        // first right after the directory.
        EXPECT_EQ(offset, expectedOffset);
        EXPECT_LE(offset + size, bytes.size());
        entries.push_back({side(0), side(1), static_cast<int>(Read16(bytes, at + 4)),
                           static_cast<int>(Read16(bytes, at + 6)), bytes.substr(offset, size)});
        expectedOffset = offset + size;
    }
    EXPECT_EQ(expectedOffset, bytes.size());
    return entries;
}

// Returns no pixels on failure and leaves width and height alone, so the caller's comparison with
// the expected pixels fails.
std::vector<uint32_t> DecodePng(const std::string& data, int& width, int& height) {
    png_image png{};
    png.version = PNG_IMAGE_VERSION;
    if (!png_image_begin_read_from_memory(&png, data.data(), data.size())) return {};
    // Chosen after the header is read, so libpng converts to it. On a little-endian machine these
    // bytes read as 0xAARRGGBB, the form IconImage uses.
    png.format = PNG_FORMAT_BGRA;
    std::vector<uint32_t> pixels(png.width * png.height);
    if (!png_image_finish_read(&png, nullptr, pixels.data(), 0, nullptr)) return {};
    width = static_cast<int>(png.width);
    height = static_cast<int>(png.height);
    return pixels;
}

// A pattern of every channel and alpha level, with fully transparent pixels here and there.
IconImage Pattern(int size) {
    IconImage image{size, {}};
    // Pixel 1 is 0x25010305. Pixel 7 is 0x00071523, transparent but still coloured, so lost
    // colours under zero alpha would be noticed. From i = 254 on the product passes 24 bits and
    // its top byte is mixed into the alpha, so in the 33-pixel image the transparent pixels are
    // the multiples of 7 up to 252.
    for (int i = 0; i < size * size; ++i)
        image.pixels.push_back((i % 7 == 0 ? 0u : (i * 37u) % 256) << 24 | (i * 0x010305u));
    return image;
}

// The sizes are out of order on purpose of the check: entries must follow the order given. The
// single pixel of Pattern(1) is transparent, so even the smallest mask has a bit set.
TEST(IconFile, BitmapsAndThePngHoldTheImagesAsWindowsReadsThem) {
    // 33 pixels: the mask's rows need padding past one 32-bit word.
    const std::vector<IconImage> images = {Pattern(33), Pattern(1), Pattern(256)};
    std::string bytes, error;
    ASSERT_TRUE(EncodeIcon(images, bytes, error)) << error;
    const std::vector<Entry> entries = ParseIcon(bytes);
    ASSERT_EQ(entries.size(), 3u);
    for (size_t i = 0; i < 2; ++i) {
        const IconImage& image = images[i];
        const Entry& entry = entries[i];
        SCOPED_TRACE(image.size);
        const uint32_t size = static_cast<uint32_t>(image.size);
        EXPECT_EQ(entry.width, image.size);
        EXPECT_EQ(entry.height, image.size);
        EXPECT_EQ(entry.planes, 1);
        EXPECT_EQ(entry.bits, 32);
        const uint32_t maskRow = (size + 31) / 32 * 4;
        // For 33 pixels this is 40 + 4356 + 264 = 4660 bytes, for one pixel 40 + 4 + 4 = 48. It is
        // an ASSERT because the reads below index into the data directly.
        ASSERT_EQ(entry.data.size(), 40 + size * size * 4 + maskRow * size);
        EXPECT_EQ(Read32(entry.data, 0), 40u);
        EXPECT_EQ(Read32(entry.data, 4), size);
        EXPECT_EQ(Read32(entry.data, 8), 2 * size);  // colours and mask
        EXPECT_EQ(Read16(entry.data, 12), 1u);
        EXPECT_EQ(Read16(entry.data, 14), 32u);
        EXPECT_EQ(Read32(entry.data, 16), 0u);
        for (uint32_t y = 0; y < size; ++y)
            for (uint32_t x = 0; x < size; ++x) {
                const uint32_t pixel = image.pixels[y * size + x];
                const uint32_t stored = size - 1 - y;  // the bottom row first
                ASSERT_EQ(Read32(entry.data, 40 + (stored * size + x) * 4), pixel) << x << "," << y;
                // Skips the header and the colours, then whole mask rows. In the 33-pixel image
                // column 32 is the top bit of byte 4, the first byte of the second word.
                const uint8_t maskByte = static_cast<uint8_t>(
                    entry.data[40 + size * size * 4 + stored * maskRow + x / 8]);
                ASSERT_EQ((maskByte >> (7 - x % 8)) & 1, (pixel >> 24) == 0 ? 1 : 0)
                    << x << "," << y;
            }
    }
    EXPECT_EQ(entries[2].width, 256);
    EXPECT_EQ(entries[2].bits, 32);
    int width = 0, height = 0;
    // Compared after decoding, since the compressed bytes may differ between libpng releases while
    // the pixels may not.
    EXPECT_EQ(DecodePng(entries[2].data, width, height), images[2].pixels);
    EXPECT_EQ(width, 256);
    EXPECT_EQ(height, 256);
}

TEST(IconFile, RefusesWhatNoIconCanHold) {
    IconImage short_ = Pattern(4);
    short_.pixels.pop_back();
    // The 0 and 257 pixel images are filled to match their size, so only the size can be at fault.
    // In the last case a good image comes before one with 15 of its 16 pixels.
    const std::vector<std::vector<IconImage>> cases = {
        {}, {Pattern(0)}, {{257, std::vector<uint32_t>(257 * 257)}}, {Pattern(4), short_}};
    for (const auto& images : cases) {
        std::string bytes = "untouched", error;
        EXPECT_FALSE(EncodeIcon(images, bytes, error));
        EXPECT_FALSE(error.empty());
        // Holds even when an earlier image was already encoded: no partial icon reaches the
        // caller.
        EXPECT_EQ(bytes, "untouched");
    }
}

// Where the picture is smooth (the formula gives nearly one colour over the whole pixel),
// the icon's pixel is the palette's colour at the pixel's point: the saver's picture of the
// set over [-2, 2]², upright. The corners are cut round into transparency.
TEST(IconPicture, IsTheSetsPictureWithRoundedCorners) {
    const CoefficientSet& set = kCoefficientSets[44];
    constexpr int kSize = 64;
    const std::vector<uint32_t> icon = DrawIconPicture(set, kSize);
    ASSERT_EQ(icon.size(), size_t{kSize} * kSize);
    const std::vector<uint32_t> palette = BuildPaletteImage(256, 256);
    // Takes a position in pixels, (0, 0) being the top left corner, to the plane: x = 0 is -2, x =
    // 64 is 2, and y runs the other way so that the picture stands upright.
    const auto formula = [&](double x, double y) {
        const PlanePoint c = PaletteCoordinates(IterateMap(
            set, {static_cast<float>(x * 4 / kSize - 2), static_cast<float>(2 - y * 4 / kSize)}));
        // Picks one texel without filtering, after wrapping to the fraction. A tiny negative value
        // can round to exactly 1, giving 256, which the mask turns into 0.
        const auto texel = [](float v) {
            return static_cast<int>(std::floor((v - std::floor(v)) * 256)) & 255;
        };
        return palette[static_cast<size_t>(texel(c.y)) * 256 + texel(c.x)];
    };
    // The largest difference in any one colour channel; alpha is left out. 0x102030 and 0x142038
    // are 8 apart.
    const auto distance = [](uint32_t a, uint32_t b) {
        int largest = 0;
        for (int shift : {0, 8, 16})
            largest = std::max(largest, std::abs(static_cast<int>((a >> shift) & 0xFF) -
                                                 static_cast<int>((b >> shift) & 0xFF)));
        return largest;
    };
    int smooth = 0, matching = 0;
    for (int y = 0; y < kSize; ++y)
        for (int x = 0; x < kSize; ++x) {
            const uint32_t centre = formula(x + 0.5, y + 0.5);
            bool flat = true;
            // Four points just inside the pixel's corners stand for its whole area; each must be
            // close to the centre's colour.
            for (double dy : {0.05, 0.95})
                for (double dx : {0.05, 0.95})
                    flat = flat && distance(formula(x + dx, y + dy), centre) <= 6;
            if (!flat || (icon[y * kSize + x] >> 24) != 255) continue;
            ++smooth;
            // The margin is wider than the 6 allowed above, because the icon averages filtered
            // samples while the formula here takes a single texel.
            matching += distance(icon[y * kSize + x], centre) <= 10;
        }
    // At least 410 of the 4096 pixels must qualify, or the share checked next would rest on too
    // few.
    EXPECT_GT(smooth, kSize * kSize / 10);
    EXPECT_GE(matching, smooth * 98 / 100) << matching << " of " << smooth;

    // The corner radius is 0.16 × 64 = 10.24 pixels. The corner pixel's centre is about 13.8 from
    // the circle's centre, well outside, so its alpha is 0.
    EXPECT_EQ(icon[0] >> 24, 0u);
    EXPECT_EQ(icon[kSize * kSize - 1] >> 24, 0u);
    EXPECT_EQ(icon[kSize / 2] >> 24, 255u);                        // the top edge's middle
    EXPECT_EQ(icon[(kSize / 2) * kSize + kSize / 2] >> 24, 255u);  // the centre
    int partly = 0;
    for (uint32_t pixel : icon) partly += (pixel >> 24) > 0 && (pixel >> 24) < 255;
    EXPECT_GT(partly, 8);  // the rounded edge is smoothed
    EXPECT_TRUE(DrawIconPicture(set, 0).empty());
}

// Each test gets a fixture of its own and so a fresh folder, which is removed afterwards with
// whatever the tool wrote there.
class SaverIconTool : public testing::Test {
  protected:
    void TearDown() override { std::filesystem::remove_all(folder_); }
    ProcessResult Run(const std::vector<std::string>& arguments) {
        return RunProcess(SAVER_ICON_PATH, arguments, {}, 120);
    }
    const std::string folder_ = MakeTemporaryDirectory();
};

TEST_F(SaverIconTool, WritesEverySizeWindowsShows) {
    const std::string output = folder_ + "/alvenor.ico";
    const ProcessResult result = Run({"-o", output});
    ASSERT_TRUE(result.exited && result.exitStatus == 0) << result.standardError;
    bool found = false;
    const std::vector<Entry> entries = ParseIcon(ReadWholeFile(output, &found));
    ASSERT_TRUE(found);
    std::vector<int> sizes;
    for (const Entry& entry : entries) {
        sizes.push_back(entry.width);
        EXPECT_EQ(entry.height, entry.width);
        EXPECT_EQ(entry.bits, 32);
    }
    // Spelled out instead of taken from kIconSizes, so a change to that list has to be made here
    // too.
    EXPECT_EQ(sizes, (std::vector<int>{16, 20, 24, 32, 40, 48, 64, 256}));
    ASSERT_FALSE(entries.empty());
    // The PNG signature; a bitmap entry would begin with its header size, 40.
    EXPECT_EQ(entries.back().data.compare(0, 8, "\x89PNG\r\n\x1a\n"), 0);
    int width = 0, height = 0;
    // Run without --row, the tool must draw row 44, pixel for pixel as the library does.
    EXPECT_EQ(DecodePng(entries.back().data, width, height),
              DrawIconPicture(kCoefficientSets[44], 256));

    // Another row, another picture.
    const ProcessResult other = Run({"--row", "1", "-o", folder_ + "/row1.ico"});
    ASSERT_TRUE(other.exited && other.exitStatus == 0) << other.standardError;
    EXPECT_NE(ReadWholeFile(folder_ + "/row1.ico", &found), ReadWholeFile(output, &found));
}

TEST_F(SaverIconTool, RefusesBadUsageAndUnwritableOutputsInOneLine) {
    struct Case {
        std::vector<std::string> arguments;
        int status;
        std::string message;
    };
    // A directory in the output's place cannot be replaced by a file, which makes that write fail.
    std::filesystem::create_directory(folder_ + "/taken");
    // Status 2 is for bad usage, 1 for a file that cannot be written. 84 is the first row past the
    // table, and "1x" starts with a number but does not end with it.
    const Case cases[] = {
        {{}, 2, "saver_icon: -o FILE.ico is needed\n"},
        {{"--row", "84", "-o", folder_ + "/a.ico"},
         2,
         "--row takes a table row, 0 to 83, not '84'"},
        {{"--row", "1x", "-o", folder_ + "/a.ico"}, 2, "not '1x'"},
        {{"--size", "3"}, 2, "unexpected argument '--size'"},
        {{"-o", folder_ + "/taken"}, 1, "saver_icon: cannot write " + folder_ + "/taken"},
        {{"-o", folder_ + "/absent/a.ico"},
         1,
         "saver_icon: cannot write " + folder_ + "/absent/a.ico"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.message);
        const ProcessResult result = Run(c.arguments);
        EXPECT_TRUE(result.exited);
        EXPECT_EQ(result.exitStatus, c.status);
        // Searched for rather than compared whole, since a usage message is followed by the usage
        // line and a write error by its reason.
        EXPECT_NE(result.standardError.find(c.message), std::string::npos) << result.standardError;
    }
    EXPECT_TRUE(std::filesystem::is_directory(folder_ + "/taken"));
    EXPECT_FALSE(std::filesystem::exists(folder_ + "/a.ico"));
    // Only "taken" is left: neither the usage errors nor the failed writes may leave a file
    // behind, not even a temporary one.
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(folder_), {}), 1);
}

}  // namespace
