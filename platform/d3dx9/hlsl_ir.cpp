/*
 * Sorts shader model 2 opcodes by how they treat components, and works out from opcode, swizzle
 * and write mask which components of a source register an instruction reads.
 */
#include "platform/d3dx9/hlsl_ir.h"

namespace hlsl::ir {

bool IsScalarOp(sm2::Opcode op) {
    using sm2::Opcode;
    return op == Opcode::Rcp || op == Opcode::Rsq || op == Opcode::Log || op == Opcode::Exp || op == Opcode::Pow;
}

bool IsComponentWise(sm2::Opcode op) {
    using sm2::Opcode;
    switch (op) {
        case Opcode::Mov:
        case Opcode::Add:
        case Opcode::Sub:
        case Opcode::Mul:
        case Opcode::Mad:
        case Opcode::Min:
        case Opcode::Max:
        case Opcode::Abs:
        case Opcode::Frc:
        case Opcode::Lrp:
        case Opcode::Slt:
        case Opcode::Sge:
        case Opcode::Cmp:
            return true;
        default:
            return false;
    }
}

uint8_t ReadMask(const Instruction& inst, size_t s) {
    const auto& sw = inst.src[s].swizzle;
    auto components = [&](int n) {
        uint8_t m = 0;
        // Setting bits merges repeats: a swizzle of xxxx yields only bit 0, however many
        // components are asked for.
        for (int c = 0; c < n; ++c) m |= static_cast<uint8_t>(1u << sw[c]);
        return m;
    };
    using sm2::Opcode;
    switch (inst.op) {
        case Opcode::Dp3:
            return components(3);
        case Opcode::Dp4:
            return components(4);
        case Opcode::Dp2Add:
            // The two factors are two-component vectors; the third operand is the scalar added to
            // their product.
            return s < 2 ? components(2) : components(1);
        case Opcode::Tex:
            // Source 1 is the sampler, which has no components to read.
            return s == 0 ? components(2) : 0;
        default:
            break;
    }
    if (IsScalarOp(inst.op)) return components(1);
    uint8_t m = 0;
    for (int c = 0; c < 4; ++c) {
        // Only written components pull in a source. With mask xz and swizzle wzyx, x reads w and z
        // reads y, giving binary 1010.
        if (inst.dst.mask & (1u << c)) m |= static_cast<uint8_t>(1u << sw[c]);
    }
    return m;
}

}  // namespace hlsl::ir
