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

#include "platform/gpu/software/shader_vm.h"
#include "platform/gpu/software/worker_pool.h"
#include "platform/gpu/surface_storage.h"

namespace gpu {

struct RenderTargetView {
    SurfaceStorage* colorStorage = nullptr;  // the target and its depth buffer as surfaces
    SurfaceStorage* depthStorage = nullptr;
    uint32_t* pixels = nullptr;  // 0xAARRGGBB words
    int pitch = 0;               // in words
    int width = 0;
    int height = 0;
    bool opaque = false;     // X8R8G8B8: alpha written as 0xFF
    float* depth = nullptr;  // null: no depth buffer
    int depthPitch = 0;
    int depthBits = 0;
    // Deferred clears of the whole target and of the depth buffer (the target's size): the
    // draw writes every row of them, band by band, before drawing there.
    std::optional<uint32_t> pixelFill;
    std::optional<float> depthFill;
};

struct RasterStates {
    DWORD cullMode = D3DCULL_CCW;
    bool depthTest = false;
    bool depthWrite = false;
    DWORD depthFunc = D3DCMP_LESSEQUAL;
    DWORD colorWriteMask = 0xF;
    bool alphaTest = false;
    DWORD alphaFunc = D3DCMP_ALWAYS;
    uint32_t alphaRef = 0;  // 0-255, compared with the output alpha rounded to 8 bits
    bool blend = false;
    DWORD srcBlend = D3DBLEND_ONE;
    DWORD destBlend = D3DBLEND_ZERO;
    DWORD blendOp = D3DBLENDOP_ADD;
    D3DVIEWPORT9 viewport{};
    RECT clip{};  // pixels drawn: [left, right) x [top, bottom), within the target
};

struct PixelStage {
    const PixelProgram* program = nullptr;  // null: the interpolated diffuse colour
    std::span<const uint32_t> tokens;       // the program's token stream
    const std::array<float, 4>* constants = nullptr;
    const SamplerBinding* samplers = nullptr;
};

// Rounds a shader output to an 8-bit channel: saturated to [0, 1], NaN as 0, to nearest.
inline uint32_t ToUnorm8(float v) {
    const float s = v > 0.0f ? (v < 1.0f ? v : 1.0f) : 0.0f;
    return static_cast<uint32_t>(
        static_cast<int32_t>(s * 255.0f + 0.5f));  // signed: vectorises everywhere
}

// A depth value as a buffer of `bits` bits stores it: saturated to [0, 1] (NaN as 0) and
// rounded to the nearest of its 2^bits - 1 steps; 32 bits keep the float.
inline float QuantizeDepth(float z, int bits) {
    z = z > 0.0f ? (z < 1.0f ? z : 1.0f) : 0.0f;
    if (bits >= 32) return z;
    const double scale = static_cast<double>((1u << bits) - 1);
    // Depth formats have at most 24 bits, so the step count fits an int32 (which vectorises).
    return static_cast<float>(static_cast<double>(static_cast<int32_t>(z * scale + 0.5)) / scale);
}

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

}  // namespace gpu
