#include "tools/saver_icon/icon_picture.h"

#include <algorithm>
#include <cmath>

#include "model/palette.h"
#include "model/quadratic_map.h"

namespace {

constexpr int kPaletteSize = 256;
// Samples per pixel along each side: many more for small icons, where a pixel covers much of
// the picture's detail.
int SamplesPerSide(int size) {
    return std::clamp(128 / size, 4, 16);
}
// The rounded corners' radius, as a share of the side.
constexpr double kCornerShare = 0.16;

// sRGB to linear light and back: averages of colours are taken in linear light, or a fine
// pattern of dark and bright would come out too dark.
double ToLinear(double byte) {
    const double v = byte / 255.0;
    return v <= 0.04045 ? v / 12.92 : std::pow((v + 0.055) / 1.055, 2.4);
}
uint32_t ToByte(double linear) {
    const double v =
        linear <= 0.0031308 ? linear * 12.92 : 1.055 * std::pow(linear, 1 / 2.4) - 0.055;
    return static_cast<uint32_t>(std::lround(std::clamp(v, 0.0, 1.0) * 255.0));
}

struct LinearColor {
    double r = 0, g = 0, b = 0;
};

class PaletteSampler {
  public:
    PaletteSampler() {
        const std::vector<uint32_t> image = BuildPaletteImage(kPaletteSize, kPaletteSize);
        texels_.reserve(image.size());
        for (uint32_t p : image)
            texels_.push_back(
                {ToLinear((p >> 16) & 0xFF), ToLinear((p >> 8) & 0xFF), ToLinear(p & 0xFF)});
    }

    // As the graphics processor samples it: wrapped around, filtered linearly between the
    // four nearest texels. Points whose coordinates are not finite take the first texel.
    LinearColor Sample(PlanePoint coordinates) const {
        const double u = coordinates.x * double{kPaletteSize} - 0.5;
        const double v = coordinates.y * double{kPaletteSize} - 0.5;
        if (!std::isfinite(u) || !std::isfinite(v)) return texels_[0];
        const double fu = std::floor(u), fv = std::floor(v);
        const double wx = u - fu, wy = v - fv;
        const int x0 = static_cast<int>(std::fmod(fu, kPaletteSize) + kPaletteSize) % kPaletteSize;
        const int y0 = static_cast<int>(std::fmod(fv, kPaletteSize) + kPaletteSize) % kPaletteSize;
        const int x1 = (x0 + 1) % kPaletteSize, y1 = (y0 + 1) % kPaletteSize;
        const auto& a = texel(x0, y0);
        const auto& b = texel(x1, y0);
        const auto& c = texel(x0, y1);
        const auto& d = texel(x1, y1);
        const auto mix = [&](double LinearColor::*channel) {
            return (a.*channel * (1 - wx) + b.*channel * wx) * (1 - wy) +
                   (c.*channel * (1 - wx) + d.*channel * wx) * wy;
        };
        return {mix(&LinearColor::r), mix(&LinearColor::g), mix(&LinearColor::b)};
    }

  private:
    const LinearColor& texel(int x, int y) const {
        return texels_[static_cast<size_t>(y) * kPaletteSize + x];
    }
    std::vector<LinearColor> texels_;
};

// How much of the pixel at (x, y) (its centre at x + 0.5) lies inside the rounded square,
// from its distance to the corner's circle, for a smooth edge.
double Coverage(int x, int y, int size) {
    const double radius = kCornerShare * size;
    const auto toCorner = [&](int i) {
        const double centre = i + 0.5;
        return std::max({radius - centre, centre - (size - radius), 0.0});
    };
    const double dx = toCorner(x), dy = toCorner(y);
    if (dx == 0 || dy == 0) return 1.0;
    return std::clamp(radius - std::hypot(dx, dy) + 0.5, 0.0, 1.0);
}

}  // namespace

std::vector<uint32_t> DrawIconPicture(const CoefficientSet& set, int size) {
    if (size < 1) return {};
    static const PaletteSampler sampler;
    const int samples = SamplesPerSide(size);
    const double step = 4.0 / (size * samples);  // plane units between samples
    std::vector<uint32_t> pixels(static_cast<size_t>(size) * size);
    for (int y = 0; y < size; ++y) {
        for (int x = 0; x < size; ++x) {
            LinearColor sum;
            for (int j = 0; j < samples; ++j) {
                const float py = static_cast<float>(2.0 - (y * samples + j + 0.5) * step);
                for (int i = 0; i < samples; ++i) {
                    const float px = static_cast<float>((x * samples + i + 0.5) * step - 2.0);
                    const LinearColor c =
                        sampler.Sample(PaletteCoordinates(IterateMap(set, {px, py})));
                    sum.r += c.r;
                    sum.g += c.g;
                    sum.b += c.b;
                }
            }
            const double n = double(samples) * samples;
            const uint32_t alpha = static_cast<uint32_t>(std::lround(Coverage(x, y, size) * 255));
            pixels[static_cast<size_t>(y) * size + x] =
                alpha << 24 | ToByte(sum.r / n) << 16 | ToByte(sum.g / n) << 8 | ToByte(sum.b / n);
        }
    }
    return pixels;
}
