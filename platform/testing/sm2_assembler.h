// Assembles shader-model-2 token streams by hand, so tests and example programs can state a
// program instruction by instruction without the HLSL compiler.
#pragma once

#include <bit>
#include <cstdint>
#include <initializer_list>
#include <vector>

#include "platform/bytecode/sm2_tokens.h"

namespace sm2::testing {

// Destinations take a write mask (0x3 for xy), sources a swizzle. Both are plain uint32_t, so
// passing one for the other compiles without complaint.
inline uint32_t Dst(RegisterType type, uint32_t n, uint32_t mask = kWriteMaskAll,
                    uint32_t modifier = 0) {
    return DestinationToken(type, n, mask, modifier);
}
inline uint32_t Src(RegisterType type, uint32_t n, uint32_t swizzle = kSwizzleIdentity,
                    SourceModifier modifier = SourceModifier::None) {
    return SourceToken(type, n, swizzle, modifier);
}
// Common registers.
inline uint32_t R(uint32_t n, uint32_t mask = kWriteMaskAll, uint32_t modifier = 0) {
    return Dst(RegisterType::Temp, n, mask, modifier);
}
// Lowercase names build sources and uppercase ones destinations: R(0, 0x3) writes r0.xy, while
// r(0, X) reads r0.x.
inline uint32_t r(uint32_t n, uint32_t swizzle = kSwizzleIdentity,
                  SourceModifier m = SourceModifier::None) {
    return Src(RegisterType::Temp, n, swizzle, m);
}
inline uint32_t c(uint32_t n, uint32_t swizzle = kSwizzleIdentity,
                  SourceModifier m = SourceModifier::None) {
    return Src(RegisterType::Const, n, swizzle, m);
}
inline uint32_t t(uint32_t n, uint32_t swizzle = kSwizzleIdentity,
                  SourceModifier m = SourceModifier::None) {
    return Src(RegisterType::Texture, n, swizzle, m);
}
inline uint32_t v(uint32_t n, uint32_t swizzle = kSwizzleIdentity,
                  SourceModifier m = SourceModifier::None) {
    return Src(RegisterType::Input, n, swizzle, m);
}
inline uint32_t s(uint32_t n) {
    return Src(RegisterType::Sampler, n);
}
inline uint32_t OC(uint32_t n, uint32_t mask = kWriteMaskAll, uint32_t modifier = 0) {
    return Dst(RegisterType::ColorOut, n, mask, modifier);
}
// Swizzles that repeat one component: c(4, Z) reads c4.z into all four. They are not write masks,
// where z alone is 0x4.
constexpr uint32_t X = Swizzle(0, 0, 0, 0), Y = Swizzle(1, 1, 1, 1), Z = Swizzle(2, 2, 2, 2),
                   W = Swizzle(3, 3, 3, 3);

// Appends in call order, without reordering or checking, so the caller puts declarations and
// definitions before the instructions. Appending calls return the assembler for chaining.
class Assembler {
  public:
    explicit Assembler(uint32_t version) { tokens_.push_back(version); }

    // The length comes from the list, not from the opcode: {R(0), t(0)} under Mov gives three
    // tokens, an instruction token with count 2 and then the two parameters.
    Assembler& Op(Opcode op, std::initializer_list<uint32_t> parameters, uint32_t control = 0) {
        tokens_.push_back(InstructionToken(op, static_cast<uint32_t>(parameters.size()), control));
        tokens_.insert(tokens_.end(), parameters);
        return *this;
    }
    Assembler& Dcl(uint32_t declaration, uint32_t destination) {
        return Op(Opcode::Dcl, {declaration, destination});
    }
    // ps_2_0 input declarations: t# or v# with a full mask.
    Assembler& DclTexCoord(uint32_t n) { return Dcl(kParameterBit, Dst(RegisterType::Texture, n)); }
    Assembler& DclColor(uint32_t n) { return Dcl(kParameterBit, Dst(RegisterType::Input, n)); }
    Assembler& DclSampler2D(uint32_t n) {
        return Dcl(DeclSamplerToken(SamplerTextureType::Texture2D), Dst(RegisterType::Sampler, n));
    }
    // For vertex programs: DclInput(DeclUsage::TexCoord, 0, 1) ties texture coordinate 0 to v1.
    Assembler& DclInput(DeclUsage usage, uint32_t index, uint32_t n) {
        return Dcl(DeclUsageToken(usage, index), Dst(RegisterType::Input, n));
    }
    // The floats go in as bit patterns, so 1.0f becomes 0x3F800000.
    Assembler& Def(uint32_t n, float x, float y, float z, float w) {
        return Op(Opcode::Def, {Dst(RegisterType::Const, n), std::bit_cast<uint32_t>(x),
                                std::bit_cast<uint32_t>(y), std::bit_cast<uint32_t>(z),
                                std::bit_cast<uint32_t>(w)});
    }
    // The count covers the words alone, without the comment token itself.
    Assembler& Comment(std::initializer_list<uint32_t> words) {
        tokens_.push_back(CommentToken(static_cast<uint32_t>(words.size())));
        tokens_.insert(tokens_.end(), words);
        return *this;
    }
    // Adds one token as given, with no count around it.
    Assembler& Raw(uint32_t token) {
        tokens_.push_back(token);
        return *this;
    }
    // Closes a copy, so End can be called again and more instructions added afterwards; tokens()
    // gives the stream without this closing token.
    std::vector<uint32_t> End() const {
        std::vector<uint32_t> result = tokens_;
        result.push_back(kEndToken);
        return result;
    }
    const std::vector<uint32_t>& tokens() const { return tokens_; }

  private:
    std::vector<uint32_t> tokens_;
};

}  // namespace sm2::testing
