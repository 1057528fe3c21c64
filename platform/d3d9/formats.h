// The pixel formats the software device stores, and what it knows about the others.
#pragma once

#include <d3d9.h>

#include <cstdint>

namespace d3d9 {

// Colour formats the device renders to, samples and presents: one 32-bit word per pixel.
inline bool IsColorFormat(D3DFORMAT format) {
    return format == D3DFMT_A8R8G8B8 || format == D3DFMT_X8R8G8B8;
}

// Depth formats of depth-stencil surfaces (stored as floats in [0, 1]).
inline bool IsDepthFormat(D3DFORMAT format) {
    switch (format) {
        case D3DFMT_D16:
        case D3DFMT_D16_LOCKABLE:
        case D3DFMT_D24S8:
        case D3DFMT_D24X8:
        case D3DFMT_D32:
        case D3DFMT_D15S1:
        case D3DFMT_D24X4S4:
        case D3DFMT_D24FS8:
        case D3DFMT_D32F_LOCKABLE:
            return true;
        default:
            return false;
    }
}

inline bool HasStencil(D3DFORMAT format) {
    return format == D3DFMT_D24S8 || format == D3DFMT_D15S1 || format == D3DFMT_D24X4S4 ||
           format == D3DFMT_D24FS8;
}

// Bits of depth precision; stored depth values are rounded to this many bits.
inline int DepthBits(D3DFORMAT format) {
    switch (format) {
        case D3DFMT_D16:
        case D3DFMT_D16_LOCKABLE:
            return 16;
        case D3DFMT_D15S1:
            return 15;
        case D3DFMT_D32:
        case D3DFMT_D32F_LOCKABLE:
            return 32;
        default:
            return 24;
    }
}

// The display formats a full-screen back buffer may have on an X8R8G8B8 display.
inline bool IsBackBufferFormatForX8R8G8B8Display(D3DFORMAT format) {
    return format == D3DFMT_X8R8G8B8 || format == D3DFMT_A8R8G8B8;
}

}  // namespace d3d9
