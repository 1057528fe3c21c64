// Draws one frame with the saver's own render code into head 0's back buffer and reads it
// back through Direct3D 9 itself (GetRenderTargetData), before any presentation could discard
// it, so that render_frame sees the same on our device and on the system's.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "model/coefficients.h"

struct Frame {
    int width = 0;
    int height = 0;
    std::vector<uint32_t> pixels;  // row 0 first, 0x00RRGGBB
};

// On failure returns false with a one-line reason in `error`.
bool DrawAndReadBack(const CoefficientSet& coefficients, Frame& frame, std::string& error);
