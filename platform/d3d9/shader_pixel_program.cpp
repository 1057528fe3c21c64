// Pixel programs: a validated ps_2_0 stream becomes a flat list of pre-decoded operations
// (register banks and indices resolved, swizzles and modifiers turned into per-component
// pointers and bit masks). Each operation then runs over a whole batch in 16-lane vector
// chunks; within a chunk every source is read before any destination component is written,
// so a destination may overlap its sources freely.
// Every stage and every processor variant (the AVX-512 one has fused multiply-add) must
// round each multiply and add on its own, so a program gives the same bits everywhere.
#pragma GCC optimize("fp-contract=off")
#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>

#include "platform/bytecode/sm2_validator.h"
#include "platform/d3d9/sampler.h"
#include "platform/d3d9/shader_math.h"
#include "platform/d3d9/shader_vm.h"

namespace gpu {

namespace {

using math::FloatV;
using math::IntV;
using math::kVectorWidth;
using math::UintV;
using sm2::Opcode;
using sm2::RegisterType;

// Lane kernels must inline into the vector code that calls them.
#define INLINE_LANE __attribute__((always_inline))

static_assert(kLanes % kVectorWidth == 0, "a batch is a whole number of vector chunks");
static_assert(kLanes <= 64, "killedLanes holds one bit per lane");

// Where an operand lives. The file holds r0-r11 plus registers of the VM's own.
enum class Bank : uint8_t { File, TexCoord, Color, Output, Const };
constexpr int kDepthRegister = 12;     // oDepth, copied out at the end of a batch
constexpr int kCoordRegister = 13;     // texldp / texldb coordinates
constexpr int kFileRegisters = 14;

enum class PixelOp : uint8_t {
    Mov, Add, Sub, Mad, Mul, Min, Max, Cmp, Lrp, Frc, Abs,
    Rcp, Rsq, Exp, Log, Pow,
    Dp3, Dp4, Dp2Add, Matrix, Crs, Nrm, SinCos,
    TexLd, TexKill,
};

struct Operand {
    Bank bank = Bank::File;
    uint8_t reg = 0;
    std::array<uint8_t, 4> swizzle{0, 1, 2, 3};
    uint32_t andMask = 0xFFFFFFFFu;  // abs clears the sign bit
    uint32_t xorMask = 0;            // negate flips it
};

struct Operation {
    PixelOp op = PixelOp::Mov;
    uint8_t mask = 0xF;
    bool saturate = false;
    Bank dstBank = Bank::File;
    uint8_t dstReg = 0;
    uint8_t rows = 0;     // Matrix: destination components
    uint8_t columns = 0;  // Matrix: dot-product length
    uint8_t sampler = 0;
    uint8_t texMode = 0;  // 0 texld, 1 texldp, 2 texldb
    std::array<Operand, 3> src{};
};

// ---- batch execution -------------------------------------------------------------------------

// A source resolved for one batch: per swizzled position a lane pointer, or a uniform value
// (constants) with the modifier already applied.
struct Source {
    const float* lanes[4];
    float uniform[4];
    bool isUniform;
    bool modified;
    uint32_t andMask, xorMask;

    [[gnu::always_inline]] FloatV Get(int position, int base) const {
        if (isUniform) return math::Broadcast(uniform[position]);
        const FloatV x = math::Load(lanes[position] + base);
        if (!modified) return x;
        return math::FloatOf((math::BitsOf(x) & andMask) ^ xorMask);
    }
};

struct Banks {
    float* file;
    const PixelBatchInput* in;
    PixelBatchOutput* out;
    const std::array<float, 4>* constants;  // 32, with def values already merged
};

const float* RegisterLanes(const Banks& banks, Bank bank, int reg, int component) {
    switch (bank) {
        case Bank::TexCoord: return banks.in->texCoord[reg][component].data();
        case Bank::Color: return banks.in->color[reg][component].data();
        case Bank::Output: return banks.out->color[reg][component].data();
        default: return banks.file + (reg * 4 + component) * kLanes;
    }
}

[[gnu::always_inline]] inline Source Resolve(const Banks& banks, const Operand& o, int regOffset = 0) {
    Source s;
    s.andMask = o.andMask;
    s.xorMask = o.xorMask;
    s.modified = o.andMask != 0xFFFFFFFFu || o.xorMask != 0;
    s.isUniform = o.bank == Bank::Const;
    if (s.isUniform) {
        const std::array<float, 4>& c = banks.constants[o.reg + regOffset];
        for (int p = 0; p < 4; ++p) {
            const uint32_t bits = (std::bit_cast<uint32_t>(c[o.swizzle[p]]) & o.andMask) ^ o.xorMask;
            s.uniform[p] = std::bit_cast<float>(bits);
        }
    } else {
        for (int p = 0; p < 4; ++p) s.lanes[p] = RegisterLanes(banks, o.bank, o.reg + regOffset, o.swizzle[p]);
    }
    return s;
}

[[gnu::always_inline]] inline FloatV Saturate(FloatV x) {
    const FloatV zero = math::Broadcast(0.0f), one = math::Broadcast(1.0f);
    x = x > zero ? x : zero;  // NaN becomes 0
    return x < one ? x : one;
}

struct Destination {
    float* lanes[4];
    uint8_t mask;
    bool saturate;

    [[gnu::always_inline]] void Write(const FloatV r[4], int base) const {
        for (int c = 0; c < 4; ++c) {
            if (mask & (1u << c)) math::Store(lanes[c] + base, saturate ? Saturate(r[c]) : r[c]);
        }
    }
    [[gnu::always_inline]] void WriteAll(FloatV r, int base) const {
        if (saturate) r = Saturate(r);
        for (int c = 0; c < 4; ++c) {
            if (mask & (1u << c)) math::Store(lanes[c] + base, r);
        }
    }
};

template <class F>
[[gnu::always_inline]] inline void Unary(const Source& a, const Destination& d, F f) {
    for (int base = 0; base < kLanes; base += kVectorWidth) {
        FloatV r[4] = {};
        for (int c = 0; c < 4; ++c) {
            if (d.mask & (1u << c)) r[c] = f(a.Get(c, base));
        }
        d.Write(r, base);
    }
}

template <class F>
[[gnu::always_inline]] inline void Binary(const Source& a, const Source& b, const Destination& d, F f) {
    for (int base = 0; base < kLanes; base += kVectorWidth) {
        FloatV r[4] = {};
        for (int c = 0; c < 4; ++c) {
            if (d.mask & (1u << c)) r[c] = f(a.Get(c, base), b.Get(c, base));
        }
        d.Write(r, base);
    }
}

template <class F>
[[gnu::always_inline]] inline void Ternary(const Source& a, const Source& b, const Source& e,
                                           const Destination& d, F f) {
    for (int base = 0; base < kLanes; base += kVectorWidth) {
        FloatV r[4] = {};
        for (int c = 0; c < 4; ++c) {
            if (d.mask & (1u << c)) r[c] = f(a.Get(c, base), b.Get(c, base), e.Get(c, base));
        }
        d.Write(r, base);
    }
}

// Scalar instructions read the source's first swizzled component and write it everywhere.
template <class F>
[[gnu::always_inline]] inline void Scalar(const Source& a, const Destination& d, F f) {
    for (int base = 0; base < kLanes; base += kVectorWidth) d.WriteAll(f(a.Get(0, base)), base);
}

[[gnu::always_inline]] inline FloatV Dot(const Source& a, const Source& b, int n, int base) {
    FloatV sum = a.Get(0, base) * b.Get(0, base);
    for (int i = 1; i < n; ++i) sum += a.Get(i, base) * b.Get(i, base);
    return sum;
}

__attribute__((target_clones("avx512f", "avx2", "default")))
void RunOperations(const Operation* ops, size_t count, const Banks& banks, const SamplerBinding* samplers) {
    for (size_t i = 0; i < count; ++i) {
        const Operation& op = ops[i];
        if (op.op == PixelOp::TexKill) {
            const Source a = Resolve(banks, op.src[0]);
            uint64_t killed = 0;
            for (int l = 0; l < kLanes; ++l) {
                bool any = false;
                for (int c = 0; c < 4; ++c) {
                    if (op.mask & (1u << c)) any |= a.lanes[c][l] < 0.0f;
                }
                killed |= static_cast<uint64_t>(any) << l;
            }
            banks.out->killedLanes |= killed;
            continue;
        }

        Destination d;
        d.mask = op.mask;
        d.saturate = op.saturate;
        for (int c = 0; c < 4; ++c) {
            d.lanes[c] = op.dstBank == Bank::Output ? banks.out->color[op.dstReg][c].data()
                                                    : banks.file + (op.dstReg * 4 + c) * kLanes;
        }
        const Source a = Resolve(banks, op.src[0]);
        const Source b = Resolve(banks, op.src[1]);
        const Source e = Resolve(banks, op.src[2]);

        switch (op.op) {
            case PixelOp::Mov: Unary(a, d, [](FloatV x) INLINE_LANE { return x; }); break;
            case PixelOp::Abs: Unary(a, d, [](FloatV x) INLINE_LANE { return math::Abs(x); }); break;
            case PixelOp::Frc: Unary(a, d, [](FloatV x) INLINE_LANE { return math::Fraction(x); }); break;
            case PixelOp::Add: Binary(a, b, d, [](FloatV x, FloatV y) INLINE_LANE { return x + y; }); break;
            case PixelOp::Sub: Binary(a, b, d, [](FloatV x, FloatV y) INLINE_LANE { return x - y; }); break;
            case PixelOp::Mul: Binary(a, b, d, [](FloatV x, FloatV y) INLINE_LANE { return x * y; }); break;
            case PixelOp::Min: Binary(a, b, d, [](FloatV x, FloatV y) INLINE_LANE { return x < y ? x : y; }); break;
            case PixelOp::Max: Binary(a, b, d, [](FloatV x, FloatV y) INLINE_LANE { return x >= y ? x : y; }); break;
            case PixelOp::Mad:
                Ternary(a, b, e, d, [](FloatV x, FloatV y, FloatV z) INLINE_LANE { return x * y + z; });
                break;
            case PixelOp::Lrp:
                Ternary(a, b, e, d, [](FloatV x, FloatV y, FloatV z) INLINE_LANE { return x * (y - z) + z; });
                break;
            case PixelOp::Cmp:
                Ternary(a, b, e, d, [](FloatV x, FloatV y, FloatV z) INLINE_LANE {
                    return x >= math::Broadcast(0.0f) ? y : z;
                });
                break;
            case PixelOp::Rcp:
                Scalar(a, d, [](FloatV x) INLINE_LANE { return math::Broadcast(1.0f) / x; });
                break;
            case PixelOp::Rsq:
                Scalar(a, d, [](FloatV x) INLINE_LANE { return math::PerLane(x, math::ReciprocalSqrt); });
                break;
            case PixelOp::Exp: Scalar(a, d, [](FloatV x) INLINE_LANE { return math::PerLane(x, math::Exp2); }); break;
            case PixelOp::Log: Scalar(a, d, [](FloatV x) INLINE_LANE { return math::Log2Magnitude(x); }); break;
            case PixelOp::Pow:
                for (int base = 0; base < kLanes; base += kVectorWidth) {
                    const FloatV x = a.Get(0, base), y = b.Get(0, base);
                    FloatV r;
                    for (int l = 0; l < kVectorWidth; ++l) r[l] = math::Power(x[l], y[l]);
                    d.WriteAll(r, base);
                }
                break;
            case PixelOp::Dp3:
                for (int base = 0; base < kLanes; base += kVectorWidth) d.WriteAll(Dot(a, b, 3, base), base);
                break;
            case PixelOp::Dp4:
                for (int base = 0; base < kLanes; base += kVectorWidth) d.WriteAll(Dot(a, b, 4, base), base);
                break;
            case PixelOp::Dp2Add:
                for (int base = 0; base < kLanes; base += kVectorWidth)
                    d.WriteAll(Dot(a, b, 2, base) + e.Get(0, base), base);
                break;
            case PixelOp::Matrix: {
                Source rows[4];
                for (int r = 0; r < op.rows; ++r) rows[r] = Resolve(banks, op.src[1], r);
                for (int base = 0; base < kLanes; base += kVectorWidth) {
                    FloatV r[4] = {};
                    for (int row = 0; row < op.rows; ++row) r[row] = Dot(a, rows[row], op.columns, base);
                    d.Write(r, base);
                }
                break;
            }
            case PixelOp::Crs:
                for (int base = 0; base < kLanes; base += kVectorWidth) {
                    const FloatV ax = a.Get(0, base), ay = a.Get(1, base), az = a.Get(2, base);
                    const FloatV bx = b.Get(0, base), by = b.Get(1, base), bz = b.Get(2, base);
                    const FloatV r[4] = {ay * bz - az * by, az * bx - ax * bz, ax * by - ay * bx, FloatV{}};
                    d.Write(r, base);
                }
                break;
            case PixelOp::Nrm:
                for (int base = 0; base < kLanes; base += kVectorWidth) {
                    const FloatV inv = math::PerLane(Dot(a, a, 3, base), math::ReciprocalSqrt);
                    const FloatV r[4] = {a.Get(0, base) * inv, a.Get(1, base) * inv, a.Get(2, base) * inv,
                                         a.Get(3, base) * inv};
                    d.Write(r, base);
                }
                break;
            case PixelOp::SinCos:
                for (int base = 0; base < kLanes; base += kVectorWidth) {
                    const FloatV x = a.Get(0, base);
                    const FloatV r[4] = {math::PerLane(x, [](float t) { return std::cos(t); }),
                                         math::PerLane(x, [](float t) { return std::sin(t); }), FloatV{},
                                         FloatV{}};
                    d.Write(r, base);
                }
                break;
            case PixelOp::TexLd: {
                const float* u = a.lanes[0];
                const float* v = a.lanes[1];
                const float* bias = nullptr;
                float* scratch = banks.file + kCoordRegister * 4 * kLanes;
                if (op.texMode == 1) {  // texldp: divide by w first
                    for (int l = 0; l < kLanes; ++l) {
                        const float w = a.lanes[3][l];
                        scratch[l] = u[l] / w;
                        scratch[kLanes + l] = v[l] / w;
                    }
                    u = scratch;
                    v = scratch + kLanes;
                } else if (op.texMode == 2) {
                    bias = a.lanes[3];
                }
                SampleBatch(samplers[op.sampler], u, v, bias, d.lanes);
                break;
            }
            case PixelOp::TexKill:
                break;
        }
    }
}

// ---- translation ---------------------------------------------------------------------------------

class PixelProgramImpl final : public PixelProgram {
public:
    uint32_t texCoordInputMask() const override { return texCoordMask_; }
    uint32_t colorInputMask() const override { return colorMask_; }
    uint32_t samplerMask() const override { return samplerMask_; }
    bool writesDepth() const override { return writesDepth_; }

    void Shade(const PixelBatchInput& in, const std::array<float, 4>* constants, const SamplerBinding* samplers,
               PixelBatchOutput& out) const override;

    bool Build(const sm2::ShaderCode& code, std::string& error);

private:
    Operand MakeSource(const sm2::SourceParameter& s);
    void NoteRead(const Operand& o, uint32_t positions);
    void NoteWrite(Bank bank, int reg, uint32_t mask);

    std::vector<Operation> ops_;
    std::array<std::array<float, 4>, sm2::ps20::kFloatConstants> defined_{};
    uint32_t definedMask_ = 0;
    uint32_t texCoordMask_ = 0;
    uint32_t colorMask_ = 0;
    uint32_t samplerMask_ = 0;
    bool writesDepth_ = false;
    // Temp components that may be read before any write; zeroed at the start of a batch so
    // a batch never sees another batch's values.
    std::array<uint8_t, sm2::ps20::kTemps> readBeforeWrite_{};
    std::array<uint8_t, sm2::ps20::kTemps> written_{};
    std::array<uint8_t, sm2::ps20::kColorOutputs> outputWritten_{};
};

Operand PixelProgramImpl::MakeSource(const sm2::SourceParameter& s) {
    Operand o;
    switch (s.type) {
        case RegisterType::Texture: o.bank = Bank::TexCoord; break;
        case RegisterType::Input: o.bank = Bank::Color; break;
        case RegisterType::Const: o.bank = Bank::Const; break;
        default: o.bank = Bank::File; break;
    }
    o.reg = static_cast<uint8_t>(s.number);
    for (uint32_t p = 0; p < 4; ++p) o.swizzle[p] = static_cast<uint8_t>(sm2::SwizzleComponent(s.swizzle, p));
    switch (s.modifier) {
        case sm2::SourceModifier::Negate: o.xorMask = 0x80000000u; break;
        case sm2::SourceModifier::Abs: o.andMask = 0x7FFFFFFFu; break;
        case sm2::SourceModifier::AbsNegate:
            o.andMask = 0x7FFFFFFFu;
            o.xorMask = 0x80000000u;
            break;
        default: break;
    }
    return o;
}

void PixelProgramImpl::NoteRead(const Operand& o, uint32_t positions) {
    if (o.bank != Bank::File || o.reg >= sm2::ps20::kTemps) return;
    for (uint32_t p = 0; p < 4; ++p) {
        if (!(positions & (1u << p))) continue;
        const uint8_t bit = static_cast<uint8_t>(1u << o.swizzle[p]);
        if (!(written_[o.reg] & bit)) readBeforeWrite_[o.reg] |= bit;
    }
}

void PixelProgramImpl::NoteWrite(Bank bank, int reg, uint32_t mask) {
    if (bank == Bank::File && reg < static_cast<int>(sm2::ps20::kTemps)) written_[reg] |= static_cast<uint8_t>(mask);
    if (bank == Bank::Output) outputWritten_[reg] |= static_cast<uint8_t>(mask);
}

bool PixelProgramImpl::Build(const sm2::ShaderCode& code, std::string& error) {
    for (const sm2::Instruction& in : code.instructions) {
        const sm2::DestinationParameter& dst = in.destination;
        if (in.opcode == Opcode::Dcl) {
            if (dst.type == RegisterType::Sampler) samplerMask_ |= 1u << dst.number;
            if (dst.type == RegisterType::Texture) texCoordMask_ |= 1u << dst.number;
            if (dst.type == RegisterType::Input) colorMask_ |= 1u << dst.number;
            continue;
        }
        if (in.opcode == Opcode::Def) {
            for (int c = 0; c < 4; ++c) defined_[dst.number][c] = std::bit_cast<float>(in.literal[c]);
            definedMask_ |= 1u << dst.number;
            continue;
        }
        if (in.opcode == Opcode::Nop) continue;

        Operation op;
        op.mask = static_cast<uint8_t>(dst.writeMask);
        op.saturate = (dst.resultModifier & sm2::kResultSaturate) != 0;
        switch (dst.type) {
            case RegisterType::ColorOut: op.dstBank = Bank::Output; op.dstReg = static_cast<uint8_t>(dst.number); break;
            case RegisterType::DepthOut:
                op.dstBank = Bank::File;
                op.dstReg = kDepthRegister;
                writesDepth_ = true;
                break;
            case RegisterType::Texture: op.dstBank = Bank::TexCoord; op.dstReg = static_cast<uint8_t>(dst.number); break;
            default: op.dstBank = Bank::File; op.dstReg = static_cast<uint8_t>(dst.number); break;
        }
        for (uint32_t s = 0; s < in.sourceCount && s < 3; ++s) op.src[s] = MakeSource(in.sources[s]);

        // Positions of each source the operation reads.
        uint32_t reads[3] = {op.mask, op.mask, op.mask};
        switch (in.opcode) {
            case Opcode::Mov: op.op = PixelOp::Mov; break;
            case Opcode::Add: op.op = PixelOp::Add; break;
            case Opcode::Sub: op.op = PixelOp::Sub; break;
            case Opcode::Mad: op.op = PixelOp::Mad; break;
            case Opcode::Mul: op.op = PixelOp::Mul; break;
            case Opcode::Min: op.op = PixelOp::Min; break;
            case Opcode::Max: op.op = PixelOp::Max; break;
            case Opcode::Cmp: op.op = PixelOp::Cmp; break;
            case Opcode::Lrp: op.op = PixelOp::Lrp; break;
            case Opcode::Frc: op.op = PixelOp::Frc; break;
            case Opcode::Abs: op.op = PixelOp::Abs; break;
            case Opcode::Rcp: op.op = PixelOp::Rcp; reads[0] = 1; break;
            case Opcode::Rsq: op.op = PixelOp::Rsq; reads[0] = 1; break;
            case Opcode::Exp: op.op = PixelOp::Exp; reads[0] = 1; break;
            case Opcode::Log: op.op = PixelOp::Log; reads[0] = 1; break;
            case Opcode::Pow: op.op = PixelOp::Pow; reads[0] = reads[1] = 1; break;
            case Opcode::Dp3: op.op = PixelOp::Dp3; reads[0] = reads[1] = 0x7; break;
            case Opcode::Dp4: op.op = PixelOp::Dp4; reads[0] = reads[1] = 0xF; break;
            case Opcode::Dp2Add: op.op = PixelOp::Dp2Add; reads[0] = reads[1] = 0x3; reads[2] = 1; break;
            case Opcode::Crs: op.op = PixelOp::Crs; reads[0] = reads[1] = 0x7; break;
            case Opcode::Nrm: op.op = PixelOp::Nrm; reads[0] = 0xF; break;
            case Opcode::SinCos: op.op = PixelOp::SinCos; reads[0] = 1; reads[1] = reads[2] = 0; break;
            case Opcode::M4x4: case Opcode::M4x3: case Opcode::M3x4: case Opcode::M3x3: case Opcode::M3x2: {
                op.op = PixelOp::Matrix;
                const bool four = in.opcode == Opcode::M4x4 || in.opcode == Opcode::M4x3;
                op.columns = four ? 4 : 3;
                op.rows = in.opcode == Opcode::M4x4 || in.opcode == Opcode::M3x4 ? 4
                          : in.opcode == Opcode::M3x2                          ? 2
                                                                               : 3;
                reads[0] = four ? 0xF : 0x7;
                reads[1] = 0;  // rows are constants or temps; temps checked below
                for (int r = 0; r < op.rows; ++r) {
                    Operand row = op.src[1];
                    row.reg = static_cast<uint8_t>(row.reg + r);
                    NoteRead(row, reads[0]);
                }
                break;
            }
            case Opcode::Tex:
                op.op = PixelOp::TexLd;
                op.sampler = static_cast<uint8_t>(in.sources[1].number);
                op.texMode = static_cast<uint8_t>(in.control);
                reads[0] = in.control == 0 ? 0x3 : 0xB;
                reads[1] = 0;
                break;
            case Opcode::TexKill:
                op.op = PixelOp::TexKill;
                // The tested register is carried as the operation's first source.
                op.src[0] = Operand{};
                op.src[0].bank = dst.type == RegisterType::Texture ? Bank::TexCoord : Bank::File;
                op.src[0].reg = static_cast<uint8_t>(dst.number);
                reads[0] = op.mask;
                NoteRead(op.src[0], reads[0]);
                ops_.push_back(op);
                continue;
            default:
                error = std::string(sm2::OpcodeName(in.opcode)) + " is not supported by the pixel VM";
                return false;
        }
        for (uint32_t s = 0; s < in.sourceCount && s < 3; ++s) NoteRead(op.src[s], reads[s]);
        NoteWrite(op.dstBank, op.dstReg, op.mask);
        ops_.push_back(op);
    }
    return true;
}

// Per-thread register file, made once per thread.
float* ThreadRegisterFile() {
    alignas(64) static thread_local float file[kFileRegisters * 4 * kLanes];
    return file;
}

void PixelProgramImpl::Shade(const PixelBatchInput& in, const std::array<float, 4>* constants,
                             const SamplerBinding* samplers, PixelBatchOutput& out) const {
    // Constants: the program's own def values win over the device's registers.
    std::array<std::array<float, 4>, sm2::ps20::kFloatConstants> merged;
    for (uint32_t r = 0; r < sm2::ps20::kFloatConstants; ++r) {
        merged[r] = (definedMask_ & (1u << r)) || constants == nullptr ? defined_[r] : constants[r];
    }
    float* file = ThreadRegisterFile();
    for (uint32_t r = 0; r < sm2::ps20::kTemps; ++r) {
        for (int c = 0; c < 4; ++c) {
            if (readBeforeWrite_[r] & (1u << c)) std::fill_n(file + (r * 4 + c) * kLanes, kLanes, 0.0f);
        }
    }
    // Components of oC0, and of any oC# the program writes, that it leaves unwritten read 0.
    for (uint32_t r = 0; r < sm2::ps20::kColorOutputs; ++r) {
        if (r != 0 && outputWritten_[r] == 0) continue;
        for (int c = 0; c < 4; ++c) {
            if (!(outputWritten_[r] & (1u << c))) out.color[r][c].fill(0.0f);
        }
    }
    out.killedLanes = 0;
    const Banks banks{file, &in, &out, merged.data()};
    RunOperations(ops_.data(), ops_.size(), banks, samplers);
    if (writesDepth_) std::copy_n(file + kDepthRegister * 4 * kLanes, kLanes, out.depth.data());
}

}  // namespace

std::unique_ptr<PixelProgram> PixelProgram::Translate(std::span<const uint32_t> tokens, std::string& error) {
    sm2::ShaderCode code;
    if (!sm2::ReadShader(tokens, code, error)) return nullptr;
    if (!sm2::IsPixelShader(code) && (code.version & sm2::kVersionTypeMask) != sm2::kPixelShaderType) {
        error = "not a pixel shader";
        return nullptr;
    }
    if (!sm2::ValidateShader(code, error)) return nullptr;
    auto program = std::make_unique<PixelProgramImpl>();
    if (!program->Build(code, error)) return nullptr;
    return program;
}

}  // namespace gpu
