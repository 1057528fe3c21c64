// D3DXLoadSurfaceFromMemory: converts and copies 32-bit pixels from memory into a surface,
// scaling with point or bilinear filtering when the rectangles differ. It reaches the surface
// through Direct3D 9's own interface only, so it works on any device, ours or the system's.
#include <d3dx9.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <vector>

#include "platform/d3dx9/stand_in_hooks.h"

namespace {

bool IsSupportedFormat(D3DFORMAT format) {
    return format == D3DFMT_A8R8G8B8 || format == D3DFMT_X8R8G8B8;
}

bool ValidRect(const RECT& r, LONG width, LONG height) {
    return r.left >= 0 && r.top >= 0 && r.left < r.right && r.top < r.bottom && r.right <= width &&
           r.bottom <= height;
}

// The filter's low byte names the filter; the rest are flags. D3DX_DEFAULT is triangle
// filtering with dithering.
bool ValidFilter(DWORD filter) {
    if (filter == D3DX_DEFAULT) return true;
    // Mirroring (bits 16-18), dithering (19-20) and sRGB (21-22) flags: accepted, no effect
    // on 8-bit formats copied at the same size.
    constexpr DWORD kFlags = 0x7Fu << 16;
    const DWORD kind = filter & 0xFF;
    return kind >= D3DX_FILTER_NONE && kind <= D3DX_FILTER_BOX && (filter & ~(0xFFu | kFlags)) == 0;
}

uint32_t ReadSource(const uint8_t* memory, UINT pitch, D3DFORMAT format, LONG x, LONG y) {
    uint32_t pixel;
    std::memcpy(&pixel, memory + static_cast<size_t>(y) * pitch + static_cast<size_t>(x) * 4, 4);
    return format == D3DFMT_X8R8G8B8 ? (pixel | 0xFF000000u) : pixel;
}

void CopyRows(const std::vector<uint32_t>& pixels, LONG width, LONG height,
              const D3DLOCKED_RECT& locked) {
    for (LONG y = 0; y < height; ++y)
        std::memcpy(static_cast<uint8_t*>(locked.pBits) + static_cast<size_t>(y) * locked.Pitch,
                    pixels.data() + static_cast<size_t>(y) * width, static_cast<size_t>(width) * 4);
}

// Writes `pixels` (the rectangle's rows, packed) into the rectangle `to` of the surface. A
// surface of the default pool cannot be locked unless it is dynamic: the pixels then go
// through a system-memory surface and the device's UpdateSurface.
HRESULT WritePixels(IDirect3DSurface9* destination, const D3DSURFACE_DESC& desc, const RECT& to,
                    const std::vector<uint32_t>& pixels) {
    const LONG width = to.right - to.left, height = to.bottom - to.top;
    D3DLOCKED_RECT locked;
    if (desc.Pool != D3DPOOL_DEFAULT || (desc.Usage & D3DUSAGE_DYNAMIC)) {
        const HRESULT hr = destination->LockRect(&locked, &to, 0);
        if (FAILED(hr)) return hr;
        CopyRows(pixels, width, height, locked);
        return destination->UnlockRect();
    }
    IDirect3DDevice9* device = nullptr;
    HRESULT hr = destination->GetDevice(&device);
    if (FAILED(hr)) return hr;
    IDirect3DSurface9* staging = nullptr;
    hr = device->CreateOffscreenPlainSurface(static_cast<UINT>(width), static_cast<UINT>(height),
                                             desc.Format, D3DPOOL_SYSTEMMEM, &staging, nullptr);
    if (SUCCEEDED(hr)) hr = staging->LockRect(&locked, nullptr, 0);
    if (SUCCEEDED(hr)) {
        CopyRows(pixels, width, height, locked);
        hr = staging->UnlockRect();
    }
    if (SUCCEEDED(hr)) {
        const POINT at{to.left, to.top};
        hr = device->UpdateSurface(staging, nullptr, destination, &at);
    }
    if (staging) staging->Release();
    device->Release();
    return hr;
}

}  // namespace

HRESULT WINAPI D3DXLoadSurfaceFromMemory(LPDIRECT3DSURFACE9 pDestSurface, const PALETTEENTRY*,
                                         const RECT* pDestRect, LPCVOID pSrcMemory,
                                         D3DFORMAT SrcFormat, UINT SrcPitch, const PALETTEENTRY*,
                                         const RECT* pSrcRect, DWORD Filter, D3DCOLOR ColorKey) {
    if (d3dx::stand_in::ShouldFail("D3DXLoadSurfaceFromMemory")) return D3DERR_INVALIDCALL;
    if (!pDestSurface || !pSrcMemory || !pSrcRect || !ValidFilter(Filter))
        return D3DERR_INVALIDCALL;
    D3DSURFACE_DESC desc;
    if (FAILED(pDestSurface->GetDesc(&desc))) return D3DERR_INVALIDCALL;
    if (!IsSupportedFormat(SrcFormat) || !IsSupportedFormat(desc.Format)) return D3DERR_INVALIDCALL;
    const LONG destinationWidth = static_cast<LONG>(desc.Width);
    const LONG destinationHeight = static_cast<LONG>(desc.Height);
    const RECT from = *pSrcRect;
    // The source rectangle's rows must fit in the pitch; its size is otherwise the caller's word.
    if (from.left < 0 || from.top < 0 || from.left >= from.right || from.top >= from.bottom ||
        static_cast<uint64_t>(from.right) * 4 > SrcPitch)
        return D3DERR_INVALIDCALL;
    const RECT to = pDestRect ? *pDestRect : RECT{0, 0, destinationWidth, destinationHeight};
    if (!ValidRect(to, destinationWidth, destinationHeight)) return D3DERR_INVALIDCALL;

    const auto* memory = static_cast<const uint8_t*>(pSrcMemory);
    const LONG fromW = from.right - from.left, fromH = from.bottom - from.top;
    const LONG toW = to.right - to.left, toH = to.bottom - to.top;
    const DWORD kind = Filter == D3DX_DEFAULT ? D3DX_FILTER_TRIANGLE : (Filter & 0xFF);
    const bool linear = kind >= D3DX_FILTER_LINEAR;
    const bool opaqueDestination = desc.Format == D3DFMT_X8R8G8B8;

    std::vector<uint32_t> converted(static_cast<size_t>(toW) * toH);
    for (LONG y = 0; y < toH; ++y) {
        uint32_t* row = converted.data() + static_cast<size_t>(y) * toW;
        for (LONG x = 0; x < toW; ++x) {
            uint32_t pixel;
            if (fromW == toW && fromH == toH) {
                pixel = ReadSource(memory, SrcPitch, SrcFormat, from.left + x, from.top + y);
            } else if (!linear) {
                pixel = ReadSource(memory, SrcPitch, SrcFormat, from.left + x * fromW / toW,
                                   from.top + y * fromH / toH);
            } else {
                // Bilinear between the four nearest source texels, centres at +0.5.
                const double u = (x + 0.5) * fromW / toW - 0.5, v = (y + 0.5) * fromH / toH - 0.5;
                const LONG x0 = static_cast<LONG>(std::floor(u)),
                           y0 = static_cast<LONG>(std::floor(v));
                const double fx = u - x0, fy = v - y0;
                auto texel = [&](LONG tx, LONG ty) {
                    return ReadSource(memory, SrcPitch, SrcFormat,
                                      from.left + std::clamp<LONG>(tx, 0, fromW - 1),
                                      from.top + std::clamp<LONG>(ty, 0, fromH - 1));
                };
                const uint32_t p[4] = {texel(x0, y0), texel(x0 + 1, y0), texel(x0, y0 + 1),
                                       texel(x0 + 1, y0 + 1)};
                pixel = 0;
                for (int shift = 0; shift < 32; shift += 8) {
                    auto c = [shift](uint32_t q) {
                        return static_cast<double>((q >> shift) & 0xFF);
                    };
                    const double top = c(p[0]) + (c(p[1]) - c(p[0])) * fx;
                    const double bottom = c(p[2]) + (c(p[3]) - c(p[2])) * fx;
                    pixel |= static_cast<uint32_t>(
                                 std::clamp(top + (bottom - top) * fy + 0.5, 0.0, 255.0))
                             << shift;
                }
            }
            // A colour key makes matching pixels transparent black.
            if (ColorKey != 0 && pixel == ColorKey) pixel = 0;
            row[x] = opaqueDestination ? (pixel | 0xFF000000u) : pixel;
        }
    }
    return SUCCEEDED(WritePixels(pDestSurface, desc, to, converted)) ? D3D_OK : D3DERR_INVALIDCALL;
}
