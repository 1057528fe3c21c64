// Every surface shows what was last written to it, wherever that happened (in memory through
// a lock or a partial clear, or on a GPU by a draw): a texture rewritten between draws is
// sampled anew, a drawn target reads back the drawing, and a clear of part of it keeps the
// drawing around it.
#include "platform/testing/d3d9_device.h"

namespace d3d9::test {
namespace {

class SurfaceContents : public DeviceFixture {
  protected:
    void SetUp() override {
        DeviceFixture::SetUp();
        if (IsSkipped()) return;
        UseHlslPixelProgram(kTexturedProgram);
        BindSaverQuad();
        ASSERT_EQ(device_->SetRenderState(D3DRS_CULLMODE, D3DCULL_NONE), D3D_OK);
        ASSERT_EQ(device_->CreateTexture(1, 1, 1, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED, &texture_,
                                         nullptr),
                  D3D_OK);
        Hold(texture_);
        ASSERT_EQ(device_->SetTexture(0, texture_), D3D_OK);
    }

    void WriteTexel(uint32_t color) {
        D3DLOCKED_RECT locked;
        ASSERT_EQ(texture_->LockRect(0, &locked, nullptr, 0), D3D_OK);
        *static_cast<uint32_t*>(locked.pBits) = color;
        ASSERT_EQ(texture_->UnlockRect(0), D3D_OK);
    }

    void DrawQuad() {
        ASSERT_EQ(device_->BeginScene(), D3D_OK);
        ASSERT_EQ(device_->DrawPrimitive(D3DPT_TRIANGLESTRIP, 0, 2), D3D_OK);
        ASSERT_EQ(device_->EndScene(), D3D_OK);
    }

    // How many pixels of the back buffer are not `color`.
    int PixelsOtherThan(uint32_t color) {
        int other = 0;
        for (uint32_t p : ReadPixels(BackBuffer())) other += p != color;
        return other;
    }

    IDirect3DTexture9* texture_ = nullptr;
};

TEST_F(SurfaceContents, EachWriteIsSeenByTheNextReader) {
    for (uint32_t color : {0xFFFF0000u, 0xFF00FF00u}) {
        SCOPED_TRACE(color);
        WriteTexel(color);
        DrawQuad();
        EXPECT_EQ(PixelsOtherThan(color), 0);
    }

    const D3DRECT rect{10, 10, 20, 20};
    ASSERT_EQ(device_->Clear(1, &rect, D3DCLEAR_TARGET, 0xFF0000FF, 1.0f, 0), D3D_OK);
    const std::vector<uint32_t> pixels = ReadPixels(BackBuffer());
    EXPECT_EQ(pixels[15 * 640 + 15], 0xFF0000FFu);
    EXPECT_EQ(pixels[5 * 640 + 5], 0xFF00FF00u);
    EXPECT_EQ(pixels[479 * 640 + 639], 0xFF00FF00u);

    WriteTexel(0xFFFFFFFFu);
    DrawQuad();
    EXPECT_EQ(PixelsOtherThan(0xFFFFFFFFu), 0);
}

}  // namespace
}  // namespace d3d9::test
