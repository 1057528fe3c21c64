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

// Decodes `tokens`. On a malformed stream returns false with a one-line reason in `error`;
// never reads outside the span.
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
