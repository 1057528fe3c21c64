// Read-back of the stand-in device's surfaces for tests. On Windows a default-pool texture
// cannot be locked; tests that check what reached one read it here instead.
#pragma once

#include <d3d9.h>

#include <cstdint>
#include <vector>

namespace d3d9::readback {

// The pixels of a colour surface of the stand-in device, top row first, 0xAARRGGBB; empty
// for a null or foreign surface or a depth surface.
std::vector<uint32_t> SurfacePixels(IDirect3DSurface9* surface);
// The same for one level of a texture.
std::vector<uint32_t> TextureLevelPixels(IDirect3DTexture9* texture, UINT level);

}  // namespace d3d9::readback
