/*
 * Draws a coefficient set's map as a picture on the processor and rates how much detail the
 * picture shows. RenderPicture turns pixels into plane points, iterates the map, and looks the
 * resulting coordinates up in a 256 × 256 palette, marking the pixels whose result is finite.
 * ScorePicture then works from the finished picture alone, plus the palette's colours, and
 * combines four shares into one verdict. Both must be given the same palette, or the colour share
 * compares unrelated sets.
 */
#include "tools/coefficient_table/picture_score.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <unordered_set>

namespace {

constexpr int kPaletteSize = 256;

int Channel(uint32_t color, int shift) {
    return static_cast<int>((color >> shift) & 0xFF);
}

int LargestChannelStep(uint32_t a, uint32_t b) {
    int largest = 0;
    for (int shift : {0, 8, 16})
        largest = std::max(largest, std::abs(Channel(a, shift) - Channel(b, shift)));
    return largest;
}

// Wrap-around addressing: only the fractional part of the coordinate picks the texel.
int WrapToTexel(float coordinate) {
    // Subtracting the floor makes negative coordinates wrap too: -0.25 gives 0.75, texel 192.
    const double fraction = coordinate - std::floor(static_cast<double>(coordinate));
    // A tiny negative coordinate such as -1e-30 rounds to a fraction of exactly 1.0, which would
    // be texel 256, so the result is held at 255.
    return std::min(static_cast<int>(fraction * kPaletteSize), kPaletteSize - 1);
}

}  // namespace

Picture RenderPicture(const CoefficientSet& set, const std::vector<uint32_t>& palette, int width,
                      int height) {
    Picture picture;
    picture.width = width;
    picture.height = height;
    picture.pixels.assign(static_cast<size_t>(width) * height, 0);
    picture.finite.assign(static_cast<size_t>(width) * height, false);
    for (int row = 0; row < height; ++row) {
        // Samples at pixel centres with y pointing up: at height 4 the rows give 0.75, 0.25, -0.25
        // and -0.75.
        const float sy =
            1.0f - 2.0f * (static_cast<float>(row) + 0.5f) / static_cast<float>(height);
        for (int column = 0; column < width; ++column) {
            const float sx =
                2.0f * (static_cast<float>(column) + 0.5f) / static_cast<float>(width) - 1.0f;
            const PlanePoint coordinates =
                PaletteCoordinates(IterateMap(set, {2.0f * sx, 2.0f * sy}));
            const size_t index = static_cast<size_t>(row) * width + column;
            // Must come before WrapToTexel, because converting a NaN or an infinity to int is
            // undefined. The pixel keeps colour 0 and its false flag.
            if (!std::isfinite(coordinates.x) || !std::isfinite(coordinates.y)) continue;
            picture.finite[index] = true;
            // The palette is read row by row, y choosing the row, so it must hold 65536 entries.
            picture.pixels[index] =
                palette[static_cast<size_t>(WrapToTexel(coordinates.y)) * kPaletteSize +
                        WrapToTexel(coordinates.x)];
        }
    }
    return picture;
}

PictureScore ScorePicture(const Picture& picture, const std::vector<uint32_t>& palette) {
    PictureScore score;
    const int w = picture.width, h = picture.height;
    const auto at = [&](int column, int row) {
        return picture.pixels[static_cast<size_t>(row) * w + column];
    };

    score.finiteShare =
        static_cast<double>(std::count(picture.finite.begin(), picture.finite.end(), true)) /
        static_cast<double>(picture.finite.size());

    int blocks = 0, flatBlocks = 0;
    // Only whole blocks count: a picture 40 pixels wide has two blocks across, and its last 8
    // columns are ignored here.
    for (int top = 0; top + kFlatBlock <= h; top += kFlatBlock) {
        for (int left = 0; left + kFlatBlock <= w; left += kFlatBlock) {
            int largestStep = 0;
            for (int row = top; row < top + kFlatBlock; ++row) {
                for (int column = left; column < left + kFlatBlock; ++column) {
                    // Neighbours are compared only within the block, so a sharp line lying exactly
                    // between two blocks makes neither of them count as detailed.
                    if (column + 1 < left + kFlatBlock)
                        largestStep = std::max(
                            largestStep, LargestChannelStep(at(column, row), at(column + 1, row)));
                    if (row + 1 < top + kFlatBlock)
                        largestStep = std::max(
                            largestStep, LargestChannelStep(at(column, row), at(column, row + 1)));
                }
            }
            ++blocks;
            flatBlocks += largestStep < kFeatureStep;
        }
    }
    score.flatShare = static_cast<double>(flatBlocks) / blocks;

    const std::unordered_set<uint32_t> paletteColors(palette.begin(), palette.end());
    const std::unordered_set<uint32_t> pictureColors(picture.pixels.begin(), picture.pixels.end());
    // Colours are counted once however often they occur: with 65536 distinct palette colours,
    // 52429 are enough for the 80 % threshold.
    score.paletteShare = static_cast<double>(pictureColors.size()) / paletteColors.size();

    // Pairs are taken to the right and downwards only, so no pair is counted twice: 256 × 256
    // pixels give 130560 pairs.
    int pairs = 0, smoothPairs = 0;
    for (int row = 0; row < h; ++row) {
        for (int column = 0; column < w; ++column) {
            if (column + 1 < w) {
                ++pairs;
                smoothPairs +=
                    LargestChannelStep(at(column, row), at(column + 1, row)) <= kSmoothStep;
            }
            if (row + 1 < h) {
                ++pairs;
                smoothPairs +=
                    LargestChannelStep(at(column, row), at(column, row + 1)) <= kSmoothStep;
            }
        }
    }
    score.smoothShare = static_cast<double>(smoothPairs) / pairs;

    score.rich = score.finiteShare >= kMinFiniteShare && score.flatShare <= kMaxFlatShare &&
                 score.paletteShare >= kMinPaletteShare && score.smoothShare >= kMinSmoothShare;
    return score;
}
