/*
 * Decodes a shader token stream in one forward pass, turning each instruction into its opcode,
 * flags, operands and literal values. A table of opcodes says whether an instruction has a
 * destination and how many sources it has, and that drives a cursor confined to the instruction's
 * own parameter tokens. The reader must take the version token first and then items one by one;
 * its position moves only once an item has decoded in full, so after a failure it still points at
 * the faulty item. Failures come back as false plus a message, and the functions return at the
 * first one. ReadShader runs this loop over a whole stream and keeps the instructions, dropping
 * comments.
 */
#include "platform/bytecode/sm2_reader.h"

#include <cstdio>

namespace sm2 {

namespace {

// Operand shape of one opcode, which decides how many tokens ReadInstruction consumes. A wrong
// entry makes well-formed instructions fail the length check.
struct OpcodeInfo {
    Opcode opcode;
    const char* name;
    // True when the first register token is decoded as a destination, with a write mask; texkill's
    // single operand is listed this way, so it has no sources.
    bool destination;
    // Counts source operands, not tokens: a relatively addressed source takes two tokens. It must
    // not exceed 4, the size of Instruction::sources; texldd reaches that limit.
    uint32_t sources;
};

// dcl, def, defi and defb carry non-register tokens; they are read specially.
constexpr OpcodeInfo kOpcodes[] = {
    {Opcode::Nop, "nop", false, 0},       {Opcode::Mov, "mov", true, 1},
    {Opcode::Add, "add", true, 2},        {Opcode::Sub, "sub", true, 2},
    {Opcode::Mad, "mad", true, 3},        {Opcode::Mul, "mul", true, 2},
    {Opcode::Rcp, "rcp", true, 1},        {Opcode::Rsq, "rsq", true, 1},
    {Opcode::Dp3, "dp3", true, 2},        {Opcode::Dp4, "dp4", true, 2},
    {Opcode::Min, "min", true, 2},        {Opcode::Max, "max", true, 2},
    {Opcode::Slt, "slt", true, 2},        {Opcode::Sge, "sge", true, 2},
    {Opcode::Exp, "exp", true, 1},        {Opcode::Log, "log", true, 1},
    {Opcode::Lit, "lit", true, 1},        {Opcode::Dst, "dst", true, 2},
    {Opcode::Lrp, "lrp", true, 3},        {Opcode::Frc, "frc", true, 1},
    {Opcode::M4x4, "m4x4", true, 2},      {Opcode::M4x3, "m4x3", true, 2},
    {Opcode::M3x4, "m3x4", true, 2},      {Opcode::M3x3, "m3x3", true, 2},
    {Opcode::M3x2, "m3x2", true, 2},      {Opcode::Call, "call", false, 1},
    {Opcode::CallNz, "callnz", false, 2}, {Opcode::Loop, "loop", false, 2},
    {Opcode::Ret, "ret", false, 0},       {Opcode::EndLoop, "endloop", false, 0},
    {Opcode::Label, "label", false, 1},   {Opcode::Dcl, "dcl", true, 0},
    {Opcode::Pow, "pow", true, 2},        {Opcode::Crs, "crs", true, 2},
    {Opcode::Sgn, "sgn", true, 3},        {Opcode::Abs, "abs", true, 1},
    {Opcode::Nrm, "nrm", true, 1},        {Opcode::SinCos, "sincos", true, 3},
    {Opcode::Rep, "rep", false, 1},       {Opcode::EndRep, "endrep", false, 0},
    {Opcode::If, "if", false, 1},         {Opcode::IfC, "if_comp", false, 2},
    {Opcode::Else, "else", false, 0},     {Opcode::EndIf, "endif", false, 0},
    {Opcode::Break, "break", false, 0},   {Opcode::BreakC, "break_comp", false, 2},
    {Opcode::Mova, "mova", true, 1},      {Opcode::DefB, "defb", true, 0},
    {Opcode::DefI, "defi", true, 0},      {Opcode::TexKill, "texkill", true, 0},
    {Opcode::Tex, "texld", true, 2},      {Opcode::TexLdd, "texldd", true, 4},
    {Opcode::Expp, "expp", true, 1},      {Opcode::Logp, "logp", true, 1},
    {Opcode::Cnd, "cnd", true, 3},        {Opcode::Def, "def", true, 0},
    {Opcode::Cmp, "cmp", true, 3},        {Opcode::Bem, "bem", true, 2},
    {Opcode::Dp2Add, "dp2add", true, 3},  {Opcode::Dsx, "dsx", true, 1},
    {Opcode::Dsy, "dsy", true, 1},        {Opcode::SetP, "setp", true, 2},
    {Opcode::TexLdl, "texldl", true, 2},  {Opcode::BreakP, "breakp", false, 1},
};

// Linear search, since opcode values are sparse (48 is followed by 65). The result points into the
// static table and stays valid; null means the opcode has no entry, as with Phase.
const OpcodeInfo* FindOpcode(Opcode opcode) {
    for (const OpcodeInfo& info : kOpcodes) {
        if (info.opcode == opcode) return &info;
    }
    return nullptr;
}

// Extra value tokens after the destination of the defining instructions.
uint32_t LiteralCount(Opcode opcode) {
    // The counts must stay within the four slots of Instruction::literal, which ReadInstruction
    // fills without a bounds check of its own.
    switch (opcode) {
        case Opcode::Def:
        case Opcode::DefI:
            return 4;
        case Opcode::DefB:
            return 1;
        default:
            return 0;
    }
}

// Prefix for error messages. The offset counts from the start of the stream, so the version token
// is token 0.
std::string At(size_t offset) {
    return "token " + std::to_string(offset) + ": ";
}

std::string Hex(uint32_t value) {
    char text[16];
    std::snprintf(text, sizeof text, "0x%08X", value);
    return text;
}

// Walks one instruction's parameter tokens, never past `end`.
class ParameterCursor {
  public:
    // `end` is exclusive and must not exceed tokens.size(), because the read methods test only
    // against it.
    ParameterCursor(std::span<const uint32_t> tokens, size_t begin, size_t end)
        : tokens_(tokens), position_(begin), end_(end) {}

    // Reads a token that must have bit 31 set, which tells parameters from instruction tokens. On
    // failure the position does not move, so the message names the offending token.
    bool Next(uint32_t& token, std::string& error, const char* what) {
        if (position_ >= end_) {
            error = At(position_) + "instruction is missing its " + std::string(what) + " token";
            return false;
        }
        token = tokens_[position_];
        if ((token & kParameterBit) == 0) {
            error = At(position_) + std::string(what) + " token " + Hex(token) +
                    " lacks the parameter bit";
            return false;
        }
        ++position_;
        return true;
    }
    // Takes any bit pattern, because literal values are plain data: the float 1.0 is 0x3F800000,
    // with bit 31 clear, and would be refused by Next.
    bool NextRaw(uint32_t& token, std::string& error) {
        if (position_ >= end_) {
            error = At(position_) + "instruction is missing a value token";
            return false;
        }
        token = tokens_[position_++];
        return true;
    }
    size_t position() const { return position_; }

  private:
    std::span<const uint32_t> tokens_;
    size_t position_;
    size_t end_;
};

// Decodes the extra token that follows a parameter with the relative-addressing bit set.
bool ReadRelative(ParameterCursor& cursor, RelativeAddress& address, std::string& error) {
    uint32_t token = 0;
    if (!cursor.Next(token, error, "relative-address")) return false;
    address.type = ParameterRegisterType(token);
    address.number = ParameterRegisterNumber(token);
    // Only the first swizzle slot selects the address component: a swizzle of 0x55 gives 1 (y),
    // the identity 0xE4 gives 0 (x).
    address.component = SwizzleComponent(SourceSwizzle(token), 0);
    return true;
}

bool ReadDestination(ParameterCursor& cursor, DestinationParameter& d, std::string& error) {
    uint32_t t = 0;
    if (!cursor.Next(t, error, "destination")) return false;
    d.type = ParameterRegisterType(t);
    d.number = ParameterRegisterNumber(t);
    d.writeMask = DestinationWriteMask(t);
    d.resultModifier = DestinationResultModifier(t);
    // Kept as the raw four-bit field, 0 to 15, with no sign extension.
    d.shift = (t & kDestShiftMask) >> kDestShiftShift;
    d.relative = (t & kRelativeAddressing) != 0;
    // DestinationParameter keeps only the flag, but the address token must still be consumed, or
    // it would be taken for the next operand.
    RelativeAddress ignored;
    return !d.relative || ReadRelative(cursor, ignored, error);
}

bool ReadSource(ParameterCursor& cursor, SourceParameter& s, std::string& error) {
    uint32_t t = 0;
    if (!cursor.Next(t, error, "source")) return false;
    s.type = ParameterRegisterType(t);
    s.number = ParameterRegisterNumber(t);
    s.swizzle = SourceSwizzle(t);
    s.modifier = SourceModifierOf(t);
    s.relative = (t & kRelativeAddressing) != 0;
    // Without relative addressing no further token is read, and s.address keeps the value it
    // already had.
    return !s.relative || ReadRelative(cursor, s.address, error);
}

}  // namespace

const char* OpcodeName(Opcode opcode) {
    const OpcodeInfo* info = FindOpcode(opcode);
    return info ? info->name : nullptr;
}

// An unknown opcode gives the default shape, with `known` false, so callers should test that
// before trusting a source count of 0.
OpcodeShape ShapeOf(Opcode opcode) {
    const OpcodeInfo* info = FindOpcode(opcode);
    if (!info) return {};
    return {true, info->destination, info->sources};
}

bool InstructionReader::ReadVersion(uint32_t& version, std::string& error) {
    if (tokens_.empty()) {
        error = "empty token stream";
        return false;
    }
    version = tokens_[0];
    // Only the upper half is compared, so any version number passes for either shader type:
    // 0xFFFE0300 is accepted here just like 0xFFFE0200.
    const uint32_t type = version & kVersionTypeMask;
    if (type != kVertexShaderType && type != kPixelShaderType) {
        error = "token 0: " + Hex(version) + " is not a vertex or pixel shader version token";
        return false;
    }
    // ReadItem relies on this step past the version token. Starting at 0 it would meet 0xFFFE0200,
    // whose bit 31 is set, and reject it as a stray parameter.
    position_ = 1;
    return true;
}

bool InstructionReader::ReadItem(StreamItem& item, std::string& error) {
    if (position_ >= tokens_.size()) {
        error = "the token stream has no end token";
        return false;
    }
    const uint32_t token = tokens_[position_];
    // Set before any decoding, so a caller can still tell where a malformed item began.
    item.tokenOffset = position_;
    // The whole word must match. A token with opcode 0xFFFF and other bits set is not an end token
    // and falls through to the later checks.
    if (token == kEndToken) {
        item.kind = StreamItem::Kind::End;
        ++position_;
        return true;
    }
    if (IsCommentToken(token)) {
        const size_t length = CommentLength(token);
        // Compares with the tokens left after this one. The subtraction cannot wrap, because
        // position_ < tokens_.size() was checked above. At position 5 of 8 tokens, 2 remain, so a
        // length of 3 is refused.
        if (length > tokens_.size() - position_ - 1) {
            error = At(position_) + "comment of " + std::to_string(length) +
                    " tokens runs past the end of the stream";
            return false;
        }
        item.kind = StreamItem::Kind::Comment;
        // A view into the caller's tokens, not a copy, so it is valid only while they are. A
        // zero-length comment gives an empty span.
        item.comment = tokens_.subspan(position_ + 1, length);
        position_ += 1 + length;
        return true;
    }
    if (token & kParameterBit) {
        error =
            At(position_) + Hex(token) + " is a parameter token where an instruction was expected";
        return false;
    }
    item.kind = StreamItem::Kind::Instruction;
    // Callers may reuse one item, and ReadInstruction writes only the fields its opcode has.
    // Without the reset, a mov after a def would still carry the def's literals.
    item.instruction = {};
    if (!ReadInstruction(token, item.instruction, error)) return false;
    // Advancing by the length field is sound because ReadInstruction has confirmed that the
    // operands take exactly that many tokens.
    position_ += 1 + InstructionLength(token);
    return true;
}

// Reads the instruction whose token is at the current position, its length field checked
// against the stream and against what its operands take.
bool InstructionReader::ReadInstruction(uint32_t token, Instruction& instruction,
                                        std::string& error) {
    instruction.opcode = InstructionOpcode(token);
    instruction.control = InstructionControl(token);
    instruction.predicated = (token & kInstructionPredicated) != 0;
    instruction.coIssue = (token & kInstructionCoIssue) != 0;
    instruction.tokenOffset = position_;

    const OpcodeInfo* info = FindOpcode(instruction.opcode);
    if (!info) {
        error = At(position_) + "unknown opcode " + std::to_string(token & kOpcodeMask);
        return false;
    }
    const size_t length = InstructionLength(token);
    if (length > tokens_.size() - position_ - 1) {
        error = At(position_) + info->name + " claims " + std::to_string(length) +
                " parameter tokens, past the end of the stream";
        return false;
    }
    // One past the last parameter token. The check above keeps it within the stream, which is what
    // the cursor needs.
    const size_t end = position_ + 1 + length;
    ParameterCursor cursor(tokens_, position_ + 1, end);

    // For dcl the declaration token comes ahead of the destination, so it must be read first.
    if (instruction.opcode == Opcode::Dcl &&
        !cursor.Next(instruction.declaration, error, "declaration"))
        return false;
    instruction.hasDestination = info->destination;
    if (info->destination && !ReadDestination(cursor, instruction.destination, error)) return false;
    for (uint32_t i = 0; i < LiteralCount(instruction.opcode); ++i) {
        if (!cursor.NextRaw(instruction.literal[i], error)) return false;
    }
    instruction.sourceCount = info->sources;
    for (uint32_t i = 0; i < info->sources; ++i) {
        if (!ReadSource(cursor, instruction.sources[i], error)) return false;
    }
    // Catches a length field that is too large; one that is too small has already failed inside
    // the cursor. A mov with length 3 reads a destination and one source, 2 tokens, and is
    // rejected here. A mad takes 4, or 5 with one relative source.
    if (cursor.position() != end) {
        error = At(position_) + info->name + " has a length field of " + std::to_string(length) +
                " but its operands take " + std::to_string(cursor.position() - position_ - 1) +
                " tokens";
        return false;
    }
    return true;
}

// On failure `code` is not cleared: it holds the version, if that was valid, and the instructions
// decoded before the fault. The loop ends because every successful item consumes at least one
// token.
bool ReadShader(std::span<const uint32_t> tokens, ShaderCode& code, std::string& error) {
    code = {};
    InstructionReader reader(tokens);
    if (!reader.ReadVersion(code.version, error)) return false;
    StreamItem item;
    while (reader.ReadItem(item, error)) {
        if (item.kind == StreamItem::Kind::End) return true;
        if (item.kind == StreamItem::Kind::Instruction)
            code.instructions.push_back(item.instruction);
    }
    return false;
}

}  // namespace sm2
