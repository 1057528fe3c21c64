// Every stage and every processor variant (the AVX-512 one has fused multiply-add) must
// round each multiply and add on its own, so a program gives the same bits everywhere.
#pragma GCC optimize("fp-contract=off")
#include "platform/d3d9/sampler.h"

#include <algorithm>
#include <cmath>

#include "platform/d3d9/shader_math.h"

namespace gpu {

namespace {

using math::Floor;

bool Usable(const TextureLevel& level) {
    return level.texels != nullptr && level.width > 0 && level.height > 0 && level.pitch >= level.width;
}

bool IsLinear(TextureFilter filter) {
    return filter == TextureFilter::Linear || filter == TextureFilter::Anisotropic;
}

// The texels one axis of a lookup reads: two neighbours, the weight of the second, and
// whether each lies inside the texture (only border addressing reads outside).
struct AxisTaps {
    int i0, i1;
    float weight;
    bool in0, in1;
};

// Folds a finite coordinate into the range its address mode reads, in floating point.
template <TextureAddress Mode>
[[gnu::always_inline]] inline float Fold(float u) {
    if constexpr (Mode == TextureAddress::Wrap) {
        return u - Floor(u);  // [0, 1]; 1 only by rounding, handled by the index wrap
    } else if constexpr (Mode == TextureAddress::Mirror) {
        const float t = u - 2.0f * Floor(u * 0.5f);  // [0, 2]
        return t > 1.0f ? 2.0f - t : t;
    } else if constexpr (Mode == TextureAddress::MirrorOnce) {
        return std::min(std::fabs(u), 1.0f);
    } else if constexpr (Mode == TextureAddress::Border) {
        return std::min(std::max(u, -1.0f), 2.0f);  // beyond this every tap is border
    } else {
        return std::min(std::max(u, 0.0f), 1.0f);
    }
}

template <TextureAddress Mode>
[[gnu::always_inline]] inline AxisTaps Taps(float u, int size, float linear) {
    const float x = Fold<Mode>(u) * static_cast<float>(size) - 0.5f * linear;
    const float xf = Floor(x);
    const int i = static_cast<int>(xf);  // in [-size - 1, 2 * size] after folding
    AxisTaps taps;
    taps.weight = (x - xf) * linear;
    taps.in0 = taps.in1 = true;
    if constexpr (Mode == TextureAddress::Wrap) {
        int i0 = i < 0 ? i + size : i;
        i0 = i0 >= size ? i0 - size : i0;
        taps.i0 = i0;
        taps.i1 = i0 + 1 == size ? 0 : i0 + 1;
    } else if constexpr (Mode == TextureAddress::Border) {
        taps.in0 = i >= 0 && i < size;
        taps.in1 = i + 1 >= 0 && i + 1 < size;
        taps.i0 = std::clamp(i, 0, size - 1);
        taps.i1 = std::clamp(i + 1, 0, size - 1);
    } else {
        taps.i0 = std::clamp(i, 0, size - 1);
        taps.i1 = std::clamp(i + 1, 0, size - 1);
    }
    return taps;
}

AxisTaps TapsFor(TextureAddress mode, float u, int size, float linear) {
    switch (mode) {
        case TextureAddress::Wrap: return Taps<TextureAddress::Wrap>(u, size, linear);
        case TextureAddress::Mirror: return Taps<TextureAddress::Mirror>(u, size, linear);
        case TextureAddress::MirrorOnce: return Taps<TextureAddress::MirrorOnce>(u, size, linear);
        case TextureAddress::Border: return Taps<TextureAddress::Border>(u, size, linear);
        default: return Taps<TextureAddress::Clamp>(u, size, linear);
    }
}

[[gnu::always_inline]] inline bool Finite(float x) {
    return (math::BitsOf(x) & 0x7F800000u) != 0x7F800000u;
}

[[gnu::always_inline]] inline float Channel(uint32_t texel, int shift) {
    return static_cast<float>((texel >> shift) & 0xFFu);
}

// Blends four texels (x0y0, x1y0, x0y1, x1y1) into r, g, b, a in [0, 1].
[[gnu::always_inline]] inline void Blend(uint32_t t00, uint32_t t10, uint32_t t01, uint32_t t11,
                                         float fx, float fy, float rgba[4]) {
    constexpr int kShifts[4] = {16, 8, 0, 24};
    for (int c = 0; c < 4; ++c) {
        const int s = kShifts[c];
        const float c00 = Channel(t00, s), c10 = Channel(t10, s);
        const float c01 = Channel(t01, s), c11 = Channel(t11, s);
        const float top = c00 + (c10 - c00) * fx;
        const float bottom = c01 + (c11 - c01) * fx;
        rgba[c] = (top + (bottom - top) * fy) / 255.0f;
    }
}

// The batch path for one level and fixed address modes, 16 lanes at a time as vectors:
// coordinates to texel indices and weights, texel fetches, then blending. `linear` is 1 for
// lanes of quads that filter linearly, else 0.
using math::FloatV;
using math::IntV;
using math::UintV;

template <class T>
[[gnu::always_inline]] inline T VMin(T a, T b) { return a < b ? a : b; }
template <class T>
[[gnu::always_inline]] inline T VMax(T a, T b) { return a > b ? a : b; }

struct AxisTapsV {
    IntV i0, i1;
    FloatV weight;
    IntV in0, in1;  // lane masks: tap inside the texture (border addressing only)
};

template <TextureAddress Mode>
[[gnu::always_inline]] inline FloatV FoldV(FloatV u) {
    const FloatV zero = math::Broadcast(0.0f), one = math::Broadcast(1.0f);
    if constexpr (Mode == TextureAddress::Wrap) {
        return u - Floor(u);
    } else if constexpr (Mode == TextureAddress::Mirror) {
        const FloatV t = u - 2.0f * Floor(u * 0.5f);
        return t > one ? 2.0f - t : t;
    } else if constexpr (Mode == TextureAddress::MirrorOnce) {
        return VMin(math::Abs(u), one);
    } else if constexpr (Mode == TextureAddress::Border) {
        return VMin(VMax(u, math::Broadcast(-1.0f)), math::Broadcast(2.0f));
    } else {
        return VMin(VMax(u, zero), one);
    }
}

template <TextureAddress Mode>
[[gnu::always_inline]] inline AxisTapsV TapsV(FloatV u, int size, FloatV linear) {
    const FloatV x = FoldV<Mode>(u) * static_cast<float>(size) - 0.5f * linear;
    const FloatV xf = Floor(x);
    const IntV i = math::ToInt(xf);
    const IntV n = IntV{} + size;
    const IntV zero = IntV{}, last = n - 1;
    AxisTapsV taps;
    taps.weight = (x - xf) * linear;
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

[[gnu::always_inline]] inline FloatV ChannelV(UintV texel, int shift) {
    return math::ToFloat((IntV)((texel >> shift) & 0xFFu));
}

template <TextureAddress ModeU, TextureAddress ModeV>
[[gnu::always_inline]] inline void SampleLevelBatch(const TextureLevel& level, uint32_t border, const float* u,
                                                    const float* v, const float* linear, float* const out[4]) {
    constexpr bool kBorder = ModeU == TextureAddress::Border || ModeV == TextureAddress::Border;
    const int pitch = level.pitch;
    for (int base = 0; base < kLanes; base += math::kVectorWidth) {
        FloatV uu = math::Load(u + base), vv = math::Load(v + base);
        const IntV finite = ((math::BitsOf(uu) & 0x7F800000u) != 0x7F800000u) &
                            ((math::BitsOf(vv) & 0x7F800000u) != 0x7F800000u);
        const FloatV zero = math::Broadcast(0.0f);
        uu = finite ? uu : zero;
        vv = finite ? vv : zero;
        const FloatV lin = finite ? math::Load(linear + base) : zero;
        const AxisTapsV x = TapsV<ModeU>(uu, level.width, lin);
        const AxisTapsV y = TapsV<ModeV>(vv, level.height, lin);
        const IntV row0 = y.i0 * pitch, row1 = y.i1 * pitch;
        // Non-finite lanes read texel (0, 0) four times with no weight.
        const IntV index[4] = {finite & (row0 + x.i0), finite & (row0 + x.i1), finite & (row1 + x.i0),
                               finite & (row1 + x.i1)};
        UintV texel[4];
        for (int k = 0; k < 4; ++k) {
            for (int j = 0; j < math::kVectorWidth; ++j) texel[k][j] = level.texels[index[k][j]];
        }
        if constexpr (kBorder) {
            const IntV inX0 = ModeU == TextureAddress::Border ? x.in0 : IntV{} - 1;
            const IntV inX1 = ModeU == TextureAddress::Border ? x.in1 : IntV{} - 1;
            const IntV inY0 = ModeV == TextureAddress::Border ? y.in0 : IntV{} - 1;
            const IntV inY1 = ModeV == TextureAddress::Border ? y.in1 : IntV{} - 1;
            const IntV inside[4] = {inX0 & inY0, inX1 & inY0, inX0 & inY1, inX1 & inY1};
            const UintV outside = UintV{} + border;
            for (int k = 0; k < 4; ++k) texel[k] = (inside[k] | ~finite) ? texel[k] : outside;
        }
        constexpr int kShifts[4] = {16, 8, 0, 24};
        for (int c = 0; c < 4; ++c) {
            const FloatV c00 = ChannelV(texel[0], kShifts[c]), c10 = ChannelV(texel[1], kShifts[c]);
            const FloatV c01 = ChannelV(texel[2], kShifts[c]), c11 = ChannelV(texel[3], kShifts[c]);
            const FloatV top = c00 + (c10 - c00) * x.weight;
            const FloatV bottom = c01 + (c11 - c01) * x.weight;
            math::Store(out[c] + base, (top + (bottom - top) * y.weight) / 255.0f);
        }
    }
}

// Mixed address modes per axis are rare; they take the lane-by-lane path.
void SampleLevelLanes(const TextureLevel& level, const SamplerStates& states, const float* u,
                      const float* v, const float* linear, float* const out[4]);

void Fill(float* const out[4], float r, float g, float b, float a) {
    for (int l = 0; l < kLanes; ++l) {
        out[0][l] = r;
        out[1][l] = g;
        out[2][l] = b;
        out[3][l] = a;
    }
}

// Squared length of the larger screen-space derivative of a quad, in texels of `level`.
[[gnu::always_inline]] inline float QuadRho2(const float* u, const float* v, int q, const TextureLevel& level) {
    const float w = static_cast<float>(level.width), h = static_cast<float>(level.height);
    const int l = 4 * q;
    const float dudx = (u[l + 1] - u[l]) * w, dvdx = (v[l + 1] - v[l]) * h;
    const float dudy = (u[l + 2] - u[l]) * w, dvdy = (v[l + 2] - v[l]) * h;
    return std::max(dudx * dudx + dvdx * dvdx, dudy * dudy + dvdy * dvdy);
}

}  // namespace

std::array<float, 4> SampleLevel(const TextureLevel& level, const SamplerStates& states, float u,
                                 float v, bool linear) {
    if (!Usable(level)) return {0.0f, 0.0f, 0.0f, 1.0f};
    uint32_t t[4];
    float fx = 0.0f, fy = 0.0f;
    if (!Finite(u) || !Finite(v)) {
        t[0] = t[1] = t[2] = t[3] = level.texels[0];
    } else {
        const float lin = linear ? 1.0f : 0.0f;
        const AxisTaps x = TapsFor(states.addressU, u, level.width, lin);
        const AxisTaps y = TapsFor(states.addressV, v, level.height, lin);
        const uint32_t* row0 = level.texels + static_cast<ptrdiff_t>(y.i0) * level.pitch;
        const uint32_t* row1 = level.texels + static_cast<ptrdiff_t>(y.i1) * level.pitch;
        t[0] = x.in0 && y.in0 ? row0[x.i0] : states.borderColor;
        t[1] = x.in1 && y.in0 ? row0[x.i1] : states.borderColor;
        t[2] = x.in0 && y.in1 ? row1[x.i0] : states.borderColor;
        t[3] = x.in1 && y.in1 ? row1[x.i1] : states.borderColor;
        fx = x.weight;
        fy = y.weight;
    }
    std::array<float, 4> rgba;
    Blend(t[0], t[1], t[2], t[3], fx, fy, rgba.data());
    return rgba;
}

namespace {

void SampleLevelLanes(const TextureLevel& level, const SamplerStates& states, const float* u,
                      const float* v, const float* linear, float* const out[4]) {
    float result[4][kLanes];
    for (int l = 0; l < kLanes; ++l) {
        const std::array<float, 4> c = SampleLevel(level, states, u[l], v[l], linear[l] != 0.0f);
        for (int ch = 0; ch < 4; ++ch) result[ch][l] = c[ch];
    }
    for (int ch = 0; ch < 4; ++ch) std::copy(result[ch], result[ch] + kLanes, out[ch]);
}

}  // namespace

__attribute__((target_clones("avx512f", "avx2", "default")))
void SampleBatch(const SamplerBinding& binding, const float* u, const float* v, const float* lodBias,
                 float* const out[4]) {
    if (binding.levels.empty() || !Usable(binding.levels[0])) {
        Fill(out, 0.0f, 0.0f, 0.0f, 1.0f);
        return;
    }
    const SamplerStates& states = binding.states;
    const TextureLevel& level0 = binding.levels[0];
    const size_t levelCount = binding.levels.size();
    const bool magLinear = IsLinear(states.magFilter);
    const bool minLinear = IsLinear(states.minFilter);

    const bool mipmapped = states.mipFilter != TextureFilter::None && levelCount > 1;

    // Level of detail per quad.
    float lod[kQuadsPerBatch] = {};
    bool magnified[kQuadsPerBatch];
    for (int q = 0; q < kQuadsPerBatch; ++q) {
        const float rho2 = QuadRho2(u, v, q, level0);
        const float bias = states.mipLodBias + (lodBias ? lodBias[4 * q] : 0.0f);
        if (bias == 0.0f && !mipmapped) {
            magnified[q] = rho2 <= 1.0f;  // lod <= 0 without the logarithm
        } else {
            lod[q] = 0.5f * std::log2(rho2) + bias;
            magnified[q] = lod[q] <= 0.0f;
        }
    }

    if (!mipmapped) {
        float linear[kLanes];
        for (int q = 0; q < kQuadsPerBatch; ++q) {
            const float lin = (magnified[q] ? magLinear : minLinear) ? 1.0f : 0.0f;
            for (int k = 0; k < 4; ++k) linear[4 * q + k] = lin;
        }
        const uint32_t border = states.borderColor;
        if (states.addressU != states.addressV) {
            SampleLevelLanes(level0, states, u, v, linear, out);
        } else if (states.addressU == TextureAddress::Wrap) {
            SampleLevelBatch<TextureAddress::Wrap, TextureAddress::Wrap>(level0, border, u, v, linear, out);
        } else if (states.addressU == TextureAddress::Mirror) {
            SampleLevelBatch<TextureAddress::Mirror, TextureAddress::Mirror>(level0, border, u, v, linear, out);
        } else if (states.addressU == TextureAddress::MirrorOnce) {
            SampleLevelBatch<TextureAddress::MirrorOnce, TextureAddress::MirrorOnce>(level0, border, u, v, linear,
                                                                                     out);
        } else if (states.addressU == TextureAddress::Border) {
            SampleLevelBatch<TextureAddress::Border, TextureAddress::Border>(level0, border, u, v, linear, out);
        } else {
            SampleLevelBatch<TextureAddress::Clamp, TextureAddress::Clamp>(level0, border, u, v, linear, out);
        }
    } else {
        // Mip selection is per quad; each quad is sampled lane by lane.
        const int last = static_cast<int>(levelCount) - 1;
        const int base = std::clamp(states.maxMipLevel, 0, last);
        float result[4][kLanes];
        for (int q = 0; q < kQuadsPerBatch; ++q) {
            int level = base, next = base;
            float blend = 0.0f;
            bool linear = magLinear;
            if (!magnified[q]) {
                linear = minLinear;
                const float position = std::isnan(lod[q]) ? static_cast<float>(last)
                                                          : std::clamp(lod[q], static_cast<float>(base),
                                                                       static_cast<float>(last));
                if (states.mipFilter == TextureFilter::Point) {
                    level = next = std::clamp(static_cast<int>(std::floor(position + 0.5f)), base, last);
                } else {
                    level = static_cast<int>(std::floor(position));
                    next = std::min(level + 1, last);
                    blend = position - static_cast<float>(level);
                }
            }
            for (int k = 0; k < 4; ++k) {
                const int l = 4 * q + k;
                std::array<float, 4> c;
                if (!Finite(u[l]) || !Finite(v[l])) {
                    const uint32_t t = level0.texels[0];
                    c = {Channel(t, 16) / 255.0f, Channel(t, 8) / 255.0f, Channel(t, 0) / 255.0f,
                         Channel(t, 24) / 255.0f};
                } else {
                    const TextureLevel& a = Usable(binding.levels[level]) ? binding.levels[level] : level0;
                    c = SampleLevel(a, states, u[l], v[l], linear);
                    if (blend > 0.0f) {
                        const TextureLevel& b = Usable(binding.levels[next]) ? binding.levels[next] : level0;
                        const std::array<float, 4> d = SampleLevel(b, states, u[l], v[l], linear);
                        for (int ch = 0; ch < 4; ++ch) c[ch] += (d[ch] - c[ch]) * blend;
                    }
                }
                for (int ch = 0; ch < 4; ++ch) result[ch][l] = c[ch];
            }
        }
        for (int ch = 0; ch < 4; ++ch) std::copy(result[ch], result[ch] + kLanes, out[ch]);
    }
    if (binding.opaque) {
        for (int l = 0; l < kLanes; ++l) out[3][l] = 1.0f;
    }
}

}  // namespace gpu
