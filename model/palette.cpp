// The palette image. Its bytes are fixed by the roundings below (float where a value is kept,
// exact in between), so the same image comes out on every build.
#include "model/palette.h"

#include <algorithm>
#include <cmath>
#include <cstddef>

namespace {

// value × 255 is exact in double; truncation toward zero, then clamping to a byte.
uint32_t ChannelByte(float value) {
    const double scaled = static_cast<double>(value) * 255.0;
    const double truncated = std::trunc(scaled);
    return static_cast<uint32_t>(std::clamp(truncated, 0.0, 255.0));
}

}  // namespace

std::vector<uint32_t> BuildPaletteImage(int width, int height) {
    if (width <= 0 || height <= 0) return {};
    std::vector<uint32_t> image(static_cast<size_t>(width) * static_cast<size_t>(height));

    const float inv = 1.0f / static_cast<float>(std::min(width, height));
    // The centre is the pixel index (width/2, height/2), not a pixel centre, so an even-sized
    // image is one pixel off mirror symmetry.
    const double centreX = 0.5 * width;
    const double centreY = 0.5 * height;
    for (int row = 0; row < height; ++row) {
        const float dy = static_cast<float>(row - centreY);
        const double dySquared = static_cast<double>(dy) * dy;
        uint32_t* out = image.data() + static_cast<size_t>(row) * static_cast<size_t>(width);
        for (int column = 0; column < width; ++column) {
            const float dx = static_cast<float>(column - centreX);
            const float sum = static_cast<float>(static_cast<double>(dx) * dx + dySquared);
            const float d = std::sqrt(sum);
            float r = d * inv;
            if (r > 1.0f) r = 1.0f;
            const float o = 1.0f - r;
            const float o2 = o * o;
            const float o4 = o2 * o2;

            const float red = static_cast<float>(0.5 * o4 + 0.5 * o2 + 0.25 * o);
            const float green = static_cast<float>(1.75 * o4 - 0.75 * o2 + 0.0 * o);
            const float blue = static_cast<float>(0.5 * o - (0.25 * o4 + 0.25 * o2));
            out[column] = (ChannelByte(red) << 16) | (ChannelByte(green) << 8) | ChannelByte(blue);
        }
    }
    return image;
}
