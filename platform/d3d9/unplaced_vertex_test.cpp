// A vertex program may leave a position that is not a number or is infinite (a division by
// zero does it). The triangles touching that corner have no place on the screen and are
// dropped whole; the others of the same draw are still drawn.
#include <gtest/gtest.h>

#include <limits>

#include "platform/testing/d3d9_device.h"

namespace d3d9::test {
namespace {

// The saver's quad, passed through, except that its first corner (1, 1) gets `position`.
class OneCornerProgram final : public gpu::VertexProgram {
  public:
    explicit OneCornerProgram(std::array<float, 4> position) : position_(position) {
        inputs_ = {{sm2::DeclUsage::Position, 0, 0}, {sm2::DeclUsage::TexCoord, 0, 1}};
    }
    const std::vector<gpu::VertexInputBinding>& inputs() const override { return inputs_; }
    uint32_t texCoordOutputMask() const override { return 3; }
    uint32_t colorOutputMask() const override { return 0; }
    void Run(const std::array<float, 4>* in, const std::array<float, 4>*, const std::array<int, 4>*,
             const bool*, gpu::VertexOutput& out) const override {
        const bool first = in[0][0] == 1 && in[0][1] == 1;
        out.position = first ? position_ : std::array<float, 4>{in[0][0], in[0][1], in[0][2], 1.0f};
        out.texCoord[0] = in[1];
        out.texCoord[1] = in[1];
    }

  private:
    std::vector<gpu::VertexInputBinding> inputs_;
    std::array<float, 4> position_;
};

using UnplacedVertex = DeviceFixture;

TEST_F(UnplacedVertex, DropsOnlyTheTrianglesThatTouchIt) {
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    const std::array<float, 4> positions[] = {
        {nan, 1, 0, 1}, {1, nan, 0, 1},  {1, 1, nan, 1}, {1, 1, 0, nan},
        {inf, 1, 0, 1}, {1, -inf, 0, 1}, {1, 1, 0, inf},
    };
    BindSaverQuad();
    UsePixelProgram(std::make_unique<RecordingPixelProgram>(std::array<float, 4>{1, 1, 1, 1}));
    ASSERT_EQ(device_->SetRenderState(D3DRS_CULLMODE, D3DCULL_NONE), D3D_OK);
    IDirect3DSurface9* target = BackBuffer();
    for (const auto& position : positions) {
        SCOPED_TRACE(testing::PrintToString(position));
        auto* vs = Hold(
            new VertexShader(AsDevice(device_), {}, std::make_unique<OneCornerProgram>(position)));
        ASSERT_EQ(device_->SetVertexShader(vs), D3D_OK);
        ASSERT_EQ(
            device_->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, 0xFF000000, 1.0f, 0),
            D3D_OK);
        ASSERT_EQ(device_->BeginScene(), D3D_OK);
        EXPECT_EQ(device_->DrawPrimitive(D3DPT_TRIANGLESTRIP, 0, 2), D3D_OK);
        ASSERT_EQ(device_->EndScene(), D3D_OK);
        const std::vector<uint32_t> pixels = ReadPixels(target);
        // The strip's second triangle, (-1, 1) (1, -1) (-1, -1), covers the lower left.
        EXPECT_EQ(pixels[470 * 640 + 10] & 0xFFFFFF, 0xFFFFFFu);
        EXPECT_EQ(pixels[10 * 640 + 630] & 0xFFFFFF, 0u);
    }
}

}  // namespace
}  // namespace d3d9::test
