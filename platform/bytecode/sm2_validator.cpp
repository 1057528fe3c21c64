/*
 * Checks a decoded shader model 2 program, vs_2_0 or ps_2_0, and reports the first rule it breaks
 * as text. A single forward pass sends each instruction through stage checks, then to a
 * declaration, constant, flow-control, texture or general operand check. State gathered on the way
 * (declared registers, slots used, open blocks, labels, calls) is what later instructions are
 * tested against, so a dcl must precede the reads that depend on it. Calls may name labels that
 * come later, so they are only resolved once the pass is over, together with recursion and call
 * depth.
 */
#include "platform/bytecode/sm2_validator.h"

#include <array>
#include <map>
#include <set>
#include <vector>

namespace sm2 {

namespace {

// Nesting of rep / loop blocks and of subroutine calls the vertex VM supports.
constexpr uint32_t kMaxLoopNesting = 4;
constexpr uint32_t kMaxCallNesting = 4;
// Labels run from l0 to l15. The error texts in CheckFlow spell that range out, so they must
// change together with this value.
constexpr uint32_t kLabels = 16;

bool IsPixel(uint32_t version) {
    return version == kPixelShaderVersion20;
}

// Opcodes that work on one scalar input. In pixel shaders CheckSpecificRules makes their sources
// name a single component through a replicate swizzle.
bool IsScalarSourceOp(Opcode op) {
    return op == Opcode::Rcp || op == Opcode::Rsq || op == Opcode::Exp || op == Opcode::Log ||
           op == Opcode::Pow || op == Opcode::Expp || op == Opcode::Logp;
}

// Takes the first selected component and rebuilds the swizzle that repeats it four times. For
// .yyyy the first component is 1 and Swizzle(1, 1, 1, 1) matches; for .yzxw it is also 1, but the
// rebuilt value differs.
bool IsReplicate(uint32_t swizzle) {
    const uint32_t c = SwizzleComponent(swizzle, 0);
    return swizzle == Swizzle(c, c, c, c);
}

// Besides identity and the replicates, the three accepted patterns are .yzxw, .zxyw and .wzyx, in
// that order. CheckSource lists the same set in its error text.
bool PixelSwizzleAllowed(uint32_t swizzle) {
    return swizzle == kSwizzleIdentity || IsReplicate(swizzle) || swizzle == Swizzle(1, 2, 0, 3) ||
           swizzle == Swizzle(2, 0, 1, 3) || swizzle == Swizzle(3, 2, 1, 0);
}

// Gives the register prefix used in error messages. One register type stands for t# in a pixel
// shader and for the address register a# in a vertex shader, hence the pixel argument. The default
// text doubles as a marker that RegisterText compares against, so both must be edited together.
const char* RegisterName(RegisterType type, bool pixel) {
    switch (type) {
        case RegisterType::Temp:
            return "r";
        case RegisterType::Input:
            return "v";
        case RegisterType::Const:
            return "c";
        case RegisterType::Texture:
            return pixel ? "t" : "a";
        case RegisterType::RastOut:
            return "oPos/oFog/oPts";
        case RegisterType::AttrOut:
            return "oD";
        case RegisterType::TexCrdOut:
            return "oT";
        case RegisterType::ConstInt:
            return "i";
        case RegisterType::ColorOut:
            return "oC";
        case RegisterType::DepthOut:
            return "oDepth";
        case RegisterType::Sampler:
            return "s";
        case RegisterType::ConstBool:
            return "b";
        case RegisterType::Loop:
            return "aL";
        case RegisterType::Label:
            return "l";
        case RegisterType::Predicate:
            return "p";
        default:
            return "register type ";
    }
}

std::string RegisterText(RegisterType type, uint32_t number, bool pixel) {
    const char* name = RegisterName(type, pixel);
    if (std::string(name) == "register type ")
        return name + std::to_string(static_cast<uint32_t>(type));
    return name + std::to_string(number);
}

// Registers a source operand of an ordinary (arithmetic or texture) instruction may name,
// and how many of each there are.
uint32_t SourceRegisterCount(bool pixel, RegisterType type) {
    // A count of 0 means the type cannot be read as an ordinary source at all, which CheckSource
    // reports differently from a number out of range. Samplers, i#, b#, aL and labels give 0
    // because CheckTexLd and CheckFlow test those operands themselves. The vertex address register
    // also gives 0: it is accepted only as the index of a relative constant.
    if (pixel) {
        switch (type) {
            case RegisterType::Temp:
                return ps20::kTemps;
            case RegisterType::Input:
                return ps20::kColorInputs;
            case RegisterType::Const:
                return ps20::kFloatConstants;
            case RegisterType::Texture:
                return ps20::kTexCoordInputs;
            default:
                return 0;
        }
    }
    switch (type) {
        case RegisterType::Temp:
            return vs20::kTemps;
        case RegisterType::Input:
            return vs20::kInputs;
        case RegisterType::Const:
            return vs20::kFloatConstants;
        default:
            return 0;
    }
}

// Works like SourceRegisterCount, with 0 for a type that cannot be written. The vertex address
// register is absent because CheckDestination deals with mova before it asks for a count.
uint32_t DestinationRegisterCount(bool pixel, RegisterType type) {
    if (pixel) {
        switch (type) {
            case RegisterType::Temp:
                return ps20::kTemps;
            case RegisterType::ColorOut:
                return ps20::kColorOutputs;
            case RegisterType::DepthOut:
                return 1;
            default:
                return 0;
        }
    }
    switch (type) {
        case RegisterType::Temp:
            return vs20::kTemps;
        case RegisterType::RastOut:
            // The three registers of this type are oPos, oFog and oPts.
            return 3;
        case RegisterType::AttrOut:
            return vs20::kColorOutputs;
        case RegisterType::TexCrdOut:
            return vs20::kTexCoordOutputs;
        default:
            return 0;
    }
}

// Holds the state of one validation run. Counters, bit masks and the block stack build up and are
// not reset, so an object serves for a single Run. It keeps a reference to the shader, which has
// to outlive it.
class Validator {
  public:
    explicit Validator(const ShaderCode& code) : code_(code), pixel_(IsPixel(code.version)) {}

    bool Run(std::string& error) {
        // This test must come first: pixel_ is false for anything but ps_2_0, so another version
        // would otherwise be judged by the vertex rules. The type bits of the version are used
        // only to choose the ps_ or vs_ prefix for the message.
        if (code_.version != kPixelShaderVersion20 && code_.version != kVertexShaderVersion20) {
            const bool ps = (code_.version & kVersionTypeMask) == kPixelShaderType;
            error = std::string("unsupported shader version ") + (ps ? "ps_" : "vs_") +
                    std::to_string(VersionMajor(code_.version)) + "_" +
                    std::to_string(VersionMinor(code_.version)) +
                    " (only vs_2_0 and ps_2_0 are supported)";
            return false;
        }
        for (size_t i = 0; i < code_.instructions.size(); ++i) {
            // Fail and the flow checks find the current instruction through index_, so it has to
            // be set before Check runs.
            index_ = i;
            if (!Check(code_.instructions[i])) {
                error = error_;
                return false;
            }
        }
        // The whole-program rules need the complete lists of labels and calls, so they run after
        // the last instruction has passed. An empty instruction list reaches this point and passes
        // too.
        if (!Finish()) {
            error = error_;
            return false;
        }
        return true;
    }

  private:
    // Records the message with the token offset and opcode name of the instruction at index_, and
    // returns false so that a check can end with "return Fail(...)". It indexes the instruction
    // list, so index_ must refer to an existing instruction.
    bool Fail(const std::string& message) {
        const Instruction& in = code_.instructions[index_];
        const char* name = OpcodeName(in.opcode);
        error_ = "token " + std::to_string(in.tokenOffset) + " (" + (name ? name : "?") +
                 "): " + message;
        return false;
    }
    // For errors that belong to the program as a whole and have no single instruction to point at.
    bool FailAtEnd(const std::string& message) {
        error_ = message;
        return false;
    }

    std::string Target() const { return pixel_ ? "ps_2_0" : "vs_2_0"; }

    bool Check(const Instruction& in) {
        const char* name = OpcodeName(in.opcode);
        // Tested ahead of the stage mask so that the author of a pixel shader is told to use cmp.
        if (in.opcode == Opcode::Cnd && pixel_)
            return Fail("cnd exists only in ps_1_x shaders; ps_2_0 uses cmp");
        if (!(StagesOf(in.opcode) & (pixel_ ? kPixelStage : kVertexStage)))
            return Fail(std::string(name) + " is not a " + Target() + " instruction");
        if (in.predicated) return Fail("predication is not available in " + Target());
        if (in.coIssue) return Fail("co-issue is not available in " + Target());
        // Only texld carries meaning in the control bits, where they select its variant;
        // CheckTexLd checks their range.
        if (in.control != 0 && in.opcode != Opcode::Tex)
            return Fail("unexpected opcode control bits " + std::to_string(in.control));

        // Declarations and constant definitions leave here without being counted, as they take no
        // slots. Flow-control instructions leave here too, but CheckFlow counts them itself.
        switch (in.opcode) {
            case Opcode::Dcl:
                return CheckDcl(in);
            case Opcode::Def:
            case Opcode::DefI:
            case Opcode::DefB:
                return CheckDef(in);
            case Opcode::Rep:
            case Opcode::Loop:
            case Opcode::EndRep:
            case Opcode::EndLoop:
            case Opcode::If:
            case Opcode::Else:
            case Opcode::EndIf:
            case Opcode::Call:
            case Opcode::CallNz:
            case Opcode::Ret:
            case Opcode::Label:
                return CheckFlow(in);
            default:
                break;
        }
        if (!CountSlots(in)) return false;
        if (in.opcode == Opcode::Nop) return true;
        if (in.opcode == Opcode::Tex) return CheckTexLd(in);
        // The register texkill tests is stored in the destination field although it is read, so
        // the general destination check would apply the wrong rules to it.
        if (in.opcode == Opcode::TexKill) return CheckTexKill(in);

        if (!CheckDestination(in)) return false;
        for (uint32_t i = 0; i < in.sourceCount; ++i) {
            if (!CheckSource(in, i)) return false;
        }
        // Runs last because it relies on the operands having passed the general checks, and
        // because it records that mova has written a0.
        return CheckSpecificRules(in);
    }

    // A pixel shader has separate budgets for texture and arithmetic instructions, while a vertex
    // shader has one, kept in arithmeticSlots_. The cost is added before the comparison, and
    // reaching the limit exactly is allowed. With a limit of 64 and 62 slots used, an m4x4 costing
    // 4 brings the total to 66 and fails, while a cost of 2 would still fit.
    bool CountSlots(const Instruction& in) {
        const uint32_t slots = InstructionSlots(in.opcode);
        if (pixel_) {
            const bool texture = in.opcode == Opcode::Tex || in.opcode == Opcode::TexKill;
            uint32_t& used = texture ? textureSlots_ : arithmeticSlots_;
            used += slots;
            const uint32_t limit = texture ? ps20::kTextureSlots : ps20::kArithmeticSlots;
            if (used > limit)
                return Fail(std::string("too many ") + (texture ? "texture" : "arithmetic") +
                            " instruction slots (" + std::to_string(used) + ", ps_2_0 allows " +
                            std::to_string(limit) + ")");
        } else {
            arithmeticSlots_ += slots;
            if (arithmeticSlots_ > vs20::kInstructionSlots)
                return Fail("too many instruction slots (" + std::to_string(arithmeticSlots_) +
                            ", vs_2_0 allows " + std::to_string(vs20::kInstructionSlots) + ")");
        }
        return true;
    }

    // Rules shared by ordinary destinations and texld. Partial precision is accepted in both
    // cases, saturation only if the caller allows it, and any other modifier bit is refused.
    bool CheckResultModifier(const DestinationParameter& d, bool allowSaturate) {
        if (d.shift != 0) return Fail("destination shift scale is not available in " + Target());
        uint32_t allowed = kResultPartialPrecision;
        if (allowSaturate) allowed |= kResultSaturate;
        if (d.resultModifier & ~allowed) return Fail("result modifier not allowed here");
        if (d.relative)
            return Fail("relative addressing of a destination is not available in " + Target());
        if (d.writeMask == 0) return Fail("empty write mask");
        return true;
    }

    bool CheckDestination(const Instruction& in) {
        const DestinationParameter& d = in.destination;
        if (!CheckResultModifier(d, true)) return false;
        // Mova is the one instruction allowed to write a0, and a0 is all it may write. It returns
        // here because DestinationRegisterCount has no entry for that register type.
        if (in.opcode == Opcode::Mova) {
            if (d.type != kAddressRegister || d.number != 0) return Fail("mova must write a0");
            return true;
        }
        const uint32_t count = DestinationRegisterCount(pixel_, d.type);
        if (count == 0)
            return Fail(std::string("cannot write ") + RegisterName(d.type, pixel_) +
                        " registers in " + Target());
        if (d.number >= count)
            return Fail("destination " + RegisterText(d.type, d.number, pixel_) +
                        " is out of range");
        return true;
    }

    bool CheckSourceModifier(SourceModifier m) {
        if (m == SourceModifier::None || m == SourceModifier::Negate || m == SourceModifier::Abs ||
            m == SourceModifier::AbsNegate)
            return true;
        return Fail("source modifier " + std::to_string(static_cast<uint32_t>(m)) +
                    " is not available in " + Target());
    }

    // Checks one source operand in steps that build on each other: modifier, swizzle, register
    // type, relative addressing, number, and finally declaration. The number test has to precede
    // the declaration test, which uses the number as a shift count.
    bool CheckSource(const Instruction& in, uint32_t i) {
        const SourceParameter& s = in.sources[i];
        if (!CheckSourceModifier(s.modifier)) return false;
        if (pixel_ && !PixelSwizzleAllowed(s.swizzle))
            return Fail("source " + std::to_string(i) +
                        " swizzle is not available in ps_2_0 (only .xyzw, .yzxw, .zxyw, .wzyx and "
                        "replicate swizzles)");
        const uint32_t count = SourceRegisterCount(pixel_, s.type);
        if (count == 0)
            return Fail(std::string("cannot read ") + RegisterName(s.type, pixel_) +
                        " registers in this instruction");
        if (s.relative) {
            if (pixel_) return Fail("relative addressing is not available in ps_2_0");
            if (s.type != RegisterType::Const)
                return Fail("only constants can be relatively addressed");
            // An index may come from a0 or, inside a loop block, from aL. Only the register is
            // checked here; the value it holds is known at run time.
            const bool a0 = s.address.type == kAddressRegister && s.address.number == 0;
            const bool aL = s.address.type == RegisterType::Loop && s.address.number == 0;
            if (!a0 && !aL) return Fail("a relative address must come from a0 or aL");
            // A rep block does not raise loopDepth_, so aL is refused inside a plain rep but
            // accepted in a rep nested within a loop.
            if (aL && loopDepth_ == 0) return Fail("aL used outside a loop");
            // Sources are checked before CheckSpecificRules sets the flag, so a first mova that
            // indexes its own source through a0 fails here.
            if (a0 && !addressWritten_) return Fail("a0 read before mova wrote it");
        }
        if (s.number >= count)
            return Fail("source " + RegisterText(s.type, s.number, pixel_) + " is out of range");
        // Inputs and pixel texture coordinates need an earlier dcl. Temporaries and constants are
        // not tracked, so a c# register may be read without a def in the program.
        if (s.type == RegisterType::Input || (pixel_ && s.type == RegisterType::Texture)) {
            const uint32_t bit = 1u << s.number;
            const uint32_t declared =
                s.type == RegisterType::Input ? declaredInputs_ : declaredTexCoords_;
            if ((declared & bit) == 0)
                return Fail("input " + RegisterText(s.type, s.number, pixel_) +
                            " is read without a dcl");
        }
        return true;
    }

    bool CheckSpecificRules(const Instruction& in) {
        const DestinationParameter& d = in.destination;
        if (in.opcode == Opcode::Mova) addressWritten_ = true;
        if (pixel_ && IsScalarSourceOp(in.opcode)) {
            for (uint32_t i = 0; i < in.sourceCount; ++i) {
                if (!IsReplicate(in.sources[i].swizzle))
                    return Fail("the source must use a replicate swizzle (.x, .y, .z or .w)");
            }
        }
        // MatrixShapeOf returns whether the opcode is a matrix instruction, and shape is read only
        // when it does.
        MatrixShape shape;
        if (MatrixShapeOf(in.opcode, shape)) {
            // A matrix instruction writes exactly its rows, and reads them from consecutive
            // registers.
            const uint32_t rows = static_cast<uint32_t>(shape.rows), mask = (1u << rows) - 1;
            // With 3 rows the mask is (1 << 3) - 1 = 7, so the destination must be written as
            // .xyz, no more and no less.
            if (d.writeMask != mask)
                return Fail("matrix instruction needs write mask " + MaskText(mask));
            const SourceParameter& m = in.sources[1];
            if (m.relative) return Fail("the matrix operand cannot be relatively addressed");
            if (m.swizzle != kSwizzleIdentity) return Fail("the matrix operand cannot be swizzled");
            // CheckSource has already tested the first row's register; this covers the rows after
            // it. With 12 temporaries and 3 rows, r9 is the last valid start, since 9 + 3 = 12
            // does not exceed 12, while r10 fails.
            if (m.number + rows > SourceRegisterCount(pixel_, m.type))
                return Fail("matrix rows run past the last " +
                            std::string(RegisterName(m.type, pixel_)) + " register");
        }
        switch (in.opcode) {
            case Opcode::SinCos:
                // Bits 0 and 1 stand for .x and .y, so any higher bit means a write to .z or .w.
                if ((d.writeMask & ~0x3u) != 0) return Fail("sincos writes only .x, .y or .xy");
                if (pixel_ && !IsReplicate(in.sources[0].swizzle))
                    return Fail("sincos needs a replicate swizzle on its source");
                for (uint32_t i = 1; i < 3; ++i) {
                    if (in.sources[i].type != RegisterType::Const || in.sources[i].relative)
                        return Fail("sincos needs its two constants in c# registers");
                }
                break;
            case Opcode::Crs:
                if (d.writeMask & 0x8u) return Fail("crs cannot write .w");
                break;
            case Opcode::Dp2Add:
                if (!IsReplicate(in.sources[2].swizzle))
                    return Fail("dp2add needs a replicate swizzle on its third source");
                break;
            default:
                break;
        }
        return true;
    }

    // Turns a write mask into its assembler form for messages, lowest bit first: 7 becomes ".xyz"
    // and 5 becomes ".xz".
    static std::string MaskText(uint32_t mask) {
        std::string text = ".";
        for (uint32_t c = 0; c < 4; ++c) {
            if (mask & (1u << c)) text += "xyzw"[c];
        }
        return text;
    }

    // Has its own path because the second operand is a sampler, which the general source check
    // refuses. The coordinate still goes through CheckSource for its range and dcl, then meets
    // stricter rules. The ps20 limits are used directly, without consulting pixel_.
    bool CheckTexLd(const Instruction& in) {
        if (in.control > kTexLdBias)
            return Fail("unknown texld variant " + std::to_string(in.control));
        const DestinationParameter& d = in.destination;
        if (!CheckResultModifier(d, false)) return false;
        if (d.type != RegisterType::Temp || d.number >= ps20::kTemps)
            return Fail("texld must write a temporary register r0-r11");
        if (d.writeMask != kWriteMaskAll) return Fail("texld must write all four components");
        const SourceParameter& coord = in.sources[0];
        const SourceParameter& sampler = in.sources[1];
        if (coord.type != RegisterType::Temp && coord.type != RegisterType::Texture)
            return Fail("texld coordinates must come from r# or t#");
        if (!CheckSource(in, 0)) return false;
        // CheckSource accepts several swizzles and the negate and abs modifiers, so the coordinate
        // needs this tighter test on top.
        if (coord.swizzle != kSwizzleIdentity || coord.modifier != SourceModifier::None)
            return Fail("texld coordinates cannot be swizzled or modified in ps_2_0");
        if (sampler.type != RegisterType::Sampler || sampler.number >= ps20::kSamplers)
            return Fail("texld needs a sampler s0-s15 as its second source");
        if (sampler.modifier != SourceModifier::None || sampler.relative)
            return Fail("the sampler operand cannot be modified");
        // The sampler number was checked against kSamplers above, which keeps this shift within
        // the 32-bit mask.
        if ((declaredSamplers_ & (1u << sampler.number)) == 0)
            return Fail("sampler s" + std::to_string(sampler.number) + " is used without dcl_2d");
        return true;
    }

    // Applies source-like rules to an operand held in the destination field: a t# register must be
    // declared, just as if it were read by an ordinary instruction.
    bool CheckTexKill(const Instruction& in) {
        const DestinationParameter& d = in.destination;
        if (d.resultModifier & ~kResultPartialPrecision)
            return Fail("texkill takes no result modifier");
        if (d.shift != 0 || d.relative)
            return Fail("texkill operand cannot be shifted or addressed");
        if (d.writeMask == 0) return Fail("empty write mask");
        if (d.type == RegisterType::Temp) {
            if (d.number >= ps20::kTemps) return Fail("texkill operand is out of range");
        } else if (d.type == RegisterType::Texture) {
            if (d.number >= ps20::kTexCoordInputs) return Fail("texkill operand is out of range");
            if ((declaredTexCoords_ & (1u << d.number)) == 0)
                return Fail("t" + std::to_string(d.number) + " is read without a dcl");
        } else {
            return Fail("texkill tests only r# or t# registers");
        }
        return true;
    }

    // Validates a declaration and sets the bit for its register in the matching mask, which
    // CheckSource, CheckTexLd and CheckTexKill consult later. The range is tested before the bit
    // is set, so the shift count stays valid.
    bool CheckDcl(const Instruction& in) {
        const DestinationParameter& d = in.destination;
        if (d.shift != 0 || d.relative) return Fail("malformed dcl destination");
        if (pixel_) {
            if (d.type == RegisterType::Sampler) {
                if (d.number >= ps20::kSamplers)
                    return Fail("sampler s" + std::to_string(d.number) + " is out of range");
                const SamplerTextureType type = DeclSamplerTypeOf(in.declaration);
                if (type == SamplerTextureType::Cube || type == SamplerTextureType::Volume)
                    return Fail("cube and volume samplers are not supported");
                if (type != SamplerTextureType::Texture2D)
                    return Fail("unknown sampler texture type");
                if (d.resultModifier != 0) return Fail("a sampler dcl takes no modifier");
                declaredSamplers_ |= 1u << d.number;
                return true;
            }
            // Centroid is accepted on the declaration of a pixel input, although
            // CheckResultModifier refuses it on ordinary destinations.
            if (d.resultModifier & ~(kResultPartialPrecision | kResultCentroid))
                return Fail("result modifier not allowed on dcl");
            if (d.writeMask == 0) return Fail("empty write mask");
            if (d.type == RegisterType::Input && d.number < ps20::kColorInputs) {
                declaredInputs_ |= 1u << d.number;
                return true;
            }
            if (d.type == RegisterType::Texture && d.number < ps20::kTexCoordInputs) {
                declaredTexCoords_ |= 1u << d.number;
                return true;
            }
            return Fail("ps_2_0 declares only v0-v1, t0-t7 and s0-s15");
        }
        if (d.type != RegisterType::Input)
            return Fail("vs_2_0 declares only input registers v0-v15");
        if (d.number >= vs20::kInputs)
            return Fail("input v" + std::to_string(d.number) + " is out of range");
        if (d.resultModifier != 0) return Fail("result modifier not allowed on dcl");
        if (d.writeMask == 0) return Fail("empty write mask");
        // Compares the raw value with Sample as the highest accepted usage, so this depends on the
        // numeric order of DeclUsage.
        if (static_cast<uint32_t>(DeclUsageOf(in.declaration)) >
            static_cast<uint32_t>(DeclUsage::Sample))
            return Fail("unknown dcl usage " +
                        std::to_string(static_cast<uint32_t>(DeclUsageOf(in.declaration))));
        // A second dcl of the same vertex input is an error, since it would give the register two
        // usages. The pixel branch above simply sets the bit again.
        if (declaredInputs_ & (1u << d.number))
            return Fail("v" + std::to_string(d.number) + " is declared twice");
        declaredInputs_ |= 1u << d.number;
        return true;
    }

    // Checks only the form and range of the definition; the values are not examined and nothing is
    // recorded. All four components must be written and no modifiers are allowed.
    bool CheckDef(const Instruction& in) {
        const DestinationParameter& d = in.destination;
        if (d.resultModifier != 0 || d.shift != 0 || d.relative || d.writeMask != kWriteMaskAll)
            return Fail("malformed constant definition");
        if (in.opcode == Opcode::Def) {
            if (d.type != RegisterType::Const) return Fail("def defines only c# registers");
            const uint32_t count = pixel_ ? ps20::kFloatConstants : vs20::kFloatConstants;
            if (d.number >= count)
                return Fail("constant c" + std::to_string(d.number) + " is out of range");
            return true;
        }
        if (in.opcode == Opcode::DefI) {
            if (d.type != RegisterType::ConstInt || d.number >= vs20::kIntConstants)
                return Fail("defi defines only i0-i15");
            return true;
        }
        if (d.type != RegisterType::ConstBool || d.number >= vs20::kBoolConstants)
            return Fail("defb defines only b0-b15");
        return true;
    }

    // ---- static flow control (vertex shaders) ----

    enum class Block { If, Else, Rep, Loop };

    // Tracks structured blocks on a stack and collects labels and calls for Finish. An opening
    // instruction pushes, a closing one must match the top and pops it, so rep and endloop, for
    // example, cannot be paired.
    bool CheckFlow(const Instruction& in) {
        if (!CountSlots(in)) return false;
        for (uint32_t i = 0; i < in.sourceCount; ++i) {
            const SourceParameter& s = in.sources[i];
            if (s.modifier != SourceModifier::None || s.relative)
                return Fail("flow-control operands take no modifier or relative address");
        }
        const bool topLevel = blocks_.empty();
        // Tests an operand's type and that its number is below count. A count of 1, as used for
        // aL, therefore accepts only number 0.
        auto source = [&](uint32_t i, RegisterType type, uint32_t count) {
            const SourceParameter& s = in.sources[i];
            return s.type == type && s.number < count;
        };
        switch (in.opcode) {
            case Opcode::Rep:
                if (!source(0, RegisterType::ConstInt, vs20::kIntConstants))
                    return Fail("rep needs an i# register");
                return Open(Block::Rep);
            case Opcode::Loop:
                if (!source(0, RegisterType::Loop, 1) ||
                    !source(1, RegisterType::ConstInt, vs20::kIntConstants))
                    return Fail("loop needs aL and an i# register");
                return Open(Block::Loop);
            case Opcode::If:
                if (!source(0, RegisterType::ConstBool, vs20::kBoolConstants))
                    return Fail("if needs a b# register");
                return Open(Block::If);
            case Opcode::Else:
                if (blocks_.empty() || blocks_.back() != Block::If) return Fail("else without if");
                // Replacing the entry instead of pushing a new one keeps a single endif enough to
                // close the block. It also makes a second else fail, because the top is then no
                // longer If.
                blocks_.back() = Block::Else;
                return true;
            case Opcode::EndIf:
                if (blocks_.empty() ||
                    (blocks_.back() != Block::If && blocks_.back() != Block::Else))
                    return Fail("endif without if");
                blocks_.pop_back();
                return true;
            case Opcode::EndRep:
            case Opcode::EndLoop: {
                const Block expected = in.opcode == Opcode::EndRep ? Block::Rep : Block::Loop;
                if (blocks_.empty() || blocks_.back() != expected)
                    return Fail(std::string(OpcodeName(in.opcode)) +
                                " does not close a matching block");
                blocks_.pop_back();
                // The matched stack entry proves that Open raised these counters earlier, so
                // neither can drop below zero.
                if (expected == Block::Loop) --loopDepth_;
                --loopNesting_;
                return true;
            }
            case Opcode::Call:
            case Opcode::CallNz:
                if (!source(0, RegisterType::Label, kLabels))
                    return Fail("call needs a label l0-l15");
                if (in.opcode == Opcode::CallNz &&
                    !source(1, RegisterType::ConstBool, vs20::kBoolConstants))
                    return Fail("callnz needs a b# register");
                // The label may be defined further on, so only the pair of caller and target is
                // stored. The caller is the subroutine being read, or -1 in the main program.
                calls_.emplace_back(currentLabel_, in.sources[0].number);
                callSites_.push_back(index_);
                return true;
            case Opcode::Ret:
                if (!topLevel) return Fail("ret inside a block");
                return true;
            case Opcode::Label: {
                if (!source(0, RegisterType::Label, kLabels)) return Fail("label needs l0-l15");
                if (!topLevel) return Fail("label inside a block");
                // Requiring a ret directly before the label keeps execution from running on into
                // the subroutine from the code above it.
                if (index_ == 0 || !PreviousIsRet()) return Fail("a label must follow a ret");
                const uint32_t label = in.sources[0].number;
                if (labels_.count(label))
                    return Fail("label l" + std::to_string(label) + " is defined twice");
                labels_.insert(label);
                // Calls from here to the next label are attributed to this subroutine in the call
                // graph.
                currentLabel_ = static_cast<int>(label);
                return true;
            }
            default:
                return Fail("unexpected flow-control instruction");
        }
    }

    // Looks at just the one instruction before index_, since the loop body returns on its first
    // pass. Even a nop between ret and label makes the answer false. The i-- > 0 form ends at once
    // for index 0 without wrapping around.
    bool PreviousIsRet() const {
        for (size_t i = index_; i-- > 0;) {
            const Opcode op = code_.instructions[i].opcode;
            if (op == Opcode::Ret) return true;
            return false;
        }
        return false;
    }

    // Pushes a block and, for rep and loop, counts its nesting. The counter rises before the test,
    // so four nested blocks pass and the fifth fails; if blocks do not count.
    bool Open(Block block) {
        if (block == Block::Rep || block == Block::Loop) {
            if (++loopNesting_ > kMaxLoopNesting)
                return Fail("rep/loop blocks nest deeper than " + std::to_string(kMaxLoopNesting));
            if (block == Block::Loop) ++loopDepth_;
        }
        blocks_.push_back(block);
        return true;
    }

    bool Finish() {
        if (!blocks_.empty())
            return FailAtEnd("the program ends inside an unclosed flow-control block");
        // This must precede the graph walk, so that each target is known to have a label. Moving
        // index_ back to the stored call site lets Fail report the call itself and not the last
        // instruction.
        for (size_t i = 0; i < calls_.size(); ++i) {
            if (!labels_.count(calls_[i].second)) {
                index_ = callSites_[i];
                return Fail("call to undefined label l" + std::to_string(calls_[i].second));
            }
        }
        // Calls form a graph over subroutines (-1 is the main program); it must be acyclic and
        // shallow enough for the VM's call stack.
        std::map<int, std::vector<int>> graph;
        // Labels become int so that they share a key type with -1. Calling the same subroutine
        // twice adds a repeated edge, which does not change the deepest chain.
        for (const auto& [from, to] : calls_) graph[from].push_back(static_cast<int>(to));
        std::map<int, int> state;  // 0 unvisited, 1 on the path, 2 done
        std::map<int, uint32_t> depth;
        bool cyclic = false;
        // Depth-first walk returning the longest chain of calls below a node. Meeting a node still
        // on the current path means recursion. If main calls l0 and l0 calls l1, the results are 0
        // for l1, 1 for l0 and 2 for main. The lambda receives itself as self because it cannot
        // name itself.
        auto visit = [&](auto&& self, int node) -> uint32_t {
            if (state[node] == 1) {
                cyclic = true;
                return 0;
            }
            // A finished subroutine returns its stored depth, so one reached from many callers is
            // walked only once.
            if (state[node] == 2) return depth[node];
            state[node] = 1;
            uint32_t deepest = 0;
            // The recursive calls may insert new keys into graph while this loop iterates over one
            // of its vectors. That works because std::map insertion leaves references to existing
            // elements valid.
            for (int next : graph[node]) deepest = std::max(deepest, 1 + self(self, next));
            state[node] = 2;
            return depth[node] = deepest;
        };
        const uint32_t deepest = visit(visit, -1);
        // Has to be tested before the depth, since a cut-off cycle leaves a depth that says
        // nothing about the real nesting.
        if (cyclic) return FailAtEnd("subroutine calls are recursive");
        if (deepest > kMaxCallNesting)
            return FailAtEnd("subroutine calls nest deeper than " +
                             std::to_string(kMaxCallNesting));
        return true;
    }

    const ShaderCode& code_;
    bool pixel_;
    // Position of the instruction that errors refer to; Finish moves it back to a call site when a
    // label is missing.
    size_t index_ = 0;
    std::string error_;

    // Holds the total for a vertex shader; in a pixel shader it leaves out texld and texkill,
    // which go to textureSlots_.
    uint32_t arithmeticSlots_ = 0;
    uint32_t textureSlots_ = 0;
    // In this mask and the two below, bit n is set once register n has been declared.
    uint32_t declaredInputs_ = 0;
    uint32_t declaredTexCoords_ = 0;
    uint32_t declaredSamplers_ = 0;
    bool addressWritten_ = false;

    // Open blocks, innermost last. Empty means top level, which ret and label require.
    std::vector<Block> blocks_;
    // Counts open rep and loop blocks together for the nesting limit, while loopDepth_ counts only
    // loop blocks, the ones that provide aL.
    uint32_t loopNesting_ = 0;
    uint32_t loopDepth_ = 0;
    int currentLabel_ = -1;
    std::set<uint32_t> labels_;
    // Caller and target label of each call. callSites_ runs parallel to it and holds the
    // instruction index for the same position, so the two must be appended to together.
    std::vector<std::pair<int, uint32_t>> calls_;
    std::vector<size_t> callSites_;
};

}  // namespace

bool IsPixelShader(const ShaderCode& code) {
    return IsPixel(code.version);
}

// Slot cost of an opcode, as charged by CountSlots. Matrix instructions cost one slot per result
// row, so m4x3 costs 3 and m3x2 costs 2. An opcode not listed counts as 1, so a new one that
// expands to several slots needs its own case.
uint32_t InstructionSlots(Opcode opcode) {
    switch (opcode) {
        case Opcode::Dcl:
        case Opcode::Def:
        case Opcode::DefI:
        case Opcode::DefB:
        case Opcode::Label:
            return 0;
        case Opcode::M4x4:
        case Opcode::M3x4:
            return 4;
        case Opcode::M4x3:
        case Opcode::M3x3:
        case Opcode::Nrm:
        case Opcode::Pow:
        case Opcode::Sgn:
        case Opcode::Lit:
        case Opcode::Loop:
        case Opcode::Rep:
        case Opcode::If:
        case Opcode::CallNz:
            return 3;
        case Opcode::M3x2:
        case Opcode::Lrp:
        case Opcode::Crs:
        case Opcode::Dp2Add:
        case Opcode::Call:
        case Opcode::EndLoop:
        case Opcode::EndRep:
            return 2;
        case Opcode::SinCos:
            return 8;
        default:
            return 1;
    }
}

// Builds a fresh Validator per call, so no state carries over between shaders. The error string is
// written only on failure and keeps its previous content on success.
bool ValidateShader(const ShaderCode& code, std::string& error) {
    return Validator(code).Run(error);
}

}  // namespace sm2
