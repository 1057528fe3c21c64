// Hand-assembled programs shaped like the saver's own, for tests and benchmarks of the
// shader VM that should not depend on the HLSL compiler.
#pragma once

#include <array>
#include <cstdint>
#include <vector>

namespace gpu::examples {

// ps_2_0: t0.xy is the plane point p; four times p = (dot(v, c0) + dot(p, c1.xy),
// dot(v, c2) + dot(p, c3.xy)) with v = (1, x², y², x·y); then the palette on s0 (2-D) is
// sampled at 0.07 · ln|p| and written to oC0.
std::vector<uint32_t> QuadraticMapPixelProgram();

// The constants c0-c3 for the twelve coefficients (constant, x², y², x·y, x, y for x' then y').
std::array<std::array<float, 4>, 32> QuadraticMapConstants(
    const std::array<float, 12>& coefficients);

// vs_2_0: oPos = (v0.xyz, 1), oT0.xy = v1.xy, with v0 the position and v1 texture coordinate 0.
std::vector<uint32_t> PassThroughVertexProgram();

}  // namespace gpu::examples
