// The OpenGL backend keeps the last draw's vertices and indices in its buffers and sends them
// again only when they differ, so a frame that draws the same quad as the one before costs
// the driver nothing: every draw must still show its own vertices.
#include <gtest/gtest.h>

#include <cstdlib>

#include "platform/gpu/backend.h"
#include "platform/testing/d3d9_device.h"

namespace d3d9::test {
namespace {

// ps_2_0 { def c0, 1, 1, 1, 1; mov oC0, c0 }: white.
constexpr DWORD kWhiteProgram[] = {
    0xFFFF0200u,                                                                   // ps_2_0
    0x05000051u, 0xA00F0000u, 0x3F800000u, 0x3F800000u, 0x3F800000u, 0x3F800000u,  // def c0
    0x02000001u, 0x800F0800u, 0xA0E40000u,                                         // mov oC0, c0
    0x0000FFFFu,                                                                   // end
};

// Strips over the left and the right half of the target: the same size, other positions.
constexpr QuadVertex kLeftHalf[4] = {
    {0, 1, 0, 0, 0}, {-1, 1, 0, 0, 0}, {0, -1, 0, 0, 0}, {-1, -1, 0, 0, 0}};
constexpr QuadVertex kRightHalf[4] = {
    {1, 1, 0, 0, 0}, {0, 1, 0, 0, 0}, {1, -1, 0, 0, 0}, {0, -1, 0, 0, 0}};

class OpenGlVertexUpload : public DeviceFixture {
  protected:
    void SetUp() override {
        {
            const sim::SettingsChange opengl(
                [](settings::Settings& s) { s.gpu = settings::GpuChoice::OpenGl; });
            DeviceFixture::SetUp();
        }
        if (HasFatalFailure()) return;
        if (std::string(DeviceGpu(AsDevice(device_)).Name()) != "opengl")
            GTEST_SKIP() << "OpenGL cannot be used here";
        IDirect3DPixelShader9* shader = nullptr;
        ASSERT_EQ(device_->CreatePixelShader(kWhiteProgram, &shader), D3D_OK);
        Hold(shader);
        ASSERT_EQ(device_->SetPixelShader(shader), D3D_OK);
        ASSERT_EQ(device_->SetRenderState(D3DRS_CULLMODE, D3DCULL_NONE), D3D_OK);
    }

    // Clears to black, draws each quad in turn and says which halves came out white.
    std::pair<bool, bool> DrawHalves(std::initializer_list<const QuadVertex (*)[4]> quads) {
        EXPECT_EQ(device_->Clear(0, nullptr, D3DCLEAR_TARGET, 0xFF000000, 1.0f, 0), D3D_OK);
        EXPECT_EQ(device_->BeginScene(), D3D_OK);
        for (const auto* quad : quads) {
            BindQuad(*quad);
            EXPECT_EQ(device_->DrawPrimitive(D3DPT_TRIANGLESTRIP, 0, 2), D3D_OK);
        }
        EXPECT_EQ(device_->EndScene(), D3D_OK);
        const std::vector<uint32_t> pixels = ReadPixels(BackBuffer());
        return {(pixels[240 * 640 + 100] & 0xFFFFFF) == 0xFFFFFF,
                (pixels[240 * 640 + 540] & 0xFFFFFF) == 0xFFFFFF};
    }
};

TEST_F(OpenGlVertexUpload, EachDrawShowsItsOwnVertices) {
    // Two draws of the same size in one frame, then frames repeating a draw and changing it.
    EXPECT_EQ(DrawHalves({&kLeftHalf, &kRightHalf}), std::make_pair(true, true));
    EXPECT_EQ(DrawHalves({&kRightHalf}), std::make_pair(false, true));
    EXPECT_EQ(DrawHalves({&kRightHalf}), std::make_pair(false, true));
    EXPECT_EQ(DrawHalves({&kLeftHalf}), std::make_pair(true, false));
}

}  // namespace
}  // namespace d3d9::test
