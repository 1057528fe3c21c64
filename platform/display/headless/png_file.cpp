// PNG files through libpng's simplified interface, which reports errors without longjmp.
#include "platform/display/headless/png_file.h"

#include <png.h>

#include <cstdint>
#include <vector>

#include "platform/files/output_file.h"

namespace display {

// Converts pictures between 0x00RRGGBB words and packed RGB bytes, with libpng doing the encoding
// and decoding. WritePng refuses a picture whose pixel count is not width times height, encodes
// the rest in memory and hands the finished bytes to files::WriteWholeFile, so an encoding failure
// never touches the path. ReadPng fills the caller's image only after decoding has succeeded, so a
// failed read leaves it as it was.
bool WritePng(const std::string& path, const Image& image, std::string& error,
              files::Durability durability) {
    if (image.width <= 0 || image.height <= 0 ||
        image.pixels.size() !=
            static_cast<size_t>(image.width) * static_cast<size_t>(image.height)) {
        error = "no picture to write";
        return false;
    }
    std::vector<uint8_t> rgb(image.pixels.size() * 3);
    for (size_t i = 0; i < image.pixels.size(); ++i) {
        uint32_t p = image.pixels[i];
        // 0x00123456 becomes the bytes 0x12, 0x34, 0x56.
        rgb[i * 3 + 0] = static_cast<uint8_t>(p >> 16);
        rgb[i * 3 + 1] = static_cast<uint8_t>(p >> 8);
        rgb[i * 3 + 2] = static_cast<uint8_t>(p);
    }
    png_image png{};
    png.version = PNG_IMAGE_VERSION;
    png.width = static_cast<png_uint_32>(image.width);
    png.height = static_cast<png_uint_32>(image.height);
    png.format = PNG_FORMAT_RGB;
    // Encoded in memory first, into room for the largest PNG the picture can give (libpng's
    // bound, which also covers incompressible rows): one pass, then written whole.
    png_alloc_size_t size = PNG_IMAGE_PNG_SIZE_MAX(png);
    std::string encoded(size, '\0');
    // On entry size is the room available, on success the length written. The row stride is width
    // * 3 because rows are packed without padding.
    if (!png_image_write_to_memory(&png, encoded.data(), &size, 0, rgb.data(), image.width * 3,
                                   nullptr)) {
        error = std::string("cannot encode ") + path + ": " + png.message;
        png_image_free(&png);
        return false;
    }
    // Cuts off the unused room, which would otherwise be written after the PNG's end.
    encoded.resize(size);
    return files::WriteWholeFile(path, encoded, error, durability);
}

bool ReadPng(const std::string& path, Image& image, std::string& error) {
    png_image png{};
    png.version = PNG_IMAGE_VERSION;
    if (!png_image_begin_read_from_file(&png, path.c_str())) {
        error = png.message;
        return false;
    }
    // Set between the two calls: the first fills in the file's own format, the second converts to
    // the one asked for. PNG_IMAGE_SIZE depends on it too, so the buffer is sized afterwards.
    png.format = PNG_FORMAT_RGB;
    std::vector<uint8_t> rgb(PNG_IMAGE_SIZE(png));
    // A stride of 0 means tightly packed rows, which the index i * 3 below relies on.
    if (!png_image_finish_read(&png, nullptr, rgb.data(), 0, nullptr)) {
        error = png.message;
        png_image_free(&png);
        return false;
    }
    image.width = static_cast<int>(png.width);
    image.height = static_cast<int>(png.height);
    image.pixels.resize(static_cast<size_t>(image.width) * static_cast<size_t>(image.height));
    for (size_t i = 0; i < image.pixels.size(); ++i)
        image.pixels[i] =
            (uint32_t(rgb[i * 3]) << 16) | (uint32_t(rgb[i * 3 + 1]) << 8) | rgb[i * 3 + 2];
    return true;
}

}  // namespace display
