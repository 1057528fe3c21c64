// The constant table a compiled shader carries in a 'CTAB' comment block: which named
// constants and samplers the program reads, in which registers, of which type, with which
// default values. Encoded by the compiler, decoded by the D3DX constant table and the
// disassembler.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "platform/bytecode/sm2_tokens.h"

namespace sm2 {

struct ConstantDescription {
    std::string name;
    RegisterSet registerSet = RegisterSet::Float4;
    uint16_t registerIndex = 0;
    uint16_t registerCount = 0;
    ParameterClass parameterClass = ParameterClass::Vector;
    ParameterType parameterType = ParameterType::Float;
    uint16_t rows = 1;
    uint16_t columns = 1;
    uint16_t elements = 1;
    std::vector<float> defaultValue;  // registerCount * 4 floats, or empty
};

struct ConstantTable {
    uint32_t version = 0;
    std::string creator;
    std::string target;
    uint32_t flags = 0;
    std::vector<ConstantDescription> constants;
};

// The comment block's data (FOURCC first), ready for TokenWriter::Comment.
std::vector<uint32_t> EncodeConstantTable(const ConstantTable& table);

// Finds the constant table among the comment blocks of a token stream and decodes it.
// Returns nothing, with a reason, when the stream has none or it is malformed.
std::optional<ConstantTable> FindConstantTable(std::span<const uint32_t> tokens,
                                               std::string& error);
// Decodes one comment block's data (FOURCC first).
std::optional<ConstantTable> DecodeConstantTable(std::span<const uint32_t> commentData,
                                                 std::string& error);

// "float4", "float4x4", "sampler2D", ... as HLSL names the type.
std::string ConstantTypeName(const ConstantDescription& c);

}  // namespace sm2
