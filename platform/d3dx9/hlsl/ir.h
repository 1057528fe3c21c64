// The compiler's straight-line intermediate form: shader-model-2 instructions whose
// temporaries are still virtual (unlimited, renumbered by the register allocator) and whose
// constants still name the uniform or literal they stand for (placed once all are known).
#pragma once

#include <array>
#include <cstdint>
#include <vector>

#include "platform/bytecode/sm2_tokens.h"
#include "platform/d3dx9/hlsl/diagnostics.h"

namespace hlsl::ir {

enum class ShaderStage { Vertex, Pixel };

// What a register reference names before the final numbering.
enum class RegKind : uint8_t {
    Virtual,  // a virtual temporary, index = virtual register number
    Uniform,  // a global constant or sampler, index = global's position, offset = register within
              // it
    Literal,  // a register of the literal pool (def), index = pool register
    Input,    // an input, index = input slot (see Program::inputs)
    Output,   // an output register, written only; type and index are final
};

struct Src {
    RegKind kind = RegKind::Virtual;
    uint32_t index = 0;
    uint32_t offset = 0;
    std::array<uint8_t, 4> swizzle{0, 1, 2, 3};
    bool negate = false;
    bool SameRegister(const Src& o) const {
        return kind == o.kind && index == o.index && offset == o.offset;
    }
};

struct Dst {
    RegKind kind = RegKind::Virtual;  // Virtual or Output
    uint32_t index = 0;
    sm2::RegisterType outputType = sm2::RegisterType::Temp;  // for outputs
    uint8_t mask = 0xF;
    bool saturate = false;
};

struct Instruction {
    sm2::Opcode op = sm2::Opcode::Nop;
    Dst dst;
    std::vector<Src> src;
    SourceLocation location;  // the construct it comes from, for limit errors
};

// An input the program reads: a semantic's register in the target's input files.
struct Input {
    sm2::DeclUsage usage = sm2::DeclUsage::TexCoord;
    uint32_t usageIndex = 0;
    SourceLocation location;
};

// Literal values gathered into constant registers (later written with def), a register
// holding up to four distinct values that instructions reach through swizzles.
class LiteralPool {
  public:
    // A source that reads values[p] at every position p in `positions` from one register.
    Src Place(const std::array<float, 4>& values, uint8_t positions);
    // A register of its own holding `values`, read in order: for passes that run before the
    // pool is repacked, which then shares registers again.
    Src Append(const std::array<float, 4>& values);
    const std::vector<std::array<float, 4>>& Registers() const { return registers_; }

  private:
    int Find(size_t reg, float value) const;
    std::vector<std::array<float, 4>> registers_;
    std::vector<int> used_;
};

inline int MaskCount(uint8_t mask) {
    return ((mask >> 0) & 1) + ((mask >> 1) & 1) + ((mask >> 2) & 1) + ((mask >> 3) & 1);
}
inline uint8_t FirstComponentsMask(int n) {
    return static_cast<uint8_t>((1u << n) - 1u);
}

// Which components of source `s` instruction `inst` reads.
uint8_t ReadMask(const Instruction& inst, size_t s);
// Scalar instructions replicate one source component into every written component.
bool IsScalarOp(sm2::Opcode op);
// Instructions whose written components each come from the same component of the sources.
bool IsComponentWise(sm2::Opcode op);

}  // namespace hlsl::ir
