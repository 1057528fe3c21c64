// Arithmetic shared by the vertex and pixel programs, written once as templates over a
// scalar float and over a 16-lane vector (GCC vector extension), so both stages give the
// same bits for the same input.
//
// Semantics of the special cases (IEEE throughout, no clamping):
//   Log2Magnitude(x) = log2(|x|); log2(0) = -FLT_MAX (Direct3D 9's log), log2(inf) = +inf,
//   NaN stays NaN;
//   denormals are handled exactly (scaled into the normal range first).
//   Floor keeps NaN, infinities and values beyond 2^23 (already integers) as they are.
#pragma once

#include <bit>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>

// The 64-byte vectors never cross a non-inlined call boundary between differently compiled
// code (everything here is always_inline), so the ABI note does not apply.
#pragma GCC diagnostic ignored "-Wpsabi"

namespace gpu::software::math {

// Lanes per vector: 8 floats is a native register with AVX2 and AVX-512VL; the portable
// build splits it in two.
#define GPU_VECTOR_WIDTH 8
constexpr int kVectorWidth = GPU_VECTOR_WIDTH;
using FloatV = float __attribute__((vector_size(4 * kVectorWidth)));
using IntV = int32_t __attribute__((vector_size(4 * kVectorWidth)));
using UintV = uint32_t __attribute__((vector_size(4 * kVectorWidth)));

// An unaligned, aliasing view of memory as a vector, for plain vector loads and stores.
using FloatVU = float __attribute__((vector_size(4 * kVectorWidth), aligned(4), may_alias));

[[gnu::always_inline]] inline FloatV Load(const float* p) {
    return *reinterpret_cast<const FloatVU*>(p);
}
[[gnu::always_inline]] inline void Store(float* p, FloatV v) {
    *reinterpret_cast<FloatVU*>(p) = v;
}
// Copies the bits: adding to a zero vector would turn -0 into +0.
[[gnu::always_inline]] inline FloatV Broadcast(float x) {
    return (FloatV)(UintV{} + std::bit_cast<uint32_t>(x));
}

// ---- scalar / vector adapters --------------------------------------------------------------

[[gnu::always_inline]] inline uint32_t BitsOf(float x) {
    return std::bit_cast<uint32_t>(x);
}
[[gnu::always_inline]] inline UintV BitsOf(FloatV x) {
    return (UintV)x;
}
[[gnu::always_inline]] inline float FloatOf(uint32_t x) {
    return std::bit_cast<float>(x);
}
[[gnu::always_inline]] inline FloatV FloatOf(UintV x) {
    return (FloatV)x;
}

[[gnu::always_inline]] inline float Select(bool m, float a, float b) {
    return m ? a : b;
}
[[gnu::always_inline]] inline FloatV Select(IntV m, FloatV a, FloatV b) {
    return m ? a : b;
}
[[gnu::always_inline]] inline uint32_t Select(bool m, uint32_t a, uint32_t b) {
    return m ? a : b;
}
[[gnu::always_inline]] inline UintV Select(IntV m, UintV a, UintV b) {
    return m ? a : b;
}
[[gnu::always_inline]] inline IntV Select(IntV m, IntV a, IntV b) {
    return m ? a : b;
}
[[gnu::always_inline]] inline int32_t Select(bool m, int32_t a, int32_t b) {
    return m ? a : b;
}

[[gnu::always_inline]] inline float ToFloat(int32_t x) {
    return static_cast<float>(x);
}
[[gnu::always_inline]] inline FloatV ToFloat(IntV x) {
    return __builtin_convertvector(x, FloatV);
}
// Truncating conversion; callers keep |x| < 2^31.
[[gnu::always_inline]] inline int32_t ToInt(float x) {
    return static_cast<int32_t>(x);
}
[[gnu::always_inline]] inline IntV ToInt(FloatV x) {
    return __builtin_convertvector(x, IntV);
}
[[gnu::always_inline]] inline int32_t ToSigned(uint32_t x) {
    return static_cast<int32_t>(x);
}
[[gnu::always_inline]] inline IntV ToSigned(UintV x) {
    return (IntV)x;
}

// True when any lane of a comparison mask is set.
[[gnu::always_inline]] inline bool AnyLane(IntV m) {
#if GPU_VECTOR_WIDTH == 16
    m |= __builtin_shufflevector(m, m, 8, 9, 10, 11, 12, 13, 14, 15, 0, 1, 2, 3, 4, 5, 6, 7);
    m |= __builtin_shufflevector(m, m, 4, 5, 6, 7, 0, 1, 2, 3, 12, 13, 14, 15, 8, 9, 10, 11);
    m |= __builtin_shufflevector(m, m, 2, 3, 0, 1, 6, 7, 4, 5, 10, 11, 8, 9, 14, 15, 12, 13);
    m |= __builtin_shufflevector(m, m, 1, 0, 3, 2, 5, 4, 7, 6, 9, 8, 11, 10, 13, 12, 15, 14);
#elif GPU_VECTOR_WIDTH == 8
    m |= __builtin_shufflevector(m, m, 4, 5, 6, 7, 0, 1, 2, 3);
    m |= __builtin_shufflevector(m, m, 2, 3, 0, 1, 6, 7, 4, 5);
    m |= __builtin_shufflevector(m, m, 1, 0, 3, 2, 5, 4, 7, 6);
#else
#error "AnyLane folds 8 or 16 lanes"
#endif
    return m[0] != 0;
}

// Comparisons yield bool for scalars and a lane mask for vectors; these spell the mask type.
template <class F>
struct MaskOf {
    using type = bool;
};
template <>
struct MaskOf<FloatV> {
    using type = IntV;
};

// ---- functions -------------------------------------------------------------------------------

template <class F>
[[gnu::always_inline]] inline F Abs(F x) {
    return FloatOf(BitsOf(x) & 0x7FFFFFFFu);
}

// Largest integer not above x; exact for every float.
template <class F>
[[gnu::always_inline]] inline F Floor(F x) {
    const auto small = Abs(x) < 8388608.0f;  // below 2^23 a float may have a fraction
    const F safe = Select(small, x, F{} + 0.0f);
    F t = ToFloat(ToInt(safe));  // truncation toward zero
    t = Select(t > safe, t - 1.0f, t);
    return Select(small, t, x);
}

template <class F>
[[gnu::always_inline]] inline F Fraction(F x) {
    return x - Floor(x);
}

// log2 |x| from the exponent plus an odd series in t = (m - 1) / (m + 1), m in [√½, √2);
// the series is truncated after t^9, below float rounding: the absolute error stays under
// 2e-7 over the whole float range (about 22 bits), more than a full-precision shader log
// needs. The native code generator emits these same operations in this order, so
// interpreted and native log give the same bits.
template <class F>
[[gnu::always_inline]] inline F Log2Magnitude(F x) {
    auto bits = BitsOf(x) & 0x7FFFFFFFu;
    const auto denormal = bits < 0x00800000u;
    const auto scaledBits = BitsOf(FloatOf(bits) * 8388608.0f);  // times 2^23
    const auto normalBits = Select(denormal, scaledBits, bits);
    auto exponent = ToSigned(normalBits >> 23) - 127;
    exponent = Select(denormal, exponent - 23, exponent);
    F m = FloatOf((normalBits & 0x007FFFFFu) | 0x3F800000u);
    const auto high = m > 1.41421356f;
    m = Select(high, m * 0.5f, m);
    exponent = Select(high, exponent + 1, exponent);
    const F t = (m - 1.0f) / (m + 1.0f);
    const F t2 = t * t;
    constexpr float k = 2.8853900817779268f;  // 2 / ln 2
    const F series =
        t * (k + t2 * (k / 3.0f + t2 * (k / 5.0f + t2 * (k / 7.0f + t2 * (k / 9.0f)))));
    F result = ToFloat(exponent) + series;
    const F infinity = F{} + std::numeric_limits<float>::infinity();
    result = Select(bits == 0u, F{} - std::numeric_limits<float>::max(), result);
    result = Select(bits == 0x7F800000u, infinity, result);
    result = Select(bits > 0x7F800000u, x, result);  // NaN in, NaN out
    return result;
}

// Lane-by-lane use of a scalar function on a vector.
template <class Function>
[[gnu::always_inline]] inline FloatV PerLane(FloatV x, Function f) {
    FloatV r;
    for (int i = 0; i < kVectorWidth; ++i) r[i] = f(x[i]);
    return r;
}

// ---- scalar instruction semantics shared by both stages ---------------------------------------

inline float Exp2(float x) {
    return std::exp2(x);
}
inline float Reciprocal(float x) {
    return 1.0f / x;
}  // 1/±0 = ±inf
inline float ReciprocalSqrt(float x) {
    return 1.0f / std::sqrt(std::fabs(x));
}  // of |x|; 0 -> +inf
inline float Power(float a, float b) {
    return std::pow(std::fabs(a), b);
}  // |a|^b

}  // namespace gpu::software::math
