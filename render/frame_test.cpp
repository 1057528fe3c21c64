// Whole frames of the saver as it draws them: its own programs compiled by the HLSL compiler,
// drawn by DrawScene on the stand-in's device and read back. Checked against a plain scalar
// evaluation of the same formula, and against a reference frame drawn by an independent
// renderer.
#include "render/frame.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <filesystem>

#include "app/saver_test_support.h"
#include "base/release.h"
#include "model/coefficients.h"
#include "model/palette.h"
#include "model/quadratic_map.h"
#include "platform/testing/png_reading.h"

namespace {

// The largest difference of the three colour channels of two 0x..RRGGBB pixels.
int ChannelDistance(uint32_t a, uint32_t b) {
    int worst = 0;
    for (int shift = 0; shift < 24; shift += 8)
        worst = std::max(worst, std::abs(static_cast<int>((a >> shift) & 0xFF) -
                                         static_cast<int>((b >> shift) & 0xFF)));
    return worst;
}

class SaverFrame : public SaverFixture {
  protected:
    void SetUp() override {
        SaverFixture::SetUp();
        StartUp();
        palette_ = BuildPaletteImage(kPaletteSize, kPaletteSize);
    }

    // Draws one frame with coefficient set `c` into head 0's back buffer, as the saver does,
    // and reads it back.
    std::vector<uint32_t> DrawFrame(const CoefficientSet& c) {
        IDirect3DSurface9* backBuffer = NULL;
        EXPECT_EQ(gDevice->GetBackBuffer(0, 0, D3DBACKBUFFER_TYPE_MONO, &backBuffer), D3D_OK);
        EXPECT_EQ(gDevice->SetRenderTarget(0, backBuffer), D3D_OK);
        EXPECT_TRUE(DrawScene(c));
        std::vector<uint32_t> pixels = sim::SurfacePixels(backBuffer);
        ReleaseReference(backBuffer);
        return pixels;
    }

    // The same pixel computed directly: the plane point of pixel (x, y), four steps of the
    // map, the logarithm of the magnitudes, a bilinear wrapped palette look-up.
    uint32_t ScalarPixel(const CoefficientSet& set, int x, int y) const {
        const PlanePoint point = IterateMap(set, {x / 160.0f - 2.0f, 2.0f - y / 120.0f});
        const PlanePoint coordinates = PaletteCoordinates(point);
        const double u = coordinates.x * 256.0 - 0.5;
        const double v = coordinates.y * 256.0 - 0.5;
        if (!std::isfinite(u) || !std::isfinite(v)) return palette_[0] & 0xFFFFFF;
        const double fu = std::floor(u), fv = std::floor(v);
        const int x0 = static_cast<int>(static_cast<int64_t>(fu) & 255),
                  y0 = static_cast<int>(static_cast<int64_t>(fv) & 255);
        const double wx = u - fu, wy = v - fv;
        auto texel = [&](int tx, int ty) {
            return palette_[static_cast<size_t>((ty & 255) * 256 + (tx & 255))];
        };
        uint32_t out = 0;
        for (int shift = 0; shift < 24; shift += 8) {
            auto ch = [shift](uint32_t p) { return static_cast<double>((p >> shift) & 0xFF); };
            const double top = ch(texel(x0, y0)) * (1 - wx) + ch(texel(x0 + 1, y0)) * wx;
            const double bottom = ch(texel(x0, y0 + 1)) * (1 - wx) + ch(texel(x0 + 1, y0 + 1)) * wx;
            out |= static_cast<uint32_t>(std::lround(top * (1 - wy) + bottom * wy)) << shift;
        }
        return out;
    }

    std::vector<uint32_t> palette_;
};

// Thresholds: the palette is smooth, so the point-or-linear choice and float rounding move a
// pixel by a few levels; only where the map is chaotic (tiny differences grow through four
// squarings) may a pixel differ more. At most 4 levels per channel on at least 99.9% of the
// pixels (row 1 today: all but one pixel in both comparisons, and 99.99% of the reference
// within 1 level).
constexpr int kLevels = 4;
constexpr double kShare = 0.999;

TEST_F(SaverFrame, MatchesAScalarEvaluationOfTheFormula) {
    const CoefficientSet& set = kCoefficientSets[1];
    const std::vector<uint32_t> frame = DrawFrame(set);
    ASSERT_EQ(frame.size(), 640u * 480u);
    int close = 0;
    for (int y = 0; y < 480; ++y)
        for (int x = 0; x < 640; ++x)
            if (ChannelDistance(frame[static_cast<size_t>(y * 640 + x)], ScalarPixel(set, x, y)) <=
                kLevels)
                ++close;
    EXPECT_GE(close, static_cast<int>(kShare * 640 * 480)) << close << " of " << 640 * 480;
}

// The palette's sampler filters linearly and wraps, as the saver sets it. Its own palette is
// too smooth to show that (point sampling moves no pixel by more than the tolerance above), so
// its level 0 is replaced with a checker of black and white texels: in the identity map's
// centre quarter (|x|, |y| < 1: coordinates below 0, reached only by wrapping) the magnified
// texels then blend into greys. Point sampling, states set on another sampler (which leaves
// the palette's at point) or clamping leave none.
TEST_F(SaverFrame, ThePaletteIsFilteredLinearlyAndWrapped) {
    std::vector<uint32_t> checker(kPaletteSize * kPaletteSize);
    for (size_t i = 0; i < checker.size(); ++i)
        checker[i] = (i % kPaletteSize + i / kPaletteSize) % 2 ? 0xFFFFFFFFu : 0xFF000000u;
    IDirect3DSurface9* level0 = NULL;
    ASSERT_EQ(gPaletteTexture->GetSurfaceLevel(0, &level0), D3D_OK);
    RECT whole = {0, 0, kPaletteSize, kPaletteSize};
    EXPECT_EQ(D3DXLoadSurfaceFromMemory(level0, NULL, NULL, checker.data(), D3DFMT_A8R8G8B8,
                                        kPaletteSize * 4, NULL, &whole, D3DX_FILTER_NONE, 0),
              D3D_OK);
    ReleaseReference(level0);

    CoefficientSet identity{};
    identity.c[4] = 1.0f;
    identity.c[11] = 1.0f;
    const std::vector<uint32_t> frame = DrawFrame(identity);
    ASSERT_EQ(frame.size(), 640u * 480u);
    int greys = 0;
    for (int y = 120; y < 360; ++y)
        for (int x = 160; x < 480; ++x) {
            const uint32_t blue = frame[static_cast<size_t>(y * 640 + x)] & 0xFF;
            if (blue > 16 && blue < 240) ++greys;
        }
    EXPECT_GT(greys, 320 * 240 / 2) << greys << " greys";
}

// The bands of rows the threads share give the same picture as one thread drawing alone.
TEST_F(SaverFrame, OneThreadDrawsTheSameFrameAsAll) {
    const std::vector<uint32_t> shared = DrawFrame(kCoefficientSets[5]);
    TearDown();
    const sim::SettingsChange oneThread([](settings::Settings& s) { s.deviceThreads = 1; });
    SetUp();
    const std::vector<uint32_t> alone = DrawFrame(kCoefficientSets[5]);
    EXPECT_EQ(alone, shared);
}

TEST_F(SaverFrame, IdentityMapGivesTheWorkedExample) {
    CoefficientSet identity{};
    identity.c[4] = 1.0f;
    identity.c[11] = 1.0f;
    const std::vector<uint32_t> frame = DrawFrame(identity);
    // Pixel (480, 120) is the plane point (1, 1): texture coordinate (0, 0), the corner texel
    // between four wrapped neighbours; pixel (160, 360) is (-1, -1), the same coordinate.
    EXPECT_EQ(frame[120 * 640 + 480] & 0xFFFFFF, frame[360 * 640 + 160] & 0xFFFFFF);
    EXPECT_LE(ChannelDistance(frame[120 * 640 + 480], ScalarPixel(identity, 480, 120)), kLevels);
}

// The same frames drawn through OpenGL: other rounding (the GL may fuse a multiply and an add,
// filters in its own precision) moves pixels by a level or two, and the chaotic parts more.
TEST_F(SaverFrame, OpenGlDrawsTheSameFramesAsTheSoftwareGpu) {
    std::vector<CoefficientSet> sets;
    for (int row : {1, 2, 3, 44, 83}) sets.push_back(kCoefficientSets[row]);
    CoefficientSet identity{};
    identity.c[4] = 1.0f;
    identity.c[11] = 1.0f;
    sets.push_back(identity);
    CoefficientSet blend;  // halfway from row 2 to row 3, as the morph passes through it
    for (int i = 0; i < 12; ++i)
        blend.c[i] = CubicBlend(kCoefficientSets[1].c[i], kCoefficientSets[2].c[i],
                                kCoefficientSets[3].c[i], kCoefficientSets[4].c[i], 0.5f);
    sets.push_back(blend);

    const auto drawAll = [&](settings::GpuChoice gpu) {
        TearDown();
        const sim::SettingsChange choice([&](settings::Settings& s) { s.gpu = gpu; });
        SetUp();
        std::vector<std::vector<uint32_t>> frames;
        for (const CoefficientSet& set : sets) frames.push_back(DrawFrame(set));
        return frames;
    };
    const auto software = drawAll(settings::GpuChoice::Software);
    testing::internal::CaptureStderr();
    const auto opengl = drawAll(settings::GpuChoice::OpenGl);
    const bool fellBack = !testing::internal::GetCapturedStderr().empty();
    if (fellBack) GTEST_SKIP() << "OpenGL cannot be used on this machine";

    for (size_t k = 0; k < sets.size(); ++k) {
        SCOPED_TRACE(k);
        ASSERT_EQ(opengl[k].size(), software[k].size());
        int close = 0, worst = 0;
        for (size_t i = 0; i < software[k].size(); ++i) {
            const int d = ChannelDistance(opengl[k][i], software[k][i]);
            worst = std::max(worst, d);
            if (d <= kLevels) ++close;
        }
        EXPECT_GE(close, static_cast<int>(0.995 * 640 * 480))
            << close << " of " << 640 * 480 << ", worst " << worst;
    }
}

TEST_F(SaverFrame, Row1MatchesTheReferenceFrame) {
    const std::filesystem::path reference = std::filesystem::path(ALVENOR_SOURCE_DIR) / ".." /
                                            "shared" / "reference" / "row1-640x480.png";
    if (!std::filesystem::exists(reference)) GTEST_SKIP() << "no reference frame at " << reference;
    winsim::testing::PngPixels expected;
    std::string error;
    ASSERT_TRUE(winsim::testing::ReadPngPixels(reference.string(), expected, error)) << error;
    ASSERT_EQ(expected.width, 640);
    ASSERT_EQ(expected.height, 480);
    const std::vector<uint32_t> frame = DrawFrame(kCoefficientSets[1]);
    int close = 0, worst = 0;
    for (size_t i = 0; i < frame.size(); ++i) {
        const int d = ChannelDistance(frame[i], expected.pixels[i]);
        worst = std::max(worst, d);
        if (d <= kLevels) ++close;
    }
    EXPECT_GE(close, static_cast<int>(kShare * 640 * 480))
        << close << " of " << 640 * 480 << ", worst " << worst;
}

}  // namespace
