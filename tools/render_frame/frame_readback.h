// Draws one frame with the saver's own drawing code into the device's render target and reads
// it back through Direct3D 9 itself (GetRenderTargetData), so that render_frame sees the same
// on our device and on the system's.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "model/coefficients.h"
#include "tools/render_frame/offscreen_device.h"

struct Frame {
    int width = 0;
    int height = 0;
    std::vector<uint32_t> pixels;  // row 0 first, 0x00RRGGBB
};

// On failure returns false with a one-line reason in `error`.
bool DrawAndReadBack(const CoefficientSet& coefficients, const OffscreenDevice& device,
                     Frame& frame, std::string& error);
