/*
 * Decodes with the headless display's PNG reader into a local image first, so a failed read leaves
 * the caller's `image` untouched.
 */
#include "platform/testing/png_reading.h"

#include <utility>

#include "platform/display/headless/png_file.h"

namespace winsim::testing {

bool ReadPngPixels(const std::string& path, PngPixels& image, std::string& error) {
    display::Image read;
    if (!display::ReadPng(path, read, error)) return false;
    image.width = read.width;
    image.height = read.height;
    image.pixels = std::move(read.pixels);
    return true;
}

}  // namespace winsim::testing
