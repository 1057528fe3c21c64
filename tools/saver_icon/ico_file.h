// The Windows icon file format (.ico): a directory of images, each a 32-bit bitmap with its
// alpha channel and a 1-bit mask for the systems that ignore alpha, or, from 256 pixels on,
// a PNG file, which is how Windows stores its large icons.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

struct IconImage {
    int size = 0;                  // width and height, 1 to 256
    std::vector<uint32_t> pixels;  // size × size, row 0 at the top, 0xAARRGGBB, straight alpha
};

constexpr int kPngIconSize = 256;  // images this large are stored as PNG

// The file's bytes, the images in the order given. False, with the reason in `error`, for no
// image, more than 65535, a size outside 1 to 256 or pixels that do not fill it.
bool EncodeIcon(const std::vector<IconImage>& images, std::string& bytes, std::string& error);
