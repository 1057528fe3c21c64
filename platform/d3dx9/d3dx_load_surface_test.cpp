// D3DXLoadSurfaceFromMemory: exact same-size uploads, format conversion, scaling and the
// checks of its arguments.
#include <d3dx9.h>

#include "platform/sim.h"
#include "platform/testing/d3d9_device.h"

namespace d3d9::test {
namespace {

// Level0 hands out surfaces of default-pool textures created without the dynamic usage, so uploads
// to them go through the system-memory surface and UpdateSurface in WritePixels.
class LoadSurface : public DeviceFixture {
  protected:
    // A level count of 0 asks Direct3D for the full mipmap chain; level 0 is the surface returned.
    // The checks are EXPECT because ASSERT cannot be used in a function that returns a value.
    IDirect3DSurface9* Level0(UINT width, UINT height, D3DFORMAT format) {
        IDirect3DTexture9* texture = nullptr;
        EXPECT_EQ(
            device_->CreateTexture(width, height, 0, 0, format, D3DPOOL_DEFAULT, &texture, nullptr),
            D3D_OK);
        Hold(texture);
        IDirect3DSurface9* surface = nullptr;
        EXPECT_EQ(texture->GetSurfaceLevel(0, &surface), D3D_OK);
        return Hold(surface);
    }
};

TEST_F(LoadSurface, SameSizeUploadIsExact) {
    std::vector<uint32_t> image(256 * 256);
    // The multiplier is odd, so the low 24 bits differ for all 65,536 indices and a misplaced
    // pixel is noticed. The mask leaves alpha at 0, which would expose a loader that forces alpha
    // on an A8R8G8B8 source.
    for (size_t i = 0; i < image.size(); ++i)
        image[i] = static_cast<uint32_t>(i * 2654435761u) & 0x00FFFFFFu;
    IDirect3DSurface9* surface = Level0(256, 256, D3DFMT_A8R8G8B8);
    const RECT whole{0, 0, 256, 256};
    // D3DX_DEFAULT means triangle filtering, which the loader treats as bilinear when it scales.
    // Equal sizes take the plain copy branch first, so an exact comparison holds.
    ASSERT_EQ(D3DXLoadSurfaceFromMemory(surface, nullptr, nullptr, image.data(), D3DFMT_A8R8G8B8,
                                        256 * 4, nullptr, &whole, D3DX_DEFAULT, 0),
              D3D_OK);
    EXPECT_EQ(sim::SurfacePixels(surface), image);  // alpha bytes 0 stay 0

    // An X8R8G8B8 source reads as opaque; a sub-rectangle lands where asked.
    const RECT corner{0, 0, 2, 2}, target{10, 20, 12, 22};
    ASSERT_EQ(D3DXLoadSurfaceFromMemory(surface, nullptr, &target, image.data(), D3DFMT_X8R8G8B8,
                                        256 * 4, nullptr, &corner, D3DX_FILTER_NONE, 0),
              D3D_OK);
    const std::vector<uint32_t> pixels = sim::SurfacePixels(surface);
    // Source pixel (0, 0) lands at column 10, row 20, and (1, 1), which is image[1 * 256 + 1], at
    // column 11, row 21.
    EXPECT_EQ(pixels[20 * 256 + 10], image[0] | 0xFF000000u);
    EXPECT_EQ(pixels[21 * 256 + 11], image[257] | 0xFF000000u);
    // Column 12 is the target's exclusive right edge, so it must still hold the pixel of the first
    // upload.
    EXPECT_EQ(pixels[20 * 256 + 12], image[20 * 256 + 12]);
}

// A lockable destination (system memory, or a dynamic texture) is written in place; the
// default pool's others through a system-memory copy. Either way only the rectangle changes.
TEST_F(LoadSurface, EveryPoolReceivesThePixels) {
    const uint32_t image[4] = {0x00112233, 0x00445566, 0x00778899, 0x00AABBCC};
    const RECT from{0, 0, 2, 2}, target{1, 1, 3, 3};
    // The first kind takes the staging path; the other two are locked directly.
    const std::pair<D3DPOOL, DWORD> kinds[] = {
        {D3DPOOL_DEFAULT, 0}, {D3DPOOL_DEFAULT, D3DUSAGE_DYNAMIC}, {D3DPOOL_SYSTEMMEM, 0}};
    for (const auto& [pool, usage] : kinds) {
        IDirect3DTexture9* texture = nullptr;
        ASSERT_EQ(device_->CreateTexture(4, 4, 1, usage, D3DFMT_A8R8G8B8, pool, &texture, nullptr),
                  D3D_OK);
        Hold(texture);
        IDirect3DSurface9* surface = nullptr;
        ASSERT_EQ(texture->GetSurfaceLevel(0, &surface), D3D_OK);
        Hold(surface);
        ASSERT_EQ(D3DXLoadSurfaceFromMemory(surface, nullptr, &target, image, D3DFMT_A8R8G8B8, 8,
                                            nullptr, &from, D3DX_FILTER_NONE, 0),
                  D3D_OK)
            << pool << " " << usage;
        const std::vector<uint32_t> pixels = sim::SurfacePixels(surface);
        ASSERT_EQ(pixels.size(), 16u);
        // The target covers columns and rows 1 and 2, so corners (0, 0) and (3, 3) are not
        // written. Their expected zeros rely on new textures reading as zero on this device.
        EXPECT_EQ(pixels[0], 0u);
        EXPECT_EQ(pixels[1 * 4 + 1], image[0]);
        EXPECT_EQ(pixels[2 * 4 + 2], image[3]);
        EXPECT_EQ(pixels[3 * 4 + 3], 0u);
    }
}

TEST_F(LoadSurface, ScalesWithPointOrLinearFilter) {
    const uint32_t image[4] = {0xFF000000, 0xFFFFFFFF, 0xFFFFFFFF, 0xFF000000};  // 2x2 checker
    const RECT from{0, 0, 2, 2};
    IDirect3DSurface9* surface = Level0(4, 4, D3DFMT_A8R8G8B8);
    ASSERT_EQ(D3DXLoadSurfaceFromMemory(surface, nullptr, nullptr, image, D3DFMT_A8R8G8B8, 8,
                                        nullptr, &from, D3DX_FILTER_POINT, 0),
              D3D_OK);
    std::vector<uint32_t> pixels = sim::SurfacePixels(surface);
    // Point sampling takes source column x * 2 / 4 in integers, so columns 0 to 3 read 0, 0, 1, 1:
    // two black, then two white.
    EXPECT_EQ(pixels[0], 0xFF000000u);
    EXPECT_EQ(pixels[1], 0xFF000000u);
    EXPECT_EQ(pixels[2], 0xFFFFFFFFu);
    ASSERT_EQ(D3DXLoadSurfaceFromMemory(surface, nullptr, nullptr, image, D3DFMT_A8R8G8B8, 8,
                                        nullptr, &from, D3DX_FILTER_LINEAR, 0),
              D3D_OK);
    pixels = sim::SurfacePixels(surface);
    // At x = y = 1 both u and v are 1.5 * 2 / 4 - 0.5 = 0.25. The top row blends to 63.75 and the
    // bottom to 191.25; a quarter of the way between them is 95.625, which rounds to 96.
    EXPECT_EQ(pixels[1 * 4 + 1] & 0xFF,
              96u);  // a quarter of a texel from black towards both whites
}

TEST_F(LoadSurface, RefusesBadArguments) {
    const uint32_t image[4] = {};
    const RECT from{0, 0, 2, 2}, outside{2, 2, 6, 6};
    IDirect3DSurface9* surface = Level0(4, 4, D3DFMT_A8R8G8B8);
    struct Case {
        const char* what;
        IDirect3DSurface9* destination;
        const RECT* destRect;
        const void* memory;
        D3DFORMAT format;
        UINT pitch;
        const RECT* sourceRect;
        DWORD filter;
    };
    // Each row spoils one argument of an otherwise valid call, so a failure points at one check. A
    // pitch of 4 is less than the 8 bytes two pixels need, and filter 0 lies below
    // D3DX_FILTER_NONE.
    const Case cases[] = {
        {"no destination", nullptr, nullptr, image, D3DFMT_A8R8G8B8, 8, &from, D3DX_DEFAULT},
        {"no source", surface, nullptr, nullptr, D3DFMT_A8R8G8B8, 8, &from, D3DX_DEFAULT},
        {"no source rectangle", surface, nullptr, image, D3DFMT_A8R8G8B8, 8, nullptr, D3DX_DEFAULT},
        {"pitch shorter than a row", surface, nullptr, image, D3DFMT_A8R8G8B8, 4, &from,
         D3DX_DEFAULT},
        {"unsupported format", surface, nullptr, image, D3DFMT_R5G6B5, 8, &from, D3DX_DEFAULT},
        {"destination outside", surface, &outside, image, D3DFMT_A8R8G8B8, 8, &from, D3DX_DEFAULT},
        {"no filter", surface, nullptr, image, D3DFMT_A8R8G8B8, 8, &from, 0},
    };
    for (const Case& c : cases)
        EXPECT_EQ(D3DXLoadSurfaceFromMemory(c.destination, nullptr, c.destRect, c.memory, c.format,
                                            c.pitch, nullptr, c.sourceRect, c.filter, 0),
                  D3DERR_INVALIDCALL)
            << c.what;
    // The loader asks ShouldFail before it looks at its arguments, so this valid call must fail
    // too. Both refusals return D3DERR_INVALIDCALL, so switching this on before the table could
    // hide a broken check.
    sim::SetFailing("D3DXLoadSurfaceFromMemory");
    EXPECT_TRUE(FAILED(D3DXLoadSurfaceFromMemory(surface, nullptr, nullptr, image, D3DFMT_A8R8G8B8,
                                                 8, nullptr, &from, D3DX_DEFAULT, 0)));
}

}  // namespace
}  // namespace d3d9::test
