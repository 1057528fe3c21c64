// The rasterization rules the picture depends on: where pixel centres fall, the top-left
// fill rule on shared edges, culling and the depth test.
#include "platform/gpu/software/rasterizer.h"

#include <algorithm>
#include <cmath>

#include "platform/testing/d3d9_device.h"
#include "platform/testing/sm2_assembler.h"

namespace d3d9::test {
namespace {

class Rasterization : public DeviceFixture {
  protected:
    // Draws the saver's quad as a strip of two triangles, culling off.
    void DrawQuad() {
        ASSERT_EQ(device_->SetRenderState(D3DRS_CULLMODE, D3DCULL_NONE), D3D_OK);
        ASSERT_EQ(device_->BeginScene(), D3D_OK);
        ASSERT_EQ(device_->DrawPrimitive(D3DPT_TRIANGLESTRIP, 0, 2), D3D_OK);
        ASSERT_EQ(device_->EndScene(), D3D_OK);
    }
};

// Pixel (i, j) takes its attributes at the screen point (i, j): on the saver's quad, pixel
// (0, 0) gets the plane point (-2, 2) exactly, and pixel (i, j) gets (i/160 - 2, 2 - j/120).
TEST_F(Rasterization, PixelCentresSitAtIntegerCoordinates) {
    if (GpuName() != "software") GTEST_SKIP() << kWatchesTheVm;
    std::vector<std::array<float, 2>> seen(640 * 480, {NAN, NAN});
    BindSaverQuad();
    UsePixelProgram(std::make_unique<RecordingPixelProgram>(
        std::array<float, 4>{1, 1, 1, 1},
        [&](const std::array<float, 2>& t0, const std::array<float, 2>& t1) {
            const int x = static_cast<int>(std::lround(t1[0])),
                      y = static_cast<int>(std::lround(t1[1]));
            if (x >= 0 && x < 640 && y >= 0 && y < 480) seen[static_cast<size_t>(y * 640 + x)] = t0;
        }));
    DrawQuad();

    EXPECT_EQ(seen[0][0], -2.0f);
    EXPECT_EQ(seen[0][1], 2.0f);
    int wrong = 0;
    for (int y = 0; y < 480; ++y)
        for (int x = 0; x < 640; ++x) {
            const auto& t = seen[static_cast<size_t>(y * 640 + x)];
            if (!(std::fabs(t[0] - (x / 160.0f - 2.0f)) < 1e-5f &&
                  std::fabs(t[1] - (2.0f - y / 120.0f)) < 1e-5f))
                ++wrong;
        }
    EXPECT_EQ(wrong, 0);
    for (uint32_t p : ReadPixels(BackBuffer())) ASSERT_EQ(p, 0xFFFFFFFFu);
}

// Each pixel is written exactly once by the two triangles of the strip, including the
// pixels whose centres lie on the shared diagonal: with additive blending of 64 per write,
// a pixel drawn twice shows 128 and a missed one 0.
TEST_F(Rasterization, SharedEdgeDrawsEveryPixelOnce) {
    struct Case {
        UINT width, height;
    };
    for (const Case c : {Case{640, 480}, Case{37, 23}}) {
        SCOPED_TRACE(testing::Message() << c.width << "x" << c.height);
        const D3DVIEWPORT9 whole{0, 0, 640, 480, 0, 1}, viewport{0, 0, c.width, c.height, 0, 1};
        BindSaverQuad(-1, c.width, c.height);
        UsePixelProgram(
            std::make_unique<RecordingPixelProgram>(std::array<float, 4>{0.25f, 0.25f, 0.25f, 1}));
        ASSERT_EQ(device_->SetViewport(&whole), D3D_OK);
        ASSERT_EQ(device_->Clear(0, nullptr, D3DCLEAR_TARGET, 0, 1.0f, 0), D3D_OK);
        ASSERT_EQ(device_->SetViewport(&viewport), D3D_OK);
        device_->SetRenderState(D3DRS_ALPHABLENDENABLE, TRUE);
        device_->SetRenderState(D3DRS_SRCBLEND, D3DBLEND_ONE);
        device_->SetRenderState(D3DRS_DESTBLEND, D3DBLEND_ONE);
        device_->SetRenderState(D3DRS_ZENABLE, D3DZB_FALSE);
        DrawQuad();
        const std::vector<uint32_t> pixels = ReadPixels(BackBuffer());
        int once = 0, other = 0;
        for (UINT y = 0; y < 480; ++y)
            for (UINT x = 0; x < 640; ++x) {
                const uint32_t p = pixels[y * 640 + x] & 0xFFFFFF;
                const bool inside = x < c.width && y < c.height;
                if (p == (inside ? 0x404040u : 0u))
                    ++once;
                else
                    ++other;
            }
        EXPECT_EQ(other, 0);
        EXPECT_EQ(once, 640 * 480);
    }
}

// A fan of triangles around a vertex on a pixel centre, with edges through other centres:
// every pixel of the covered square is written once.
TEST_F(Rasterization, FanAroundPixelCentreDrawsEachPixelOnce) {
    BindSaverQuad();
    UsePixelProgram(
        std::make_unique<RecordingPixelProgram>(std::array<float, 4>{0.25f, 0.25f, 0.25f, 1}));
    ASSERT_EQ(device_->Clear(0, nullptr, D3DCLEAR_TARGET, 0, 1.0f, 0), D3D_OK);
    device_->SetRenderState(D3DRS_ALPHABLENDENABLE, TRUE);
    device_->SetRenderState(D3DRS_SRCBLEND, D3DBLEND_ONE);
    device_->SetRenderState(D3DRS_DESTBLEND, D3DBLEND_ONE);
    device_->SetRenderState(D3DRS_CULLMODE, D3DCULL_NONE);
    // Pixel (x, y) in clip space: x / 320 - 1, 1 - y / 240. Centre (100, 60); square corners
    // (80, 40) to (120, 80) and edge midpoints, alternating winding.
    auto at = [](float x, float y) { return QuadVertex{x / 320 - 1, 1 - y / 240, 0, 0, 0}; };
    const QuadVertex ring[] = {at(80, 40),  at(100, 40), at(120, 40), at(120, 60), at(120, 80),
                               at(100, 80), at(80, 80),  at(80, 60),  at(80, 40)};
    std::vector<QuadVertex> fan{at(100, 60)};
    fan.insert(fan.end(), std::begin(ring), std::end(ring));
    ASSERT_EQ(device_->BeginScene(), D3D_OK);
    ASSERT_EQ(device_->DrawPrimitiveUP(D3DPT_TRIANGLEFAN, 8, fan.data(), sizeof(QuadVertex)),
              D3D_OK);
    ASSERT_EQ(device_->EndScene(), D3D_OK);
    const std::vector<uint32_t> pixels = ReadPixels(BackBuffer());
    int wrong = 0;
    for (int y = 0; y < 480; ++y)
        for (int x = 0; x < 640; ++x) {
            const bool inside = x >= 80 && x < 120 && y >= 40 && y < 80;
            if ((pixels[static_cast<size_t>(y * 640 + x)] & 0xFFFFFF) != (inside ? 0x404040u : 0u))
                ++wrong;
        }
    EXPECT_EQ(wrong, 0);
}

// The strip's triangles both wind counter-clockwise on the screen: the default cull mode
// drops them, clockwise culling keeps them.
TEST_F(Rasterization, CullModeFollowsScreenWinding) {
    struct Case {
        DWORD cull;
        bool drawn;
    };
    BindSaverQuad();
    UsePixelProgram(std::make_unique<RecordingPixelProgram>(std::array<float, 4>{1, 1, 1, 1}));
    for (const Case c :
         {Case{D3DCULL_CCW, false}, Case{D3DCULL_CW, true}, Case{D3DCULL_NONE, true}}) {
        ASSERT_EQ(device_->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, 0, 1.0f, 0),
                  D3D_OK);
        device_->SetRenderState(D3DRS_CULLMODE, c.cull);
        ASSERT_EQ(device_->BeginScene(), D3D_OK);
        ASSERT_EQ(device_->DrawPrimitive(D3DPT_TRIANGLESTRIP, 0, 2), D3D_OK);
        ASSERT_EQ(device_->EndScene(), D3D_OK);
        EXPECT_EQ(ReadPixels(BackBuffer())[1000], c.drawn ? 0xFFFFFFFFu : 0xFF000000u) << c.cull;
    }
}

// The automatic D16 buffer: a nearer quad passes LESSEQUAL and writes its depth, a farther
// one drawn after it is rejected.
TEST_F(Rasterization, DepthTestUsesTheAutomaticBuffer) {
    DWORD zEnable = 0;
    ASSERT_EQ(device_->GetRenderState(D3DRS_ZENABLE, &zEnable), D3D_OK);
    EXPECT_EQ(zEnable, static_cast<DWORD>(D3DZB_TRUE));
    ASSERT_EQ(device_->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, 0, 1.0f, 0), D3D_OK);
    device_->SetRenderState(D3DRS_CULLMODE, D3DCULL_NONE);
    struct Pass {
        float depth;
        std::array<float, 4> color;
        uint32_t expected;
    };
    for (const Pass pass :
         {Pass{0.5f, {1, 0, 0, 1}, 0xFFFF0000u}, Pass{0.7f, {0, 1, 0, 1}, 0xFFFF0000u},
          Pass{0.5f, {0, 0, 1, 1}, 0xFF0000FFu}}) {
        BindSaverQuad(pass.depth);
        UsePixelProgram(std::make_unique<RecordingPixelProgram>(pass.color));
        ASSERT_EQ(device_->BeginScene(), D3D_OK);
        ASSERT_EQ(device_->DrawPrimitive(D3DPT_TRIANGLESTRIP, 0, 2), D3D_OK);
        ASSERT_EQ(device_->EndScene(), D3D_OK);
        EXPECT_EQ(ReadPixels(BackBuffer())[640 * 240 + 320], pass.expected) << pass.depth;
    }
}

// A quad whose depth rises from 0 at the left edge to 1 at the right, drawn with LESSEQUAL
// over a flat one at 0.5: it shows on the left half only, with one edge where the depths cross.
TEST_F(Rasterization, SlopedDepthMeetsAFlatOneAtTheMiddle) {
    ASSERT_EQ(device_->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, 0, 1.0f, 0), D3D_OK);
    device_->SetRenderState(D3DRS_CULLMODE, D3DCULL_NONE);
    constexpr QuadVertex kSloped[4] = {
        {1, 1, 1, 2, 2}, {-1, 1, 0, -2, 2}, {1, -1, 1, 2, -2}, {-1, -1, 0, -2, -2}};
    BindSaverQuad(0.5f);
    UsePixelProgram(std::make_unique<RecordingPixelProgram>(std::array<float, 4>{1, 0, 0, 1}));
    DrawQuad();
    BindQuad(kSloped);
    UsePixelProgram(std::make_unique<RecordingPixelProgram>(std::array<float, 4>{0, 0, 1, 1}));
    DrawQuad();
    const std::vector<uint32_t> pixels = ReadPixels(BackBuffer());
    for (const int row : {0, 1, 240, 479}) {
        int edge = -1;
        for (int x = 0; x < 640; ++x) {
            const uint32_t pixel = pixels[static_cast<size_t>(row * 640 + x)];
            if (edge < 0 && pixel == 0xFFFF0000u) edge = x;
            ASSERT_EQ(pixel, edge < 0 ? 0xFF0000FFu : 0xFFFF0000u) << "row " << row << " x " << x;
        }
        EXPECT_GE(edge, 318) << row;
        EXPECT_LE(edge, 322) << row;
    }
}

// Only the components a program reads are interpolated, and those in full: a program that
// reads t0.w alone (1 at every corner) sees 1 everywhere, and one that reads t0.y sees the
// quad's v coordinate (2 at the top, -2 at the bottom, so saturated: white, then black).
TEST_F(Rasterization, ComponentsTheProgramReadsAreInterpolated) {
    using namespace sm2::testing;
    BindSaverQuad();
    for (const uint32_t component : {W, Y}) {
        Assembler a(sm2::kPixelShaderVersion20);
        a.DclTexCoord(0);
        a.Op(sm2::Opcode::Mov, {R(0), t(0, component)});
        a.Op(sm2::Opcode::Mov, {OC(0), r(0)});
        const std::vector<uint32_t> tokens = a.End();
        IDirect3DPixelShader9* shader = nullptr;
        ASSERT_EQ(
            device_->CreatePixelShader(reinterpret_cast<const DWORD*>(tokens.data()), &shader),
            D3D_OK);
        Hold(shader);
        ASSERT_EQ(device_->SetPixelShader(shader), D3D_OK);
        ASSERT_EQ(
            device_->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, 0xFF123456u, 1.0f, 0),
            D3D_OK);
        DrawQuad();
        const std::vector<uint32_t> pixels = ReadPixels(BackBuffer());
        EXPECT_EQ(pixels[0], 0xFFFFFFFFu);
        EXPECT_EQ(pixels[640 * 479 + 639], component == W ? 0xFFFFFFFFu : 0xFF000000u);
    }
}

// The alpha test keeps the pixels whose output alpha passes against the reference.
TEST_F(Rasterization, AlphaTestDiscardsByOutputAlpha) {
    BindSaverQuad();
    device_->SetRenderState(D3DRS_ALPHATESTENABLE, TRUE);
    device_->SetRenderState(D3DRS_ALPHAFUNC, D3DCMP_GREATER);
    device_->SetRenderState(D3DRS_ALPHAREF, 0x80);
    for (const float alpha : {0.25f, 0.75f}) {
        ASSERT_EQ(device_->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, 0, 1.0f, 0),
                  D3D_OK);
        UsePixelProgram(
            std::make_unique<RecordingPixelProgram>(std::array<float, 4>{1, 1, 1, alpha}));
        DrawQuad();
        EXPECT_EQ(ReadPixels(BackBuffer())[777], alpha > 0.5f ? 0xFFFFFFFFu : 0xFF000000u) << alpha;
    }
}

// A full clear is written by the draw that follows it, band by band: it must still reach every
// row and every pixel the draw leaves alone, colour and depth, even when the draw is held to a
// few rows by the scissor or draws nothing at all.
TEST_F(Rasterization, ClearsReachWhatTheNextDrawLeavesAlone) {
    auto fillWithStaleRed = [&] {  // leaves red at depth 0.5 in the storage
        ASSERT_EQ(device_->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, 0, 1.0f, 0),
                  D3D_OK);
        BindSaverQuad(0.5f);
        UsePixelProgram(std::make_unique<RecordingPixelProgram>(std::array<float, 4>{1, 0, 0, 1}));
        DrawQuad();
        ASSERT_EQ(ReadPixels(BackBuffer())[0], 0xFFFF0000u);
    };

    // Held to rows 100 to 109 by the scissor; then a quad at depth 0.9 drawn everywhere shows
    // wherever the clear's depth of 1 was written, and nowhere else.
    fillWithStaleRed();
    ASSERT_EQ(device_->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, 0, 1.0f, 0), D3D_OK);
    const RECT scissor{200, 100, 300, 110};
    ASSERT_EQ(device_->SetScissorRect(&scissor), D3D_OK);
    ASSERT_EQ(device_->SetRenderState(D3DRS_SCISSORTESTENABLE, TRUE), D3D_OK);
    BindSaverQuad(0.7f);
    UsePixelProgram(std::make_unique<RecordingPixelProgram>(std::array<float, 4>{0, 0, 1, 1}));
    DrawQuad();
    std::vector<uint32_t> pixels = ReadPixels(BackBuffer());
    EXPECT_EQ(std::count(pixels.begin(), pixels.end(), 0xFF000000u), 640 * 480 - 100 * 10);
    EXPECT_EQ(std::count(pixels.begin(), pixels.end(), 0xFF0000FFu), 100 * 10);
    ASSERT_EQ(device_->SetRenderState(D3DRS_SCISSORTESTENABLE, FALSE), D3D_OK);
    BindSaverQuad(0.9f);
    UsePixelProgram(std::make_unique<RecordingPixelProgram>(std::array<float, 4>{1, 1, 0, 1}));
    DrawQuad();
    pixels = ReadPixels(BackBuffer());
    EXPECT_EQ(std::count(pixels.begin(), pixels.end(), 0xFFFFFF00u), 640 * 480 - 100 * 10);
    EXPECT_EQ(std::count(pixels.begin(), pixels.end(), 0xFF0000FFu), 100 * 10);

    // A draw that culls every triangle still writes the clear.
    fillWithStaleRed();
    ASSERT_EQ(device_->Clear(0, nullptr, D3DCLEAR_TARGET, 0xFF00FF00u, 1.0f, 0), D3D_OK);
    ASSERT_EQ(device_->SetRenderState(D3DRS_CULLMODE, D3DCULL_CCW), D3D_OK);
    ASSERT_EQ(device_->BeginScene(), D3D_OK);
    ASSERT_EQ(device_->DrawPrimitive(D3DPT_TRIANGLESTRIP, 0, 2), D3D_OK);
    ASSERT_EQ(device_->EndScene(), D3D_OK);
    pixels = ReadPixels(BackBuffer());
    EXPECT_EQ(std::count(pixels.begin(), pixels.end(), 0xFF00FF00u), 640 * 480);
}

// Colour output: saturated, rounded to nearest, NaN as 0.
TEST(ColorOutput, SaturatesAndRounds) {
    EXPECT_EQ(gpu::ToUnorm8(-0.5f), 0u);
    EXPECT_EQ(gpu::ToUnorm8(NAN), 0u);
    EXPECT_EQ(gpu::ToUnorm8(2.0f), 255u);
    EXPECT_EQ(gpu::ToUnorm8(0.5f), 128u);    // 127.5 rounds up
    EXPECT_EQ(gpu::ToUnorm8(0.498f), 127u);  // 126.99
    EXPECT_EQ(gpu::ToUnorm8(1.0f / 255.0f * 10.4f), 10u);
}

}  // namespace
}  // namespace d3d9::test
