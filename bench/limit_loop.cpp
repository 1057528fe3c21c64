// Sixteen pixels per step with AVX-512 (gathers of the four texels), eight with AVX2, and the
// same loop with per-lane loads elsewhere. No fused multiply-add, as in the device.
#pragma GCC optimize("fp-contract=off")
#include "bench/limit_loop.h"

#include <bit>
#include <limits>

#include "base/saver_state.h"
#include "model/palette.h"
#include "platform/cpu/simd_level.h"
#include "render/scene.h"

#pragma GCC diagnostic ignored "-Wpsabi"  // the vectors never cross a non-inlined call

namespace bench {

namespace {

// Every variant works on 64-byte vectors of sixteen lanes; where registers are narrower, GCC
// splits each operation, so the loop body is written once.
constexpr int kLanes = 16;
using FloatV = float __attribute__((vector_size(4 * kLanes)));
using IntV = int32_t __attribute__((vector_size(4 * kLanes)));
using UintV = uint32_t __attribute__((vector_size(4 * kLanes)));

struct Frame {
    // Pixels are stored a whole vector at a time even at the right edge: a width of 650 gives a
    // stride of 656, and the store at column 640 fills up to 655.
    int width, height, stride;  // the stride is a whole number of vectors
    const float* c;             // the twelve coefficients
    const uint32_t* palette;
    uint32_t* pixels;
};

// Vector comparisons give -1 or 0 in each lane, so m chooses lane by lane without a branch; a and
// b are both already computed.
[[gnu::always_inline]] inline FloatV Select(IntV m, FloatV a, FloatV b) {
    return m ? a : b;
}

// log2 |x|: exponent plus the odd series in t = (m - 1) / (m + 1), as the device computes it.
[[gnu::always_inline]] inline FloatV Log2(FloatV x) {
    UintV bits = (UintV)x & 0x7FFFFFFFu;
    // A denormal has no implicit leading 1, so it is first scaled by 2^23 and the exponent lowered
    // by 23 to match. Zero comes this way too and is put right at the end.
    const IntV denormal = (IntV)(bits < 0x00800000u);
    const UintV scaled = (UintV)((FloatV)bits * 8388608.0f);
    bits = denormal ? scaled : bits;
    IntV exponent = (IntV)(bits >> 23) - 127;
    exponent = denormal ? exponent - 23 : exponent;
    FloatV m = (FloatV)((bits & 0x007FFFFFu) | 0x3F800000u);
    // Halving a mantissa above sqrt(2) keeps m between about 0.707 and 1.414, so t stays within
    // 0.172 of zero and five terms are enough. For x = 3, m = 1.5 becomes 0.75 and the exponent 1
    // becomes 2: 2 - 0.415 = 1.585.
    const IntV high = m > 1.41421356f;
    m = Select(high, m * 0.5f, m);
    exponent = high ? exponent + 1 : exponent;
    const FloatV t = (m - 1.0f) / (m + 1.0f);
    const FloatV t2 = t * t;
    // 2 / ln 2, which turns the series for atanh(t) into log2 of m.
    constexpr float k = 2.8853900817779268f;
    const FloatV series =
        t * (k + t2 * (k / 3.0f + t2 * (k / 5.0f + t2 * (k / 7.0f + t2 * (k / 9.0f)))));
    FloatV result = __builtin_convertvector(exponent, FloatV) + series;
    // Taken from x again because bits may hold the scaled value by now. Zero gives minus infinity,
    // infinity stays infinite, and a NaN is passed through.
    const UintV original = (UintV)x & 0x7FFFFFFFu;
    const FloatV infinity = FloatV{} + std::numeric_limits<float>::infinity();
    result = Select(original == 0u, -infinity, result);
    result = Select(original == 0x7F800000u, infinity, result);
    return Select(original > 0x7F800000u, x, result);
}

template <bool Gathers>
[[gnu::always_inline]] inline UintV Fetch(const uint32_t* texels, IntV index);

template <>
[[gnu::always_inline]] inline UintV Fetch<false>(const uint32_t* texels, IntV index) {
    UintV texel;
    for (int j = 0; j < kLanes; ++j) texel[j] = texels[index[j]];
    return texel;
}

// A zmm gather, as an assembler statement so that this generic helper inlines into the
// AVX-512 variant only.
template <>
[[gnu::always_inline]] inline UintV Fetch<true>(const uint32_t* texels, IntV index) {
    UintV result{};
    // The gather clears its mask as lanes complete, so k1 must be set to all ones each time. The
    // early clobber keeps the result out of the index register, which the instruction forbids
    // sharing; the memory clobber tells the compiler that the palette is read.
    asm("kxnorw %%k0, %%k0, %%k1\n\t"
        "vpgatherdd (%[base], %[index], 4), %[result]%{%%k1%}"
        : [result] "+&v"(result)
        : [base] "r"(texels), [index] "v"(index)
        : "k1", "memory");
    return result;
}

[[gnu::always_inline]] inline FloatV Channel(UintV texel, int shift) {
    return __builtin_convertvector((IntV)((texel >> shift) & 0xFFu), FloatV);
}

// A NaN fails v > zero and so becomes 0. Conversion truncates, so the added 0.5 rounds to nearest:
// 0.25 gives 64.25, stored as 64.
[[gnu::always_inline]] inline UintV Unorm8(FloatV v) {
    const FloatV zero = FloatV{}, one = zero + 1.0f;
    v = v > zero ? v : zero;
    v = v < one ? v : one;
    return (UintV) __builtin_convertvector(v * 255.0f + 0.5f, IntV);
}

// Forced inline so that each wrapper below compiles this body for its own instruction set; Gathers
// only chooses how texels are loaded.
template <bool Gathers>
[[gnu::always_inline]] inline void DrawRowsBody(const Frame& f, int top, int bottom) {
    const float* c = f.c;
    const int size = kPaletteSize, mask = kPaletteSize - 1;
    FloatV lane;
    for (int j = 0; j < kLanes; ++j) lane[j] = static_cast<float>(j);
    for (int row = top; row < bottom; ++row) {
        // The plane point at each pixel centre (pixel i sits at screen point i), as the quad's
        // corners spread it.
        const float y = 2.0f - 4.0f * static_cast<float>(row) / static_cast<float>(f.height);
        for (int column = 0; column < f.width; column += kLanes) {
            FloatV px =
                (lane + static_cast<float>(column)) * (4.0f / static_cast<float>(f.width)) - 2.0f;
            FloatV py = FloatV{} + y;
            for (int step = 0; step < 4; ++step) {
                const FloatV xx = px * px, yy = py * py, xy = px * py;
                // Both new coordinates need the old px and py, so neither is assigned until both
                // are computed. The brackets fix the order of the additions, and with it the
                // rounding.
                const FloatV nx =
                    ((c[0] + c[1] * xx) + c[2] * yy + c[3] * xy) + (c[4] * px + c[5] * py);
                const FloatV ny =
                    ((c[6] + c[7] * xx) + c[8] * yy + c[9] * xy) + (c[10] * px + c[11] * py);
                px = nx;
                py = ny;
            }
            // HLSL's log is the natural one: log2 times ln 2.
            const FloatV u = Log2(px) * 0.693147182f * 0.07f, v = Log2(py) * 0.693147182f * 0.07f;
            // Bilinear, wrapped on the power-of-two palette.
            const FloatV tx = u * static_cast<float>(size) - 0.5f;
            const FloatV ty = v * static_cast<float>(size) - 0.5f;
            IntV ix = __builtin_convertvector(tx, IntV), iy = __builtin_convertvector(ty, IntV);
            FloatV fx = __builtin_convertvector(ix, FloatV),
                   fy = __builtin_convertvector(iy, FloatV);
            // Conversion truncates toward zero, but the texel index needs the floor. A true
            // comparison is -1, so adding it steps down: tx = -0.3 gives 0, then -1, with a weight
            // of 0.7.
            const IntV aboveX = fx > tx, aboveY = fy > ty;
            ix += aboveX;
            iy += aboveY;
            fx = Select(aboveX, fx - 1.0f, fx);
            fy = Select(aboveY, fy - 1.0f, fy);
            const FloatV wx = tx - fx, wy = ty - fy;
            // The mask wraps negative indices as well: -1 becomes size - 1, and its right
            // neighbour is 0.
            const IntV x0 = ix & mask, x1 = (ix + 1) & mask;
            const IntV row0 = (iy & mask) * size, row1 = ((iy + 1) & mask) * size;
            const UintV t00 = Fetch<Gathers>(f.palette, row0 + x0);
            const UintV t10 = Fetch<Gathers>(f.palette, row0 + x1);
            const UintV t01 = Fetch<Gathers>(f.palette, row1 + x0);
            const UintV t11 = Fetch<Gathers>(f.palette, row1 + x1);
            // Alpha is fixed at 255; the loop blends only the three lower bytes and puts each back
            // at its own shift.
            UintV packed = UintV{} + 0xFF000000u;
            for (int shift = 0; shift < 24; shift += 8) {
                const FloatV c00 = Channel(t00, shift), c10 = Channel(t10, shift);
                const FloatV c01 = Channel(t01, shift), c11 = Channel(t11, shift);
                const FloatV topRow = c00 + (c10 - c00) * wx;
                const FloatV bottomRow = c01 + (c11 - c01) * wx;
                packed |= Unorm8((topRow + (bottomRow - topRow) * wy) / 255.0f) << shift;
            }
            // memcpy because the vector's storage need not be aligned to 64 bytes.
            __builtin_memcpy(f.pixels + row * f.stride + column, &packed, sizeof packed);
        }
    }
}

CPU_TARGET_AVX512 void DrawRowsAvx512(const Frame& f, int top, int bottom) {
    DrawRowsBody<true>(f, top, bottom);
}

CPU_TARGET_AVX2 void DrawRowsAvx2(const Frame& f, int top, int bottom) {
    DrawRowsBody<false>(f, top, bottom);
}

void DrawRowsPortable(const Frame& f, int top, int bottom) {
    DrawRowsBody<false>(f, top, bottom);
}

}  // namespace

// pixels_ is sized from stride_, so stride_ must stay declared before it in the class.
LimitLoop::LimitLoop(int width, int height, const CoefficientSet& coefficients)
    : width_(width),
      height_(height),
      stride_((width + kLanes - 1) / kLanes * kLanes),
      coefficients_(coefficients),
      palette_(BuildPaletteImage(kPaletteSize, kPaletteSize)),
      pixels_(static_cast<size_t>(stride_) * static_cast<size_t>(height)) {}

// Calls for separate row ranges may run at the same time, since each writes only its own rows and
// just reads the palette and coefficients. The range is not checked: it must lie within 0 to
// height.
void LimitLoop::DrawRows(int top, int bottom) {
    using Function = void (*)(const Frame&, int, int);
    // Chosen once, on the first call; C++ makes this initialisation wait correctly when several
    // threads arrive together.
    static const Function draw =
        cpu::ForSimdLevel<Function>(DrawRowsAvx512, DrawRowsAvx2, DrawRowsPortable);
    const Frame frame{width_, height_, stride_, coefficients_.c, palette_.data(), pixels_.data()};
    draw(frame, top, bottom);
}

}  // namespace bench
