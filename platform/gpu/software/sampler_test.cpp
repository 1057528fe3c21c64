// Texture sampling: address modes, point and bilinear filtering, the per-quad choice
// between magnification and minification, mip selection and the fixed texel for
// non-finite coordinates.
#include "platform/gpu/software/sampler.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <random>
#include <vector>

#include "platform/testing/case_name.h"

namespace gpu::software {
namespace {

// The larger of two squared derivative lengths; NaN on either side counts as NaN
// (minification), as in the sampler.
float Rho2(float x, float y) {
    // std::max(x, y) returns x when y is NaN, because the comparison is false, and would hide it;
    // the sum is NaN if either operand is, so a later test against 1 fails.
    return std::isnan(x) || std::isnan(y) ? x + y : std::max(x, y);
}

using Vec4 = std::array<float, 4>;
constexpr float kInf = std::numeric_limits<float>::infinity();

// A 4x4 texture whose texel (x, y) has red 10 + 20x, green 10 + 20y, blue 5, alpha 200.
struct Texture {
    std::vector<uint32_t> texels;
    // Holds a raw pointer into texels, so the vector must not be resized, and the level of a
    // copied Texture still points at the source's buffer.
    TextureLevel level;
    // The pitch counts texels, not bytes, and 0 means tightly packed rows. Columns beyond w keep
    // the 0xDEADBEEF fill, so a lookup that strays into the padding returns a colour Texel does
    // not produce.
    Texture(int w, int h, int pitch = 0) {
        if (pitch == 0) pitch = w;
        texels.assign(static_cast<size_t>(pitch * h), 0xDEADBEEFu);
        for (int y = 0; y < h; ++y) {
            for (int x = 0; x < w; ++x) texels[static_cast<size_t>(y * pitch + x)] = Texel(x, y);
        }
        level = {texels.data(), w, h, pitch};
    }
    // Static, so expected colours can be worked out without a texture. Texel(2, 1) has red 50,
    // green 30, blue 5, alpha 200. Coordinates up to 12 fit a byte (10 + 240 = 250); 13 would give
    // 270 and spill into the next channel.
    static uint32_t Texel(int x, int y) {
        return 200u << 24 | static_cast<uint32_t>(10 + 20 * x) << 16 |
               static_cast<uint32_t>(10 + 20 * y) << 8 | 5u;
    }
};

// Reorders the packed A, R, G, B bytes into (r, g, b, a): 0x80402010 becomes (64, 32, 16, 128) /
// 255. Alpha needs no mask because the unsigned shift leaves just its 8 bits.
Vec4 Color(uint32_t texel) {
    return {((texel >> 16) & 255) / 255.0f, ((texel >> 8) & 255) / 255.0f, (texel & 255) / 255.0f,
            (texel >> 24) / 255.0f};
}

// t = 0 gives a and t = 1 gives b. Mixing texels (1, 0) and (2, 0) by 0.5 takes reds 30 and 50 to
// 40 / 255.
Vec4 Mix(const Vec4& a, const Vec4& b, float t) {
    return {a[0] + (b[0] - a[0]) * t, a[1] + (b[1] - a[1]) * t, a[2] + (b[2] - a[2]) * t,
            a[3] + (b[3] - a[3]) * t};
}

// The tolerance absorbs rounding, since Mix blends values already divided by 255, yet is far below
// one byte step (about 0.0039), so a wrong texel still fails.
void ExpectNear(const Vec4& expected, const Vec4& actual, const std::string& what) {
    for (int c = 0; c < 4; ++c)
        EXPECT_NEAR(expected[c], actual[c], 1e-6f) << what << " channel " << c;
}

// Uses one mode on both axes. The border colour has blue 16 and alpha 128 where the test texels
// have 5 and 200, so a border read cannot pass for a texel. Filters keep their defaults and are
// set by the tests that need them.
SamplerStates States(TextureAddress mode) {
    SamplerStates states;
    states.addressU = states.addressV = mode;
    states.borderColor = 0x80402010u;
    return states;
}

// ---- one lookup at a time
// ------------------------------------------------------------------------

struct LookupCase {
    const char* name;
    TextureAddress mode;
    bool linear;
    // Normalised coordinates; the table writes them as texels / 4 because kTexture is 4 texels
    // wide and high.
    float u, v;
    Vec4 expected;
};

const Texture kTexture(4, 4);
// The digits are column, then row. kLookups copies these values during dynamic initialisation,
// which follows definition order within a source file, so they must stay above it.
const Vec4 kT00 = Color(Texture::Texel(0, 0)), kT10 = Color(Texture::Texel(1, 0)),
           kT20 = Color(Texture::Texel(2, 0)), kT30 = Color(Texture::Texel(3, 0)),
           kT21 = Color(Texture::Texel(2, 1)), kT33 = Color(Texture::Texel(3, 3)),
           kT03 = Color(Texture::Texel(0, 3)), kT01 = Color(Texture::Texel(0, 1)),
           kBorder = Color(0x80402010u);

// Three rows traced. Linear wrap at u = 0: 0·4 − 0.5 = −0.5, whose floor −1 wraps to texel 3 with
// weight 0.5 towards texel 0. Mirror at u = 1.125: reflected to 0.875, times 4 is 3.5, texel 3.
// Wrap at −2097152.25: the value is exact in a float, its fraction above the floor is 0.75, times
// 4 is 3, texel 3.
const LookupCase kLookups[] = {
    {"point at texel centre", TextureAddress::Wrap, false, 2.5f / 4, 1.5f / 4, kT21},
    {"point at texel corner", TextureAddress::Wrap, false, 2.0f / 4, 1.0f / 4, kT21},
    {"point just below an edge", TextureAddress::Wrap, false, 2.0f / 4 - 1e-6f, 1.5f / 4,
     Color(Texture::Texel(1, 1))},
    {"linear at texel centre", TextureAddress::Wrap, true, 2.5f / 4, 0.5f / 4, kT20},
    {"linear halfway", TextureAddress::Wrap, true, 2.0f / 4, 0.5f / 4, Mix(kT10, kT20, 0.5f)},
    {"linear quarter", TextureAddress::Clamp, true, 0.75f / 4, 0.5f / 4, Mix(kT00, kT10, 0.25f)},
    {"wrap above one", TextureAddress::Wrap, false, 1.0f + 2.5f / 4, 1.5f / 4, kT21},
    {"wrap below zero", TextureAddress::Wrap, false, -1.0f + 2.5f / 4, -3.0f + 1.5f / 4, kT21},
    {"wrap linear across the seam", TextureAddress::Wrap, true, 0.0f, 0.5f / 4,
     Mix(kT30, kT00, 0.5f)},
    {"wrap huge coordinate", TextureAddress::Wrap, false, 3e9f, 1e30f, kT00},
    {"wrap huge negative with a fraction", TextureAddress::Wrap, false, -2097152.25f, 0.5f / 4,
     kT30},
    {"clamp above", TextureAddress::Clamp, false, 7.0f, 0.5f / 4, kT30},
    {"clamp below", TextureAddress::Clamp, true, -7.0f, -1e30f, kT00},
    {"clamp linear at the edge", TextureAddress::Clamp, true, 1.0f, 1.0f, kT33},
    {"mirror", TextureAddress::Mirror, false, 1.0f + 0.5f / 4, 0.5f / 4, kT30},
    {"mirror negative", TextureAddress::Mirror, false, -0.5f / 4, 0.5f / 4, kT00},
    {"mirror two periods on", TextureAddress::Mirror, false, 2.0f + 2.5f / 4, 1.5f / 4, kT21},
    {"mirror once", TextureAddress::MirrorOnce, false, -2.5f / 4, 1.5f / 4, kT21},
    {"mirror once clamps", TextureAddress::MirrorOnce, false, -5.0f, 0.5f / 4, kT30},
    {"border outside", TextureAddress::Border, false, -0.1f, 0.5f, kBorder},
    {"border inside", TextureAddress::Border, false, 2.5f / 4, 1.5f / 4, kT21},
    {"border linear at the edge", TextureAddress::Border, true, 0.0f, 0.5f / 4,
     Mix(kBorder, kT00, 0.5f)},
    {"border huge", TextureAddress::Border, true, 1e30f, -1e30f, kBorder},
    {"NaN reads texel 0,0", TextureAddress::Clamp, true, std::numeric_limits<float>::quiet_NaN(),
     0.6f, kT00},
    {"infinity reads texel 0,0", TextureAddress::Wrap, false, 0.6f, kInf, kT00},
    {"negative infinity with border", TextureAddress::Border, true, -kInf, -kInf, kT00},
};

// GoogleTest finds this overload by argument-dependent lookup and prints the case name; without it
// a failing parameter would be shown as raw bytes.
void PrintTo(const LookupCase& k, std::ostream* os) {
    *os << k.name;
}

class LookupTest : public ::testing::TestWithParam<LookupCase> {};

// Checks each row twice, through SampleLevel directly and through SampleBatch, so both entry
// points are held to the same expected colour.
TEST_P(LookupTest, ReadsTheExpectedTexels) {
    const LookupCase& k = GetParam();
    ExpectNear(k.expected, SampleLevel(kTexture.level, States(k.mode), k.u, k.v, k.linear), k.name);
    // The batch path agrees: every quad of a batch at the same coordinate has no derivative,
    // so it is magnified and uses the magnification filter.
    SamplerStates states = States(k.mode);
    // Only the magnification filter is set. For the NaN and infinite rows the differences within a
    // quad are NaN, which counts as minification, but the fixed texel expected there does not
    // depend on the filter.
    states.magFilter = k.linear ? TextureFilter::Linear : TextureFilter::Point;
    SamplerBinding binding;
    // The span is a view and owns nothing, so the level must outlive the binding.
    binding.levels = std::span<const TextureLevel>(&kTexture.level, 1);
    binding.states = states;
    std::vector<float> u(kLanes, k.u), v(kLanes, k.v), out(4 * kLanes);
    // One allocation is cut into four planes of kLanes floats, one per channel, rather than
    // interleaved pixels.
    float* const outs[4] = {&out[0], &out[kLanes], &out[2 * kLanes], &out[3 * kLanes]};
    SampleBatch(binding, u.data(), v.data(), nullptr, outs);
    // The odd step makes successive checks fall on different pixels of their quads: lanes 0, 7, 14
    // and 21 are positions 0, 3, 2 and 1. A step of 4 would look at top-left pixels alone.
    for (int l = 0; l < kLanes; l += 7)
        ExpectNear(k.expected, {outs[0][l], outs[1][l], outs[2][l], outs[3][l]}, k.name);
}

INSTANTIATE_TEST_SUITE_P(Sampler, LookupTest, ::testing::ValuesIn(kLookups),
                         testing_names::ByNameField());

TEST(Sampler, PitchWiderThanTheRowIsHonoured) {
    // Column 2 of row 1 lies at 1·5 + 2 = 7. Using the width as the stride would give 1·3 + 2 = 5,
    // which holds texel (0, 1) and has a different red.
    const Texture texture(3, 2, 5);
    ExpectNear(Color(Texture::Texel(2, 1)),
               SampleLevel(texture.level, States(TextureAddress::Wrap), 2.5f / 3, 0.75f, false),
               "pitch");
    // u = 1 must come back to column 0. Masking with width − 1, which works for powers of two,
    // would give 3 & 2 = 2 here.
    ExpectNear(Color(Texture::Texel(0, 1)),
               SampleLevel(texture.level, States(TextureAddress::Wrap), 1.0f, 0.75f, false),
               "wrap of a width that is not a power of two");
}

// ---- batches
// -------------------------------------------------------------------------------------

struct Batch {
    std::vector<float> u = std::vector<float>(kLanes), v = std::vector<float>(kLanes);
    std::vector<float> out = std::vector<float>(4 * kLanes);
    // These pointers refer to this object's own out, which must be declared first because members
    // are initialised in declaration order. A copied Batch would still write into the source's
    // buffer, so pass it by reference.
    float* const outs[4] = {&out[0], &out[kLanes], &out[2 * kLanes], &out[3 * kLanes]};
    Vec4 Lane(int l) const { return {outs[0][l], outs[1][l], outs[2][l], outs[3][l]}; }
    // Quad q centred at (u, v) with `step` between neighbouring pixels.
    void Quad(int q, float cu, float cv, float step) {
        // Bit 0 of p selects the column and bit 1 the row, giving top-left, right, lower and
        // diagonal pixels. Pixel 0 lands exactly on (cu, cv), and both derivatives are step times
        // the texture size.
        for (int p = 0; p < 4; ++p) {
            u[4 * q + p] = cu + (p & 1) * step;
            v[4 * q + p] = cv + (p >> 1) * step;
        }
    }
};

TEST(Sampler, MagnifiedQuadsFilterLinearlyAndMinifiedQuadsPointSample) {
    SamplerBinding binding;
    binding.levels = std::span<const TextureLevel>(&kTexture.level, 1);
    binding.states = States(TextureAddress::Wrap);
    binding.states.magFilter = TextureFilter::Linear;
    binding.states.minFilter = TextureFilter::Point;
    Batch batch;
    for (int q = 0; q < kQuadsPerBatch; ++q) {
        // Even quads move a tenth of a texel per pixel (magnified); odd ones two texels (minified);
        // every top-left pixel sits halfway between texels 1 and 2 of row 0.
        batch.Quad(q, 2.0f / 4, 0.5f / 4, q % 2 ? 2.0f / 4 : 0.1f / 4);
    }
    // One quad exactly at one texel per pixel still counts as magnified.
    batch.Quad(2, 2.0f / 4, 0.5f / 4, 1.0f / 4);
    SampleBatch(binding, batch.u.data(), batch.v.data(), nullptr, batch.outs);
    for (int q = 0; q < kQuadsPerBatch; ++q) {
        // The coordinate is chosen so the filters disagree: point sampling takes floor(0.5·4) = 2,
        // while linear starts from 2 − 0.5 = 1.5 and blends texels 1 and 2 equally. Quad 2 has an
        // even index, so it is expected to be linear.
        const Vec4 expected = q % 2 ? kT20 : Mix(kT10, kT20, 0.5f);
        // Only the top-left lane is compared, because the other three pixels are displaced by the
        // step and have other colours.
        ExpectNear(expected, batch.Lane(4 * q), "quad " + std::to_string(q));
    }
}

// Bilinear wrap addressing worked out one texel at a time, dividing by 255 at the end: the
// sampler's vector code (its gathers and its quotient by 255) must give these bits exactly,
// across the seam and for every texel of random textures.
Vec4 ScalarBilinearWrap(const TextureLevel& level, float u, float v) {
    // Finds the two neighbouring texels on one axis and returns the weight of the second. Scaling
    // by a power of two is exact, so those sizes skip the fold; for others c·size and (c −
    // floor(c))·size round differently, so the order matters for an exact match.
    const auto axis = [](float c, int size, int& i0, int& i1) {
        const float folded = (size & (size - 1)) == 0 ? c : c - std::floor(c);
        const float x = folded * static_cast<float>(size) - 0.5f;
        const float f = std::floor(x);
        const int i = static_cast<int>(f);
        // The remainder in C++ takes the sign of the dividend, hence the added size. With size 4,
        // i = −1 gives −1 + 4 = 3, and i1 becomes (3 + 1) % 4 = 0, the pair across the seam.
        i0 = ((i % size) + size) % size;
        i1 = (i0 + 1) % size;
        return x - f;
    };
    int x0, x1, y0, y1;
    const float wx = axis(u, level.width, x0, x1), wy = axis(v, level.height, y0, y1);
    const auto at = [&](int x, int y) { return level.texels[y * level.pitch + x]; };
    Vec4 result;
    for (int c = 0; c < 4; ++c) {
        // Gives shifts 16, 8, 0 and 24 for red, green, blue and alpha.
        const int shift = c == 3 ? 24 : 16 - 8 * c;
        const auto channel = [&](uint32_t t) { return static_cast<float>((t >> shift) & 255); };
        const float c00 = channel(at(x0, y0)), c10 = channel(at(x1, y0));
        const float c01 = channel(at(x0, y1)), c11 = channel(at(x1, y1));
        // Blend along x first, then y. Swapping the axes or dividing by 255 earlier is equal in
        // algebra but can change the last bit, which the exact comparison would report.
        const float top = c00 + (c10 - c00) * wx, bottom = c01 + (c11 - c01) * wx;
        result[c] = (top + (bottom - top) * wy) / 255.0f;
    }
    return result;
}

TEST(Sampler, BilinearWrapMatchesTheScalarArithmeticToTheBit) {
    std::mt19937 random(11);
    std::uniform_real_distribution<float> coordinate(-3.0f, 3.0f);
    // The first size is a power of two with tight rows; the second is not and has two texels of
    // padding per row, so both folding paths and the pitch are covered.
    for (const auto& [w, h, pitch] : {std::array{64, 32, 64}, std::array{5, 3, 7}}) {
        std::vector<uint32_t> texels(static_cast<size_t>(pitch * h));
        for (uint32_t& t : texels) t = random();
        const TextureLevel level{texels.data(), w, h, pitch};
        SamplerBinding binding;
        binding.levels = std::span<const TextureLevel>(&level, 1);
        // The address modes are left at their defaults, so the comparison with the wrapping
        // reference relies on those being Wrap.
        binding.states.magFilter = TextureFilter::Linear;
        for (int round = 0; round < 40; ++round) {
            // Quads a fraction of a texel wide, so all of them are magnified (linear); some on
            // the last column and row, whose right and lower neighbours wrap.
            Batch batch;
            for (int q = 0; q < kQuadsPerBatch; ++q) {
                // With w = 64 the pinned coordinate scales to 63.75 − 0.5 = 63.25, blending
                // columns 63 and 0 with weight 0.25. Columns are pinned on multiples of 5 and rows
                // on multiples of 3, so quad 0 wraps on both axes.
                const float cu = q % 5 ? coordinate(random) : (w - 0.25f) / w;
                const float cv = q % 3 ? coordinate(random) : (h - 0.25f) / h;
                batch.Quad(q, cu, cv, 0.1f / static_cast<float>(w * h));
            }
            SampleBatch(binding, batch.u.data(), batch.v.data(), nullptr, batch.outs);
            for (int l = 0; l < kLanes; ++l) {
                EXPECT_EQ(ScalarBilinearWrap(level, batch.u[l], batch.v[l]), batch.Lane(l))
                    << w << "x" << h << " at " << batch.u[l] << ", " << batch.v[l];
            }
        }
    }
}

TEST(Sampler, PointSamplingGivesEveryByteOver255ToTheBit) {
    std::vector<uint32_t> texels(256);
    // The multiplication copies the byte into all four channels: 0x7F becomes 0x7F7F7F7F, and 255
    // gives 0xFFFFFFFF without overflow.
    for (uint32_t k = 0; k < 256; ++k) texels[k] = k * 0x01010101u;
    const TextureLevel level{texels.data(), 256, 1, 256};
    SamplerBinding binding;
    binding.levels = std::span<const TextureLevel>(&level, 1);
    Batch batch;
    for (int l = 0; l < kLanes; ++l) {
        // Texel centres over 256 are exact in binary, so scaling back gives l % 256 + 0.5 and the
        // floor picks the intended texel with no rounding risk.
        batch.u[l] = (static_cast<float>(l % 256) + 0.5f) / 256.0f;
        batch.v[l] = 0.5f;
    }
    SampleBatch(binding, batch.u.data(), batch.v.data(), nullptr, batch.outs);
    for (int l = 0; l < kLanes; ++l) {
        // This is the correctly rounded quotient; multiplying by a rounded 1 / 255 instead can
        // miss it by one bit for some bytes.
        const float k = static_cast<float>(l % 256) / 255.0f;
        EXPECT_EQ((Vec4{k, k, k, k}), batch.Lane(l)) << "byte " << l % 256;
    }
}

TEST(Sampler, BatchMatchesSingleLookupsForRandomCoordinates) {
    std::mt19937 random(5);
    std::vector<uint32_t> texels(64 * 32);
    for (uint32_t& t : texels) t = random();
    const TextureLevel level{texels.data(), 64, 32, 64};
    const Texture odd(5, 3);
    std::uniform_real_distribution<float> coordinate(-3.0f, 3.0f);
    // In texels, a step of 0.05 is up to 3.2 on the 64-wide texture, so both filters occur there,
    // but at most 0.25 on the 5-wide one, where quads stay magnified unless a NaN intervenes.
    std::uniform_real_distribution<float> step(0.0f, 0.05f);
    for (const TextureLevel* tex : {&level, &odd.level}) {
        for (TextureAddress u :
             {TextureAddress::Wrap, TextureAddress::Mirror, TextureAddress::Clamp,
              TextureAddress::Border, TextureAddress::MirrorOnce}) {
            for (TextureAddress v :
                 {TextureAddress::Wrap, TextureAddress::Clamp, TextureAddress::Border}) {
                SamplerBinding binding;
                binding.levels = std::span<const TextureLevel>(tex, 1);
                binding.states.addressU = u;
                binding.states.addressV = v;
                binding.states.borderColor = 0x11223344u;
                binding.states.magFilter = TextureFilter::Linear;
                Batch batch;
                for (int q = 0; q < kQuadsPerBatch; ++q)
                    batch.Quad(q, coordinate(random), coordinate(random), step(random));
                // Lane 5 is the right neighbour in quad 1. Its NaN makes the x derivative NaN, so
                // all four pixels of that quad are expected to use the minification filter, while
                // the lane itself reads texel (0, 0).
                batch.u[5] = std::numeric_limits<float>::quiet_NaN();
                SampleBatch(binding, batch.u.data(), batch.v.data(), nullptr, batch.outs);
                for (int q = 0; q < kQuadsPerBatch; ++q) {
                    const float w = static_cast<float>(tex->width),
                                h = static_cast<float>(tex->height);
                    const int l0 = 4 * q;
                    // Recomputed from the coordinates stored in the batch, after the NaN was
                    // planted. The diagonal pixel, lane l0 + 3, takes no part in the derivatives.
                    const float dudx = (batch.u[l0 + 1] - batch.u[l0]) * w,
                                dvdx = (batch.v[l0 + 1] - batch.v[l0]) * h;
                    const float dudy = (batch.u[l0 + 2] - batch.u[l0]) * w,
                                dvdy = (batch.v[l0 + 2] - batch.v[l0]) * h;
                    // Comparing the squared length with 1 gives the same answer as lod <= 0 and
                    // needs neither a square root nor a logarithm.
                    const bool magnified =
                        Rho2(dudx * dudx + dvdx * dvdx, dudy * dudy + dvdy * dvdy) <= 1.0f;
                    for (int p = 0; p < 4; ++p) {
                        const int l = l0 + p;
                        // Passing magnified as the linear flag works because the magnification
                        // filter is Linear and the minification filter is left at a default
                        // expected to be Point.
                        const Vec4 expected =
                            SampleLevel(*tex, binding.states, batch.u[l], batch.v[l], magnified);
                        EXPECT_EQ(expected, batch.Lane(l)) << "lane " << l;
                    }
                }
            }
        }
    }
}

TEST(Sampler, UnboundOrEmptyTexturesReadOpaqueBlack) {
    SamplerBinding unbound;
    Batch batch;
    SampleBatch(unbound, batch.u.data(), batch.v.data(), nullptr, batch.outs);
    EXPECT_EQ(batch.Lane(9), (Vec4{0, 0, 0, 1}));
    // The dimensions are plausible and only the texel pointer is null, so checking for a missing
    // level or a zero size would not catch this case.
    const TextureLevel empty{nullptr, 4, 4, 4};
    SamplerBinding broken;
    broken.levels = std::span<const TextureLevel>(&empty, 1);
    SampleBatch(broken, batch.u.data(), batch.v.data(), nullptr, batch.outs);
    EXPECT_EQ(batch.Lane(9), (Vec4{0, 0, 0, 1}));
}

TEST(Sampler, OpaqueTexturesReadAlphaOne) {
    SamplerBinding binding;
    binding.levels = std::span<const TextureLevel>(&kTexture.level, 1);
    // The texture stores alpha 200, so an alpha of 1 can only come from this flag. The zero-filled
    // coordinates all select texel (0, 0).
    binding.opaque = true;
    Batch batch;
    SampleBatch(binding, batch.u.data(), batch.v.data(), nullptr, batch.outs);
    EXPECT_EQ(batch.Lane(0), (Vec4{kT00[0], kT00[1], kT00[2], 1.0f}));
}

// Two mip levels: level 0 is 4x4, level 1 a single colour 2x2.
struct MipChain {
    Texture level0{4, 4};
    std::vector<uint32_t> small = std::vector<uint32_t>(4, 0xFF0000FFu);
    // Declared last because it takes raw pointers from level0 and small. Level 1 is a uniform
    // opaque blue, so a read from it is recognisable whatever the position or filter.
    std::array<TextureLevel, 2> levels{level0.level, TextureLevel{small.data(), 2, 2, 2}};
};

TEST(Sampler, MipFilterPicksTheLevelFromTheDerivatives) {
    MipChain chain;
    SamplerBinding binding;
    binding.levels = chain.levels;
    binding.states.mipFilter = TextureFilter::Point;
    Batch batch;
    for (int q = 0; q < kQuadsPerBatch; ++q)
        batch.Quad(q, 0.5f / 4, 0.5f / 4, q % 2 ? 2.0f / 4 : 0.1f / 4);
    SampleBatch(binding, batch.u.data(), batch.v.data(), nullptr, batch.outs);
    EXPECT_EQ(batch.Lane(0), kT00);                // magnified: level 0
    // A step of 2/4 on a 4-texel level is 2 texels per pixel, so lod = log2(2) = 1. Lane 4 is the
    // top-left pixel of quad 1.
    EXPECT_EQ(batch.Lane(4), Color(0xFF0000FFu));  // two texels per pixel: level 1
    // Without a mip filter only level 0 is read, however far the quad is minified.
    binding.states.mipFilter = TextureFilter::None;
    SampleBatch(binding, batch.u.data(), batch.v.data(), nullptr, batch.outs);
    EXPECT_EQ(batch.Lane(4), kT00);
    // A maximum mip level of 1 keeps even magnified quads on level 1.
    binding.states.mipFilter = TextureFilter::Point;
    // This is the most detailed level allowed, the lower bound of the clamp: the lod of quad 0,
    // log2(0.1) or about −3.3, is raised to 1.
    binding.states.maxMipLevel = 1;
    SampleBatch(binding, batch.u.data(), batch.v.data(), nullptr, batch.outs);
    EXPECT_EQ(batch.Lane(0), Color(0xFF0000FFu));
}

TEST(Sampler, LinearMipFilterBlendsTwoLevelsAndBiasShiftsTheChoice) {
    MipChain chain;
    SamplerBinding binding;
    binding.levels = chain.levels;
    binding.states.mipFilter = TextureFilter::Linear;
    Batch batch;
    // sqrt(2) texels per pixel: lod 0.5, halfway between the levels.
    for (int q = 0; q < kQuadsPerBatch; ++q) batch.Quad(q, 0.5f / 4, 0.5f / 4, std::sqrt(2.0f) / 4);
    SampleBatch(binding, batch.u.data(), batch.v.data(), nullptr, batch.outs);
    // Lane 0 sits on the centre of texel (0, 0), so only the blend between levels shows: blue is
    // (5 + 255) / 2 = 130 over 255. A tolerance is needed because the computed lod need not be
    // exactly 0.5.
    ExpectNear(Mix(kT00, Color(0xFF0000FFu), 0.5f), batch.Lane(0), "trilinear");
    // A bias of -1 (texldb's w) makes the quad magnified again: level 0.
    std::vector<float> bias(kLanes, -1.0f);
    // The lod becomes 0.5 − 1 = −0.5, which is not above 0, so level 1 no longer contributes.
    SampleBatch(binding, batch.u.data(), batch.v.data(), bias.data(), batch.outs);
    ExpectNear(kT00, batch.Lane(0), "biased");
}

}  // namespace
}  // namespace gpu::software
