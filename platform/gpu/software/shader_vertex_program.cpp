// Vertex programs: a validated vs_2_0 stream is kept as decoded instructions with its flow
// control resolved to jump targets, and interpreted one vertex at a time (the saver draws a
// handful of vertices per frame; pixels are where the time goes).
//
// Choices where Direct3D 9 leaves room: a constant read through a0 or aL outside c0-c255
// gives (0, 0, 0, 0); mova rounds to nearest (halves away from zero); expp and logp compute
// the same values as exp and log; outputs the program does not write are 0.
// Every stage and every processor variant (the AVX-512 one has fused multiply-add) must
// round each multiply and add on its own, so a program gives the same bits everywhere.
#pragma GCC optimize("fp-contract=off")
#include <algorithm>
#include <bit>
#include <cmath>

#include "platform/bytecode/sm2_validator.h"
#include "platform/gpu/software/shader_math.h"
#include "platform/gpu/software/shader_vm.h"

namespace gpu::software {

namespace {

using sm2::Opcode;
using sm2::RegisterType;
using Vec4 = std::array<float, 4>;

// Loops open at once, counting loops of the callers of a subroutine.
constexpr uint32_t kMaxOpenLoops = 64;
constexpr uint32_t kMaxCallDepth = 8;

// The life of one program: Build turns validated instructions into tables once, then Run reads
// those tables for each vertex. Build appends to inputs_ and ors into the masks, so it belongs on
// a fresh object, before the first Run. Run is const and changes none of these members.
class VertexProgramImpl final : public VertexProgram {
  public:
    const std::vector<VertexInputBinding>& inputs() const override { return inputs_; }
    uint32_t texCoordOutputMask() const override { return texCoordMask_; }
    uint32_t colorOutputMask() const override { return colorMask_; }
    void Run(const std::array<float, 4>* inputs, const std::array<float, 4>* constants,
             const std::array<int, 4>* intConstants, const bool* boolConstants,
             VertexOutput& out) const override;

    // Takes the shader by value so the instruction list can be moved into code_. Returns false
    // with error set when a block is still open at the end; the object is then not usable for Run.
    bool Build(sm2::ShaderCode code, std::string& error);

  private:
    struct State;
    // regOffset is added to the register number before any relative index; the matrix instructions
    // use it to step through consecutive rows, so a matrix at c4 is read as c4, c5 and so on.
    Vec4 Read(const State& s, const sm2::SourceParameter& p, int regOffset = 0) const;
    void Write(State& s, const sm2::DestinationParameter& d, const Vec4& value) const;

    std::vector<sm2::Instruction> code_;
    std::vector<size_t> jump_;  // per instruction: matching else/endif/endrep/endloop/rep/loop
    std::array<size_t, 16> labels_{};
    std::vector<VertexInputBinding> inputs_;
    uint32_t texCoordMask_ = 0;
    uint32_t colorMask_ = 0;
    std::array<Vec4, sm2::vs20::kFloatConstants> defined_{};
    // A flag per register, because the float constants are too many for the 32-bit masks that do
    // the same job for the integer and bool constants below.
    std::vector<bool> definedFloat_ = std::vector<bool>(sm2::vs20::kFloatConstants, false);
    std::array<std::array<int, 4>, sm2::vs20::kIntConstants> definedInt_{};
    uint32_t definedIntMask_ = 0;
    std::array<bool, sm2::vs20::kBoolConstants> definedBool_{};
    uint32_t definedBoolMask_ = 0;
};

// Everything one run changes, apart from its loop and call stacks. It lives on Run's stack, so no
// register value carries over from one vertex to the next. The pointers borrow the caller's arrays
// and are only used during that run.
struct VertexProgramImpl::State {
    Vec4 r[sm2::vs20::kTemps]{};
    const Vec4* v = nullptr;
    const Vec4* c = nullptr;
    const std::array<int, 4>* i = nullptr;
    const bool* b = nullptr;
    std::array<int, 4> a0{};
    int aL = 0;
    VertexOutput* out = nullptr;
};

bool VertexProgramImpl::Build(sm2::ShaderCode code, std::string& error) {
    // Indices of the blocks still open, innermost last. Flow instructions are matched in stream
    // order, so nesting falls out of pushing at an opener and popping at its end.
    std::vector<size_t> open;
    jump_.assign(code.instructions.size(), 0);
    for (size_t n = 0; n < code.instructions.size(); ++n) {
        const sm2::Instruction& in = code.instructions[n];
        const sm2::DestinationParameter& d = in.destination;
        switch (in.opcode) {
            case Opcode::Dcl:
                // Bindings are kept in the order of the dcl instructions, not by register number.
                inputs_.push_back({sm2::DeclUsageOf(in.declaration),
                                   sm2::DeclUsageIndexOf(in.declaration), d.number});
                break;
            case Opcode::Def:
                // The literals are raw token words: for def they hold float bits, so they are
                // reinterpreted, while defi below converts the same words as integers.
                for (int c = 0; c < 4; ++c)
                    defined_[d.number][c] = std::bit_cast<float>(in.literal[c]);
                definedFloat_[d.number] = true;
                break;
            case Opcode::DefI:
                for (int c = 0; c < 4; ++c)
                    definedInt_[d.number][c] = static_cast<int32_t>(in.literal[c]);
                definedIntMask_ |= 1u << d.number;
                break;
            case Opcode::DefB:
                definedBool_[d.number] = in.literal[0] != 0;
                definedBoolMask_ |= 1u << d.number;
                break;
            case Opcode::Rep:
            case Opcode::Loop:
            case Opcode::If:
                open.push_back(n);
                break;
            // The else takes the if's place on the stack. With if at 3, else at 5 and endif at 8
            // this leaves jump_[3] = 5, jump_[5] = 8 and jump_[8] = 5. A false condition resumes
            // at 6, and a finished if branch that reaches the else resumes at 9. Without an else,
            // jump_[3] is the endif itself.
            case Opcode::Else:
                jump_[open.back()] = n;  // if -> else
                open.back() = n;
                break;
            case Opcode::EndIf:
            case Opcode::EndRep:
            case Opcode::EndLoop:
                // Links run both ways because a loop needs both: the opener jumps forward when its
                // count is 0, and the end jumps back to repeat the body.
                jump_[open.back()] = n;  // opener (or else) -> end
                jump_[n] = open.back();
                open.pop_back();
                break;
            case Opcode::Label:
                labels_[in.sources[0].number] = n;
                break;
            default:
                break;
        }
        // A dcl destination names an input, so it must not count as a write. The masks collect
        // outputs written anywhere in the stream, including branches a given run skips and writes
        // to only some components; a write to oT2 sets bit 2, for instance.
        if (in.hasDestination && in.opcode != Opcode::Dcl) {
            if (d.type == RegisterType::TexCrdOut) texCoordMask_ |= 1u << d.number;
            if (d.type == RegisterType::AttrOut) colorMask_ |= 1u << d.number;
        }
    }
    if (!open.empty()) {
        error = "unbalanced flow control";
        return false;
    }
    // Moved only now, since the loop above holds references into this list.
    code_ = std::move(code.instructions);
    return true;
}

// Fetches one source operand in a fixed order: register, swizzle, then modifier. The result is a
// copy, so an instruction whose destination is also a source, such as r0.xy = r0.yx, computes from
// the old values. Register types without a case read as zero.
Vec4 VertexProgramImpl::Read(const State& s, const sm2::SourceParameter& p, int regOffset) const {
    Vec4 raw{};
    const int number = static_cast<int>(p.number) + regOffset;
    switch (p.type) {
        case RegisterType::Temp:
            raw = s.r[number];
            break;
        case RegisterType::Input:
            raw = s.v[number];
            break;
        case RegisterType::Const: {
            int index = number;
            // The loop counter aL or one component of a0 shifts the register number. For c10 with
            // a0.x = 3 this gives 13; with 300 it gives 310, which fails the range test below and
            // leaves raw at zero.
            if (p.relative) {
                index += p.address.type == RegisterType::Loop ? s.aL : s.a0[p.address.component];
            }
            if (index >= 0 && index < static_cast<int>(sm2::vs20::kFloatConstants)) {
                // The def check uses the final index, so a relative read that lands on a def
                // constant sees the program's value too.
                raw = definedFloat_[index] ? defined_[index] : s.c[index];
            }
            break;
        }
        default:
            break;
    }
    Vec4 v;
    for (uint32_t i = 0; i < 4; ++i) v[i] = raw[sm2::SwizzleComponent(p.swizzle, i)];
    for (float& x : v) {
        switch (p.modifier) {
            case sm2::SourceModifier::Negate:
                x = -x;
                break;
            case sm2::SourceModifier::Abs:
                x = std::fabs(x);
                break;
            case sm2::SourceModifier::AbsNegate:
                x = -std::fabs(x);
                break;
            default:
                break;
        }
    }
    return v;
}

// Stores the components named by the write mask and leaves the others as they were, so a program
// can build up a register over several instructions. Destination types without a case are ignored.
void VertexProgramImpl::Write(State& s, const sm2::DestinationParameter& d,
                              const Vec4& value) const {
    float* target = nullptr;
    VertexOutput& out = *s.out;
    switch (d.type) {
        case RegisterType::Temp:
            target = s.r[d.number].data();
            break;
        case RegisterType::AttrOut:
            target = out.color[d.number].data();
            break;
        case RegisterType::TexCrdOut:
            target = out.texCoord[d.number].data();
            break;
        case RegisterType::RastOut:
            if (d.number == static_cast<uint32_t>(sm2::RastOutRegister::Position)) {
                target = out.position.data();
            } else {
                // oFog and oPts are scalars: the first written component.
                float& scalar = d.number == static_cast<uint32_t>(sm2::RastOutRegister::Fog)
                                    ? out.fog
                                    : out.pointSize;
                // A mask of 0x2 therefore stores value[1]. There is no four-component target here,
                // so this path returns before the masked copy below.
                for (int c = 0; c < 4; ++c) {
                    if (d.writeMask & (1u << c)) {
                        scalar = value[c];
                        break;
                    }
                }
                return;
            }
            break;
        default:
            return;
    }
    const bool saturate = (d.resultModifier & sm2::kResultSaturate) != 0;
    for (int c = 0; c < 4; ++c) {
        if (!(d.writeMask & (1u << c))) continue;
        float x = value[c];
        // The comparisons are ordered so that NaN fails the first one and becomes 0; testing for x
        // < 0 first would let it through.
        if (saturate) x = x > 0.0f ? (x < 1.0f ? x : 1.0f) : 0.0f;
        target[c] = x;
    }
}

// Sums the first n products from left to right, with n from 1 to 4. Float addition is not
// associative, so regrouping the terms could change the last bits of the result.
float Dot(const Vec4& a, const Vec4& b, int n) {
    float sum = a[0] * b[0];
    for (int i = 1; i < n; ++i) sum += a[i] * b[i];
    return sum;
}

Vec4 Splat(float x) {
    return {x, x, x, x};
}

// Applies f to each component separately. Instructions with fewer than three sources pass {} for
// the rest, and their lambdas leave those parameters unnamed.
template <class F>
Vec4 Map(const Vec4& a, const Vec4& b, const Vec4& c, F f) {
    return {f(a[0], b[0], c[0]), f(a[1], b[1], c[1]), f(a[2], b[2], c[2]), f(a[3], b[3], c[3])};
}

void VertexProgramImpl::Run(const std::array<float, 4>* inputs,
                            const std::array<float, 4>* constants,
                            const std::array<int, 4>* intConstants, const bool* boolConstants,
                            VertexOutput& out) const {
    // Clears whatever an earlier vertex left in the caller's object, since Write touches only the
    // components a program names.
    out = VertexOutput{};
    static const Vec4 kZeroVectors[sm2::vs20::kFloatConstants] = {};
    static const std::array<int, 4> kZeroInts[sm2::vs20::kIntConstants] = {};
    static const bool kFalse[sm2::vs20::kBoolConstants] = {};
    State s;
    s.v = inputs ? inputs : kZeroVectors;
    s.c = constants ? constants : kZeroVectors;
    s.i = intConstants ? intConstants : kZeroInts;
    s.b = boolConstants ? boolConstants : kFalse;
    s.out = &out;

    auto intConstant = [&](uint32_t n) {
        return (definedIntMask_ & (1u << n)) ? definedInt_[n] : s.i[n];
    };
    auto boolConstant = [&](uint32_t n) {
        return (definedBoolMask_ & (1u << n)) ? definedBool_[n] : s.b[n];
    };

    // One frame per open rep or loop. Both count down remaining; step and savedAL matter only to
    // endloop, because rep does not touch aL.
    struct Loop {
        int remaining;
        int step;
        int savedAL;
    };
    Loop loops[kMaxOpenLoops];
    uint32_t loopDepth = 0;
    // Return addresses: the index of the instruction after each call still in progress.
    size_t calls[kMaxCallDepth];
    uint32_t callDepth = 0;

    // Each instruction falls through to pc + 1 unless its case overwrites next. The run ends when
    // pc passes the last instruction, at a ret outside any call, or on reaching a label.
    size_t pc = 0;
    while (pc < code_.size()) {
        const sm2::Instruction& in = code_[pc];
        const sm2::DestinationParameter& d = in.destination;
        size_t next = pc + 1;
        auto src = [&](int k) { return Read(s, in.sources[k]); };
        switch (in.opcode) {
            case Opcode::Mov:
                Write(s, d, src(0));
                break;
            case Opcode::Add:
                Write(s, d, Map(src(0), src(1), {}, [](float a, float b, float) { return a + b; }));
                break;
            case Opcode::Sub:
                Write(s, d, Map(src(0), src(1), {}, [](float a, float b, float) { return a - b; }));
                break;
            case Opcode::Mul:
                Write(s, d, Map(src(0), src(1), {}, [](float a, float b, float) { return a * b; }));
                break;
            case Opcode::Mad:
                Write(s, d, Map(src(0), src(1), src(2), [](float a, float b, float c) {
                          return a * b + c;
                      }));
                break;
            // A NaN in either operand makes the comparison false, so min and max both yield their
            // second operand; slt and sge yield 0 for the same reason.
            case Opcode::Min:
                Write(s, d, Map(src(0), src(1), {}, [](float a, float b, float) {
                          return a < b ? a : b;
                      }));
                break;
            case Opcode::Max:
                Write(s, d, Map(src(0), src(1), {}, [](float a, float b, float) {
                          return a >= b ? a : b;
                      }));
                break;
            case Opcode::Slt:
                Write(s, d, Map(src(0), src(1), {}, [](float a, float b, float) {
                          return a < b ? 1.0f : 0.0f;
                      }));
                break;
            case Opcode::Sge:
                Write(s, d, Map(src(0), src(1), {}, [](float a, float b, float) {
                          return a >= b ? 1.0f : 0.0f;
                      }));
                break;
            // Blends from c at a = 0 towards b at a = 1: a = 0.25, b = 8, c = 4 gives 0.25 * 4 + 4
            // = 5. The form fixes the rounding, so rewriting it as a*b + (1-a)*c could change
            // bits.
            case Opcode::Lrp:
                Write(s, d, Map(src(0), src(1), src(2), [](float a, float b, float c) {
                          return a * (b - c) + c;
                      }));
                break;
            case Opcode::Frc:
                Write(s, d,
                      Map(src(0), {}, {}, [](float a, float, float) { return math::Fraction(a); }));
                break;
            case Opcode::Abs:
                Write(s, d,
                      Map(src(0), {}, {}, [](float a, float, float) { return std::fabs(a); }));
                break;
            // Only the first source is read; the instruction's other two operands have no effect
            // here. NaN fails both tests and gives 0.
            case Opcode::Sgn:
                Write(s, d, Map(src(0), {}, {}, [](float a, float, float) {
                          return a < 0.0f ? -1.0f : (a > 0.0f ? 1.0f : 0.0f);
                      }));
                break;
            // This and the scalar instructions after it use the first component left after the
            // swizzle and repeat the result in all four. A logp of c2.y = 0.25 thus writes -2 to
            // every masked component.
            case Opcode::Rcp:
                Write(s, d, Splat(math::Reciprocal(src(0)[0])));
                break;
            case Opcode::Rsq:
                Write(s, d, Splat(math::ReciprocalSqrt(src(0)[0])));
                break;
            case Opcode::Exp:
            case Opcode::Expp:
                Write(s, d, Splat(math::Exp2(src(0)[0])));
                break;
            case Opcode::Log:
            case Opcode::Logp:
                Write(s, d, Splat(math::Log2Magnitude(src(0)[0])));
                break;
            case Opcode::Pow:
                Write(s, d, Splat(math::Power(src(0)[0], src(1)[0])));
                break;
            case Opcode::Dp3:
                Write(s, d, Splat(Dot(src(0), src(1), 3)));
                break;
            case Opcode::Dp4:
                Write(s, d, Splat(Dot(src(0), src(1), 4)));
                break;
            case Opcode::M4x4:
            case Opcode::M4x3:
            case Opcode::M3x4:
            case Opcode::M3x3:
            case Opcode::M3x2: {
                sm2::MatrixShape shape;
                sm2::MatrixShapeOf(in.opcode, shape);
                const bool four = shape.columns == 4;
                const int rows = shape.rows;
                // The vector is read once and the rows gather in a local, so a destination that is
                // also the source vector does not disturb later rows. Components beyond the row
                // count are 0 in the value handed to Write.
                const Vec4 a = src(0);
                Vec4 r{};
                for (int row = 0; row < rows; ++row)
                    r[row] = Dot(a, Read(s, in.sources[1], row), four ? 4 : 3);
                Write(s, d, r);
                break;
            }
            case Opcode::Crs: {
                const Vec4 a = src(0), b = src(1);
                Write(s, d,
                      {a[1] * b[2] - a[2] * b[1], a[2] * b[0] - a[0] * b[2],
                       a[0] * b[1] - a[1] * b[0], 0.0f});
                break;
            }
            // The length comes from xyz alone, but w is scaled by the same factor: {3, 0, 4, 10}
            // has length 5 and becomes about {0.6, 0, 0.8, 2}.
            case Opcode::Nrm: {
                const Vec4 a = src(0);
                const float inv = math::ReciprocalSqrt(Dot(a, a, 3));
                Write(s, d, {a[0] * inv, a[1] * inv, a[2] * inv, a[3] * inv});
                break;
            }
            case Opcode::SinCos: {
                const float x = src(0)[0];
                Write(s, d, {std::cos(x), std::sin(x), 0.0f, 0.0f});
                break;
            }
            // Diffuse needs x > 0, and specular needs both x > 0 and y > 0. {0.5, 4, 0, 2} gives
            // {1, 0.5, 4^2 = 16, 1}; with x at or below 0 the result stays {1, 0, 0, 1}.
            case Opcode::Lit: {
                const Vec4 a = src(0);
                Vec4 r{1.0f, 0.0f, 0.0f, 1.0f};
                if (a[0] > 0.0f) {
                    r[1] = a[0];
                    if (a[1] > 0.0f) r[2] = std::pow(a[1], std::clamp(a[3], -127.9961f, 127.9961f));
                }
                Write(s, d, r);
                break;
            }
            // With the usual operands (_, d*d, d*d, _) and (_, 1/d, _, 1/d) this yields the
            // attenuation vector (1, d, d*d, 1/d).
            case Opcode::Dst: {
                const Vec4 a = src(0), b = src(1);
                Write(s, d, {1.0f, a[1] * b[1], a[2], b[3]});
                break;
            }
            case Opcode::Mova: {
                const Vec4 a = src(0);
                for (int c = 0; c < 4; ++c) {
                    if (!(d.writeMask & (1u << c))) continue;
                    // Converting a NaN or an out-of-range float to int is undefined behaviour, so
                    // both are dealt with before the cast. In range, 2.6 becomes 3 and -2.5
                    // becomes -3.
                    const float x =
                        std::isnan(a[c]) ? 0.0f : std::clamp(a[c], -1048576.0f, 1048576.0f);
                    s.a0[c] = static_cast<int>(std::round(x));
                }
                break;
            }
            case Opcode::Rep:
            case Opcode::Loop: {
                // Source 0 of loop is the aL register, which puts its integer constant second; rep
                // has only the constant. The constant holds count, start and step in x, y and z.
                const std::array<int, 4> counter =
                    intConstant(in.sources[in.opcode == Opcode::Rep ? 0 : 1].number);
                const int count = std::clamp(counter[0], 0, 255);
                // Jumps beyond the matching end without pushing a frame, so the end instruction
                // must not run: it would decrement a frame that belongs to an outer loop.
                if (count == 0) {
                    next = jump_[pc] + 1;
                    break;
                }
                if (loopDepth == kMaxOpenLoops) return;  // beyond any validated program
                Loop& loop = loops[loopDepth++];
                loop.remaining = count;
                loop.savedAL = s.aL;
                loop.step = counter[2];
                if (in.opcode == Opcode::Loop) s.aL = counter[1];
                break;
            }
            case Opcode::EndRep:
            case Opcode::EndLoop: {
                // The innermost frame belongs to this end, since blocks nest and a skipped loop
                // never arrives here. For a constant of (3, 2, 4) the body sees aL = 2, 6 and 10,
                // after which the outer value of aL returns.
                Loop& loop = loops[loopDepth - 1];
                if (--loop.remaining > 0) {
                    if (in.opcode == Opcode::EndLoop)  // wraps, whatever the integer constants
                        s.aL = static_cast<int>(static_cast<unsigned>(s.aL) +
                                                static_cast<unsigned>(loop.step));
                    next = jump_[pc] + 1;
                } else {
                    if (in.opcode == Opcode::EndLoop) s.aL = loop.savedAL;
                    --loopDepth;
                }
                break;
            }
            case Opcode::If:
                if (!boolConstant(in.sources[0].number))
                    next = jump_[pc] + 1;  // past else or endif
                break;
            case Opcode::Else:
                next = jump_[pc] + 1;  // the if branch ran: skip to past endif
                break;
            case Opcode::Call:
            case Opcode::CallNz:
                // Source 0 is the target label; callnz has its bool in source 1. Execution resumes
                // one past the label, because running the label instruction itself ends the
                // program.
                if (in.opcode == Opcode::Call || boolConstant(in.sources[1].number)) {
                    if (callDepth == kMaxCallDepth) return;  // the validator keeps calls shallower
                    calls[callDepth++] = pc + 1;
                    next = labels_[in.sources[0].number] + 1;
                }
                break;
            case Opcode::Ret:
                if (callDepth == 0) return;
                next = calls[--callDepth];
                break;
            case Opcode::Label:
                return;  // reached only by falling off the main program's end
            default:
                break;  // dcl, def, nop, endif
        }
        pc = next;
    }
}

}  // namespace

}  // namespace gpu::software

// Vertex programs run on the software GPU's VM.
std::unique_ptr<gpu::VertexProgram> gpu::VertexProgram::Translate(std::span<const uint32_t> tokens,
                                                                  std::string& error) {
    sm2::ShaderCode code;
    if (!sm2::ReadShader(tokens, code, error)) return nullptr;
    // Translation goes in order: decode, check the shader type, validate, build. Validation has to
    // precede Build, since Build and Run use the decoded register and label numbers directly as
    // array indices. A failed step returns null, with the reason in error.
    if ((code.version & sm2::kVersionTypeMask) != sm2::kVertexShaderType) {
        error = "not a vertex shader";
        return nullptr;
    }
    if (!sm2::ValidateShader(code, error)) return nullptr;
    auto program = std::make_unique<software::VertexProgramImpl>();
    if (!program->Build(std::move(code), error)) return nullptr;
    return program;
}
