/*
 * Builds the bytes of an icon file in memory from square images. EncodeIcon first checks each
 * image and encodes it into a block of its own, through Bitmap below kPngIconSize and through Png
 * from there on. Only then can it write the directory, whose entries need each block's length and
 * offset, and append the blocks in the same order. The caller's `bytes` are replaced at the very
 * end, so a refused or failed image leaves them as they were.
 */
#include "tools/saver_icon/ico_file.h"

#include <png.h>

namespace {

// These sizes must match what EncodeIcon writes for the directory and for each entry, since the
// offsets are counted from them.
constexpr size_t kDirectorySize = 6;
constexpr size_t kEntrySize = 16;
constexpr uint32_t kBitmapHeaderSize = 40;

// Low byte first on any machine; bits above the 16th are dropped. Put32 builds on it: 0x12345678
// becomes 78 56 34 12.
void Put16(std::string& out, uint32_t value) {
    out += static_cast<char>(value & 0xFF);
    out += static_cast<char>((value >> 8) & 0xFF);
}
void Put32(std::string& out, uint32_t value) {
    Put16(out, value & 0xFFFF);
    Put16(out, value >> 16);
}

// BITMAPINFOHEADER, then the colours bottom row first in B, G, R, A order, then the mask
// (1 where fully transparent), each of its rows padded to 32 bits. The header's height
// counts both, colours and mask.
std::string Bitmap(const IconImage& image) {
    const uint32_t size = static_cast<uint32_t>(image.size);
    // Rounded up to whole 32-bit words, in bytes: 32 pixels take 4 bytes, 33 take 8.
    const uint32_t maskRow = (size + 31) / 32 * 4;
    std::string out;
    Put32(out, kBitmapHeaderSize);
    Put32(out, size);
    Put32(out, size * 2);
    Put16(out, 1);   // planes
    Put16(out, 32);  // bits per pixel
    Put32(out, 0);   // BI_RGB: not compressed
    Put32(out, size * size * 4 + maskRow * size);
    for (int unused = 0; unused < 4; ++unused) Put32(out, 0);  // resolution, colour counts
    // The test comes before the decrement, so the unsigned `row` runs from size - 1 down to 0 and
    // the loop ends without using a wrapped value.
    for (uint32_t row = size; row-- > 0;)
        for (uint32_t column = 0; column < size; ++column)
            Put32(out, image.pixels[row * size + column]);
    for (uint32_t row = size; row-- > 0;) {
        std::string bits(maskRow, '\0');
        // The leftmost pixel is the highest bit: column 10 sets 0x20 in byte 1.
        for (uint32_t column = 0; column < size; ++column)
            if ((image.pixels[row * size + column] >> 24) == 0)
                bits[column / 8] = static_cast<char>(bits[column / 8] | (0x80 >> (column % 8)));
        out += bits;
    }
    return out;
}

bool Png(const IconImage& image, std::string& out, std::string& error) {
    png_image png{};
    png.version = PNG_IMAGE_VERSION;
    png.width = static_cast<png_uint_32>(image.size);
    png.height = static_cast<png_uint_32>(image.size);
    // 0xAARRGGBB in memory on a little-endian machine is B, G, R, A.
    png.format = PNG_FORMAT_BGRA;
    std::vector<uint8_t> bytes(image.pixels.size() * 4);
    for (size_t i = 0; i < image.pixels.size(); ++i)
        for (int channel = 0; channel < 4; ++channel)
            bytes[i * 4 + channel] = static_cast<uint8_t>(image.pixels[i] >> (8 * channel));
    // An upper bound to begin with; the write replaces it with the real length, to which `out` is
    // then cut.
    png_alloc_size_t size = PNG_IMAGE_PNG_SIZE_MAX(png);
    out.assign(size, '\0');
    if (!png_image_write_to_memory(&png, out.data(), &size, 0, bytes.data(), image.size * 4,
                                   nullptr)) {
        error = std::string("cannot encode the ") + std::to_string(image.size) +
                "-pixel image as PNG: " + png.message;
        png_image_free(&png);
        return false;
    }
    out.resize(size);
    return true;
}

}  // namespace

bool EncodeIcon(const std::vector<IconImage>& images, std::string& bytes, std::string& error) {
    // The directory's image count is a 16-bit field.
    if (images.empty() || images.size() > 0xFFFF) {
        error = "an icon holds 1 to 65535 images, not " + std::to_string(images.size());
        return false;
    }
    std::vector<std::string> data;
    for (const IconImage& image : images) {
        if (image.size < 1 || image.size > 256 ||
            image.pixels.size() != static_cast<size_t>(image.size) * image.size) {
            error = "an icon image is 1 to 256 pixels square and filled; this one is " +
                    std::to_string(image.size) + " pixels with " +
                    std::to_string(image.pixels.size()) + " given";
            return false;
        }
        data.emplace_back();
        if (image.size < kPngIconSize)
            data.back() = Bitmap(image);
        else if (!Png(image, data.back(), error))
            return false;
    }
    std::string out;
    Put16(out, 0);  // reserved
    Put16(out, 1);  // an icon, not a cursor
    Put16(out, static_cast<uint32_t>(images.size()));
    // The first image follows the whole directory: with three images it starts at 6 + 16 × 3 = 54.
    size_t offset = kDirectorySize + kEntrySize * images.size();
    for (size_t i = 0; i < images.size(); ++i) {
        const uint32_t side = images[i].size == 256 ? 0 : static_cast<uint32_t>(images[i].size);
        out += static_cast<char>(side);  // width; 0 stands for 256
        out += static_cast<char>(side);  // height
        out += '\0';                     // no colour table
        out += '\0';                     // reserved
        Put16(out, 1);                   // planes
        Put16(out, 32);                  // bits per pixel
        Put32(out, static_cast<uint32_t>(data[i].size()));
        Put32(out, static_cast<uint32_t>(offset));
        offset += data[i].size();
    }
    for (const std::string& image : data) out += image;
    bytes = std::move(out);
    return true;
}
