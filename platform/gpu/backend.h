// The GPU a Direct3D 9 device draws with. The device keeps the API's rules, its objects and
// their storage, works out what each call does (which triangles, which pixels a clear
// touches, which states are in force) and hands the GPU the work as whole calls: a draw with
// the state it needs, and a fill of rectangles of a target and its depth buffer.
//
// A draw arrives in the form the software GPU runs (vertices already shaded, the pixel
// program compiled for its VM); a backend that runs programs itself takes them at creation.
#pragma once

#include <d3d9.h>

#include <cstdint>
#include <span>

#include "platform/gpu/software/rasterizer.h"
#include "platform/gpu/software/shader_vm.h"

namespace gpu {

// Rectangles of a colour target and of its depth buffer set to one value each.
struct FillCall {
    uint32_t* pixels = nullptr;  // null: the colour is left alone
    int pitch = 0;               // in words
    uint32_t pixel = 0;          // 0xAARRGGBB, as stored
    float* depth = nullptr;      // null: the depth is left alone
    int depthPitch = 0;
    int depthWidth = 0;  // the depth buffer may be larger or smaller than the colour target
    int depthHeight = 0;
    float depthValue = 0.0f;         // already quantised to the buffer's steps
    RECT area{};                     // nothing outside it is written
    std::span<const D3DRECT> rects;  // empty: the whole area
};

class Backend {
  public:
    virtual ~Backend() = default;

    // Draws triangles, each three indices into `vertices` in the application's winding.
    virtual void Draw(const RenderTargetView& target, const RasterStates& states,
                      const PixelStage& stage, std::span<const VertexOutput> vertices,
                      std::span<const uint32_t> triangles) = 0;

    virtual void Fill(const FillCall& fill) = 0;
};

}  // namespace gpu
