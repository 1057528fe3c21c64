/*
 * Turns a shader token stream into assembly text. Disassemble checks the version token, then steps
 * from token to token by the lengths they carry, formatting each instruction with the small
 * helpers for registers, masks, swizzles and modifiers. Two text streams are kept: decoded
 * constant tables go to the front one and the program to the body, joined at the end, so a table
 * is printed first wherever its comment sits. Faults do not throw; they become "// error:" lines
 * in the text, and those that make the next position unreliable end the walk.
 */
#include "platform/bytecode/sm2_disassembler.h"

#include <cstdio>
#include <map>
#include <sstream>

#include "platform/bytecode/sm2_constant_table.h"
#include "platform/bytecode/sm2_tokens.h"
#include "platform/bytecode/sm2_writer.h"

// GCC 12 reports std::string concatenation falsely under -O3 (its bug 105329).
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic ignored "-Wrestrict"
#endif

namespace sm2 {
namespace {

// Keyed by the opcode number from the token and built once, on the first call. Some opcodes share
// a name: 40 and 41 both read "if", and 44, 45 and 96 read "break". A number absent here makes
// Disassemble stop with an error.
const std::map<uint32_t, const char*>& OpcodeNames() {
    static const std::map<uint32_t, const char*> kNames = {
        {0, "nop"},      {1, "mov"},       {2, "add"},      {3, "sub"},     {4, "mad"},      {5, "mul"},
        {6, "rcp"},      {7, "rsq"},       {8, "dp3"},      {9, "dp4"},     {10, "min"},     {11, "max"},
        {12, "slt"},     {13, "sge"},      {14, "exp"},     {15, "log"},    {16, "lit"},     {17, "dst"},
        {18, "lrp"},     {19, "frc"},      {20, "m4x4"},    {21, "m4x3"},   {22, "m3x4"},    {23, "m3x3"},
        {24, "m3x2"},    {25, "call"},     {26, "callnz"},  {27, "loop"},   {28, "ret"},     {29, "endloop"},
        {30, "label"},   {31, "dcl"},      {32, "pow"},     {33, "crs"},    {34, "sgn"},     {35, "abs"},
        {36, "nrm"},     {37, "sincos"},   {38, "rep"},     {39, "endrep"}, {40, "if"},      {41, "if"},
        {42, "else"},    {43, "endif"},    {44, "break"},   {45, "break"},  {46, "mova"},    {47, "defb"},
        {48, "defi"},    {65, "texkill"},  {66, "texld"},   {78, "expp"},   {79, "logp"},    {80, "cnd"},
        {81, "def"},     {88, "cmp"},      {89, "bem"},     {90, "dp2add"}, {91, "dsx"},     {92, "dsy"},
        {93, "texldd"},  {94, "setp"},     {95, "texldl"},  {96, "break"},
    };
    return kNames;
}

// Lists the opcodes without a written register. Anything else has its first parameter printed as a
// destination, with a write mask and result modifiers, so a new opcode that only reads must be
// added here.
bool HasDestination(Opcode op) {
    switch (op) {
        case Opcode::Nop:
        case Opcode::Call:
        case Opcode::CallNz:
        case Opcode::Loop:
        case Opcode::Ret:
        case Opcode::EndLoop:
        case Opcode::Label:
        case Opcode::Rep:
        case Opcode::EndRep:
        case Opcode::If:
        case Opcode::IfC:
        case Opcode::Else:
        case Opcode::EndIf:
        case Opcode::Break:
        case Opcode::BreakC:
        case Opcode::BreakP:
            return false;
        default:
            return true;
    }
}

// The shader kind matters for one register type only: the same number means a texture coordinate
// "t" in a pixel shader and the address register "a" in a vertex shader. An unlisted type still
// gives text, "?" followed by its type and number.
std::string RegisterName(uint32_t token, bool pixel) {
    const uint32_t n = ParameterRegisterNumber(token);
    const std::string num = std::to_string(n);
    switch (ParameterRegisterType(token)) {
        case RegisterType::Temp:
            return "r" + num;
        case RegisterType::Input:
            return "v" + num;
        case RegisterType::Const:
            return "c" + num;
        case RegisterType::Texture:
            return (pixel ? "t" : "a") + num;
        case RegisterType::RastOut:
            return n == 0 ? "oPos" : n == 1 ? "oFog" : n == 2 ? "oPts" : "oRast" + num;
        case RegisterType::AttrOut:
            return "oD" + num;
        case RegisterType::TexCrdOut:
            return "oT" + num;
        case RegisterType::ConstInt:
            return "i" + num;
        case RegisterType::ColorOut:
            return "oC" + num;
        case RegisterType::DepthOut:
            return "oDepth";
        case RegisterType::Sampler:
            return "s" + num;
        case RegisterType::ConstBool:
            return "b" + num;
        case RegisterType::Loop:
            return "aL";
        case RegisterType::Predicate:
            return "p" + num;
        case RegisterType::Label:
            return "l" + num;
        default:
            return "?" + std::to_string(static_cast<uint32_t>(ParameterRegisterType(token))) + "_" + num;
    }
}

// Bit 0 stands for x and bit 3 for w, so mask 5 gives ".xz". A full mask is left out, as assembly
// does.
std::string WriteMask(uint32_t mask) {
    if (mask == kWriteMaskAll) return "";
    std::string s = ".";
    for (int c = 0; c < 4; ++c) {
        if (mask & (1u << c)) s += "xyzw"[c];
    }
    return s;
}

std::string SwizzleText(uint32_t swizzle) {
    if (swizzle == kSwizzleIdentity) return "";
    char c[4];
    for (uint32_t i = 0; i < 4; ++i) c[i] = "xyzw"[SwizzleComponent(swizzle, i)];
    // Drops repeats at the end, since a short swizzle repeats its last component: xxxx becomes
    // ".x" and yzxx becomes ".yzx". At least one component stays.
    int length = 4;
    while (length > 1 && c[length - 1] == c[length - 2]) --length;  // .xyyy reads .xy
    return "." + std::string(c, static_cast<size_t>(length));
}

std::string Destination(uint32_t token, bool pixel) {
    return RegisterName(token, pixel) + WriteMask(DestinationWriteMask(token));
}

// The modifier wraps the register together with its swizzle, so a negated r0 with xxxx reads
// "-r0.x".
std::string Source(uint32_t token, bool pixel) {
    const std::string reg = RegisterName(token, pixel) + SwizzleText(SourceSwizzle(token));
    switch (SourceModifierOf(token)) {
        case SourceModifier::None:
            return reg;
        case SourceModifier::Negate:
            return "-" + reg;
        case SourceModifier::Bias:
            return reg + "_bias";
        case SourceModifier::BiasNegate:
            return "-" + reg + "_bias";
        case SourceModifier::Sign:
            return reg + "_bx2";
        case SourceModifier::SignNegate:
            return "-" + reg + "_bx2";
        case SourceModifier::Complement:
            return "1-" + reg;
        case SourceModifier::X2:
            return reg + "_x2";
        case SourceModifier::X2Negate:
            return "-" + reg + "_x2";
        case SourceModifier::DivideZ:
            return reg + "_dz";
        case SourceModifier::DivideW:
            return reg + "_dw";
        case SourceModifier::Abs:
            return reg + "_abs";
        case SourceModifier::AbsNegate:
            return "-" + reg + "_abs";
        case SourceModifier::Not:
            return "!" + reg;
    }
    // Reached only for a modifier value that no case names; the register is still shown, with a
    // mark.
    return reg + "_?";
}

std::string FloatText(uint32_t bits) {
    char buffer[32];
    // Nine significant digits are enough to tell any two floats apart, so the printed text reads
    // back as the same value.
    std::snprintf(buffer, sizeof buffer, "%.9g", static_cast<double>(BitsToFloat(bits)));
    return buffer;
}

// Indexed by the usage number, so the order of the names must follow the enumeration. Numbers past
// the table, from 14 on, read "usage14" and so forth.
std::string UsageName(DeclUsage usage) {
    static const char* kNames[] = {"position", "blendweight", "blendindices", "normal",   "psize",
                                   "texcoord", "tangent",     "binormal",     "tessfactor", "positiont",
                                   "color",    "fog",         "depth",        "sample"};
    const auto u = static_cast<uint32_t>(usage);
    return u < std::size(kNames) ? kNames[u] : "usage" + std::to_string(u);
}

void RenderConstantTable(const ConstantTable& table, std::ostringstream& out) {
    out << "//\n// Generated by " << table.creator << "\n//\n";
    if (!table.constants.empty()) {
        out << "// Parameters:\n//\n";
        for (const auto& c : table.constants) out << "//   " << ConstantTypeName(c) << " " << c.name << ";\n";
        out << "//\n//\n// Registers:\n//\n";
        // The name column is at least 12 wide and grows to the longest name, which keeps the width
        // subtractions below from going under zero.
        size_t width = 12;
        for (const auto& c : table.constants) width = std::max(width, c.name.size());
        out << "//   " << std::string("Name") + std::string(width - 4, ' ') << " Reg   Size\n";
        out << "//   " << std::string(width, '-') << " ----- ----\n";
        for (const auto& c : table.constants) {
            const char* prefix = c.registerSet == RegisterSet::Sampler ? "s"
                                 : c.registerSet == RegisterSet::Int4  ? "i"
                                 : c.registerSet == RegisterSet::Bool  ? "b"
                                                                       : "c";
            std::string reg = prefix + std::to_string(c.registerIndex);
            // Pads the register to six characters and right-aligns the count under "Size": c4 with
            // 4 registers is "c4", four spaces, three more spaces and "4". A count of two digits
            // takes one space less.
            out << "//   " << c.name << std::string(width - c.name.size(), ' ') << " " << reg
                << std::string(reg.size() < 6 ? 6 - reg.size() : 1, ' ') << std::string(c.registerCount < 10 ? 3 : 2, ' ')
                << c.registerCount << "\n";
        }
        out << "//\n";
    }
    out << "\n";
}

}  // namespace

// An empty result means the number is unknown. The name does not depend on pixelShader.
std::string OpcodeName(uint32_t opcode, bool pixelShader) {
    (void)pixelShader;
    const auto& names = OpcodeNames();
    auto it = names.find(opcode);
    return it == names.end() ? "" : it->second;
}

std::string Disassemble(std::span<const uint32_t> tokens) {
    std::ostringstream out;
    if (tokens.empty()) return "// error: empty token stream\n";
    const uint32_t version = tokens[0];
    // Only the type bits decide whether this is a shader; the major and minor numbers are printed
    // as found, not checked.
    const uint32_t kind = version & kVersionTypeMask;
    if (kind != kVertexShaderType && kind != kPixelShaderType) {
        char buffer[64];
        std::snprintf(buffer, sizeof buffer, "// error: 0x%08x is not a shader version token\n", version);
        return buffer;
    }
    const bool pixel = kind == kPixelShaderType;
    std::string header = std::string(pixel ? "ps_" : "vs_") + std::to_string(VersionMajor(version)) + "_" +
                         std::to_string(VersionMinor(version));
    std::ostringstream body;
    body << "    " << header << "\n";
    int instructions = 0;
    bool ended = false;
    bool failed = false;
    size_t i = 1;
    while (i < tokens.size()) {
        const uint32_t token = tokens[i];
        if (token == kEndToken) {
            ended = true;
            // Stepping past the end token lets the check after the loop compare i with the stream
            // size to detect leftovers.
            ++i;
            break;
        }
        if (IsCommentToken(token)) {
            const size_t length = CommentLength(token);
            // Compares against what is left after this token. With i below the size the
            // subtraction cannot wrap, and subspan below needs the length to fit.
            if (length > tokens.size() - i - 1) {
                body << "// error: comment at token " << i << " runs past the end of the stream\n";
                failed = true;
                break;
            }
            const auto data = tokens.subspan(i + 1, length);
            if (!data.empty() && data[0] == kConstantTableFourCC) {
                std::string error;
                // A table that fails to decode is reported but does not stop the walk, because the
                // comment's own length still tells where the next token is.
                if (auto table = DecodeConstantTable(data, error)) {
                    RenderConstantTable(*table, out);
                } else {
                    out << "// error: constant table: " << error << "\n";
                }
            } else {
                body << "    // comment, " << length << " dwords\n";
            }
            i += 1 + length;
            continue;
        }
        // The top bit marks parameter tokens. Meeting one here means the previous instruction's
        // length did not cover its parameters, so the position can no longer be relied on.
        if (token & 0x80000000u) {
            body << "// error: token " << i << " is a parameter token where an instruction was expected\n";
            failed = true;
            break;
        }
        const uint32_t opcode = token & kOpcodeMask;
        // Counts the parameter tokens after the instruction token, hence the 1 + length step at
        // the end of the loop. Stepping by length also carries the walk over literals that have
        // the top bit set, such as -1.0f (0xBF800000) in a def.
        const size_t length = InstructionLength(token);
        if (length > tokens.size() - i - 1) {
            body << "// error: instruction at token " << i << " runs past the end of the stream\n";
            failed = true;
            break;
        }
        const auto params = tokens.subspan(i + 1, length);
        const std::string name = OpcodeName(opcode, pixel);
        if (name.empty()) {
            body << "// error: unknown opcode " << opcode << " at token " << i << "\n";
            failed = true;
            break;
        }
        const auto op = static_cast<Opcode>(opcode);
        std::string line = "    " + name;
        // A dcl has two parameters: what is declared, then the register. The register's type
        // decides how the first is read, as a sampler's texture type or as a usage.
        if (op == Opcode::Dcl) {
            if (params.size() != 2) {
                body << "// error: dcl at token " << i << " has " << params.size() << " parameters\n";
                failed = true;
                break;
            }
            const auto regType = ParameterRegisterType(params[1]);
            if (regType == RegisterType::Sampler) {
                const auto t = DeclSamplerTypeOf(params[0]);
                line += t == SamplerTextureType::Texture2D ? "_2d"
                        : t == SamplerTextureType::Cube    ? "_cube"
                        : t == SamplerTextureType::Volume  ? "_volume"
                                                           : "_unknown";
            } else if (!pixel || (params[0] & ~kParameterBit) != 0) {
                // A pixel shader gets here only if the first parameter holds more than the
                // parameter bit; otherwise its line stays a bare "dcl". In a vertex shader usage 0
                // is printed as "_position". Index 0 is left off, so texcoord 0 reads "_texcoord"
                // and texcoord 1 "_texcoord1".
                line += "_" + UsageName(DeclUsageOf(params[0]));
                if (DeclUsageIndexOf(params[0]) != 0) line += std::to_string(DeclUsageIndexOf(params[0]));
            }
            line += " " + Destination(params[1], pixel);
        } else if (op == Opcode::Def || op == Opcode::DefI || op == Opcode::DefB) {
            // The register plus one value for defb, or plus four for def and defi.
            const size_t expected = op == Opcode::DefB ? 2 : 5;
            if (params.size() != expected) {
                body << "// error: " << name << " at token " << i << " has " << params.size() << " parameters\n";
                failed = true;
                break;
            }
            line += " " + RegisterName(params[0], pixel);
            for (size_t k = 1; k < params.size(); ++k) {
                line += ", ";
                // These parameters are raw values, not register tokens, so each opcode picks its
                // own reading of the 32 bits: float, signed integer or truth value.
                if (op == Opcode::Def) {
                    line += FloatText(params[k]);
                } else if (op == Opcode::DefI) {
                    line += std::to_string(static_cast<int32_t>(params[k]));
                } else {
                    line += params[k] ? "true" : "false";
                }
            }
        } else {
            if (op == Opcode::Tex) {
                // The projected and biased lookups share texld's opcode and differ only in the
                // control bits, so the whole line start is replaced. Other control values keep
                // "texld".
                const uint32_t control = InstructionControl(token);
                line = control == kTexLdProject ? "    texldp" : control == kTexLdBias ? "    texldb" : line;
            }
            size_t k = 0;
            if (HasDestination(op) && !params.empty()) {
                // Result modifiers are stored in the destination token but belong to the
                // instruction's name, so they have to be added before the register: "mad_sat_pp
                // r0".
                const uint32_t modifier = DestinationResultModifier(params[0]);
                if (modifier & kResultSaturate) line += "_sat";
                if (modifier & kResultPartialPrecision) line += "_pp";
                if (modifier & kResultCentroid) line += "_centroid";
                line += " " + Destination(params[0], pixel);
                k = 1;
            }
            for (; k < params.size(); ++k) {
                // k is 0 here only if no destination was printed, so the first operand follows a
                // space and later ones a comma.
                line += (k == 0 ? " " : ", ") + Source(params[k], pixel);
            }
        }
        body << line << "\n";
        // Declarations and constant definitions are left out of the count, while every other
        // printed opcode adds one, nop included.
        if (op != Opcode::Dcl && op != Opcode::Def && op != Opcode::DefI && op != Opcode::DefB) ++instructions;
        i += 1 + length;
    }
    // A failed walk leaves the loop before the end token, so without this branch the missing-end
    // message would be added to the real fault.
    if (failed) {
        // The fault is named above.
    } else if (!ended) {
        body << "// error: the stream has no end token\n";
    } else if (i != tokens.size()) {
        body << "// error: " << tokens.size() - i << " tokens follow the end token\n";
    }
    out << body.str();
    // The count covers the instructions printed up to where the walk stopped, so it also appears
    // after an error.
    out << "\n// " << instructions << " instruction" << (instructions == 1 ? "" : "s") << "\n";
    return out.str();
}

}  // namespace sm2
