// The limit the device is measured against: the saver's per-pixel work written as one plain
// vectorised loop over the frame (our own code, the same maths as the pixel program: four
// steps of the quadratic map, log2 of both coordinates by exponent and series, the bilinear
// wrapped palette look-up with gathers, rounding to 8 bits, the store), with no rasterizer,
// no virtual machine and no presentation.
#pragma once

#include <cstdint>
#include <vector>

#include "model/coefficients.h"

namespace bench {

class LimitLoop {
  public:
    LimitLoop(int width, int height, const CoefficientSet& coefficients);

    // Draws rows [top, bottom) of the frame.
    void DrawRows(int top, int bottom);

    // Row y starts at pixels()[y * stride()].
    const std::vector<uint32_t>& pixels() const { return pixels_; }
    int stride() const { return stride_; }
    int height() const { return height_; }

  private:
    int width_;
    int height_;
    int stride_;
    CoefficientSet coefficients_;
    std::vector<uint32_t> palette_;
    std::vector<uint32_t> pixels_;
};

}  // namespace bench
