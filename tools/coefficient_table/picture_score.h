// Renders a coefficient set's picture on the processor at a small size and measures how rich it
// is, to choose the rows of the built-in coefficient table.
#pragma once

#include <cstdint>
#include <vector>

#include "model/quadratic_map.h"

struct Picture {
    int width = 0;
    int height = 0;
    std::vector<uint32_t> pixels;  // 0x00RRGGBB, row 0 at the top; 0 where not finite
    std::vector<bool> finite;      // both palette coordinates finite
};

// The picture on the processor: plane point (2·sx, 2·sy) over [-2, 2]² through the map's
// reference (model/quadratic_map.h), wrapped into the palette and point sampled.
Picture RenderPicture(const CoefficientSet& set, const std::vector<uint32_t>& palette, int width,
                      int height);

// The richness measure and its thresholds.
struct PictureScore {
    double finiteShare = 0;   // pixels whose palette coordinates are both finite
    double flatShare = 0;     // featureless blocks: no neighbour step of kFeatureStep inside
    double paletteShare = 0;  // distinct picture colours / distinct palette colours
    double smoothShare = 0;   // neighbouring pixel pairs within kSmoothStep (not pure noise)
    bool rich = false;
};

// A picture is rich when its coordinates are finite nearly everywhere, at most 45 % of its
// 16 × 16 blocks are featureless (smooth shading with no sharp line: plain rings and blobs),
// it shows at least 80 % of the palette's colours, and at least 85 % of neighbouring pixels
// differ only a little (detail, not noise). The thresholds were set on a survey of candidates
// so that the table's fixed rows, all intricate pictures, pass and plain ones do not.
constexpr int kFlatBlock = 16;
constexpr int kFeatureStep = 32;  // per-channel step between neighbours that counts as a line
constexpr int kSmoothStep = 48;   // largest per-channel step of a smooth neighbour pair
constexpr double kMinFiniteShare = 0.99;
constexpr double kMaxFlatShare = 0.45;
constexpr double kMinPaletteShare = 0.80;
constexpr double kMinSmoothShare = 0.85;

PictureScore ScorePicture(const Picture& picture, const std::vector<uint32_t>& palette);
