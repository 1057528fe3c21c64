#include "platform/display/opengl_windows.h"

#include <gtest/gtest.h>

namespace display {
namespace {

// The GL_RENDERER strings of Mesa's CPU renderers, as each driver spells them, against those of
// graphics processors whose names share words with them.
TEST(IsSoftwareRenderer, TellsMesasCpuRenderersFromGraphicsProcessors) {
    const struct {
        const char* renderer;
        bool software;
    } cases[] = {
        {"llvmpipe (LLVM 15.0.6, 256 bits)", true},
        {"softpipe", true},
        {"Mesa X11 swrast", true},
        {"Software Rasterizer", true},
        {"Mesa DRI Software Rasterizer", true},
        {"AMD Radeon RX 580 Series (polaris10, LLVM 15.0.6, DRM 3.49)", false},
        {"Mesa Intel(R) UHD Graphics 620 (KBL GT2)", false},
        {"", false},
    };
    for (const auto& c : cases) EXPECT_EQ(IsSoftwareRenderer(c.renderer), c.software) << c.renderer;
}

}  // namespace
}  // namespace display
