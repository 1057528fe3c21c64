/*
 * Builds a shader token stream by appending to a single vector that the constructor starts with
 * the version token. The calls write straight through, so their order is the order of the program
 * and nothing is checked here. Finish comes last, closing the stream and giving it away.
 */
#include "platform/bytecode/sm2_writer.h"

#include <cstring>

namespace sm2 {

uint32_t FloatBits(float f) {
    // Copying the bytes keeps the exact pattern and avoids the undefined behaviour of a pointer
    // cast.
    uint32_t bits;
    std::memcpy(&bits, &f, sizeof bits);
    return bits;
}

float BitsToFloat(uint32_t bits) {
    float f;
    std::memcpy(&f, &bits, sizeof f);
    return f;
}

void TokenWriter::Comment(std::span<const uint32_t> data) {
    tokens_.push_back(CommentToken(static_cast<uint32_t>(data.size())));
    tokens_.insert(tokens_.end(), data.begin(), data.end());
}

void TokenWriter::Def(uint32_t constRegister, const std::array<float, 4>& values) {
    // The length leaves out the instruction token itself: one register and four literals make 5.
    tokens_.push_back(InstructionToken(Opcode::Def, 5));
    tokens_.push_back(DestinationToken(RegisterType::Const, constRegister));
    for (float v : values) tokens_.push_back(FloatBits(v));
}

void TokenWriter::DclUsage(RegisterType type, uint32_t number, uint32_t writeMask, DeclUsage usage,
                           uint32_t usageIndex) {
    tokens_.push_back(InstructionToken(Opcode::Dcl, 2));
    tokens_.push_back(DeclUsageToken(usage, usageIndex));
    tokens_.push_back(DestinationToken(type, number, writeMask));
}

void TokenWriter::DclBare(RegisterType type, uint32_t number, uint32_t writeMask) {
    tokens_.push_back(InstructionToken(Opcode::Dcl, 2));
    // The usage token must still be there to keep the length at 2, so it carries nothing but the
    // parameter bit.
    tokens_.push_back(kParameterBit);
    tokens_.push_back(DestinationToken(type, number, writeMask));
}

void TokenWriter::DclSampler(uint32_t samplerNumber, SamplerTextureType textureType) {
    tokens_.push_back(InstructionToken(Opcode::Dcl, 2));
    tokens_.push_back(DeclSamplerToken(textureType));
    tokens_.push_back(DestinationToken(RegisterType::Sampler, samplerNumber));
}

void TokenWriter::Instruction(Opcode op, std::initializer_list<uint32_t> parameters,
                              uint32_t control) {
    Instruction(op, std::span<const uint32_t>(parameters.begin(), parameters.size()), control);
}

void TokenWriter::Instruction(Opcode op, std::span<const uint32_t> parameters, uint32_t control) {
    tokens_.push_back(InstructionToken(op, static_cast<uint32_t>(parameters.size()), control));
    tokens_.insert(tokens_.end(), parameters.begin(), parameters.end());
}

std::vector<uint32_t> TokenWriter::Finish() {
    tokens_.push_back(kEndToken);
    // Moves the vector out, version token included, so the writer cannot be used again.
    return std::move(tokens_);
}

}  // namespace sm2
