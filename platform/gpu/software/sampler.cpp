// Every processor variant (the AVX-512 one has fused multiply-add) must round each multiply
// and add on its own, so sampling gives the same bits everywhere.
#pragma GCC optimize("fp-contract=off")
#include "platform/gpu/software/sampler.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "platform/cpu/simd_level.h"
#include "platform/gpu/software/shader_math.h"

namespace gpu::software {

namespace {

using math::FloatV;
using math::IntV;
using math::UintV;
constexpr int kWidth = math::kVectorWidth;

bool Usable(const TextureLevel& level) {
    return level.texels != nullptr && level.width > 0 && level.height > 0 &&
           level.pitch >= level.width;
}

bool IsLinear(TextureFilter filter) {
    return filter == TextureFilter::Linear || filter == TextureFilter::Anisotropic;
}

template <class T>
[[gnu::always_inline]] inline T VMin(T a, T b) {
    return a < b ? a : b;
}
template <class T>
[[gnu::always_inline]] inline T VMax(T a, T b) {
    return a > b ? a : b;
}

// Texel fetches: a hardware gather where the processor has one, else one load per lane.
template <cpu::SimdLevel Level>
[[gnu::always_inline]] inline UintV Gather(const uint32_t* texels, IntV index);

template <>
[[gnu::always_inline]] inline UintV Gather<cpu::SimdLevel::Portable>(const uint32_t* texels,
                                                                     IntV index) {
    UintV texel;
    for (int j = 0; j < kWidth; ++j) texel[j] = texels[index[j]];
    return texel;
}

// One ymm gather (AVX2, which every AVX-512 variant includes). Written as an assembler
// statement because the intrinsic cannot be inlined through the level-generic helpers; only
// the AVX2 and AVX-512 variants reach it.
[[gnu::always_inline]] inline UintV GatherYmm(const uint32_t* texels, IntV index) {
    static_assert(kWidth == 8, "one ymm gather per chunk");
    UintV result{};
    IntV mask = IntV{} - 1;  // every lane; the gather clears it as it goes
    asm("vpgatherdd %[mask], (%[base], %[index], 4), %[result]"
        : [result] "+&x"(result), [mask] "+&x"(mask)
        : [base] "r"(texels), [index] "x"(index)
        : "memory");
    return result;
}

template <>
[[gnu::always_inline]] inline UintV Gather<cpu::SimdLevel::Avx2>(const uint32_t* texels,
                                                                 IntV index) {
    return GatherYmm(texels, index);
}

template <>
[[gnu::always_inline]] inline UintV Gather<cpu::SimdLevel::Avx512>(const uint32_t* texels,
                                                                   IntV index) {
    return GatherYmm(texels, index);
}

// True when any lane of a comparison mask is set: one vptest where the processor has AVX.
template <cpu::SimdLevel Level>
[[gnu::always_inline]] inline bool AnyLane(IntV m) {
    if constexpr (Level == cpu::SimdLevel::Portable) {
        return math::AnyLane(m);
    } else {
        bool any;
        asm("vptest %[m], %[m]" : "=@ccnz"(any) : [m] "x"(m));
        return any;
    }
}

// A bilinear lookup's two texels of one row: `first` and `second` are their indices. Where
// they are neighbours in memory (all but the lanes whose right neighbour wraps or clamps)
// one 64-bit fetch reads both, which halves the elements the processor gathers; the other
// lanes are fetched one texel at a time.
template <cpu::SimdLevel Level>
[[gnu::always_inline]] inline void GatherPair(const uint32_t* texels, IntV first, IntV second,
                                              UintV& left, UintV& right) {
    if constexpr (Level == cpu::SimdLevel::Portable) {
        left = Gather<Level>(texels, first);
        right = Gather<Level>(texels, second);
    } else {
        static_assert(kWidth == 8, "two ymm pair gathers per chunk");
        using Int4 = int32_t __attribute__((vector_size(16)));
        using Long4 = int64_t __attribute__((vector_size(32)));
        const IntV adjacent = second == first + 1;
        UintV halves[2];
        for (int h = 0; h < 2; ++h) {
            const Int4 index = h == 0 ? __builtin_shufflevector(first, first, 0, 1, 2, 3)
                                      : __builtin_shufflevector(first, first, 4, 5, 6, 7);
            const Int4 wanted = h == 0 ? __builtin_shufflevector(adjacent, adjacent, 0, 1, 2, 3)
                                       : __builtin_shufflevector(adjacent, adjacent, 4, 5, 6, 7);
            Long4 mask = __builtin_convertvector(wanted, Long4);  // -1 (fetch) or 0 per pair
            Long4 pairs{};
            asm("vpgatherdq %[mask], (%[base], %[index], 4), %[result]"
                : [result] "+&x"(pairs), [mask] "+&x"(mask)
                : [base] "r"(texels), [index] "x"(index)
                : "memory");
            halves[h] = (UintV)pairs;
        }
        left = __builtin_shufflevector(halves[0], halves[1], 0, 2, 4, 6, 8, 10, 12, 14);
        right = __builtin_shufflevector(halves[0], halves[1], 1, 3, 5, 7, 9, 11, 13, 15);
        if (AnyLane<Level>(~adjacent)) {
            left = adjacent ? left : Gather<Level>(texels, first);
            right = adjacent ? right : Gather<Level>(texels, second);
        }
    }
}

// Below this magnitude a coordinate times the texture size keeps its fraction exactly
// enough to be addressed directly; beyond it the coordinate is first reduced to one period.
constexpr float kDirectLimit = 4194304.0f;  // 2^22 texels

// The texels one axis of a lookup reads: two neighbours, the weight of the second, and
// (border addressing) whether each lies inside the texture.
struct AxisTaps {
    IntV i0, i1;
    FloatV weight;
    IntV in0, in1;
};

// floor for |x| < 2^22, as integers and as floats.
[[gnu::always_inline]] inline void FloorSmall(FloatV x, IntV& i, FloatV& f) {
    i = math::ToInt(x);
    f = math::ToFloat(i);
    const IntV above = f > x;  // truncation went up (negative x with a fraction)
    i += above;                // -1 where above
    f = above ? f - 1.0f : f;
}

// One axis for one address mode. `linear` is 1 where the lane filters linearly, else 0:
// linear filtering reads the texels around u·size − 0.5, point sampling the one at
// floor(u·size).
template <cpu::SimdLevel Level, TextureAddress Mode>
[[gnu::always_inline]] inline AxisTaps Taps(FloatV u, int size, FloatV linear) {
    const FloatV fsize = math::Broadcast(static_cast<float>(size));
    const IntV n = IntV{} + size;
    const IntV zero = IntV{}, last = n - 1;
    const FloatV one = math::Broadcast(1.0f);
    FloatV folded;
    AxisTaps taps;
    taps.in0 = taps.in1 = IntV{} - 1;
    if constexpr (Mode == TextureAddress::Wrap) {
        if ((size & (size - 1)) == 0) {
            // Power-of-two size: address directly and wrap the integer texel index by masking;
            // only coordinates too large for that are reduced to [0, 1] first.
            const IntV large = math::Abs(u) * fsize >= kDirectLimit;
            if (AnyLane<Level>(large)) u = large ? u - math::Floor(u) : u;
            const FloatV x = u * fsize - 0.5f * linear;
            IntV i;
            FloatV f;
            FloorSmall(x, i, f);
            taps.weight = (x - f) * linear;
            taps.i0 = i & last;
            taps.i1 = (i + 1) & last;
            return taps;
        }
        folded = u - math::Floor(u);  // [0, 1]; 1 only by rounding, handled below
    } else if constexpr (Mode == TextureAddress::Mirror) {
        const FloatV t = u - 2.0f * math::Floor(u * 0.5f);  // [0, 2]
        folded = t > one ? 2.0f - t : t;
    } else if constexpr (Mode == TextureAddress::MirrorOnce) {
        folded = VMin(math::Abs(u), one);
    } else if constexpr (Mode == TextureAddress::Border) {
        folded =
            VMin(VMax(u, math::Broadcast(-1.0f)), math::Broadcast(2.0f));  // beyond: all border
    } else {
        folded = VMin(VMax(u, math::Broadcast(0.0f)), one);
    }
    const FloatV x = folded * fsize - 0.5f * linear;  // in [-size - 0.5, 2 size]
    IntV i;
    FloatV f;
    FloorSmall(x, i, f);
    taps.weight = (x - f) * linear;
    if constexpr (Mode == TextureAddress::Wrap) {
        IntV i0 = i < zero ? i + n : i;
        i0 = i0 >= n ? i0 - n : i0;
        taps.i0 = i0;
        taps.i1 = i0 + 1 == n ? zero : i0 + 1;
    } else {
        taps.i0 = VMin(VMax(i, zero), last);
        taps.i1 = VMin(VMax(i + 1, zero), last);
        if constexpr (Mode == TextureAddress::Border) {
            taps.in0 = (i >= zero) & (i < n);
            taps.in1 = (i + 1 >= zero) & (i + 1 < n);
        }
    }
    return taps;
}

template <cpu::SimdLevel Level>
[[gnu::always_inline]] inline AxisTaps TapsFor(TextureAddress mode, FloatV u, int size,
                                               FloatV linear) {
    switch (mode) {
        case TextureAddress::Wrap:
            return Taps<Level, TextureAddress::Wrap>(u, size, linear);
        case TextureAddress::Mirror:
            return Taps<Level, TextureAddress::Mirror>(u, size, linear);
        case TextureAddress::MirrorOnce:
            return Taps<Level, TextureAddress::MirrorOnce>(u, size, linear);
        case TextureAddress::Border:
            return Taps<Level, TextureAddress::Border>(u, size, linear);
        default:
            return Taps<Level, TextureAddress::Clamp>(u, size, linear);
    }
}

[[gnu::always_inline]] inline FloatV Channel(UintV texel, int shift) {
    return math::ToFloat((IntV)((texel >> shift) & 0xFFu));
}

constexpr int kShifts[4] = {16, 8, 0, 24};  // r, g, b, a in 0xAARRGGBB

// Per lane, the squared length of the larger screen-space derivative of the lane's quad in
// texels of `level` (the differences from each quad's top-left pixel to its right and lower
// neighbours).
[[gnu::always_inline]] inline FloatV QuadRho2(FloatV u, FloatV v, const TextureLevel& level) {
#if GPU_VECTOR_WIDTH == 16
#define QUAD_LANES(k)                                                                           \
    k, k, k, k, k + 4, k + 4, k + 4, k + 4, k + 8, k + 8, k + 8, k + 8, k + 12, k + 12, k + 12, \
        k + 12
#elif GPU_VECTOR_WIDTH == 8
#define QUAD_LANES(k) k, k, k, k, k + 4, k + 4, k + 4, k + 4
#else
#error "the shuffles below spell out whole quads of 8 or 16 lanes"
#endif
    const FloatV u0 = __builtin_shufflevector(u, u, QUAD_LANES(0)),
                 v0 = __builtin_shufflevector(v, v, QUAD_LANES(0));
    const FloatV u1 = __builtin_shufflevector(u, u, QUAD_LANES(1)),
                 v1 = __builtin_shufflevector(v, v, QUAD_LANES(1));
    const FloatV u2 = __builtin_shufflevector(u, u, QUAD_LANES(2)),
                 v2 = __builtin_shufflevector(v, v, QUAD_LANES(2));
#undef QUAD_LANES
    const float w = static_cast<float>(level.width), h = static_cast<float>(level.height);
    const FloatV dudx = (u1 - u0) * w, dvdx = (v1 - v0) * h;
    const FloatV dudy = (u2 - u0) * w, dvdy = (v2 - v0) * h;
    const FloatV x = dudx * dudx + dvdx * dvdx, y = dudy * dudy + dvdy * dvdy;
    const FloatV larger = x > y ? x : y;
    return x != x ? x : larger;  // NaN from either side stays NaN
}

// What the lookups of one chunk of lanes fetched: their texels (the first only, for point
// sampling) and the weights that blend them.
struct Fetched {
    UintV texel[4];
    FloatV weightX, weightY;
    bool pointOnly;
};

// Fetches one chunk of lanes from one level. `linear` gives per lane 1 (linear) or 0
// (point); when null, each quad chooses by its derivatives between `magLinear` (at or below
// one texel per pixel) and `minLinear`.
template <cpu::SimdLevel Level>
[[gnu::always_inline]] inline void FetchChunk(const TextureLevel& level,
                                              const SamplerStates& states, const float* u,
                                              const float* v, const float* linear, Fetched& fetched,
                                              float magLinear = 0.0f, float minLinear = 0.0f) {
    FloatV uu = math::Load(u), vv = math::Load(v);
    const FloatV zero = math::Broadcast(0.0f);
    FloatV lin;
    if (linear) {
        lin = math::Load(linear);
    } else {
        const IntV magnified = QuadRho2(uu, vv, level) <= 1.0f;  // NaN: minified
        lin = magnified ? math::Broadcast(magLinear) : math::Broadcast(minLinear);
    }
    const IntV finite = ((math::BitsOf(uu) & 0x7F800000u) != 0x7F800000u) &
                        ((math::BitsOf(vv) & 0x7F800000u) != 0x7F800000u);
    uu = finite ? uu : zero;
    vv = finite ? vv : zero;
    lin = finite ? lin : zero;
    const bool pointOnly = !AnyLane<Level>(lin != 0.0f);

    const AxisTaps x = TapsFor<Level>(states.addressU, uu, level.width, lin);
    const AxisTaps y = TapsFor<Level>(states.addressV, vv, level.height, lin);
    // Non-finite lanes read texel (0, 0) with no weight: index 0 wherever `finite` is clear.
    const IntV row0 = y.i0 * level.pitch, row1 = y.i1 * level.pitch;
    const int taps = pointOnly ? 1 : 4;
    const IntV index[4] = {finite & (row0 + x.i0), finite & (row0 + x.i1), finite & (row1 + x.i0),
                           finite & (row1 + x.i1)};
    UintV* texel = fetched.texel;
    fetched.pointOnly = pointOnly;
    fetched.weightX = x.weight;
    fetched.weightY = y.weight;
    if (pointOnly) {
        texel[0] = Gather<Level>(level.texels, index[0]);
    } else {
        GatherPair<Level>(level.texels, index[0], index[1], texel[0], texel[1]);
        GatherPair<Level>(level.texels, index[2], index[3], texel[2], texel[3]);
    }

    const bool borderU = states.addressU == TextureAddress::Border;
    const bool borderV = states.addressV == TextureAddress::Border;
    if (borderU || borderV) {
        const IntV all = IntV{} - 1;
        const IntV inX0 = borderU ? x.in0 : all, inX1 = borderU ? x.in1 : all;
        const IntV inY0 = borderV ? y.in0 : all, inY1 = borderV ? y.in1 : all;
        const IntV inside[4] = {inX0 & inY0, inX1 & inY0, inX0 & inY1, inX1 & inY1};
        const UintV border = UintV{} + states.borderColor;
        for (int k = 0; k < taps; ++k) texel[k] = (inside[k] | ~finite) ? texel[k] : border;
    }
}

// Blends what FetchChunk fetched and writes the chunk's four channels.
[[gnu::always_inline]] inline void FilterChunk(const Fetched& fetched, float* const out[4]) {
    const UintV* texel = fetched.texel;
    if (fetched.pointOnly) {
        for (int c = 0; c < 4; ++c) math::Store(out[c], Channel(texel[0], kShifts[c]) / 255.0f);
        return;
    }
    for (int c = 0; c < 4; ++c) {
        const FloatV c00 = Channel(texel[0], kShifts[c]), c10 = Channel(texel[1], kShifts[c]);
        const FloatV c01 = Channel(texel[2], kShifts[c]), c11 = Channel(texel[3], kShifts[c]);
        const FloatV top = c00 + (c10 - c00) * fetched.weightX;
        const FloatV bottom = c01 + (c11 - c01) * fetched.weightX;
        math::Store(out[c], (top + (bottom - top) * fetched.weightY) / 255.0f);
    }
}

// One chunk of lanes, fetched and filtered. Reads all of u, v and linear before writing
// out, so the outputs may alias the inputs.
template <cpu::SimdLevel Level>
[[gnu::always_inline]] inline void SampleChunk(const TextureLevel& level,
                                               const SamplerStates& states, const float* u,
                                               const float* v, const float* linear,
                                               float* const out[4]) {
    Fetched fetched;
    FetchChunk<Level>(level, states, u, v, linear, fetched);
    FilterChunk(fetched, out);
}

// Every lane of a batch from one level: all chunks are fetched before any is filtered, so
// the texel fetches of many chunks are under way at once instead of each chunk's filtering
// waiting for its own. `linear` and the filters as for FetchChunk.
template <cpu::SimdLevel Level>
[[gnu::always_inline]] inline void SampleLevelBatch(const TextureLevel& level,
                                                    const SamplerStates& states, const float* u,
                                                    const float* v, const float* linear,
                                                    float* const out[4], float magLinear = 0.0f,
                                                    float minLinear = 0.0f) {
    Fetched fetched[kLanes / kWidth];
    for (int base = 0; base < kLanes; base += kWidth) {
        FetchChunk<Level>(level, states, u + base, v + base, linear ? linear + base : nullptr,
                          fetched[base / kWidth], magLinear, minLinear);
    }
    for (int base = 0; base < kLanes; base += kWidth) {
        float* const chunk[4] = {out[0] + base, out[1] + base, out[2] + base, out[3] + base};
        FilterChunk(fetched[base / kWidth], chunk);
    }
}

void Fill(float* const out[4], float r, float g, float b, float a) {
    for (int l = 0; l < kLanes; ++l) {
        out[0][l] = r;
        out[1][l] = g;
        out[2][l] = b;
        out[3][l] = a;
    }
}

// Squared length of the larger screen-space derivative of a quad, in texels of `level`.
[[gnu::always_inline]] inline float QuadRho2At(const float* u, const float* v, int q,
                                               const TextureLevel& level) {
    const float w = static_cast<float>(level.width), h = static_cast<float>(level.height);
    const int l = 4 * q;
    const float dudx = (u[l + 1] - u[l]) * w, dvdx = (v[l + 1] - v[l]) * h;
    const float dudy = (u[l + 2] - u[l]) * w, dvdy = (v[l + 2] - v[l]) * h;
    const float x = dudx * dudx + dvdx * dvdx, y = dudy * dudy + dvdy * dvdy;
    const float larger = x > y ? x : y;
    return x != x ? x : larger;  // NaN from either side stays NaN
}

constexpr int kLevelsTracked = 16;  // more levels than a 32768-texel texture has

// Mip-mapped sampling: each quad picks its level(s); every chunk is sampled once per level
// its quads use and the results are taken per quad.
template <cpu::SimdLevel Level>
[[gnu::always_inline]] inline void SampleMipmapped(const SamplerBinding& binding, const float* u,
                                                   const float* v, const float* lod,
                                                   const bool* magnified, float* const out[4]) {
    const SamplerStates& states = binding.states;
    const TextureLevel& level0 = binding.levels[0];
    const int last = std::min(static_cast<int>(binding.levels.size()), kLevelsTracked) - 1;
    const int base = std::clamp(states.maxMipLevel, 0, last);
    constexpr int kQuadsPerChunk = kWidth / 4;
    alignas(64) float result[4][kLanes];
    for (int chunk = 0; chunk < kLanes; chunk += kWidth) {
        int level[kQuadsPerChunk], next[kQuadsPerChunk];
        float blend[kQuadsPerChunk];
        alignas(64) float linear[kWidth];
        for (int k = 0; k < kQuadsPerChunk; ++k) {
            const int q = chunk / 4 + k;
            level[k] = next[k] = base;
            blend[k] = 0.0f;
            bool lin = IsLinear(states.magFilter);
            if (!magnified[q]) {
                lin = IsLinear(states.minFilter);
                const float position =
                    std::isnan(lod[q])
                        ? static_cast<float>(last)
                        : std::clamp(lod[q], static_cast<float>(base), static_cast<float>(last));
                if (states.mipFilter == TextureFilter::Point) {
                    level[k] = next[k] =
                        std::clamp(static_cast<int>(std::floor(position + 0.5f)), base, last);
                } else {
                    level[k] = static_cast<int>(std::floor(position));
                    next[k] = std::min(level[k] + 1, last);
                    blend[k] = position - static_cast<float>(level[k]);
                }
            }
            for (int p = 0; p < 4; ++p) linear[4 * k + p] = lin ? 1.0f : 0.0f;
        }
        alignas(64) float sampled[4][kWidth];
        float* const into[4] = {sampled[0], sampled[1], sampled[2], sampled[3]};
        // Finite coordinates are sampled per level; non-finite ones always read level 0's
        // texel (0, 0), which the chunk sampler gives for them at any level only when the
        // level is level 0, so those lanes are fixed up below.
        for (int pass = 0; pass < 2; ++pass) {
            bool done[kLevelsTracked] = {};
            for (int k = 0; k < kQuadsPerChunk; ++k) {
                const int wanted = pass == 0 ? level[k] : next[k];
                if (pass == 1 && blend[k] == 0.0f) continue;
                if (wanted >= kLevelsTracked || done[wanted]) continue;
                done[wanted] = true;
                const TextureLevel& lv =
                    Usable(binding.levels[wanted]) ? binding.levels[wanted] : level0;
                SampleChunk<Level>(lv, states, u + chunk, v + chunk, linear, into);
                for (int k2 = 0; k2 < kQuadsPerChunk; ++k2) {
                    const int want2 = pass == 0 ? level[k2] : next[k2];
                    if (want2 != wanted || (pass == 1 && blend[k2] == 0.0f)) continue;
                    for (int p = 0; p < 4; ++p) {
                        const int l = chunk + 4 * k2 + p;
                        for (int c = 0; c < 4; ++c) {
                            const float s = sampled[c][4 * k2 + p];
                            result[c][l] =
                                pass == 0 ? s : result[c][l] + (s - result[c][l]) * blend[k2];
                        }
                    }
                }
            }
        }
        for (int l = chunk; l < chunk + kWidth; ++l) {
            const bool finite = std::isfinite(u[l]) && std::isfinite(v[l]);
            if (finite) continue;
            const uint32_t t = level0.texels[0];
            for (int c = 0; c < 4; ++c)
                result[c][l] = static_cast<float>((t >> kShifts[c]) & 0xFFu) / 255.0f;
        }
    }
    for (int c = 0; c < 4; ++c) std::copy(result[c], result[c] + kLanes, out[c]);
}

template <cpu::SimdLevel Level>
[[gnu::always_inline]] inline void SampleBatchBody(const SamplerBinding& binding, const float* u,
                                                   const float* v, const float* lodBias,
                                                   float* const out[4]) {
    if (binding.levels.empty() || !Usable(binding.levels[0])) {
        Fill(out, 0.0f, 0.0f, 0.0f, 1.0f);
        return;
    }
    const SamplerStates& states = binding.states;
    const TextureLevel& level0 = binding.levels[0];
    const bool mipmapped = states.mipFilter != TextureFilter::None && binding.levels.size() > 1;
    const float magLinear = IsLinear(states.magFilter) ? 1.0f : 0.0f;
    const float minLinear = IsLinear(states.minFilter) ? 1.0f : 0.0f;
    if (!mipmapped && states.mipLodBias == 0.0f && lodBias == nullptr) {
        // The common case: magnification or minification per quad, straight from the
        // derivatives, within each chunk.
        SampleLevelBatch<Level>(level0, states, u, v, nullptr, out, magLinear, minLinear);
        if (binding.opaque) std::fill_n(out[3], kLanes, 1.0f);
        return;
    }

    // Level of detail per quad.
    float lod[kQuadsPerBatch] = {};
    bool magnified[kQuadsPerBatch];
    for (int q = 0; q < kQuadsPerBatch; ++q) {
        const float rho2 = QuadRho2At(u, v, q, level0);
        const float bias = states.mipLodBias + (lodBias ? lodBias[4 * q] : 0.0f);
        if (bias == 0.0f && !mipmapped) {
            magnified[q] = rho2 <= 1.0f;  // lod <= 0 without the logarithm
        } else {
            lod[q] = 0.5f * std::log2(rho2) + bias;
            magnified[q] = lod[q] <= 0.0f;
        }
    }
    if (mipmapped) {
        SampleMipmapped<Level>(binding, u, v, lod, magnified, out);
    } else {
        alignas(64) float linear[kLanes];
        for (int q = 0; q < kQuadsPerBatch; ++q) {
            const float lin = magnified[q] ? magLinear : minLinear;
            for (int k = 0; k < 4; ++k) linear[4 * q + k] = lin;
        }
        SampleLevelBatch<Level>(level0, states, u, v, linear, out);
    }
    if (binding.opaque) std::fill_n(out[3], kLanes, 1.0f);
}

// The same body compiled for three processor levels, picked once at start-up.
CPU_TARGET_AVX512 void SampleBatchAvx512(const SamplerBinding& binding, const float* u,
                                         const float* v, const float* lodBias,
                                         float* const out[4]) {
    SampleBatchBody<cpu::SimdLevel::Avx512>(binding, u, v, lodBias, out);
}

CPU_TARGET_AVX2 void SampleBatchAvx2(const SamplerBinding& binding, const float* u, const float* v,
                                     const float* lodBias, float* const out[4]) {
    SampleBatchBody<cpu::SimdLevel::Avx2>(binding, u, v, lodBias, out);
}

void SampleBatchPortable(const SamplerBinding& binding, const float* u, const float* v,
                         const float* lodBias, float* const out[4]) {
    SampleBatchBody<cpu::SimdLevel::Portable>(binding, u, v, lodBias, out);
}

}  // namespace

void SampleBatch(const SamplerBinding& binding, const float* u, const float* v,
                 const float* lodBias, float* const out[4]) {
    using Function =
        void (*)(const SamplerBinding&, const float*, const float*, const float*, float* const[4]);
    static const Function function =
        cpu::ForSimdLevel<Function>(SampleBatchAvx512, SampleBatchAvx2, SampleBatchPortable);
    function(binding, u, v, lodBias, out);
}

std::array<float, 4> SampleLevel(const TextureLevel& level, const SamplerStates& states, float u,
                                 float v, bool linear) {
    if (!Usable(level)) return {0.0f, 0.0f, 0.0f, 1.0f};
    // The chunk sampler with every lane at the same coordinate: the same arithmetic as a batch.
    alignas(64) float us[kWidth], vs[kWidth], lin[kWidth], result[4][kWidth];
    std::fill_n(us, kWidth, u);
    std::fill_n(vs, kWidth, v);
    std::fill_n(lin, kWidth, linear ? 1.0f : 0.0f);
    float* const out[4] = {result[0], result[1], result[2], result[3]};
    SampleChunk<cpu::SimdLevel::Portable>(level, states, us, vs, lin, out);
    return {result[0][0], result[1][0], result[2][0], result[3][0]};
}

}  // namespace gpu::software
