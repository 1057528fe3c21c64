// The draw: which interpolated registers the pixel stage reads, the triangles handed to
// set-up and clipping (rasterizer_setup.cpp), then the target's bands of rows shared among the
// threads for coverage (rasterizer_coverage.cpp) and per-quad output
// (rasterizer_quad_output.cpp).
#pragma GCC optimize("fp-contract=off")  // the same bits whichever processor variant runs

#include "platform/gpu/software/rasterizer.h"

#include "platform/gpu/software/rasterizer_stages.h"
#include "platform/gpu/software/tuning.h"

namespace gpu::software {

Rasterizer::Rasterizer(WorkerPool& pool)
    : pool_(pool), scratch_(static_cast<size_t>(pool.participants())) {
    setups_.reserve(64);
}

Rasterizer::~Rasterizer() = default;

void Rasterizer::Draw(const RenderTargetView& target, const RasterStates& states,
                      const PixelStage& stage, std::span<const VertexOutput> vertices,
                      std::span<const uint32_t> triangles) {
    target_ = &target;
    states_ = &states;
    stage_ = &stage;

    // The registers the pixel stage reads.
    registerCount_ = 0;
    const uint32_t texMask = stage.program ? SoftwareProgram(stage)->texCoordInputMask() : 0u;
    const uint32_t colorMask = stage.program ? SoftwareProgram(stage)->colorInputMask() : 1u;
    for (int r = 0; r < 8; ++r)
        if (texMask & (1u << r)) registers_[registerCount_++] = r;
    for (int r = 0; r < 2; ++r)
        if (colorMask & (1u << r)) registers_[registerCount_++] = 8 + r;

    setups_.clear();
    ClipVertex corners[3];
    for (size_t t = 0; t + 2 < triangles.size(); t += 3) {
        for (int k = 0; k < 3; ++k) {
            const VertexOutput& v = vertices[triangles[t + static_cast<size_t>(k)]];
            corners[k].position = v.position;
            for (int r = 0; r < registerCount_; ++r) {
                const int reg = registers_[r];
                for (int c = 0; c < 4; ++c) {
                    float value = reg < 8 ? v.texCoord[reg][c] : v.color[reg - 8][c];
                    // Vertex colours reach the pixel stage saturated.
                    if (reg >= 8) value = value > 0.0f ? (value < 1.0f ? value : 1.0f) : 0.0f;
                    corners[k].attributes[r * 4 + c] = value;
                }
            }
        }
        ClipAndSetUp(corners[0], corners[1], corners[2]);
    }
    const bool fills = target.pixelFill || target.depthFill;
    if (setups_.empty() && !fills) return;

    // Deferred clears cover every row, drawn on or not.
    bandTop_ = fills ? 0 : states.clip.top & ~1;
    bandBottom_ = fills ? target.height : states.clip.bottom;
    const int bands = (bandBottom_ - bandTop_ + kBandRows - 1) / kBandRows;
    auto work = [this](int band, int participant) { RasterizeBand(band, participant); };
    pool_.ParallelFor(bands, work);
}

}  // namespace gpu::software
