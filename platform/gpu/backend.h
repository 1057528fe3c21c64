// The GPU a Direct3D 9 device draws with. The device keeps the API's rules, its objects and
// their storage, works out what each call does (which triangles, which pixels a clear
// touches, which states are in force) and hands the GPU the work as whole calls: a draw with
// the state it needs, a fill of rectangles of a target and its depth buffer, and a copy of a
// rectangle of one colour surface to another, scaled.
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

// A rectangle of one colour surface copied, scaled to fit, to a rectangle of another: each
// destination pixel takes the source at its centre, nearest (D3DTEXF_NONE, D3DTEXF_POINT) or
// bilinear between the four nearest texels inside `from` (D3DTEXF_LINEAR). Both rectangles are
// non-empty and inside their surfaces; they do not overlap when the surfaces are one.
struct CopyCall {
    const uint32_t* source = nullptr;  // 0xAARRGGBB words
    int sourcePitch = 0;               // in words
    RECT from{};
    uint32_t* destination = nullptr;
    int destinationPitch = 0;
    RECT to{};
    D3DTEXTUREFILTERTYPE filter = D3DTEXF_NONE;
    bool opaqueDestination = false;  // X8R8G8B8: alpha written as 0xFF
};

class Backend {
  public:
    virtual ~Backend() = default;

    // Draws triangles, each three indices into `vertices` in the application's winding.
    virtual void Draw(const RenderTargetView& target, const RasterStates& states,
                      const PixelStage& stage, std::span<const VertexOutput> vertices,
                      std::span<const uint32_t> triangles) = 0;

    virtual void Fill(const FillCall& fill) = 0;

    virtual void Copy(const CopyCall& copy) = 0;
};

}  // namespace gpu
