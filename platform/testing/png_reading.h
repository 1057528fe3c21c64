// PNG files read back as pixels, for tests that compare a frame with a reference picture.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace winsim::testing {

struct PngPixels {
    int width = 0;
    int height = 0;
    std::vector<uint32_t> pixels;  // 0x00RRGGBB, row after row, tightly packed
};

// Reads an 8-bit RGB(A) PNG (alpha dropped); on failure returns false with a one-line reason in
// `error`.
bool ReadPngPixels(const std::string& path, PngPixels& image, std::string& error);

}  // namespace winsim::testing
