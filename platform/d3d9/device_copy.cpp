// Copies between surfaces: StretchRect (checked here, drawn by the GPU), ColorFill,
// UpdateSurface, UpdateTexture and reading render targets back.
#include <algorithm>

#include "platform/d3d9/device.h"

namespace d3d9 {

namespace {

// Right and bottom are exclusive, so on a 64 by 64 surface {0, 0, 64, 64} passes. Empty and
// inverted rectangles fail, which lets callers subtract edges and get a positive size.
bool RectInside(const RECT& r, const Surface& s) {
    return r.left >= 0 && r.top >= 0 && r.left < r.right && r.top < r.bottom &&
           r.right <= s.width() && r.bottom <= s.height();
}

RECT WholeSurface(const Surface& s) {
    return {0, 0, s.width(), s.height()};
}

// The comparisons are strict, so rectangles that merely touch do not overlap: {0, 0, 32, 32} and
// {32, 0, 64, 32} share an edge but no pixel.
bool Overlap(const RECT& a, const RECT& b) {
    return a.left < b.right && b.left < a.right && a.top < b.bottom && b.top < a.bottom;
}

// X8R8G8B8 has no alpha, so its unused byte is kept at 255: 0x00336699 becomes 0xFF336699. Other
// formats keep the pixel as given.
uint32_t ForFormat(uint32_t pixel, const Surface& destination) {
    return destination.desc().format == D3DFMT_X8R8G8B8 ? (pixel | 0xFF000000u) : pixel;
}

}  // namespace

HRESULT Device::StretchRect(IDirect3DSurface9* source, const RECT* sourceRect,
                            IDirect3DSurface9* destination, const RECT* destRect,
                            D3DTEXTUREFILTERTYPE filter) {
    Surface* src = AsSurface(source);
    Surface* dst = AsSurface(destination);
    // The null tests must precede device(), since either conversion may have produced null.
    if (!src || !dst || src->device() != this || dst->device() != this) return D3DERR_INVALIDCALL;
    if (filter != D3DTEXF_NONE && filter != D3DTEXF_POINT && filter != D3DTEXF_LINEAR)
        return D3DERR_INVALIDCALL;
    // Both in the default pool, colour surfaces, the destination a render target, neither locked.
    if (src->desc().pool != D3DPOOL_DEFAULT || dst->desc().pool != D3DPOOL_DEFAULT ||
        !src->isColor() || !dst->isColor() || !(dst->desc().usage & D3DUSAGE_RENDERTARGET) ||
        src->isLocked() || dst->isLocked())
        return D3DERR_INVALIDCALL;
    const RECT from = sourceRect ? *sourceRect : WholeSurface(*src);
    const RECT to = destRect ? *destRect : WholeSurface(*dst);
    if (!RectInside(from, *src) || !RectInside(to, *dst)) return D3DERR_INVALIDCALL;
    // Copying within one surface is allowed as long as no pixel is both read and written.
    if (src == dst && Overlap(from, to)) return D3DERR_INVALIDCALL;

    gpu::CopyCall copy;
    copy.destination = dst->pixels();  // deferred fills are written out first
    copy.destinationPitch = dst->pitch();
    copy.to = to;
    copy.source = src->pixels();
    copy.sourcePitch = src->pitch();
    copy.from = from;
    copy.filter = filter;
    // Asks the backend for the same full alpha that ForFormat gives in ColorFill.
    copy.opaqueDestination = dst->desc().format == D3DFMT_X8R8G8B8;
    gpu_->Copy(copy);
    return D3D_OK;
}

HRESULT Device::ColorFill(IDirect3DSurface9* surface, const RECT* rect, D3DCOLOR color) {
    Surface* s = AsSurface(surface);
    if (!s || s->device() != this || s->desc().pool != D3DPOOL_DEFAULT || !s->isColor() ||
        s->isLocked())
        return D3DERR_INVALIDCALL;
    // Either the render target bit is set, whatever else is, or there are no usage flags at all; a
    // surface that is only dynamic is refused.
    const bool plainOrTarget = (s->desc().usage & D3DUSAGE_RENDERTARGET) || s->desc().usage == 0;
    if (!plainOrTarget) return D3DERR_INVALIDCALL;
    const RECT area = rect ? *rect : WholeSurface(*s);
    if (!RectInside(area, *s)) return D3DERR_INVALIDCALL;
    for (LONG y = area.top; y < area.bottom; ++y) {
        // The pitch counts pixels, not bytes, because it is added to a uint32_t pointer: with a
        // pitch of 64, row 2 starts at element 128.
        uint32_t* row = s->pixels() + static_cast<size_t>(y) * s->pitch();
        std::fill(row + area.left, row + area.right, ForFormat(color, *s));
    }
    return D3D_OK;
}

HRESULT Device::UpdateSurface(IDirect3DSurface9* source, const RECT* sourceRect,
                              IDirect3DSurface9* destination, const POINT* destPoint) {
    Surface* src = AsSurface(source);
    Surface* dst = AsSurface(destination);
    if (!src || !dst || src->device() != this || dst->device() != this) return D3DERR_INVALIDCALL;
    // From system memory to the default pool, same format, no depth surfaces.
    if (src->desc().pool != D3DPOOL_SYSTEMMEM || dst->desc().pool != D3DPOOL_DEFAULT ||
        !src->isColor() || src->desc().format != dst->desc().format || src->isLocked() ||
        dst->isLocked())
        return D3DERR_INVALIDCALL;
    const RECT from = sourceRect ? *sourceRect : WholeSurface(*src);
    if (!RectInside(from, *src)) return D3DERR_INVALIDCALL;
    const POINT at = destPoint ? *destPoint : POINT{0, 0};
    // Takes its size from the source: {8, 8, 24, 16} placed at (100, 50) gives {100, 50, 116, 58}.
    // A result that sticks out of the destination fails below and is not clipped.
    const RECT to{at.x, at.y, at.x + (from.right - from.left), at.y + (from.bottom - from.top)};
    if (!RectInside(to, *dst)) return D3DERR_INVALIDCALL;
    // Goes row by row because the two pitches may differ and the rectangle may be narrower than
    // either surface. The pools differ, so source and destination cannot be the same memory.
    for (LONG y = 0; y < to.bottom - to.top; ++y)
        std::copy_n(src->pixels() + static_cast<size_t>(from.top + y) * src->pitch() + from.left,
                    to.right - to.left,
                    dst->pixels() + static_cast<size_t>(to.top + y) * dst->pitch() + to.left);
    return D3D_OK;
}

HRESULT Device::UpdateTexture(IDirect3DBaseTexture9* source, IDirect3DBaseTexture9* destination) {
    Texture* src = AsTexture(source);
    Texture* dst = AsTexture(destination);
    if (!src || !dst || src->device() != this || dst->device() != this ||
        src->pool() != D3DPOOL_SYSTEMMEM || dst->pool() != D3DPOOL_DEFAULT ||
        src->levelCount() < dst->levelCount())
        return D3DERR_INVALIDCALL;
    // The source's levels that match the destination's top level by size are copied.
    size_t first = 0;
    while (first < src->levelCount() && src->level(first).width() != dst->level(0).width()) ++first;
    // Must stay the first test: without a matching width, `first` equals the source's level count,
    // and level(first) would be out of range. With source widths 256, 128, 64 down to 1 and a
    // 64-wide destination of 7 levels, `first` is 2 and 2 + 7 = 9 just fits.
    if (first + dst->levelCount() > src->levelCount() ||
        src->level(first).height() != dst->level(0).height() ||
        src->level(0).desc().format != dst->level(0).desc().format)
        return D3DERR_INVALIDCALL;
    // Each level is copied in one run, padding included, which relies on both levels having the
    // same pitch and height.
    for (size_t i = 0; i < dst->levelCount(); ++i) {
        Surface& from = src->level(first + i);
        Surface& to = dst->level(i);
        std::copy_n(from.pixels(), static_cast<size_t>(from.pitch()) * from.height(), to.pixels());
    }
    return D3D_OK;
}

HRESULT Device::GetRenderTargetData(IDirect3DSurface9* renderTarget,
                                    IDirect3DSurface9* destination) {
    Surface* src = AsSurface(renderTarget);
    Surface* dst = AsSurface(destination);
    if (!src || !dst || src->device() != this || dst->device() != this ||
        !(src->desc().usage & D3DUSAGE_RENDERTARGET) || dst->desc().pool != D3DPOOL_SYSTEMMEM ||
        src->width() != dst->width() || src->height() != dst->height() ||
        src->desc().format != dst->desc().format || dst->isLocked())
        return D3DERR_INVALIDCALL;
    // Equal size and format were checked above, so one run covers the surface without scaling or
    // conversion; this too relies on equal pitches.
    std::copy_n(src->pixels(), static_cast<size_t>(src->pitch()) * src->height(), dst->pixels());
    return D3D_OK;
}

HRESULT Device::GetFrontBufferData(UINT swapChainIndex, IDirect3DSurface9* destination) {
    // The index is unsigned, so this one comparison covers the whole range. The destination is
    // passed on as it came, null included.
    if (swapChainIndex >= swapChains_.size()) return D3DERR_INVALIDCALL;
    return swapChains_[swapChainIndex]->GetFrontBufferData(destination);
}

}  // namespace d3d9
