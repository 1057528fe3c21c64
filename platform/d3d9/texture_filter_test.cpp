// Texture sampling through the whole device: the level of detail from the quad's
// derivatives picks the magnification filter on a magnified texture and the minification
// filter on a minified one, each sampler state taking effect; the address modes place the
// texture outside [0, 1].
#include <set>
#include <vector>

#include "platform/sim.h"
#include "platform/testing/d3d9_device.h"

namespace d3d9::test {
namespace {

class TextureFilter : public DeviceFixture {
  protected:
    void SetUp() override {
        DeviceFixture::SetUp();
        if (IsSkipped()) return;
        UseHlslPixelProgram(kTexturedProgram);
        BindSaverQuad();
        device_->SetRenderState(D3DRS_CULLMODE, D3DCULL_NONE);
    }

    // A size x size texture of one-texel black and white squares.
    IDirect3DTexture9* Checker(UINT size) {
        IDirect3DTexture9* texture = nullptr;
        EXPECT_EQ(device_->CreateTexture(size, size, 1, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED,
                                         &texture, nullptr),
                  D3D_OK);
        D3DLOCKED_RECT locked;
        EXPECT_EQ(texture->LockRect(0, &locked, nullptr, 0), D3D_OK);
        for (UINT y = 0; y < size; ++y)
            for (UINT x = 0; x < size; ++x)
                reinterpret_cast<uint32_t*>(static_cast<uint8_t*>(locked.pBits) +
                                            y * locked.Pitch)[x] =
                    (x + y) % 2 ? 0xFFFFFFFFu : 0xFF000000u;
        texture->UnlockRect(0);
        return Hold(texture);
    }

    // The distinct blue levels drawn into the top-left width x height pixels, the quad's
    // texture coordinates running over [-2, 2] (wrapped) across them.
    std::set<uint32_t> Draw(IDirect3DTexture9* texture, DWORD magFilter, DWORD minFilter,
                            DWORD width, DWORD height) {
        D3DVIEWPORT9 viewport{0, 0, width, height, 0, 1};
        EXPECT_EQ(device_->SetViewport(&viewport), D3D_OK);
        EXPECT_EQ(device_->SetTexture(0, texture), D3D_OK);
        device_->SetSamplerState(0, D3DSAMP_MAGFILTER, magFilter);
        device_->SetSamplerState(0, D3DSAMP_MINFILTER, minFilter);
        EXPECT_EQ(
            device_->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, 0xFF808080, 1.0f, 0),
            D3D_OK);
        EXPECT_EQ(device_->BeginScene(), D3D_OK);
        EXPECT_EQ(device_->DrawPrimitive(D3DPT_TRIANGLESTRIP, 0, 2), D3D_OK);
        EXPECT_EQ(device_->EndScene(), D3D_OK);
        const std::vector<uint32_t> pixels = sim::SurfacePixels(BackBuffer());
        std::set<uint32_t> levels;
        for (DWORD y = 0; y < height; ++y)
            for (DWORD x = 0; x < width; ++x) levels.insert(pixels[y * 640 + x] & 0xFF);
        return levels;
    }
};

// A 2x2 checker over 640x480 pixels: about 80 pixels per texel. Linear magnification
// blends neighbouring texels; point keeps them pure; the minification filter is not used.
TEST_F(TextureFilter, MagnifiedTextureUsesTheMagnificationFilter) {
    IDirect3DTexture9* texture = Checker(2);
    EXPECT_GT(Draw(texture, D3DTEXF_LINEAR, D3DTEXF_POINT, 640, 480).size(), 100u);
    EXPECT_EQ(Draw(texture, D3DTEXF_POINT, D3DTEXF_LINEAR, 640, 480),
              (std::set<uint32_t>{0x00, 0xFF}));
}

// A 1024x1024 checker over 60x60 pixels: about 68 texels per pixel (not a whole number, so
// the pixels do not all land on one colour). Point minification picks whole texels even
// with linear magnification set; linear minification blends to greys.
TEST_F(TextureFilter, MinifiedTextureUsesTheMinificationFilter) {
    IDirect3DTexture9* texture = Checker(1024);
    EXPECT_EQ(Draw(texture, D3DTEXF_LINEAR, D3DTEXF_POINT, 60, 60),
              (std::set<uint32_t>{0x00, 0xFF}));
    const std::set<uint32_t> linear = Draw(texture, D3DTEXF_POINT, D3DTEXF_LINEAR, 60, 60);
    EXPECT_GT(linear.size(), 2u);
}

// The 2x2 checker point-sampled along row 220 of the quad, where v is about 0.17 (texel row
// 0, black then white) and u runs over [-2, 2]: each run of one blue level, left to right.
TEST_F(TextureFilter, AddressModesPlaceTheTextureOutsideTheUnitSquare) {
    IDirect3DTexture9* texture = Checker(2);
    const struct {
        const char* name;
        DWORD mode;
        std::vector<uint32_t> runs;
    } cases[] = {
        {"wrap", D3DTADDRESS_WRAP, {0x00, 0xFF, 0x00, 0xFF, 0x00, 0xFF, 0x00, 0xFF}},
        {"mirror", D3DTADDRESS_MIRROR, {0x00, 0xFF, 0x00, 0xFF, 0x00}},
        {"clamp", D3DTADDRESS_CLAMP, {0x00, 0xFF}},
        {"border", D3DTADDRESS_BORDER, {0x80, 0x00, 0xFF, 0x80}},
        {"mirror once", D3DTADDRESS_MIRRORONCE, {0xFF, 0x00, 0xFF}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        device_->SetSamplerState(0, D3DSAMP_ADDRESSU, c.mode);
        device_->SetSamplerState(0, D3DSAMP_ADDRESSV, c.mode);
        device_->SetSamplerState(0, D3DSAMP_BORDERCOLOR, 0xFF000080);
        Draw(texture, D3DTEXF_POINT, D3DTEXF_POINT, 640, 480);
        const std::vector<uint32_t> pixels = sim::SurfacePixels(BackBuffer());
        std::vector<uint32_t> runs;
        for (DWORD x = 0; x < 640; ++x) {
            const uint32_t blue = pixels[220 * 640 + x] & 0xFF;
            if (runs.empty() || runs.back() != blue) runs.push_back(blue);
        }
        EXPECT_EQ(runs, c.runs);
    }
}

}  // namespace
}  // namespace d3d9::test
