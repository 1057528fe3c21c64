// The GPU a Direct3D 9 device draws with. The device keeps the API's rules, its objects and
// their storage, works out what each call does (which triangles, which pixels a clear
// touches, which states are in force) and hands the GPU the work as whole calls: a draw with
// the state it needs, a fill of rectangles of a target and its depth buffer, and a copy of a
// rectangle of one colour surface to another, scaled.
//
// Vertices arrive shaded (the device runs vertex programs itself, as Direct3D 9's software
// vertex processing does); the pixel program arrives both compiled for the software VM and
// as its token stream, for a backend that translates it for a GPU of its own.
//
// The device keeps every surface's contents in memory; a backend that draws in memory of its
// own keeps a copy there as well (surface_storage.h).
#pragma once

#include <d3d9.h>

#include <cstdint>
#include <span>

#include "platform/gpu/draw.h"
#include "platform/gpu/surface_storage.h"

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

    // "software" or "opengl".
    virtual const char* Name() const = 0;

    // Draws triangles, each three indices into `vertices` in the application's winding.
    virtual void Draw(const RenderTargetView& target, const RasterStates& states,
                      const PixelStage& stage, std::span<const VertexOutput> vertices,
                      std::span<const uint32_t> triangles) = 0;

    virtual void Fill(const FillCall& fill) = 0;

    virtual void Copy(const CopyCall& copy) = 0;

    // Brings a surface's memory up to date from the backend's copy (current is Backend).
    virtual void ReadBack(SurfaceStorage&) {}
    // The surface is going away: the backend drops its copy.
    virtual void Forget(SurfaceStorage&) {}
    // A frame was presented: work queued so far is sent on, and the caller waits while more
    // than a frame's worth is still queued.
    virtual void EndFrame() {}
    // Shows a colour surface on the display's window covering a monitor, scaled to fill it,
    // without bringing it into memory; `paced`: at the monitor's retrace. False where this
    // backend has no windows or cannot draw into that one (the caller shows the memory instead).
    virtual bool PresentToWindow(SurfaceStorage& frame, int monitorIndex, bool paced) {
        (void)frame;
        (void)monitorIndex;
        (void)paced;
        return false;
    }
};

}  // namespace gpu
