// Translation of a validated ps_2_0 stream into micro-operations: each instruction becomes
// one micro-operation per written component, then copies are propagated and dead results
// dropped, and the per-batch moves are listed.
#include <algorithm>
#include <atomic>
#include <bit>

#include "platform/gpu/software/shader_micro_passes.h"
#include "platform/gpu/software/shader_pixel_program.h"

namespace gpu::software {

using namespace micro;

using sm2::Opcode;
using sm2::RegisterType;

namespace {

// Places every shader register type in one flat register file, so the rest of the translation can
// name any operand by a single index: this base plus the register number. The bases must leave
// room for each bank, because nothing here checks the number.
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
        // Temporaries land here, and so does any type without a case. A texture instruction's
        // sampler operand also gets this base, but Emit takes the sampler number straight from the
        // instruction and leaves that reference unused.
        default:
            return kTempBase;
    }
}

}  // namespace

// Resolves register, swizzle and modifier at translation time, so a micro-operation carries plain
// component indices and two bit masks. `regOffset` moves to a following register, which is how the
// matrix instructions reach their later rows. With swizzle .wzyx, at[0] is the register's w
// component.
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
        // This pair works only if the AND is applied before the XOR: -2.0 is 0xC0000000, the AND
        // gives 0x40000000 and the XOR gives 0xC0000000 again. In the other order the AND would
        // clear the sign just set.
        case sm2::SourceModifier::AbsNegate:
            ref.andMask = 0x7FFFFFFFu;
            ref.xorMask = 0x80000000u;
            break;
        default:
            break;
    }
    return ref;
}

namespace {

// Builder of one micro-operation.
struct MicroBuilder {
    // `n` is the next free operand slot, and the order of the From calls fixes what each slot
    // means to the kind. A Dot4 uses the most, eight slots, so the arrays in Micro must hold at
    // least that many.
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
        // Set once any operand has a mask that changes bits, and never cleared by a later plain
        // operand.
        m.modified |= s.andMask != 0xFFFFFFFFu || s.xorMask != 0;
        ++n;
        return *this;
    }
    // Reads a component as it is, for values the translation itself has stored, such as a scratch
    // copy or the normalisation factor.
    MicroBuilder& FromComponent(uint16_t component) {
        m.src[n] = component;
        m.andMask[n] = 0xFFFFFFFFu;
        m.xorMask[n] = 0;
        ++n;
        return *this;
    }
};

}  // namespace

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
    // Emits one micro-operation per bit of the write mask, so mask 0101 gives one for x and one
    // for z. They run one after another, so a later one can read a component that an earlier one
    // has overwritten; Build detects that case with Overlaps.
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
    // Lays out all components of `a` first and then those of `b`: for n = 3, slots 0 to 2 are a
    // and slots 3 to 5 are b. The destination stays 0 until the caller or `replicated` sets it.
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
            // Scalar functions read swizzle position 0, so a source written as r1.w delivers w
            // here.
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
            // The added scalar goes in slot 4, after the two pairs.
            replicated(dot(Kind::Dot2Add, s[0], s[1], 2).From(s[2], 0));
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
            for (int row = 0; row < rows; ++row) {
                // Row r is the dot product of the first source with the register r places after
                // the second, so a three-row matrix at c4 reads c4, c5 and c6. The write mask is
                // not consulted: components 0 to rows - 1 are written, and the code relies on the
                // mask naming exactly those.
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
            // Despite its name this holds the squared length, which the Rsq then replaces in place
            // with the scale factor. For (3, 4, 0) that is 25, then 0.2, giving (0.6, 0.8, 0).
            MicroBuilder length = dot(Kind::Dot3, s[0], s[0], 3);
            // Saturation belongs to the final products only. Clamping 25 to 1 here would make the
            // factor 1 and leave the vector unnormalised.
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
            // Cosine goes to x and sine to y, each only if masked. Both read the same source
            // component, so a destination that covers it needs the scratch route in Build.
            if (mask & 1u)
                micros.push_back(
                    MicroBuilder(Kind::Cos, Component(target, 0), sat).From(s[0], 0).m);
            if (mask & 2u)
                micros.push_back(
                    MicroBuilder(Kind::Sin, Component(target, 1), sat).From(s[0], 0).m);
            break;
        case Opcode::Tex: {
            MicroBuilder b(Kind::TexLd, Component(target, 0), false);
            // Takes positions x, y and w of the coordinate; z is skipped. The destination starts
            // at the target's x whatever the write mask says, and the instruction's control field
            // travels along as the texture mode.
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

// Records which components are read, written, and read before any write. The list must be in
// execution order, and each micro-operation's reads are noted before its writes, so one that adds
// to its own uninitialised destination still counts as reading first.
void PixelProgramImpl::NoteReads(const std::vector<Micro>& micros) {
    for (const Micro& m : micros) {
        for (int i = 0; i < SourceCount(m); ++i) {
            read_[m.src[i]] = true;
            if (!written_[m.src[i]]) readFirst_[m.src[i]] = true;
        }
        for (int k = 0; k < WrittenCount(m); ++k) written_[m.dst + k] = true;
    }
}

// Relies on a validated stream: register numbers are used as array indices and shift counts
// without a check of their own. Declarations and definitions only fill tables, while the other
// instructions append to micros_.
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
                // A kill has no destination, so the mask of components to test travels in texMode.
                // All four components are set as sources regardless of that mask.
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
        // For mov r0.xy, r0.yx, direct writing would put y into x and then copy that new x back
        // into y, losing the old x.
        if (Overlaps(micros, target)) {
            // Compute into the scratch register, then copy the written components over.
            micros.clear();
            // Sources still name the original registers; only the target differs. The result needs
            // no check, since the same instruction was accepted just above.
            Emit(in, kScratchReg, micros, error);
            for (int c = 0; c < 4; ++c) {
                if (!(dst.writeMask & (1u << c))) continue;
                // Saturation was already applied on the way into the scratch register. Copying by
                // mask keeps the unmasked components of the target intact.
                micros.push_back(MicroBuilder(Kind::Mov, Component(target, c), false)
                                     .FromComponent(Component(kScratchReg, c))
                                     .m);
            }
        }
        micros_.insert(micros_.end(), micros.begin(), micros.end());
    }
    // The order matters: redirecting reads past copies is what leaves those copies unread for the
    // next pass to drop. Reads are noted last, so the lists below name only what the surviving
    // micro-operations use.
    PropagateCopies(micros_);
    DropUnread(micros_);
    NoteReads(micros_);

    // Sources in the constant region hold one value in every lane.
    for (Micro& m : micros_) {
        if (m.kind == Kind::TexLd || m.kind == Kind::TexKill) continue;
        for (int i = 0; i < SourceCount(m); ++i) {
            // Tests for the constant bank as one index range, which needs the output registers to
            // sit directly after it. For a product of v0.x and c1.x, only source 1 matches and
            // uniform becomes 2.
            if (m.src[i] >= Component(kConstBase, 0) && m.src[i] < Component(kOutputBase, 0))
                m.uniform |= 1u << i;
        }
    }

    PlanSteps();

    // The counter is shared by the whole process and atomic, so programs built on different
    // threads get different ids. Numbering starts at 1.
    static std::atomic<uint64_t> nextId{1};
    id_ = nextId++;
    // Walks both input banks in one loop, which relies on the colours following the texture
    // coordinates and the constants following the colours. Here v0 has index 8, and that combined
    // index is what is stored.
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
            // Constants set by a definition are listed like any other when they are read.
            if (read_[k])
                constants_.push_back({k, static_cast<uint8_t>(r), static_cast<uint8_t>(c), false});
        }
    }
    for (int k = Component(kTempBase, 0); k < Component(kTempBase + sm2::ps20::kTemps, 0); ++k) {
        // Nothing in the program gives these temporaries a value before their first read, so they
        // are listed for setting up beforehand.
        if (readFirst_[k]) zeroed_.push_back(static_cast<uint16_t>(k));
    }
    for (int r = 0; r < static_cast<int>(sm2::ps20::kColorOutputs); ++r) {
        bool any = false;
        for (int c = 0; c < 4; ++c) any |= written_[Component(kOutputBase + r, c)];
        // Colour output 0 is listed even if nothing writes it; the others only when at least one
        // component is written. A listed output has all four components, each with a flag telling
        // whether the program writes it.
        if (r != 0 && !any) continue;
        for (int c = 0; c < 4; ++c) {
            const uint16_t k = Component(kOutputBase + r, c);
            outputs_.push_back({k, static_cast<uint8_t>(r), static_cast<uint8_t>(c), written_[k]});
        }
    }
    return true;
}

// Each stage runs only if the one before succeeded, and a failure returns null with the reason in
// `error`. The type check comes before validation, so another kind of shader gets its own message.
// Build must stay behind ValidateShader, whose checks it depends on.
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

}  // namespace gpu::software

// The interface's translation is the software GPU's.
std::unique_ptr<gpu::PixelProgram> gpu::PixelProgram::Translate(std::span<const uint32_t> tokens,
                                                                std::string& error) {
    // The returned pointer converts to the interface's type, so the software program class must
    // remain derived from it.
    return software::PixelProgram::Translate(tokens, error);
}
