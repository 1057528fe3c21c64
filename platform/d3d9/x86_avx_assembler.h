// Encodes the few x86-64 instructions the pixel VM's native code uses: 256-bit AVX
// arithmetic on ymm registers (VEX encoding), with memory operands of the form
// [base + disp32], plus the integer steps of a counted loop.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace gpu::x86 {

// General-purpose registers used as bases (their hardware numbers).
enum class Base : uint8_t { Rdx = 2, Rsi = 6, Rdi = 7 };

struct Memory {
    Base base;
    int32_t displacement;
};

// VEX.256 operations of the 0F map, by opcode byte.
enum class PackedOp : uint8_t {
    And = 0x54,
    Xor = 0x57,
    Add = 0x58,
    Mul = 0x59,
    Sub = 0x5C,
    Min = 0x5D,
    Div = 0x5E,
    Max = 0x5F,
};

// vcmpps predicates.
enum class Predicate : uint8_t { GreaterOrEqualOrdered = 0x1D };

class AvxAssembler {
  public:
    // ymm registers are numbered 0-15.
    void Load(int dst, Memory m);                    // vmovups ymm, m256
    void Store(Memory m, int src);                   // vmovups m256, ymm
    void Copy(int dst, int src);                     // vmovaps ymm, ymm
    void Op(PackedOp op, int dst, int a, int b);     // dst = a op b
    void Op(PackedOp op, int dst, int a, Memory b);  // dst = a op [b]
    void Compare(Predicate p, int dst, int a, int b);
    void Compare(Predicate p, int dst, int a, Memory b);
    void Blend(int dst, int whenClear, int whenSet, int mask);  // vblendvps by the mask's sign bits

    // The loop: `base` += step; compare with `limit`; jump back to `target` while below.
    size_t Here() const { return code_.size(); }
    void LoopBack(Base base, int8_t step, Base limit, size_t target);
    void ZeroUpperAndReturn();  // vzeroupper; ret

    const std::vector<uint8_t>& code() const { return code_; }

  private:
    void Vex(uint8_t map, uint8_t prefix, int reg, int vvvv, int rmHigh);
    void ModRmRegister(int reg, int rm);
    void ModRmMemory(int reg, Memory m);
    void Byte(uint8_t b) { code_.push_back(b); }
    void Dword(uint32_t v);

    std::vector<uint8_t> code_;
};

}  // namespace gpu::x86
