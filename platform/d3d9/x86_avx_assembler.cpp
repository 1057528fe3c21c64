// Instruction encodings from the Intel 64 architecture manual: the three-byte VEX prefix
// (C4, inverted R/X/B and vvvv, L = 1 for 256 bits), ModRM with mod 11 for registers and
// mod 10 (disp32) for [base + disp32].
#include "platform/d3d9/x86_avx_assembler.h"

namespace gpu::x86 {

namespace {

constexpr uint8_t kMap0F = 1;
constexpr uint8_t kMap0F3A = 3;
constexpr uint8_t kNoPrefix = 0;
constexpr uint8_t kPrefix66 = 1;

}  // namespace

void AvxAssembler::Dword(uint32_t v) {
    for (int i = 0; i < 4; ++i) Byte(static_cast<uint8_t>(v >> (8 * i)));
}

// C4 [~R ~X ~B mmmmm] [W ~vvvv L pp]; X is never used (no index register).
void AvxAssembler::Vex(uint8_t map, uint8_t prefix, int reg, int vvvv, int rmHigh) {
    Byte(0xC4);
    Byte(static_cast<uint8_t>(((reg >> 3) & 1 ? 0 : 0x80) | 0x40 | (rmHigh ? 0 : 0x20) | map));
    Byte(static_cast<uint8_t>(((~vvvv & 0xF) << 3) | 0x04 | prefix));
}

void AvxAssembler::ModRmRegister(int reg, int rm) {
    Byte(static_cast<uint8_t>(0xC0 | ((reg & 7) << 3) | (rm & 7)));
}

void AvxAssembler::ModRmMemory(int reg, Memory m) {
    Byte(static_cast<uint8_t>(0x80 | ((reg & 7) << 3) | (static_cast<int>(m.base) & 7)));
    Dword(static_cast<uint32_t>(m.displacement));
}

void AvxAssembler::Load(int dst, Memory m) {
    Vex(kMap0F, kNoPrefix, dst, 0, 0);
    Byte(0x10);
    ModRmMemory(dst, m);
}

void AvxAssembler::Store(Memory m, int src) {
    Vex(kMap0F, kNoPrefix, src, 0, 0);
    Byte(0x11);
    ModRmMemory(src, m);
}

void AvxAssembler::Copy(int dst, int src) {
    Vex(kMap0F, kNoPrefix, dst, 0, src >> 3);
    Byte(0x28);
    ModRmRegister(dst, src);
}

void AvxAssembler::Op(PackedOp op, int dst, int a, int b) {
    Vex(kMap0F, kNoPrefix, dst, a, b >> 3);
    Byte(static_cast<uint8_t>(op));
    ModRmRegister(dst, b);
}

void AvxAssembler::Op(PackedOp op, int dst, int a, Memory b) {
    Vex(kMap0F, kNoPrefix, dst, a, 0);
    Byte(static_cast<uint8_t>(op));
    ModRmMemory(dst, b);
}

void AvxAssembler::Compare(Predicate p, int dst, int a, int b) {
    Vex(kMap0F, kNoPrefix, dst, a, b >> 3);
    Byte(0xC2);
    ModRmRegister(dst, b);
    Byte(static_cast<uint8_t>(p));
}

void AvxAssembler::Compare(Predicate p, int dst, int a, Memory b) {
    Vex(kMap0F, kNoPrefix, dst, a, 0);
    Byte(0xC2);
    ModRmMemory(dst, b);
    Byte(static_cast<uint8_t>(p));
}

// vblendvps ymm1, ymm2, ymm3, ymm4 (VEX.256.66.0F3A.W0 4A /r /is4): ymm1 = sign(ymm4) ? ymm3 :
// ymm2.
void AvxAssembler::Blend(int dst, int whenClear, int whenSet, int mask) {
    Vex(kMap0F3A, kPrefix66, dst, whenClear, whenSet >> 3);
    Byte(0x4A);
    ModRmRegister(dst, whenSet);
    Byte(static_cast<uint8_t>(mask << 4));
}

void AvxAssembler::LoopBack(Base base, int8_t step, Base limit, size_t target) {
    // add base, imm8 (REX.W 83 /0 ib)
    Byte(0x48);
    Byte(0x83);
    Byte(static_cast<uint8_t>(0xC0 | static_cast<int>(base)));
    Byte(static_cast<uint8_t>(step));
    // cmp base, limit (REX.W 39 /r: r/m64 - r64)
    Byte(0x48);
    Byte(0x39);
    Byte(static_cast<uint8_t>(0xC0 | (static_cast<int>(limit) << 3) | static_cast<int>(base)));
    // jb rel32 (0F 82), relative to the end of the jump
    Byte(0x0F);
    Byte(0x82);
    const int64_t next = static_cast<int64_t>(code_.size()) + 4;
    Dword(static_cast<uint32_t>(static_cast<int64_t>(target) - next));
}

void AvxAssembler::ZeroUpperAndReturn() {
    Byte(0xC5);
    Byte(0xF8);
    Byte(0x77);
    Byte(0xC3);
}

}  // namespace gpu::x86
