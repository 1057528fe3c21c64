// Each micro-operation's loop is chosen by its modifiers, saturation and which sources are
// constants, so the common cases run without per-lane tests.
#pragma GCC optimize("fp-contract=off")  // same bits on every processor variant
#include "platform/gpu/software/shader_micro_interpreter.h"

#include <cmath>

#include "platform/cpu/simd_level.h"
#include "platform/gpu/software/sampler.h"
#include "platform/gpu/software/shader_math.h"

namespace gpu::software {

namespace {

using math::FloatV;
using math::kVectorWidth;
using namespace micro;

// Loop loads and stores whole vectors, so a remainder would make the last chunk run past a
// component's lanes into the next component of the file.
static_assert(kLanes % kVectorWidth == 0, "a batch is a whole number of vector chunks");

// Clamps to [0, 1]. The lower bound has to come first with the comparison this way round: NaN > 0
// is false and selects zero, so the second test never sees a NaN. 1.5 gives 1 and -2 gives 0.
[[gnu::always_inline]] inline FloatV Saturate(FloatV x) {
    const FloatV zero = math::Broadcast(0.0f), one = math::Broadcast(1.0f);
    x = x > zero ? x : zero;  // NaN becomes 0
    return x < one ? x : one;
}

// One micro-operation over all lanes. Sources named in `Uniform` are constants: read once,
// kept in a register, instead of loaded from their broadcast copy in every chunk.
template <int N, bool Modified, bool Saturated, unsigned Uniform, class F>
[[gnu::always_inline]] inline void Loop(float* file, const Micro& m, F f) {
    const float* s[N];
    FloatV constant[N];
    for (int i = 0; i < N; ++i) {
        // Source numbers are component indices, each owning kLanes consecutive floats: register 1,
        // component 2 is index 6 and starts at float 6 * kLanes.
        s[i] = file + m.src[i] * kLanes;
        if (Uniform & (1u << i)) {
            // Lane 0 stands for the whole batch here, which holds only while bit i of `uniform` is
            // set for sources equal in every lane.
            constant[i] = math::Broadcast(s[i][0]);
            if constexpr (Modified) {
                // AND comes before XOR so that abs and negate together give -|x|: -2.0 loses its
                // sign to become 2.0, then the flip makes it -2.0 again.
                constant[i] =
                    math::FloatOf((math::BitsOf(constant[i]) & m.andMask[i]) ^ m.xorMask[i]);
            }
        }
    }
    float* d = file + m.dst * kLanes;
    for (int base = 0; base < kLanes; base += kVectorWidth) {
        // Every varying source of a chunk is loaded before the chunk is stored, so the destination
        // may also be a source, as in r0.x = r0.x + r1.x.
        FloatV x[N];
        for (int i = 0; i < N; ++i) {
            if (Uniform & (1u << i)) {
                x[i] = constant[i];
            } else {
                x[i] = math::Load(s[i] + base);
                if constexpr (Modified)
                    x[i] = math::FloatOf((math::BitsOf(x[i]) & m.andMask[i]) ^ m.xorMask[i]);
            }
        }
        if constexpr (Saturated) {
            math::Store(d + base, Saturate(f(x)));
        } else {
            math::Store(d + base, f(x));
        }
    }
}

// Picks the loop for the micro-operation's modifiers, saturation and, among the `Patterns`
// of constant sources worth a loop of their own, its pattern.
template <int N, unsigned... Patterns, class F>
[[gnu::always_inline]] inline void Run(float* file, const Micro& m, F f) {
    // The saturated and modified loops pass 0 for `Uniform`: constants are then read from their
    // broadcast copies, which gives the same values at the cost of a load per chunk.
    if (m.saturate) {
        if (m.modified) {
            Loop<N, true, true, 0>(file, m, f);
        } else {
            Loop<N, false, true, 0>(file, m, f);
        }
    } else if (m.modified) {
        Loop<N, true, false, 0>(file, m, f);
    } else {
        // The fold tries the patterns in order and stops at the first exact match. A Mad with
        // uniform 0b111 equals none of 0b010, 0b100 and 0b110, so it takes the general loop, as
        // does a kind that lists no patterns.
        bool done = false;
        ((!done && m.uniform == Patterns
              ? (Loop<N, false, false, Patterns>(file, m, f), done = true)
              : false),
         ...);
        if (!done) Loop<N, false, false, 0>(file, m, f);
    }
}

#define LANES __attribute__((always_inline))  // lane kernels inline into the vector loops

// Each micro-operation finishes every lane before the next begins, and they pass values on only
// through `file`, so list order is execution order. Lanes already killed are still computed.
[[gnu::always_inline]] inline void RunMicrosBody(const Micro* micros, size_t count, float* file,
                                                 const SamplerBinding* samplers, uint8_t* killed) {
    for (size_t i = 0; i < count; ++i) {
        const Micro& m = micros[i];
        switch (m.kind) {
            case Kind::Mov:
                Run<1, 0b1>(file, m, [](const FloatV* x) LANES { return x[0]; });
                break;
            case Kind::Abs:
                Run<1>(file, m, [](const FloatV* x) LANES { return math::Abs(x[0]); });
                break;
            case Kind::Frc:
                Run<1>(file, m, [](const FloatV* x) LANES { return math::Fraction(x[0]); });
                break;
            case Kind::Add:
                Run<2, 0b10, 0b01>(file, m, [](const FloatV* x) LANES { return x[0] + x[1]; });
                break;
            case Kind::Sub:
                Run<2, 0b10, 0b01>(file, m, [](const FloatV* x) LANES { return x[0] - x[1]; });
                break;
            case Kind::Mul:
                Run<2, 0b10, 0b01>(file, m, [](const FloatV* x) LANES { return x[0] * x[1]; });
                break;
            case Kind::Min:
                // A false comparison selects x[1], so a NaN on either side, or equal values,
                // return the second source.
                Run<2, 0b10>(file, m,
                             [](const FloatV* x) LANES { return x[0] < x[1] ? x[0] : x[1]; });
                break;
            case Kind::Max:
                // With >= equal values return the first source, so max(+0, -0) is +0; a NaN on
                // either side still returns the second.
                Run<2, 0b10>(file, m,
                             [](const FloatV* x) LANES { return x[0] >= x[1] ? x[0] : x[1]; });
                break;
            case Kind::Mad:
                // Bit 1 is the multiplier and bit 2 the addend. The product is rounded before the
                // addition, since contraction is off, matching the separate multiply and add of
                // the native code.
                Run<3, 0b010, 0b100, 0b110>(
                    file, m, [](const FloatV* x) LANES { return x[0] * x[1] + x[2]; });
                break;
            case Kind::Lrp:
                Run<3>(file, m, [](const FloatV* x) LANES { return x[0] * (x[1] - x[2]) + x[2]; });
                break;
            case Kind::Cmp:
                Run<3>(file, m, [](const FloatV* x) LANES {
                    // -0.0 counts as >= 0 and selects x[1]; NaN selects x[2].
                    return x[0] >= math::Broadcast(0.0f) ? x[1] : x[2];
                });
                break;
            case Kind::Rcp:
                Run<1>(file, m, [](const FloatV* x) LANES { return math::Broadcast(1.0f) / x[0]; });
                break;
            case Kind::Rsq:
                Run<1>(file, m, [](const FloatV* x) LANES {
                    return math::PerLane(x[0], math::ReciprocalSqrt);
                });
                break;
            case Kind::Exp:
                Run<1>(file, m,
                       [](const FloatV* x) LANES { return math::PerLane(x[0], math::Exp2); });
                break;
            case Kind::Log:
                // The native code's log repeats this function's operations in the same order, so a
                // change to one must be made in the other to keep the bits equal.
                Run<1>(file, m, [](const FloatV* x) LANES { return math::Log2Magnitude(x[0]); });
                break;
            case Kind::Cos:
                Run<1>(file, m, [](const FloatV* x) LANES {
                    return math::PerLane(x[0], [](float t) { return std::cos(t); });
                });
                break;
            case Kind::Sin:
                Run<1>(file, m, [](const FloatV* x) LANES {
                    return math::PerLane(x[0], [](float t) { return std::sin(t); });
                });
                break;
            case Kind::Pow:
                Run<2>(file, m, [](const FloatV* x) LANES {
                    FloatV r;
                    for (int l = 0; l < kVectorWidth; ++l) r[l] = math::Power(x[0][l], x[1][l]);
                    return r;
                });
                break;
            case Kind::Dot2Add:  // a.xy, b.xy, c
                // Sources 0-1 are a, 2-3 are b and 4 is c, so 0b01100 means a constant b and
                // 0b11100 a constant b and c. The order of the additions affects rounding and is
                // the same in the native code.
                Run<5, 0b01100, 0b11100>(file, m, [](const FloatV* x) LANES {
                    return (x[0] * x[2] + x[1] * x[3]) + x[4];
                });
                break;
            case Kind::Dot3:  // a.xyz, b.xyz
                Run<6, 0b111000>(file, m, [](const FloatV* x) LANES {
                    return (x[0] * x[3] + x[1] * x[4]) + x[2] * x[5];
                });
                break;
            case Kind::Dot4:  // a.xyzw, b.xyzw
                // The high four bits are b; 0b11110001 also has a.x constant.
                Run<8, 0b11110000, 0b11110001>(file, m, [](const FloatV* x) LANES {
                    return ((x[0] * x[4] + x[1] * x[5]) + x[2] * x[6]) + x[3] * x[7];
                });
                break;
            case Kind::CrossTerm:
                Run<4>(file, m, [](const FloatV* x) LANES { return x[0] * x[1] - x[2] * x[3]; });
                break;
            case Kind::TexLd: {
                // Texture loads bypass Run, so source masks, `saturate` and `uniform` play no part
                // here. In mode 0 the `w` pointer is formed but not read, in line with SourceCount
                // giving 2.
                const float* u = file + m.src[0] * kLanes;
                const float* v = file + m.src[1] * kLanes;
                const float* w = file + m.src[2] * kLanes;
                const float* bias = nullptr;
                if (m.texMode == 1) {  // texldp: divide by w first
                    // The quotients go to the reserved coordinate register because later
                    // micro-operations may still read the undivided u and v. For example, u = 6, v
                    // = 2, w = 2 samples at (3, 1).
                    float* pu = file + Component(kCoordReg, 0) * kLanes;
                    float* pv = file + Component(kCoordReg, 1) * kLanes;
                    for (int base = 0; base < kLanes; base += kVectorWidth) {
                        const FloatV wv = math::Load(w + base);
                        math::Store(pu + base, math::Load(u + base) / wv);
                        math::Store(pv + base, math::Load(v + base) / wv);
                    }
                    u = pu;
                    v = pv;
                } else if (m.texMode == 2) {
                    bias = w;
                }
                // The four results fill consecutive components from m.dst, which is why
                // WrittenCount reports 4 for this kind.
                float* const out[4] = {file + m.dst * kLanes, file + (m.dst + 1) * kLanes,
                                       file + (m.dst + 2) * kLanes, file + (m.dst + 3) * kLanes};
                SampleBatch(samplers[m.sampler], u, v, bias, out);
                break;
            }
            case Kind::TexKill:
                for (int c = 0; c < 4; ++c) {
                    // For this kind texMode is a mask of components to test: 0b0011 checks only
                    // src[0] and src[1].
                    if (!(m.texMode & (1u << c))) continue;
                    const float* x = file + m.src[c] * kLanes;
                    // OR keeps a lane killed once any test has failed, so the flags must be
                    // initialised before the run. Zero, -0.0 and NaN are not below zero and leave
                    // the lane alone.
                    for (int l = 0; l < kLanes; ++l) killed[l] |= x[l] < 0.0f;
                }
                break;
        }
    }
}

}  // namespace

void RunMicros(const Micro* micros, size_t count, float* file, const SamplerBinding* samplers,
               uint8_t* killed) {
    cpu::RunForSimdLevel<RunMicrosBody>(micros, count, file, samplers, killed);
}

}  // namespace gpu::software
