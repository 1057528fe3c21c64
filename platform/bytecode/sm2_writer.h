// Writes shader-model-2 token streams: the version token, comment blocks, declarations,
// constant definitions and instructions with their parameter tokens, and the end token.
#pragma once

#include <array>
#include <cstdint>
#include <initializer_list>
#include <span>
#include <vector>

#include "platform/bytecode/sm2_tokens.h"

namespace sm2 {

class TokenWriter {
  public:
    explicit TokenWriter(uint32_t versionToken) { tokens_.push_back(versionToken); }

    // A comment block holding `data` (for instance a constant table).
    void Comment(std::span<const uint32_t> data);
    // def c#, x, y, z, w
    void Def(uint32_t constRegister, const std::array<float, 4>& values);
    // dcl with a usage (vertex inputs) or the bare form (pixel t# and v# inputs).
    void DclUsage(RegisterType type, uint32_t number, uint32_t writeMask, DeclUsage usage,
                  uint32_t usageIndex);
    void DclBare(RegisterType type, uint32_t number, uint32_t writeMask);
    void DclSampler(uint32_t samplerNumber, SamplerTextureType textureType);
    // An instruction with its destination token (when it has one) and source tokens.
    void Instruction(Opcode op, std::initializer_list<uint32_t> parameters, uint32_t control = 0);
    void Instruction(Opcode op, std::span<const uint32_t> parameters, uint32_t control = 0);

    // Appends the end token and hands the stream over.
    std::vector<uint32_t> Finish();

  private:
    std::vector<uint32_t> tokens_;
};

uint32_t FloatBits(float f);
float BitsToFloat(uint32_t bits);

}  // namespace sm2
