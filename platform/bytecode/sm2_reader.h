// Reads a shader-model-2 token stream into decoded instructions. The reader checks only the
// framing: version token, instruction lengths, parameter tokens, comment bounds and the end
// token. What is legal for a shader version is the validator's job (sm2_validator.h).
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "platform/bytecode/sm2_tokens.h"

namespace sm2 {

// The register that supplies a relative address (a0 or aL) and which of its components.
struct RelativeAddress {
    RegisterType type = RegisterType::Temp;
    uint32_t number = 0;
    uint32_t component = 0;
};

struct SourceParameter {
    RegisterType type = RegisterType::Temp;
    uint32_t number = 0;
    uint32_t swizzle = kSwizzleIdentity;
    SourceModifier modifier = SourceModifier::None;
    bool relative = false;
    RelativeAddress address;
};

struct DestinationParameter {
    RegisterType type = RegisterType::Temp;
    uint32_t number = 0;
    uint32_t writeMask = kWriteMaskAll;
    uint32_t resultModifier = 0;
    uint32_t shift = 0;
    bool relative = false;
};

struct Instruction {
    Opcode opcode = Opcode::Nop;
    uint32_t control = 0;  // opcode-specific bits 16-23
    bool predicated = false;
    bool coIssue = false;
    size_t tokenOffset = 0;  // index of the instruction token in the stream

    bool hasDestination = false;
    DestinationParameter destination;
    uint32_t sourceCount = 0;
    std::array<SourceParameter, 4> sources{};

    uint32_t declaration = 0;           // dcl: the declaration token
    std::array<uint32_t, 4> literal{};  // def/defi/defb: the raw value tokens
};

struct ShaderCode {
    uint32_t version = 0;
    std::vector<Instruction> instructions;
};

// One thing a stream holds after its version token: an instruction, a comment, or the end.
struct StreamItem {
    enum class Kind { Instruction, Comment, End };
    Kind kind = Kind::End;
    size_t tokenOffset = 0;             // index of the item's first token
    Instruction instruction;            // Kind::Instruction
    std::span<const uint32_t> comment;  // Kind::Comment: the comment's data tokens
};

// Walks a token stream one item at a time, checking the framing of each as it goes, so that
// a reader of the whole program and a listing that shows what precedes a fault share one
// decoder. Never reads outside the span.
class InstructionReader {
  public:
    explicit InstructionReader(std::span<const uint32_t> tokens) : tokens_(tokens) {}

    // Reads the version token, which must come first.
    bool ReadVersion(uint32_t& version, std::string& error);

    // Reads the item at the current position. On a malformed item returns false with a
    // one-line reason in `error` and stays where it is.
    bool ReadItem(StreamItem& item, std::string& error);

    // The index of the next token to read: after the end token, the first token past it.
    size_t position() const { return position_; }

  private:
    bool ReadInstruction(uint32_t token, Instruction& instruction, std::string& error);

    std::span<const uint32_t> tokens_;
    size_t position_ = 0;
};

// Decodes `tokens`. On a malformed stream returns false with a one-line reason in `error`;
// never reads outside the span. Tokens after the end token are not looked at.
bool ReadShader(std::span<const uint32_t> tokens, ShaderCode& code, std::string& error);

// The assembler name of an opcode ("mad", "texld"), or null for an unknown opcode.
const char* OpcodeName(Opcode opcode);

// Whether the opcode is one the reader knows, and the shape of its operands.
struct OpcodeShape {
    bool known = false;
    bool destination = false;
    uint32_t sources = 0;
};
OpcodeShape ShapeOf(Opcode opcode);

}  // namespace sm2
