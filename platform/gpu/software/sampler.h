// Texture sampling for texld: address modes, the per-quad magnification / minification
// choice, point and bilinear filtering, mip selection. A8R8G8B8 texels, returned as
// (r, g, b, a) / 255.
//
// Level of detail: per 2x2 quad, from the differences of the coordinates between the
// top-left pixel and its right and lower neighbours, scaled by the size of level 0:
// lod = log2(max(|d/dx|, |d/dy|)) + sampler bias (+ the texldb bias of the quad's top-left
// pixel). lod <= 0 magnifies (magnification filter, most detailed level); otherwise the
// minification filter applies and, with a mip filter, the level is chosen from lod
// (clamped to [maxMipLevel, last level]). A lod that is NaN counts as minification.
//
// Linear filtering samples at u·width − 0.5 and blends the four nearest texels, each wrapped,
// clamped, mirrored or bordered per axis; point sampling takes texel floor(u·width).
// Coordinates are folded into range in floating point before any integer conversion, so
// huge finite coordinates are safe. Non-finite coordinates read texel (0, 0) of level 0.
#pragma once

#include <array>

#include "platform/gpu/software/shader_vm.h"

namespace gpu::software {

// Samples one batch. `u`, `v` hold kLanes coordinates; `lodBias` is null or kLanes per-lane
// biases (only each quad's top-left lane is used). Writes kLanes values to out[0..3]
// (r, g, b, a); the outputs may alias the inputs.
void SampleBatch(const SamplerBinding& binding, const float* u, const float* v,
                 const float* lodBias, float* const out[4]);

// One filtered lookup in one level, with the binding's address modes and border colour.
std::array<float, 4> SampleLevel(const TextureLevel& level, const SamplerStates& states, float u,
                                 float v, bool linear);

}  // namespace gpu::software
