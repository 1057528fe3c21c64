// Turns shaded vertices into pixels, following Direct3D 9's rules:
//   - pixel centres at integer screen coordinates: pixel (i, j) covers the screen point
//     (i, j), where the viewport maps clip x = -1 to its left edge and y = +1 to its top;
//   - top-left fill rule, in 1/256-pixel fixed point, so triangles sharing an edge
//     cover every pixel on it exactly once;
//   - attributes interpolated perspective-correctly, depth linearly in screen space;
//   - pixels shaded in 2x2 quads, kQuadsPerBatch quads per call of the pixel program; the
//     lanes of a quad outside the triangle still get extrapolated attributes, for
//     derivatives;
//   - depth test against the depth buffer, colour saturated and rounded to 8 bits.
// The target is cut into bands of rows that the worker threads take in turn; each band sees
// the triangles in the order drawn.
#pragma once

#include <d3d9.h>

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "platform/gpu/draw.h"
#include "platform/gpu/software/shader_vm.h"
#include "platform/gpu/software/worker_pool.h"
#include "platform/gpu/surface_storage.h"

namespace gpu::software {

class Rasterizer {
  public:
    explicit Rasterizer(WorkerPool& pool);
    ~Rasterizer();

    // Draws triangles given as three indices into `vertices` each, in the order the
    // application gave their corners (the winding decides culling).
    void Draw(const RenderTargetView& target, const RasterStates& states, const PixelStage& stage,
              std::span<const VertexOutput> vertices, std::span<const uint32_t> triangles);

    static constexpr int kMaxAttributes = 40;  // t0-t7 and v0-v1, four components each

    struct ClipVertex {
        std::array<float, 4> position;
        std::array<float, kMaxAttributes> attributes;
    };
    struct Setup;
    struct Scratch;

  private:
    void SetUpTriangle(const ClipVertex& v0, const ClipVertex& v1, const ClipVertex& v2);
    void ClipAndSetUp(const ClipVertex& v0, const ClipVertex& v1, const ClipVertex& v2);
    void RasterizeBand(int band, int participant);

    WorkerPool& pool_;
    std::vector<Setup> setups_;
    std::vector<Scratch> scratch_;  // one per participant
    // The draw in progress.
    const RenderTargetView* target_ = nullptr;
    const RasterStates* states_ = nullptr;
    const PixelStage* stage_ = nullptr;
    // Which interpolated registers the pixel stage reads: attribute 4r+c is component c of
    // register r of this list (texture coordinates 0-7, then colours 8-9).
    std::array<int, 10> registers_{};
    int registerCount_ = 0;
    int bandTop_ = 0;
    int bandBottom_ = 0;
};

}  // namespace gpu::software
