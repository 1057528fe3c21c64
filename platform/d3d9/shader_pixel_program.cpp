// Pixel programs: a validated ps_2_0 stream is translated once into a flat list of
// per-component micro-operations over one register file (temps, inputs, constants and
// outputs each have fixed places in it), so running a batch is a tight loop per
// micro-operation over all lanes, 16 at a time as vectors, with no decoding left.
//
// A batch copies the inputs the program reads into the file, broadcasts the constants it
// reads, runs the micro-operations and copies the outputs out.
#pragma GCC optimize("fp-contract=off")  // same bits on every processor variant

#include <algorithm>
#include <atomic>
#include <bit>
#include <cmath>
#include <cstring>
#include <memory>

#include "platform/bytecode/sm2_validator.h"
#include "platform/d3d9/sampler.h"
#include "platform/d3d9/shader_math.h"
#include "platform/d3d9/shader_micro_ops.h"
#include "platform/d3d9/shader_native_code.h"
#include "platform/d3d9/shader_vm.h"

namespace gpu {

namespace {

using math::FloatV;
using math::kVectorWidth;
using sm2::Opcode;
using sm2::RegisterType;
using namespace micro;

static_assert(kLanes % kVectorWidth == 0, "a batch is a whole number of vector chunks");

// ---- batch execution
// ---------------------------------------------------------------------------------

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
        s[i] = file + m.src[i] * kLanes;
        if (Uniform & (1u << i)) {
            constant[i] = math::Broadcast(s[i][0]);
            if constexpr (Modified) {
                constant[i] =
                    math::FloatOf((math::BitsOf(constant[i]) & m.andMask[i]) ^ m.xorMask[i]);
            }
        }
    }
    float* d = file + m.dst * kLanes;
    for (int base = 0; base < kLanes; base += kVectorWidth) {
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
    if (m.saturate) {
        if (m.modified) {
            Loop<N, true, true, 0>(file, m, f);
        } else {
            Loop<N, false, true, 0>(file, m, f);
        }
    } else if (m.modified) {
        Loop<N, true, false, 0>(file, m, f);
    } else {
        bool done = false;
        ((!done && m.uniform == Patterns
              ? (Loop<N, false, false, Patterns>(file, m, f), done = true)
              : false),
         ...);
        if (!done) Loop<N, false, false, 0>(file, m, f);
    }
}

#define LANES __attribute__((always_inline))  // lane kernels inline into the vector loops

__attribute__((target_clones("avx512f", "avx2", "default"))) void RunMicros(
    const Micro* micros, size_t count, float* file, const SamplerBinding* samplers,
    uint8_t* killed) {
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
                Run<2, 0b10>(file, m,
                             [](const FloatV* x) LANES { return x[0] < x[1] ? x[0] : x[1]; });
                break;
            case Kind::Max:
                Run<2, 0b10>(file, m,
                             [](const FloatV* x) LANES { return x[0] >= x[1] ? x[0] : x[1]; });
                break;
            case Kind::Mad:
                Run<3, 0b010, 0b100, 0b110>(
                    file, m, [](const FloatV* x) LANES { return x[0] * x[1] + x[2]; });
                break;
            case Kind::Lrp:
                Run<3>(file, m, [](const FloatV* x) LANES { return x[0] * (x[1] - x[2]) + x[2]; });
                break;
            case Kind::Cmp:
                Run<3>(file, m, [](const FloatV* x) LANES {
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
                Run<8, 0b11110000, 0b11110001>(file, m, [](const FloatV* x) LANES {
                    return ((x[0] * x[4] + x[1] * x[5]) + x[2] * x[6]) + x[3] * x[7];
                });
                break;
            case Kind::CrossTerm:
                Run<4>(file, m, [](const FloatV* x) LANES { return x[0] * x[1] - x[2] * x[3]; });
                break;
            case Kind::TexLd: {
                const float* u = file + m.src[0] * kLanes;
                const float* v = file + m.src[1] * kLanes;
                const float* w = file + m.src[2] * kLanes;
                const float* bias = nullptr;
                if (m.texMode == 1) {  // texldp: divide by w first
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
                float* const out[4] = {file + m.dst * kLanes, file + (m.dst + 1) * kLanes,
                                       file + (m.dst + 2) * kLanes, file + (m.dst + 3) * kLanes};
                SampleBatch(samplers[m.sampler], u, v, bias, out);
                break;
            }
            case Kind::TexKill:
                for (int c = 0; c < 4; ++c) {
                    if (!(m.texMode & (1u << c))) continue;
                    const float* x = file + m.src[c] * kLanes;
                    for (int l = 0; l < kLanes; ++l) killed[l] |= x[l] < 0.0f;
                }
                break;
        }
    }
}

// ---- translation
// ----------------------------------------------------------------------------------

// A source operand of the instruction being translated, as component indices per swizzled
// position plus its modifier masks.
struct SourceRef {
    int reg = 0;
    std::array<uint16_t, 4> at{};
    uint32_t andMask = 0xFFFFFFFFu;
    uint32_t xorMask = 0;
};

class PixelProgramImpl final : public PixelProgram {
  public:
    uint32_t texCoordInputMask() const override { return texCoordMask_; }
    uint32_t colorInputMask() const override { return colorMask_; }
    uint32_t inputComponents(int reg) const override {
        uint32_t components = 0;
        if (reg < 0 || reg >= kConstBase - kTexCoordBase) return 0;
        for (int c = 0; c < 4; ++c) {
            if (read_[Component(kTexCoordBase + reg, c)]) components |= 1u << c;
        }
        return components;
    }
    uint32_t samplerMask() const override { return samplerMask_; }
    bool writesDepth() const override { return writesDepth_; }

    void Shade(const PixelBatchInput& in, const std::array<float, 4>* constants,
               const SamplerBinding* samplers, PixelBatchOutput& out) const override;

    bool Build(const sm2::ShaderCode& code, std::string& error);

  private:
    static SourceRef MakeSource(const sm2::SourceParameter& s, int regOffset = 0);
    bool Emit(const sm2::Instruction& in, int target, std::vector<Micro>& micros,
              std::string& error);
    void NoteReads(const std::vector<Micro>& micros);

    void PlanSteps();

    std::vector<Micro> micros_;
    // The program in runs: each either compiled to native code or left to the interpreter.
    struct Step {
        size_t first;
        size_t count;
        std::unique_ptr<NativeSegment> native;
    };
    std::vector<Step> steps_;
    std::array<std::array<float, 4>, sm2::ps20::kFloatConstants> defined_{};
    uint32_t definedMask_ = 0;
    uint32_t texCoordMask_ = 0;
    uint32_t colorMask_ = 0;
    uint32_t samplerMask_ = 0;
    bool writesDepth_ = false;
    bool kills_ = false;
    uint64_t id_ = 0;  // unique per program, for the per-thread constant cache

    // The per-batch moves into and out of the register file, listed once at translation.
    struct Copy {
        uint16_t component;  // in the file
        uint8_t reg;         // inputs: t# then v# (v0 = 8); constants: c#; outputs: oC#
        uint8_t c;
        bool written;  // outputs: whether the program writes the component
    };
    std::vector<Copy> inputs_;
    std::vector<Copy> constants_;
    std::vector<uint16_t> zeroed_;
    std::vector<Copy> outputs_;

    // Per file component: read by the program / written by it / read before any write.
    std::array<bool, kFileRegisters * 4> read_{};
    std::array<bool, kFileRegisters * 4> written_{};
    std::array<bool, kFileRegisters * 4> readFirst_{};
};

int RegisterBase(RegisterType type) {
    switch (type) {
        case RegisterType::Texture:
            return kTexCoordBase;
        case RegisterType::Input:
            return kColorBase;
        case RegisterType::Const:
            return kConstBase;
        case RegisterType::ColorOut:
            return kOutputBase;
        case RegisterType::DepthOut:
            return kDepthReg;
        default:
            return kTempBase;
    }
}

SourceRef PixelProgramImpl::MakeSource(const sm2::SourceParameter& s, int regOffset) {
    SourceRef ref;
    ref.reg = RegisterBase(s.type) + static_cast<int>(s.number) + regOffset;
    for (uint32_t p = 0; p < 4; ++p)
        ref.at[p] = Component(ref.reg, static_cast<int>(sm2::SwizzleComponent(s.swizzle, p)));
    switch (s.modifier) {
        case sm2::SourceModifier::Negate:
            ref.xorMask = 0x80000000u;
            break;
        case sm2::SourceModifier::Abs:
            ref.andMask = 0x7FFFFFFFu;
            break;
        case sm2::SourceModifier::AbsNegate:
            ref.andMask = 0x7FFFFFFFu;
            ref.xorMask = 0x80000000u;
            break;
        default:
            break;
    }
    return ref;
}

// Builder of one micro-operation.
struct MicroBuilder {
    Micro m;
    int n = 0;
    MicroBuilder(Kind kind, uint16_t dst, bool saturate) {
        m.kind = kind;
        m.dst = dst;
        m.saturate = saturate;
    }
    MicroBuilder& From(const SourceRef& s, int position) {
        m.src[n] = s.at[position];
        m.andMask[n] = s.andMask;
        m.xorMask[n] = s.xorMask;
        m.modified |= s.andMask != 0xFFFFFFFFu || s.xorMask != 0;
        ++n;
        return *this;
    }
    MicroBuilder& FromComponent(uint16_t component) {
        m.src[n] = component;
        m.andMask[n] = 0xFFFFFFFFu;
        m.xorMask[n] = 0;
        ++n;
        return *this;
    }
};

// Emits the micro-operations of one arithmetic or texture instruction, writing its result
// register `target` (the destination, or the scratch register when the destination
// overlaps a source in a way that per-component writing would corrupt).
bool PixelProgramImpl::Emit(const sm2::Instruction& in, int target, std::vector<Micro>& micros,
                            std::string& error) {
    const sm2::DestinationParameter& dst = in.destination;
    const uint32_t mask = dst.writeMask;
    const bool sat = (dst.resultModifier & sm2::kResultSaturate) != 0;
    SourceRef s[3];
    for (uint32_t k = 0; k < in.sourceCount && k < 3; ++k) s[k] = MakeSource(in.sources[k]);
    auto componentwise = [&](Kind kind, int arity) {
        for (int c = 0; c < 4; ++c) {
            if (!(mask & (1u << c))) continue;
            MicroBuilder b(kind, Component(target, c), sat);
            for (int k = 0; k < arity; ++k) b.From(s[k], c);
            micros.push_back(b.m);
        }
    };
    // A scalar result: computed into the first masked component, copied to the others.
    auto replicated = [&](MicroBuilder b) {
        int first = -1;
        for (int c = 0; c < 4; ++c) {
            if (!(mask & (1u << c))) continue;
            if (first < 0) {
                first = c;
                b.m.dst = Component(target, c);
                micros.push_back(b.m);
            } else {
                micros.push_back(MicroBuilder(Kind::Mov, Component(target, c), false)
                                     .FromComponent(Component(target, first))
                                     .m);
            }
        }
    };
    auto dot = [&](Kind kind, const SourceRef& a, const SourceRef& b, int n) {
        MicroBuilder m(kind, 0, sat);
        for (int i = 0; i < n; ++i) m.From(a, i);
        for (int i = 0; i < n; ++i) m.From(b, i);
        return m;
    };

    switch (in.opcode) {
        case Opcode::Mov:
            componentwise(Kind::Mov, 1);
            break;
        case Opcode::Abs:
            componentwise(Kind::Abs, 1);
            break;
        case Opcode::Frc:
            componentwise(Kind::Frc, 1);
            break;
        case Opcode::Add:
            componentwise(Kind::Add, 2);
            break;
        case Opcode::Sub:
            componentwise(Kind::Sub, 2);
            break;
        case Opcode::Mul:
            componentwise(Kind::Mul, 2);
            break;
        case Opcode::Min:
            componentwise(Kind::Min, 2);
            break;
        case Opcode::Max:
            componentwise(Kind::Max, 2);
            break;
        case Opcode::Mad:
            componentwise(Kind::Mad, 3);
            break;
        case Opcode::Lrp:
            componentwise(Kind::Lrp, 3);
            break;
        case Opcode::Cmp:
            componentwise(Kind::Cmp, 3);
            break;
        case Opcode::Rcp:
            replicated(MicroBuilder(Kind::Rcp, 0, sat).From(s[0], 0));
            break;
        case Opcode::Rsq:
            replicated(MicroBuilder(Kind::Rsq, 0, sat).From(s[0], 0));
            break;
        case Opcode::Exp:
            replicated(MicroBuilder(Kind::Exp, 0, sat).From(s[0], 0));
            break;
        case Opcode::Log:
            replicated(MicroBuilder(Kind::Log, 0, sat).From(s[0], 0));
            break;
        case Opcode::Pow:
            replicated(MicroBuilder(Kind::Pow, 0, sat).From(s[0], 0).From(s[1], 0));
            break;
        case Opcode::Dp3:
            replicated(dot(Kind::Dot3, s[0], s[1], 3));
            break;
        case Opcode::Dp4:
            replicated(dot(Kind::Dot4, s[0], s[1], 4));
            break;
        case Opcode::Dp2Add:
            replicated(dot(Kind::Dot2Add, s[0], s[1], 2).From(s[2], 0));
            break;
        case Opcode::M4x4:
        case Opcode::M4x3:
        case Opcode::M3x4:
        case Opcode::M3x3:
        case Opcode::M3x2: {
            const bool four = in.opcode == Opcode::M4x4 || in.opcode == Opcode::M4x3;
            const int rows = in.opcode == Opcode::M4x4 || in.opcode == Opcode::M3x4 ? 4
                             : in.opcode == Opcode::M3x2                            ? 2
                                                                                    : 3;
            for (int row = 0; row < rows; ++row) {
                MicroBuilder b = dot(four ? Kind::Dot4 : Kind::Dot3, s[0],
                                     MakeSource(in.sources[1], row), four ? 4 : 3);
                b.m.dst = Component(target, row);
                micros.push_back(b.m);
            }
            break;
        }
        case Opcode::Crs: {
            // x = a.y b.z - a.z b.y, y = a.z b.x - a.x b.z, z = a.x b.y - a.y b.x
            constexpr int kTerms[3][4] = {{1, 2, 2, 1}, {2, 0, 0, 2}, {0, 1, 1, 0}};
            for (int c = 0; c < 3; ++c) {
                if (!(mask & (1u << c))) continue;
                const int* t = kTerms[c];
                micros.push_back(MicroBuilder(Kind::CrossTerm, Component(target, c), sat)
                                     .From(s[0], t[0])
                                     .From(s[1], t[1])
                                     .From(s[0], t[2])
                                     .From(s[1], t[3])
                                     .m);
            }
            break;
        }
        case Opcode::Nrm: {
            MicroBuilder length = dot(Kind::Dot3, s[0], s[0], 3);
            length.m.saturate = false;
            length.m.dst = Component(kNrmReg, 0);
            micros.push_back(length.m);
            micros.push_back(MicroBuilder(Kind::Rsq, Component(kNrmReg, 0), false)
                                 .FromComponent(Component(kNrmReg, 0))
                                 .m);
            for (int c = 0; c < 4; ++c) {
                if (!(mask & (1u << c))) continue;
                micros.push_back(MicroBuilder(Kind::Mul, Component(target, c), sat)
                                     .From(s[0], c)
                                     .FromComponent(Component(kNrmReg, 0))
                                     .m);
            }
            break;
        }
        case Opcode::SinCos:
            if (mask & 1u)
                micros.push_back(
                    MicroBuilder(Kind::Cos, Component(target, 0), sat).From(s[0], 0).m);
            if (mask & 2u)
                micros.push_back(
                    MicroBuilder(Kind::Sin, Component(target, 1), sat).From(s[0], 0).m);
            break;
        case Opcode::Tex: {
            MicroBuilder b(Kind::TexLd, Component(target, 0), false);
            b.From(s[0], 0).From(s[0], 1).From(s[0], 3);
            b.m.sampler = static_cast<uint8_t>(in.sources[1].number);
            b.m.texMode = static_cast<uint8_t>(in.control);
            micros.push_back(b.m);
            break;
        }
        default:
            error = std::string(sm2::OpcodeName(in.opcode)) + " is not supported by the pixel VM";
            return false;
    }
    return true;
}

// True when a micro-operation reads a component of `target` that an earlier one of the
// same instruction wrote, other than a deliberate copy of a scalar result.
bool Overlaps(const std::vector<Micro>& micros, int target) {
    std::vector<uint16_t> written;
    for (const Micro& m : micros) {
        const bool replicaCopy = m.kind == Kind::Mov && !written.empty() &&
                                 m.src[0] == written.front() && m.src[0] / 4 == target;
        if (!replicaCopy) {
            for (int i = 0; i < SourceCount(m); ++i) {
                if (std::find(written.begin(), written.end(), m.src[i]) != written.end())
                    return true;
            }
        }
        for (int k = 0; k < WrittenCount(m); ++k) {
            if ((m.dst + k) / 4 == target) written.push_back(static_cast<uint16_t>(m.dst + k));
        }
    }
    return false;
}

// Reads of a plain copy (mov without modifiers) go straight to its source for as long as
// neither changes, so the copy itself usually becomes dead.
void PropagateCopies(std::vector<Micro>& micros) {
    std::array<int, kFileRegisters * 4> copyOf;
    copyOf.fill(-1);
    for (Micro& m : micros) {
        for (int i = 0; i < SourceCount(m); ++i) {
            if (copyOf[m.src[i]] >= 0) m.src[i] = static_cast<uint16_t>(copyOf[m.src[i]]);
        }
        for (int k = 0; k < WrittenCount(m); ++k) {
            const int written = m.dst + k;
            copyOf[static_cast<size_t>(written)] = -1;
            std::replace(copyOf.begin(), copyOf.end(), written, -1);
        }
        if (m.kind == Kind::Mov && !m.saturate && !m.modified && m.src[0] != m.dst)
            copyOf[m.dst] = m.src[0];
    }
}

// Drops the micro-operations whose results are overwritten or never read before the end,
// where only the outputs count.
void DropUnread(std::vector<Micro>& micros) {
    std::array<bool, kFileRegisters * 4> live{};
    std::fill(live.begin() + Component(kOutputBase, 0), live.begin() + Component(kDepthReg + 1, 0),
              true);
    std::vector<Micro> kept;
    for (auto m = micros.rbegin(); m != micros.rend(); ++m) {
        bool needed = m->kind == Kind::TexKill;
        for (int k = 0; k < WrittenCount(*m); ++k) needed |= live[m->dst + k];
        if (!needed) continue;
        for (int k = 0; k < WrittenCount(*m); ++k) live[m->dst + k] = false;
        for (int i = 0; i < SourceCount(*m); ++i) live[m->src[i]] = true;
        kept.push_back(*m);
    }
    micros.assign(kept.rbegin(), kept.rend());
}

void PixelProgramImpl::NoteReads(const std::vector<Micro>& micros) {
    for (const Micro& m : micros) {
        for (int i = 0; i < SourceCount(m); ++i) {
            read_[m.src[i]] = true;
            if (!written_[m.src[i]]) readFirst_[m.src[i]] = true;
        }
        for (int k = 0; k < WrittenCount(m); ++k) written_[m.dst + k] = true;
    }
}

bool PixelProgramImpl::Build(const sm2::ShaderCode& code, std::string& error) {
    for (const sm2::Instruction& in : code.instructions) {
        const sm2::DestinationParameter& dst = in.destination;
        switch (in.opcode) {
            case Opcode::Dcl:
                if (dst.type == RegisterType::Sampler) samplerMask_ |= 1u << dst.number;
                if (dst.type == RegisterType::Texture) texCoordMask_ |= 1u << dst.number;
                if (dst.type == RegisterType::Input) colorMask_ |= 1u << dst.number;
                continue;
            case Opcode::Def:
                for (int c = 0; c < 4; ++c)
                    defined_[dst.number][c] = std::bit_cast<float>(in.literal[c]);
                definedMask_ |= 1u << dst.number;
                continue;
            case Opcode::Nop:
                continue;
            case Opcode::TexKill: {
                Micro m;
                m.kind = Kind::TexKill;
                kills_ = true;
                m.texMode = static_cast<uint8_t>(dst.writeMask);
                const int reg = RegisterBase(dst.type) + static_cast<int>(dst.number);
                for (int c = 0; c < 4; ++c) m.src[c] = Component(reg, c);
                micros_.push_back(m);
                continue;
            }
            default:
                break;
        }
        if (dst.type == RegisterType::DepthOut) writesDepth_ = true;
        const int target = RegisterBase(dst.type) + static_cast<int>(dst.number);
        std::vector<Micro> micros;
        if (!Emit(in, target, micros, error)) return false;
        if (Overlaps(micros, target)) {
            // Compute into the scratch register, then copy the written components over.
            micros.clear();
            Emit(in, kScratchReg, micros, error);
            for (int c = 0; c < 4; ++c) {
                if (!(dst.writeMask & (1u << c))) continue;
                micros.push_back(MicroBuilder(Kind::Mov, Component(target, c), false)
                                     .FromComponent(Component(kScratchReg, c))
                                     .m);
            }
        }
        micros_.insert(micros_.end(), micros.begin(), micros.end());
    }
    PropagateCopies(micros_);
    DropUnread(micros_);
    NoteReads(micros_);

    // Sources in the constant region hold one value in every lane.
    for (Micro& m : micros_) {
        if (m.kind == Kind::TexLd || m.kind == Kind::TexKill) continue;
        for (int i = 0; i < SourceCount(m); ++i) {
            if (m.src[i] >= Component(kConstBase, 0) && m.src[i] < Component(kOutputBase, 0))
                m.uniform |= 1u << i;
        }
    }

    PlanSteps();

    static std::atomic<uint64_t> nextId{1};
    id_ = nextId++;
    for (int r = 0; r < kConstBase - kTexCoordBase; ++r) {  // t0-t7, v0-v1
        for (int c = 0; c < 4; ++c) {
            const uint16_t k = Component(kTexCoordBase + r, c);
            if (read_[k])
                inputs_.push_back({k, static_cast<uint8_t>(r), static_cast<uint8_t>(c), false});
        }
    }
    for (int r = 0; r < static_cast<int>(sm2::ps20::kFloatConstants); ++r) {
        for (int c = 0; c < 4; ++c) {
            const uint16_t k = Component(kConstBase + r, c);
            if (read_[k])
                constants_.push_back({k, static_cast<uint8_t>(r), static_cast<uint8_t>(c), false});
        }
    }
    for (int k = Component(kTempBase, 0); k < Component(kTempBase + sm2::ps20::kTemps, 0); ++k) {
        if (readFirst_[k]) zeroed_.push_back(static_cast<uint16_t>(k));
    }
    for (int r = 0; r < static_cast<int>(sm2::ps20::kColorOutputs); ++r) {
        bool any = false;
        for (int c = 0; c < 4; ++c) any |= written_[Component(kOutputBase + r, c)];
        if (r != 0 && !any) continue;
        for (int c = 0; c < 4; ++c) {
            const uint16_t k = Component(kOutputBase + r, c);
            outputs_.push_back({k, static_cast<uint8_t>(r), static_cast<uint8_t>(c), written_[k]});
        }
    }
    return true;
}

// Runs of arithmetic long enough to gain from native code get it; the rest is interpreted.
void PixelProgramImpl::PlanSteps() {
    constexpr size_t kShortestNativeRun = 4;
    std::vector<ComponentSet> liveAfter(micros_.size());
    ComponentSet live;
    for (int k = Component(kOutputBase, 0); k < Component(kDepthReg + 1, 0); ++k)
        live.set(static_cast<size_t>(k));
    for (size_t i = micros_.size(); i-- > 0;) {
        liveAfter[i] = live;
        const Micro& m = micros_[i];
        for (int k = 0; k < WrittenCount(m); ++k) live.reset(m.dst + static_cast<size_t>(k));
        for (int k = 0; k < SourceCount(m); ++k) live.set(m.src[static_cast<size_t>(k)]);
    }
    const bool native = NativeSegment::Available();
    size_t i = 0;
    while (i < micros_.size()) {
        size_t end = i;
        while (native && end < micros_.size() && NativeSegment::Covers(micros_[end])) ++end;
        if (end - i >= kShortestNativeRun) {
            auto code = NativeSegment::Compile(std::span(micros_).subspan(i, end - i),
                                               std::span(liveAfter).subspan(i, end - i));
            if (code) {
                steps_.push_back({i, end - i, std::move(code)});
                i = end;
                continue;
            }
        }
        end = std::max(end, i + 1);
        if (!steps_.empty() && !steps_.back().native) {
            steps_.back().count += end - i;
        } else {
            steps_.push_back({i, end - i, nullptr});
        }
        i = end;
    }
}

// Per-thread register file, made once per thread (on the heap: it is too large for the
// static thread-local area some loaders reserve).
float* ThreadRegisterFile() {
    struct Aligned {
        alignas(64) float lanes[kFileRegisters * 4 * kLanes];
    };
    thread_local const std::unique_ptr<Aligned> file = std::make_unique<Aligned>();
    return file->lanes;
}

// What the thread's register file holds in its constant region: which program filled it
// last and with what values, so unchanged constants are not broadcast again every batch.
struct ConstantCache {
    uint64_t program = 0;
    std::vector<float> values;
};

void PixelProgramImpl::Shade(const PixelBatchInput& in, const std::array<float, 4>* constants,
                             const SamplerBinding* samplers, PixelBatchOutput& out) const {
    float* file = ThreadRegisterFile();
    auto lanes = [&](int component) { return file + component * kLanes; };

    for (const Copy& copy : inputs_) {
        const auto& source = copy.reg < kColorBase - kTexCoordBase
                                 ? in.texCoord[copy.reg][copy.c]
                                 : in.color[copy.reg - (kColorBase - kTexCoordBase)][copy.c];
        std::copy_n(source.data(), kLanes, lanes(copy.component));
    }
    // Constants: the program's own def values win over the device's registers.
    thread_local ConstantCache cache;
    float values[sm2::ps20::kFloatConstants * 4];
    for (size_t i = 0; i < constants_.size(); ++i) {
        const Copy& k = constants_[i];
        values[i] = (definedMask_ & (1u << k.reg)) || constants == nullptr ? defined_[k.reg][k.c]
                                                                           : constants[k.reg][k.c];
    }
    if (cache.program != id_ ||
        !std::equal(values, values + constants_.size(), cache.values.begin())) {
        for (size_t i = 0; i < constants_.size(); ++i)
            std::fill_n(lanes(constants_[i].component), kLanes, values[i]);
        cache.program = id_;
        cache.values.assign(values, values + constants_.size());
    }
    // Temps read before any write start at 0, so a batch never sees another batch's values.
    for (uint16_t k : zeroed_) std::fill_n(lanes(k), kLanes, 0.0f);

    static const SamplerBinding kUnbound[sm2::ps20::kSamplers] = {};
    alignas(64) uint8_t killed[kLanes] = {};
    for (const Step& step : steps_) {
        if (step.native) {
            step.native->Run(file);
        } else {
            RunMicros(micros_.data() + step.first, step.count, file, samplers ? samplers : kUnbound,
                      killed);
        }
    }
    out.killedLanes.reset();
    if (kills_) {
        for (int l = 0; l < kLanes; ++l) {
            if (killed[l]) out.killedLanes.set(l);
        }
    }

    // oC0, and every oC# the program writes, are copied out; components it leaves unwritten read 0.
    for (const Copy& copy : outputs_) {
        if (copy.written) {
            std::copy_n(lanes(copy.component), kLanes, out.color[copy.reg][copy.c].data());
        } else {
            out.color[copy.reg][copy.c].fill(0.0f);
        }
    }
    if (writesDepth_) std::copy_n(lanes(Component(kDepthReg, 0)), kLanes, out.depth.data());
}

}  // namespace

std::unique_ptr<PixelProgram> PixelProgram::Translate(std::span<const uint32_t> tokens,
                                                      std::string& error) {
    sm2::ShaderCode code;
    if (!sm2::ReadShader(tokens, code, error)) return nullptr;
    if ((code.version & sm2::kVersionTypeMask) != sm2::kPixelShaderType) {
        error = "not a pixel shader";
        return nullptr;
    }
    if (!sm2::ValidateShader(code, error)) return nullptr;
    auto program = std::make_unique<PixelProgramImpl>();
    if (!program->Build(code, error)) return nullptr;
    return program;
}

}  // namespace gpu
