// One pass over the validated instructions, each written as one GLSL statement on vec4
// values: the result is computed whole, then stored through the write mask, so a
// destination that is also a source reads its old value as Direct3D 9 requires.
#include "platform/gpu/opengl/glsl_translator.h"

#include <bit>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <set>

#include "platform/bytecode/sm2_validator.h"
#include "platform/gpu/opengl/glsl_d3d_functions.h"

namespace gpu::opengl {

namespace {

using sm2::Opcode;
using sm2::RegisterType;

const char kComponents[] = "xyzw";

// GLSL text is built by joining strings, so register numbers pass through here before they are
// appended to a name or an index.
std::string Number(uint32_t n) {
    return std::to_string(n);
}

// A float literal that reads back as exactly `bits`; non-finite, denormal and negative-zero
// values (which a compiler may fold or flush) are spelled through their bits.
std::string FloatLiteral(uint32_t bits) {
    // Nine significant digits are enough for a 32-bit float to survive the trip through text, and
    // the strtof check confirms it for this very value. Bits 0x3F800000 print as "1" and become
    // "1.0", while 0x3DCCCCCD prints as "0.100000001".
    const float value = std::bit_cast<float>(bits);
    // Only the all-zero pattern counts as a plain zero. Negative zero, 0x80000000, is neither
    // normal nor equal to 0, so it falls through to the spelling through bits.
    const bool plain = std::isfinite(value) && (std::isnormal(value) || bits == 0);
    if (plain) {
        char text[32];
        std::snprintf(text, sizeof text, "%.9g", value);
        if (std::bit_cast<uint32_t>(std::strtof(text, nullptr)) == bits) {
            std::string literal = text;
            // Without a point or an exponent the text would be an integer literal in GLSL; "1e+10"
            // already has its exponent and is left alone.
            if (literal.find_first_of(".e") == std::string::npos) literal += ".0";
            return literal;
        }
    }
    char text[40];
    std::snprintf(text, sizeof text, "uintBitsToFloat(0x%08Xu)", bits);
    return text;
}

// Turns a write mask into a swizzle, lowest bit first: 0b1011 gives ".xyw". An empty mask gives a
// lone ".", which is not valid GLSL, so Store returns before asking for one. Bits above the fourth
// are ignored.
std::string MaskSuffix(uint32_t mask) {
    std::string suffix = ".";
    for (uint32_t c = 0; c < 4; ++c) {
        if (mask & (1u << c)) suffix += kComponents[c];
    }
    return suffix;
}

int MaskCount(uint32_t mask) {
    return std::popcount(mask & 0xFu);
}

// Translates one program and is meant for a single Run, because the tables Scan fills are not
// cleared between runs. Scan first records declarations, definitions, labels and calls;
// FindCalledSubroutines then works out which subroutines are reached; Statement writes the body
// text, and Assemble wraps it in the declarations it relies on. The rule handlers share depth_ and
// emittingLabel_, so instructions must be handed over in program order.
class Translator {
  public:
    Translator(const sm2::ShaderCode& code, GlslProgram& program, const GlslOptions& options)
        : code_(code), program_(program), options_(options), pixel_(sm2::IsPixelShader(code)) {}

    bool Run(std::string& error) {
        // The result is cleared first, and its source is filled only by Assemble. When an
        // instruction cannot be translated, the caller is left with the facts from Scan but an
        // empty source.
        program_ = {};
        program_.pixel = pixel_;
        // Scanning the whole program first makes a def apply to every read of its register, and
        // lets the first statement know which subroutines are reached.
        Scan();
        FindCalledSubroutines();
        std::string body;
        for (const sm2::Instruction& in : code_.instructions) {
            if (!Statement(in, body, error)) return false;
        }
        Assemble(body);
        return true;
    }

  private:
    // Declarations and what the program writes, gathered before any code is written.
    void Scan() {
        for (const sm2::Instruction& in : code_.instructions) {
            const sm2::DestinationParameter& d = in.destination;
            switch (in.opcode) {
                case Opcode::Dcl:
                    if (pixel_) {
                        // Each mask holds one bit per register number, so a dcl of register 3 sets
                        // 0x8. AssemblePixel later declares just the samplers and inputs whose
                        // bits are set here.
                        if (d.type == RegisterType::Sampler) program_.samplerMask |= 1u << d.number;
                        if (d.type == RegisterType::Texture) texCoordInputs_ |= 1u << d.number;
                        if (d.type == RegisterType::Input) colorInputs_ |= 1u << d.number;
                    } else {
                        vertexInputs_ |= 1u << (d.number & 31u);
                        // The register number doubles as the attribute location in the generated
                        // source, so this entry ties a usage and its index to the location where
                        // vertex data must be bound.
                        program_.vertexInputs.push_back({sm2::DeclUsageOf(in.declaration),
                                                         sm2::DeclUsageIndexOf(in.declaration),
                                                         d.number});
                    }
                    // This continues the instruction loop rather than leaving the switch, so a
                    // declaration never reaches the output checks below, which are for
                    // instructions that write results.
                    continue;
                // A register defined twice takes its last definition, as in the VM.
                case Opcode::Def:
                    Define(definedFloat_, d.number, in.literal);
                    continue;
                case Opcode::DefI:
                    Define(definedInt_, d.number, in.literal);
                    continue;
                case Opcode::DefB:
                    Define(definedBool_, d.number, in.literal[0] != 0);
                    continue;
                case Opcode::Label:
                    // A label opens a subroutine that runs on to the next label. The flag is
                    // cleared here, so after the scan it speaks for the last subroutine alone,
                    // whatever ret came earlier.
                    labels_.push_back(in.sources[0].number);
                    lastSubroutineReturns_ = false;
                    continue;
                case Opcode::Call:
                case Opcode::CallNz:
                    // The caller is the latest label seen, or -1 before the first. If the main
                    // program calls label 0 and label 0 calls label 1, the list holds (-1, 0) and
                    // (0, 1).
                    calls_.emplace_back(labels_.empty() ? -1 : static_cast<int>(labels_.back()),
                                        static_cast<int>(in.sources[0].number));
                    continue;
                case Opcode::Ret:
                    lastSubroutineReturns_ = true;
                    continue;
                default:
                    break;
            }
            if (!in.hasDestination) continue;
            if (d.type == RegisterType::ColorOut) program_.colorOutputMask |= 1u << d.number;
            if (d.type == RegisterType::DepthOut) program_.writesDepth = true;
            if (d.type == RegisterType::RastOut &&
                d.number == static_cast<uint32_t>(sm2::RastOutRegister::PointSize))
                program_.writesPointSize = true;
        }
        // Output 0 exists in every pixel program, even one that never writes it, because the alpha
        // test in AssemblePixel reads oC0.w. Unwritten, it keeps its initial zeros.
        if (pixel_) program_.colorOutputMask |= 1u;
    }

    bool IsDefinedFloat(uint32_t n) const {
        for (const auto& [number, value] : definedFloat_) {
            if (number == n) return true;
        }
        return false;
    }

    // The register a constant reads, before swizzle and modifier.
    std::string FloatConstant(uint32_t n) const {
        // A constant the program defines itself hides the uniform of the same number: with a def
        // for c5, a read becomes d3d_def5, and without one d3d_vs_c[5] or d3d_ps_c[5].
        if (IsDefinedFloat(n)) return "d3d_def" + Number(n);
        return std::string(pixel_ ? "d3d_ps_c[" : "d3d_vs_c[") + Number(n) + "]";
    }

    // Definitions win over uniforms, as for the float constants. The fallback names an array that
    // only AssembleVertex declares.
    std::string IntConstant(uint32_t n) const {
        for (const auto& [number, value] : definedInt_) {
            if (number == n) return "d3d_defi" + Number(n);
        }
        return "d3d_vs_i[" + Number(n) + "]";
    }

    std::string BoolConstant(uint32_t n) const {
        for (const auto& [number, value] : definedBool_) {
            if (number == n) return "d3d_defb" + Number(n);
        }
        return "d3d_vs_b[" + Number(n) + "]";
    }

    // The range test comes first because shifting a 32-bit value by 32 or more is undefined. A
    // matrix row can get there: register 31 plus row 1 asks for 32 and is simply reported as
    // undeclared.
    static bool Declared(uint32_t mask, uint32_t n) { return n < 32 && (mask & (1u << n)); }

    // Names the register a source refers to, with offset added to its number. MatrixProduct passes
    // the row as the offset, and other callers leave it at 0.
    std::string RegisterRead(const sm2::SourceParameter& s, uint32_t offset) const {
        const uint32_t n = s.number + offset;
        switch (s.type) {
            case RegisterType::Temp:
                return "r" + Number(n);
            // A matrix's later rows may name inputs no dcl declared: they read 0.
            case RegisterType::Input:
                if (!Declared(pixel_ ? colorInputs_ : vertexInputs_, n)) return "vec4(0.0)";
                return (pixel_ ? "d3d_d" : "d3d_v") + Number(n);
            case RegisterType::Texture:
                if (!Declared(texCoordInputs_, n)) return "vec4(0.0)";
                return "d3d_t" + Number(n);
            case RegisterType::Const:
                // A relative read cannot be resolved to a name here, so it becomes a call to the
                // d3d_const function that AssembleVertex writes. A base of c10 indexed by a0.x, at
                // matrix row 2, gives d3d_const(a0.x + 12).
                if (s.relative) {
                    const std::string address =
                        s.address.type == RegisterType::Loop
                            ? std::string("aL")
                            : std::string("a0.") + kComponents[s.address.component & 3u];
                    return "d3d_const(" + address + " + " + Number(n) + ")";
                }
                return FloatConstant(n);
            default:
                return "vec4(0.0)";  // the validator lets no other register be read here
        }
    }

    // A source operand as a vec4 expression: register, swizzle, modifier.
    std::string Source(const sm2::SourceParameter& s, uint32_t offset = 0) const {
        std::string text = RegisterRead(s, offset);
        // The swizzle is applied before the modifier, and the identity swizzle is left out. Four
        // components are written in either case, so the expression stays a vec4 that callers may
        // select from again, as in r0.yyyy.x.
        if (s.swizzle != sm2::kSwizzleIdentity) {
            text += '.';
            for (uint32_t i = 0; i < 4; ++i)
                text += kComponents[sm2::SwizzleComponent(s.swizzle, i)];
        }
        switch (s.modifier) {
            // The brackets keep a negated operand whole when a caller appends a suffix or sets an
            // operator beside it: Scalar turns it into (-r0).x.
            case sm2::SourceModifier::Negate:
                return "(-" + text + ")";
            case sm2::SourceModifier::Abs:
                return "abs(" + text + ")";
            case sm2::SourceModifier::AbsNegate:
                return "(-abs(" + text + "))";
            default:
                return text;
        }
    }

    // The first component of a source, which scalar instructions read.
    std::string Scalar(const sm2::SourceParameter& s) const { return Source(s) + ".x"; }

    // Gives the GLSL variable for a destination, or an empty string where this kind of program has
    // none, which Store takes as nothing to write. RastOut can mean only oPos here, since Store
    // deals with fog and point size before it asks.
    std::string Destination(const sm2::DestinationParameter& d) const {
        switch (d.type) {
            case RegisterType::Temp:
                return "r" + Number(d.number);
            case RegisterType::ColorOut:
                return pixel_ ? "oC" + Number(d.number) : std::string();
            case RegisterType::DepthOut:
                return "oDepth";
            case RegisterType::AttrOut:
                return "oD" + Number(d.number);
            case RegisterType::TexCrdOut:
                return "oT" + Number(d.number);
            case RegisterType::RastOut:
                return "oPos";
            default:
                return {};
        }
    }

    // Stores a vec4 value through the destination's mask and result modifier.
    void Store(const sm2::DestinationParameter& d, std::string value, std::string& out) const {
        if (d.type == RegisterType::RastOut &&
            d.number != static_cast<uint32_t>(sm2::RastOutRegister::Position)) {
            // oFog and oPts are scalars: the first written component, never saturated.
            const uint32_t first = static_cast<uint32_t>(std::countr_zero(d.writeMask | 0x10u));
            // The extra bit 0x10 caps the count of trailing zeros at 4, so an empty mask gives 4
            // and stores nothing, while a mask of 0b0100 gives 2 and picks z.
            if (first > 3) return;
            const bool fog = d.number == static_cast<uint32_t>(sm2::RastOutRegister::Fog);
            out += std::string(fog ? "oFog" : "oPts") + " = (" + value + ")." + kComponents[first] +
                   ";\n";
            return;
        }
        const std::string target = Destination(d);
        if (target.empty() || (d.writeMask & 0xFu) == 0) return;
        // Saturation wraps the whole vec4 before the mask selects from it, because d3d_sat is
        // called with a vec4 throughout.
        if (d.resultModifier & sm2::kResultSaturate) value = "d3d_sat(" + value + ")";
        if ((d.writeMask & 0xFu) == 0xFu) {
            out += target + " = " + value + ";\n";
        } else {
            // The same suffix stands on both sides, so each component lands in its own place: mask
            // 0b0101 gives r0.xz = (value).xz, and y and w keep what they held.
            const std::string mask = MaskSuffix(d.writeMask);
            out += target + mask + " = (" + value + ")" + mask + ";\n";
        }
    }

    // Replicates a scalar expression into a vec4.
    static std::string Splat(const std::string& scalar) { return "vec4(" + scalar + ")"; }

    // ---- one instruction: a table from opcode to the handler that writes its statement ----

    // What an arithmetic instruction computes, as a vec4 expression stored through the
    // destination's mask.
    using ValueRule = std::string (*)(const Translator& t, const sm2::Instruction& in);
    // Instructions that are statements of their own (flow control, a0, texkill, labels).
    using StatementRule = void (*)(Translator& t, const sm2::Instruction& in, std::string& out);
    // Each opcode in the table sets exactly one of the two pointers. Statement tests the statement
    // pointer first and otherwise calls value without a check, so an entry with neither set would
    // crash.
    struct Rule {
        ValueRule value = nullptr;
        StatementRule statement = nullptr;
    };

    std::string Src(const sm2::Instruction& in, size_t k) const { return Source(in.sources[k]); }
    std::string Binary(const sm2::Instruction& in, const char* op) const {
        return "(" + Src(in, 0) + " " + op + " " + Src(in, 1) + ")";
    }
    // Writes a call that takes the first arity sources in order, such as d3d_min(r0, r1).
    std::string Call(const sm2::Instruction& in, const char* function, size_t arity) const {
        std::string text = std::string(function) + "(";
        for (size_t k = 0; k < arity; ++k) text += (k ? ", " : "") + Src(in, k);
        return text + ")";
    }
    // For instructions that read one component and replicate the result: a reciprocal of r1
    // becomes vec4(d3d_rcp(r1.x)), and the write mask then picks from four equal values.
    std::string ScalarCall(const sm2::Instruction& in, const char* function) const {
        return Splat(std::string(function) + "(" + Scalar(in.sources[0]) + ")");
    }
    // The extra level of indentation is there because every statement sits inside a function body,
    // even at depth 0.
    void Line(std::string& out, const std::string& text) const {
        out.append(4 * (depth_ + 1), ' ');
        out += text;
    }

    // Each result component is a dot product of the vector with one row, and row n is read from
    // the register n places after the second source. A shape of 3 columns and 2 rows gives
    // vec4(dot(a.xyz, row0.xyz), dot(a.xyz, row1.xyz), 0.0, 0.0). Rows beyond the shape are filled
    // with 0.0 to complete the vec4, and the write mask decides what is kept.
    std::string MatrixProduct(const sm2::Instruction& in) const {
        sm2::MatrixShape shape;
        sm2::MatrixShapeOf(in.opcode, shape);
        const std::string part = shape.columns == 4 ? "" : ".xyz";
        std::string value = "vec4(";
        for (uint32_t row = 0; row < 4; ++row) {
            if (row) value += ", ";
            value +=
                row < static_cast<uint32_t>(shape.rows)
                    ? "dot(" + Src(in, 0) + part + ", " + Source(in.sources[1], row) + part + ")"
                    : std::string("0.0");
        }
        return value + ")";
    }

    // The second source supplies only the sampler number. The coordinate's w has a role just in
    // two of the forms: the projected one divides xy by it, and the biased one passes it as the
    // level-of-detail bias.
    std::string TextureSample(const sm2::Instruction& in) const {
        const std::string sampler = "d3d_s" + Number(in.sources[1].number);
        const std::string coord = Src(in, 0);
        if (in.control == sm2::kTexLdProject)
            return "texture(" + sampler + ", " + coord + ".xy / " + coord + ".w)";
        if (in.control == sm2::kTexLdBias)
            return "texture(" + sampler + ", " + coord + ".xy, " + coord + ".w)";
        return "texture(" + sampler + ", " + coord + ".xy)";
    }

    // The tested register arrives as the instruction's destination, so it is copied into a source
    // operand to reuse the naming in RegisterRead. Swizzle and modifier keep the values a fresh
    // SourceParameter has, and the write mask picks the components that are tested.
    void TextureKill(const sm2::Instruction& in, std::string& out) const {
        const sm2::DestinationParameter& d = in.destination;
        sm2::SourceParameter tested;
        tested.type = d.type;
        tested.number = d.number;
        const std::string value = Source(tested) + MaskSuffix(d.writeMask);
        const int count = MaskCount(d.writeMask);
        const std::string zero = count == 1 ? "0.0" : "vec" + std::to_string(count) + "(0.0)";
        // GLSL's lessThan and any work on vectors only, so a single component is compared as a
        // plain scalar. Mask 0b0111 on r0 gives any(lessThan(r0.xyz, vec3(0.0))). The statement
        // only raises a flag; the discard comes at the end of main(), so the instructions after it
        // still run.
        Line(out, count == 1
                      ? "if (" + value + " < 0.0) d3d_killed = true;\n"
                      : "if (any(lessThan(" + value + ", " + zero + "))) d3d_killed = true;\n");
    }

    // ---- static flow control (vertex programs) ----
    void LoopBegin(const sm2::Instruction& in, std::string& out) {
        // Opens two nested scopes: an outer block holding the loop's own variables and the for
        // statement inside it. The integer constant gives the count in x, and for a loop also the
        // first aL in y and the step in z. With (3, 10, 2, 0) the body sees aL as 10, 12 and 14.
        const bool loop = in.opcode == Opcode::Loop;
        // The name comes from the depth before either scope is opened, so nested loops get
        // different names: a loop directly inside d3d_loop0 is d3d_loop2.
        const std::string k = "d3d_loop" + std::to_string(depth_);
        Line(out, "{\n");
        ++depth_;
        Line(out, "ivec4 " + k + " = " + IntConstant(in.sources[loop ? 1 : 0].number) + ";\n");
        if (loop) {
            // An inner loop takes over the single global aL, so the outer value is kept in the
            // block and put back by LoopEnd.
            Line(out, "int " + k + "_saved = aL;\n");
            Line(out, "aL = " + k + ".y;\n");
        }
        // The clamp makes a negative count run no iterations and caps a larger one at 255. The
        // test uses the local copy of the constant, which nothing in the body changes.
        Line(out, "for (int " + k + "_i = 0; " + k + "_i < clamp(" + k + ".x, 0, 255); ++" + k +
                      "_i) {\n");
        ++depth_;
    }

    void LoopEnd(const sm2::Instruction& in, std::string& out) {
        // LoopBegin raised the depth by two after choosing the name, so subtracting two finds it
        // again. This holds only while every nested if and loop has restored the depth it found.
        const std::string k = "d3d_loop" + std::to_string(depth_ - 2);
        // The step is the last statement of the for body, so aL changes after each pass, the final
        // one included.
        if (in.opcode == Opcode::EndLoop) Line(out, "aL += " + k + ".z;\n");
        --depth_;
        Line(out, "}\n");
        // The saved value is declared in the outer block, so it must be restored after the for
        // closes and before that block does.
        if (in.opcode == Opcode::EndLoop) Line(out, "aL = " + k + "_saved;\n");
        --depth_;
        Line(out, "}\n");
    }

    static const std::map<Opcode, Rule>& Rules() {
        using In = sm2::Instruction;
        using T = Translator;
        // The table is built once, on first use, and shared by all translators. The handlers
        // capture nothing, so they convert to plain function pointers and receive the translator
        // as an argument.
        static const std::map<Opcode, Rule> rules = [] {
            std::map<Opcode, Rule> r;
            auto value = [&r](Opcode op, ValueRule rule) { r[op].value = rule; };
            auto statement = [&r](Opcode op, StatementRule rule) { r[op].statement = rule; };
            // These write nothing in place: Scan has already gathered the declarations and
            // definitions, and the assembling methods write them ahead of the body.
            for (Opcode op : {Opcode::Nop, Opcode::Dcl, Opcode::Def, Opcode::DefI, Opcode::DefB})
                statement(op, [](T&, const In&, std::string&) {});
            value(Opcode::Mov, [](const T& t, const In& in) { return t.Src(in, 0); });
            value(Opcode::Add, [](const T& t, const In& in) { return t.Binary(in, "+"); });
            value(Opcode::Sub, [](const T& t, const In& in) { return t.Binary(in, "-"); });
            value(Opcode::Mul, [](const T& t, const In& in) { return t.Binary(in, "*"); });
            value(Opcode::Mad, [](const T& t, const In& in) {
                return "(" + t.Src(in, 0) + " * " + t.Src(in, 1) + " + " + t.Src(in, 2) + ")";
            });
            // Blends from source 2 towards source 1 by source 0: weights of 0.25 with 8 and 4 give
            // 0.25 * (8 - 4) + 4 = 5.
            value(Opcode::Lrp, [](const T& t, const In& in) {
                return "(" + t.Src(in, 0) + " * (" + t.Src(in, 1) + " - " + t.Src(in, 2) + ") + " +
                       t.Src(in, 2) + ")";
            });
            value(Opcode::Min, [](const T& t, const In& in) { return t.Call(in, "d3d_min", 2); });
            value(Opcode::Max, [](const T& t, const In& in) { return t.Call(in, "d3d_max", 2); });
            // The comparison yields a bvec4, and the vec4 constructor turns true into 1.0 and
            // false into 0.0. A NaN operand compares false and so gives 0.0, here and in Sge.
            value(Opcode::Slt, [](const T& t, const In& in) {
                return "vec4(lessThan(" + t.Src(in, 0) + ", " + t.Src(in, 1) + "))";
            });
            value(Opcode::Sge, [](const T& t, const In& in) {
                return "vec4(greaterThanEqual(" + t.Src(in, 0) + ", " + t.Src(in, 1) + "))";
            });
            // mix with a boolean selector takes its second argument where the selector is true,
            // hence the reversed order: source 1 where source 0 is at least 0, source 2 elsewhere,
            // NaN included. It selects rather than blends, so an infinity in the value not chosen
            // cannot leak into the result.
            value(Opcode::Cmp, [](const T& t, const In& in) {
                return "mix(" + t.Src(in, 2) + ", " + t.Src(in, 1) + ", greaterThanEqual(" +
                       t.Src(in, 0) + ", vec4(0.0)))";
            });
            value(Opcode::Frc, [](const T& t, const In& in) { return t.Call(in, "fract", 1); });
            value(Opcode::Abs, [](const T& t, const In& in) { return t.Call(in, "abs", 1); });
            value(Opcode::Sgn, [](const T& t, const In& in) { return t.Call(in, "d3d_sgn", 1); });
            value(Opcode::Rcp,
                  [](const T& t, const In& in) { return t.ScalarCall(in, "d3d_rcp"); });
            value(Opcode::Rsq,
                  [](const T& t, const In& in) { return t.ScalarCall(in, "d3d_rsq"); });
            // The partial-precision form shares the handler of the full one, here and for the
            // logarithm below, so both give the same result.
            for (Opcode op : {Opcode::Exp, Opcode::Expp})
                value(op, [](const T& t, const In& in) { return t.ScalarCall(in, "exp2"); });
            for (Opcode op : {Opcode::Log, Opcode::Logp})
                value(op, [](const T& t, const In& in) { return t.ScalarCall(in, "d3d_log"); });
            value(Opcode::Pow, [](const T& t, const In& in) {
                return Splat("d3d_pow(" + t.Scalar(in.sources[0]) + ", " + t.Scalar(in.sources[1]) +
                             ")");
            });
            value(Opcode::Dp3, [](const T& t, const In& in) {
                return Splat("dot(" + t.Src(in, 0) + ".xyz, " + t.Src(in, 1) + ".xyz)");
            });
            value(Opcode::Dp4, [](const T& t, const In& in) {
                return Splat("dot(" + t.Src(in, 0) + ", " + t.Src(in, 1) + ")");
            });
            // The addition takes place inside the Splat, so the dot product and the third source's
            // scalar form one sum before it is replicated.
            value(Opcode::Dp2Add, [](const T& t, const In& in) {
                return Splat("dot(" + t.Src(in, 0) + ".xy, " + t.Src(in, 1) + ".xy) + " +
                             t.Scalar(in.sources[2]));
            });
            for (Opcode op : {Opcode::M4x4, Opcode::M4x3, Opcode::M3x4, Opcode::M3x3, Opcode::M3x2})
                value(op, [](const T& t, const In& in) { return t.MatrixProduct(in); });
            value(Opcode::Crs, [](const T& t, const In& in) {
                return "vec4(cross(" + t.Src(in, 0) + ".xyz, " + t.Src(in, 1) + ".xyz), 0.0)";
            });
            value(Opcode::Nrm, [](const T& t, const In& in) { return t.Call(in, "d3d_nrm", 1); });
            // Cosine goes to x and sine to y. Only the first source is read, and z and w are
            // filled with 0.0 to make up the vec4.
            value(Opcode::SinCos, [](const T& t, const In& in) {
                const std::string x = t.Scalar(in.sources[0]);
                return "vec4(cos(" + x + "), sin(" + x + "), 0.0, 0.0)";
            });
            value(Opcode::Lit, [](const T& t, const In& in) { return t.Call(in, "d3d_lit", 1); });
            value(Opcode::Dst, [](const T& t, const In& in) {
                return "vec4(1.0, " + t.Src(in, 0) + ".y * " + t.Src(in, 1) + ".y, " +
                       t.Src(in, 0) + ".z, " + t.Src(in, 1) + ".w)";
            });
            value(Opcode::Tex, [](const T& t, const In& in) { return t.TextureSample(in); });
            // Destination has no name for the address register and a0 is an ivec4, so this writes
            // its own masked assignment instead of going through Store.
            statement(Opcode::Mova, [](T& t, const In& in, std::string& out) {
                const std::string mask = MaskSuffix(in.destination.writeMask);
                t.Line(out, "a0" + mask + " = d3d_mova(" + t.Src(in, 0) + ")" + mask + ";\n");
            });
            statement(Opcode::TexKill,
                      [](T& t, const In& in, std::string& out) { t.TextureKill(in, out); });
            for (Opcode op : {Opcode::Rep, Opcode::Loop})
                statement(op, [](T& t, const In& in, std::string& out) { t.LoopBegin(in, out); });
            for (Opcode op : {Opcode::EndRep, Opcode::EndLoop})
                statement(op, [](T& t, const In& in, std::string& out) { t.LoopEnd(in, out); });
            statement(Opcode::If, [](T& t, const In& in, std::string& out) {
                t.Line(out, "if (" + t.BoolConstant(in.sources[0].number) + ") {\n");
                ++t.depth_;
            });
            // The depth drops for the line that closes one branch and opens the other, then rises
            // again, so EndIf finds the same depth with or without an else.
            statement(Opcode::Else, [](T& t, const In&, std::string& out) {
                --t.depth_;
                t.Line(out, "} else {\n");
                ++t.depth_;
            });
            statement(Opcode::EndIf, [](T& t, const In&, std::string& out) {
                --t.depth_;
                t.Line(out, "}\n");
            });
            // A callee that runs off the end of the program sets d3d_halted. Testing it after each
            // call makes every function on the call chain return in turn, which ends the whole
            // program.
            statement(Opcode::Call, [](T& t, const In& in, std::string& out) {
                t.Line(out, "d3d_label" + Number(in.sources[0].number) + "();\n");
                t.Line(out, "if (d3d_halted) return;\n");
            });
            // The label is the first source and the condition the second. The halt test stands
            // outside the condition, which does no harm when the call is skipped, since the flag
            // is then still false.
            statement(Opcode::CallNz, [](T& t, const In& in, std::string& out) {
                t.Line(out, "if (" + t.BoolConstant(in.sources[1].number) + ") d3d_label" +
                                Number(in.sources[0].number) + "();\n");
                t.Line(out, "if (d3d_halted) return;\n");
            });
            statement(Opcode::Ret,
                      [](T& t, const In&, std::string& out) { t.Line(out, "return;\n"); });
            // Labels stand at the top level after a ret: the previous function ends here.
            statement(Opcode::Label, [](T& t, const In& in, std::string& out) {
                // Statement consults this to tell whether the calls that follow belong to a
                // subroutine that is reached. The text closes the function before it and opens the
                // next, so the last one stays open until AssembleVertex adds the final brace.
                t.emittingLabel_ = static_cast<int>(in.sources[0].number);
                out += "}\n\nvoid d3d_label" + Number(in.sources[0].number) + "() {\n";
            });
            return r;
        }();
        return rules;
    }

    // Appends the GLSL for one instruction to the body. It fails only for an opcode with no entry
    // in the table, and then reports the opcode's name, if it has one, and its token offset.
    bool Statement(const sm2::Instruction& in, std::string& out, std::string& error) {
        // A subroutine the program never calls never runs; the calls it makes are left out, as
        // GLSL refuses a recursion even where it cannot happen.
        if ((in.opcode == Opcode::Call || in.opcode == Opcode::CallNz) &&
            !called_.count(emittingLabel_))
            return true;
        const auto& rules = Rules();
        const auto rule = rules.find(in.opcode);
        if (rule == rules.end()) {
            error = std::string("cannot translate ") +
                    (sm2::OpcodeName(in.opcode) ? sm2::OpcodeName(in.opcode) : "an opcode") +
                    " at token " + std::to_string(in.tokenOffset);
            return false;
        }
        if (rule->second.statement) {
            rule->second.statement(*this, in, out);
        } else {
            // Value rules return a bare expression, so the indentation is added here; statement
            // rules write their own through Line.
            out.append(4 * (depth_ + 1), ' ');
            Store(in.destination, rule->second.value(*this, in), out);
        }
        return true;
    }

    // The program's own constants. Float ones spelled through their bits are no constant
    // expressions to every compiler (glslang refuses them as initialisers), so they are set
    // by d3d_define(), the first thing main() does.
    void DeclareDefinitions(std::string& out) const {
        // The assignments are collected apart from the declarations, so that one function can
        // follow all the globals it sets. It is written even when empty, because main() calls it
        // unconditionally.
        std::string define = "void d3d_define() {\n";
        for (const auto& [n, value] : definedFloat_) {
            out += "vec4 d3d_def" + Number(n) + ";\n";
            define += "    d3d_def" + Number(n) + " = vec4(" + FloatLiteral(value[0]) + ", " +
                      FloatLiteral(value[1]) + ", " + FloatLiteral(value[2]) + ", " +
                      FloatLiteral(value[3]) + ");\n";
        }
        out += define + "}\n";
        // Integers and booleans have exact literals, so they can be true constants. The cast reads
        // the stored bits as signed: 0xFFFFFFFF is written as -1.
        for (const auto& [n, value] : definedInt_) {
            out += "const ivec4 d3d_defi" + Number(n) + " = ivec4(";
            for (int c = 0; c < 4; ++c)
                out += (c ? ", " : "") + std::to_string(static_cast<int32_t>(value[c]));
            out += ");\n";
        }
        for (const auto& [n, value] : definedBool_)
            out += "const bool d3d_defb" + Number(n) + " = " + (value ? "true" : "false") + ";\n";
    }

    // Constants read through a0 or aL: the program's own definitions, then the uniforms,
    // and 0 outside the file (the index is clamped before it is used, whichever is read).
    void DeclareRelativeConstantRead(std::string& out) const {
        // Tests the index against each defined register in turn before it turns to the uniform
        // array. An index of 300 matches none, reads element 255 through the clamp, and then
        // returns zeros because it lies outside 0 to 255.
        out += "vec4 d3d_const(int i) {\n";
        for (const auto& [n, value] : definedFloat_)
            out += "    if (i == " + Number(n) + ") return d3d_def" + Number(n) + ";\n";
        out +=
            "    vec4 value = d3d_vs_c[clamp(i, 0, 255)];\n"
            "    return i >= 0 && i < 256 ? value : vec4(0.0);\n"
            "}\n";
    }

    void Assemble(const std::string& body) {
        std::string& out = program_.source;
        // GLSL requires the version directive before any other code. The shared helper functions
        // come next, since both kinds of program call them and GLSL needs a function declared
        // before it is used.
        out = "#version 330 core\n";
        out += kGlslD3DFunctions;
        if (pixel_) {
            AssemblePixel(body, out);
        } else {
            AssembleVertex(body, out);
        }
    }

    void AssembleVertex(const std::string& body, std::string& out) const {
        out +=
            "uniform vec4 d3d_vs_c[256];\n"
            "uniform ivec4 d3d_vs_i[16];\n"
            "uniform bool d3d_vs_b[16];\n"
            "uniform vec4 d3d_clip_fixup;\n";
        // The location is the register number, matching both the name RegisterRead gives the input
        // and the entry Scan put in vertexInputs.
        for (const GlslVertexInput& input : program_.vertexInputs) {
            out += "layout(location = " + Number(input.location) + ") in vec4 d3d_v" +
                   Number(input.location) + ";\n";
        }
        // All eight texture coordinates and both colours are declared whether or not the program
        // writes them. A pixel program may read any of them under the same names, and linking
        // fails if an input it uses has no matching output.
        for (int n = 0; n < 8; ++n) out += "out vec4 d3d_t" + std::to_string(n) + ";\n";
        out += "out vec4 d3d_d0;\nout vec4 d3d_d1;\n";
        // The definitions must come before d3d_const, whose body names the d3d_def variables.
        DeclareDefinitions(out);
        DeclareRelativeConstantRead(out);
        // Temporaries and output registers are globals here, as the subroutines are separate GLSL
        // functions that share them with the main program.
        for (uint32_t n = 0; n < sm2::vs20::kTemps; ++n)
            out += "vec4 r" + Number(n) + " = vec4(0.0);\n";
        out +=
            "bool d3d_halted = false;\n"
            "ivec4 a0 = ivec4(0);\n"
            "int aL = 0;\n"
            "vec4 oPos = vec4(0.0);\n"
            "vec4 oD0 = vec4(0.0);\n"
            "vec4 oD1 = vec4(0.0);\n";
        for (int n = 0; n < 8; ++n) out += "vec4 oT" + std::to_string(n) + " = vec4(0.0);\n";
        out += "float oFog = 0.0;\nfloat oPts = 0.0;\n";
        // The prototypes are needed because the subroutine bodies follow d3d_main and may call one
        // another in any order.
        for (uint32_t label : labels_) out += "void d3d_label" + Number(label) + "();\n";
        // The last subroutine may end without ret: falling off the program's end ends the
        // whole program, its callers included, as in the VM.
        const bool fallsOff = !labels_.empty() && !lastSubroutineReturns_;
        // The body's text ends inside the last subroutine, so a line appended to it lands at the
        // end of that function. The closing brace serves whichever function is still open.
        out +=
            "\nvoid d3d_main() {\n" + body + (fallsOff ? "    d3d_halted = true;\n" : "") + "}\n\n";
        // The program runs in d3d_main, so a ret or a halt only returns here and the outputs below
        // are still written. The offsets are multiplied by w to survive the perspective divide.
        // Direct3D depth runs from 0 to w and OpenGL's from -w to w, so 2z - w maps z = 0 to -w
        // and z = w to w.
        out +=
            "void main() {\n"
            "    d3d_define();\n"
            "    d3d_main();\n"
            "    gl_Position = vec4(oPos.x + d3d_clip_fixup.x * oPos.w,\n"
            "                       oPos.y * d3d_clip_fixup.y + d3d_clip_fixup.z * oPos.w,\n"
            "                       2.0 * oPos.z - oPos.w, oPos.w);\n";
        for (int n = 0; n < 8; ++n)
            out += "    d3d_t" + std::to_string(n) + " = oT" + std::to_string(n) + ";\n";
        out += "    d3d_d0 = d3d_sat(oD0);\n    d3d_d1 = d3d_sat(oD1);\n";
        // Written only when some instruction stores a point size, as oPts would otherwise send its
        // initial 0.0.
        if (program_.writesPointSize) out += "    gl_PointSize = oPts;\n";
        out += "}\n";
    }

    void AssemblePixel(const std::string& body, std::string& out) const {
        out += "uniform vec4 d3d_ps_c[32];\nuniform ivec2 d3d_alpha_test;\n";
        for (uint32_t n = 0; n < sm2::ps20::kSamplers; ++n) {
            if (program_.samplerMask & (1u << n))
                out += "uniform sampler2D d3d_s" + Number(n) + ";\n";
        }
        // Only declared inputs appear, which agrees with RegisterRead: it replaces a read of an
        // undeclared one with zeros and so never names a missing variable.
        for (uint32_t n = 0; n < sm2::ps20::kTexCoordInputs; ++n) {
            if (texCoordInputs_ & (1u << n)) out += "in vec4 d3d_t" + Number(n) + ";\n";
        }
        for (uint32_t n = 0; n < sm2::ps20::kColorInputs; ++n) {
            if (colorInputs_ & (1u << n)) out += "in vec4 d3d_d" + Number(n) + ";\n";
        }
        // The real outputs carry the d3d_ prefix; the body works on local oC variables, which can
        // be read back for the alpha test before anything is sent out.
        for (uint32_t n = 0; n < sm2::ps20::kColorOutputs; ++n) {
            if (program_.colorOutputMask & (1u << n))
                out += "layout(location = " + Number(n) + ") out vec4 d3d_oC" + Number(n) + ";\n";
        }
        DeclareDefinitions(out);
        // The uniform holds the comparison in x and the reference, on the 0 to 255 scale, in y. An
        // alpha of 0.5 becomes int(127.5 + 0.5) = 128, so with a reference of 128 case 5 fails and
        // case 7 passes. Any selector outside 1 to 7 lets the pixel through.
        out +=
            // The alpha test compares the alpha as the target stores it: rounded to 8 bits.
            "bool d3d_alpha_passes(float alpha) {\n"
            "    int a = int(d3d_sat(vec4(alpha)).x * 255.0 + 0.5), ref = d3d_alpha_test.y;\n"
            "    switch (d3d_alpha_test.x) {\n"
            "        case 1: return false;\n"
            "        case 2: return a < ref;\n"
            "        case 3: return a == ref;\n"
            "        case 4: return a <= ref;\n"
            "        case 5: return a > ref;\n"
            "        case 6: return a != ref;\n"
            "        case 7: return a >= ref;\n"
            "        default: return true;\n"
            "    }\n"
            "}\n\n"
            "void main() {\n"
            "    d3d_define();\n";
        // Pixel programs keep their registers as locals of main(), into which the whole body is
        // written. The zeros give a defined value to a component that is read before it is
        // written.
        for (uint32_t n = 0; n < sm2::ps20::kTemps; ++n)
            out += "    vec4 r" + Number(n) + " = vec4(0.0);\n";
        for (uint32_t n = 0; n < sm2::ps20::kColorOutputs; ++n) {
            if (program_.colorOutputMask & (1u << n))
                out += "    vec4 oC" + Number(n) + " = vec4(0.0);\n";
        }
        // Depth is held as a vec4 so that Store can apply its usual masks; only x is sent out.
        out += "    vec4 oDepth = vec4(0.0);\n    bool d3d_killed = false;\n";
        out += body;
        // The test must follow the body, when oC0 is final, and precede the discard, which then
        // serves both texkill and a failed alpha test.
        out += "    if (!d3d_alpha_passes(oC0.w)) d3d_killed = true;\n";
        out += "    if (d3d_killed) discard;\n";
        for (uint32_t n = 0; n < sm2::ps20::kColorOutputs; ++n) {
            if (!(program_.colorOutputMask & (1u << n))) continue;
            const std::string value = "oC" + Number(n);
            // Saturating is left to the option and touches only the value sent out; the alpha test
            // above clamps its own copy either way.
            out += "    d3d_oC" + Number(n) + " = " +
                   (options_.saturateColorOutputs ? "d3d_sat(" + value + ")" : value) + ";\n";
        }
        // Once a shader assigns gl_FragDepth anywhere, its value replaces the interpolated depth,
        // so the line is left out for programs that write none.
        if (program_.writesDepth) out += "    gl_FragDepth = oDepth.x;\n";
        out += "}\n";
    }

    // Held by reference, like the program below, so both must outlive the translator.
    const sm2::ShaderCode& code_;
    GlslProgram& program_;
    const GlslOptions options_;
    const bool pixel_;
    int depth_ = 0;  // nesting of the statement being written
    uint32_t vertexInputs_ = 0;
    uint32_t texCoordInputs_ = 0;
    uint32_t colorInputs_ = 0;
    // Each register number appears once in these lists, which Define ensures. Both the
    // declarations and the lookups rely on it.
    std::vector<std::pair<uint32_t, std::array<uint32_t, 4>>> definedFloat_;
    std::vector<std::pair<uint32_t, std::array<uint32_t, 4>>> definedInt_;
    std::vector<std::pair<uint32_t, bool>> definedBool_;
    // In program order and including subroutines that are never called, since their bodies are
    // still written.
    std::vector<uint32_t> labels_;
    bool lastSubroutineReturns_ = false;  // a ret follows the last label
    std::vector<std::pair<int, int>>
        calls_;               // (caller's label, or -1 for the main program; callee)
    std::set<int> called_;    // -1 and the labels the main program reaches
    int emittingLabel_ = -1;  // the subroutine being written, -1 the main program

    template <class Value>
    static void Define(std::vector<std::pair<uint32_t, Value>>& defined, uint32_t number,
                       const Value& value) {
        // Overwriting in place keeps one entry per register. A second entry would declare the same
        // d3d_def name twice, which GLSL rejects.
        for (auto& [n, v] : defined) {
            if (n == number) {
                v = value;
                return;
            }
        }
        defined.emplace_back(number, value);
    }

    // Walks the call list outwards from the main program, -1. With calls (-1, 0), (0, 1) and (2,
    // 2), the set ends as -1, 0 and 1, so Statement drops the call inside label 2.
    void FindCalledSubroutines() {
        std::vector<int> pending = {-1};
        while (!pending.empty()) {
            const int label = pending.back();
            pending.pop_back();
            // A label already in the set is skipped, so the walk ends even when subroutines call
            // each other in a circle.
            if (!called_.insert(label).second) continue;
            for (const auto& [from, to] : calls_)
                if (from == label) pending.push_back(to);
        }
    }
};

}  // namespace

bool TranslateToGlsl(const sm2::ShaderCode& code, GlslProgram& program, std::string& error,
                     const GlslOptions& options) {
    // The writers index sources and shift by register numbers without checks of their own, so
    // validation has to come first. If it fails, program is left as it was.
    if (!sm2::ValidateShader(code, error)) return false;
    return Translator(code, program, options).Run(error);
}

bool TranslateToGlsl(std::span<const uint32_t> tokens, GlslProgram& program, std::string& error,
                     const GlslOptions& options) {
    // The decoded form lives only for this call, which is enough because the translator that
    // refers to it is gone before the return.
    sm2::ShaderCode code;
    if (!sm2::ReadShader(tokens, code, error)) return false;
    return TranslateToGlsl(code, program, error, options);
}

std::array<float, 4> ClipSpaceFixup(int width, int height, RowOrder rows) {
    // A size of zero or less counts as 1, which keeps the divisions below finite.
    const float w = static_cast<float>(width > 0 ? width : 1);
    const float h = static_cast<float>(height > 0 ? height : 1);
    // Half a pixel is 1/width of normalised device x (and 1/height of y); Direct3D 9's y
    // grows downwards, so its half-pixel step down is a step towards -y in GL.
    if (rows == RowOrder::TopRowFirst) return {1.0f / w, -1.0f, 1.0f / h, 0.0f};
    // The order is what main() reads from d3d_clip_fixup: x offset, y scale, y offset, and an
    // unused last value. For 200 by 100 this gives 0.005, 1, -0.01, 0; with the top row first,
    // both the y scale and the y offset change sign.
    return {1.0f / w, 1.0f, -1.0f / h, 0.0f};
}

}  // namespace gpu::opengl
