/*
 * Packs literal floats into shared four-component registers and works out which source components
 * an instruction reads. Place puts the distinct wanted values into the first register that can
 * take them and answers with a swizzle, while Append gives a set of values a register to itself.
 * The pool's two vectors run in parallel: used_[r] counts the filled components of registers_[r],
 * so both must grow together. ReadMask combines swizzles with the write mask or the fixed width of
 * the opcode.
 */
#include "platform/d3dx9/hlsl/ir.h"

#include <cstring>

namespace hlsl::ir {

namespace {
// Values are compared by bit pattern, so 0.0 and -0.0 stay distinct and a NaN matches itself,
// which == would not give.
uint32_t Bits(float f) {
    uint32_t b;
    std::memcpy(&b, &f, sizeof b);
    return b;
}
}  // namespace

int LiteralPool::Find(size_t reg, float value) const {
    // Stops at used_, because the components beyond it are zero filler and not stored values.
    for (int c = 0; c < used_[reg]; ++c) {
        if (Bits(registers_[reg][c]) == Bits(value)) return c;
    }
    return -1;
}

// With values {1, 0, 1, 5} and positions 0b1011 on an empty pool, the register gets 1, 0, 5 and
// the swizzle is {0, 1, 1, 2}: position 2 is not wanted and repeats the one before it.
Src LiteralPool::Place(const std::array<float, 4>& values, uint8_t positions) {
    std::vector<float> wanted;
    for (int p = 0; p < 4; ++p) {
        if (!(positions & (1u << p))) continue;
        bool seen = false;
        for (float w : wanted) seen = seen || Bits(w) == Bits(values[p]);
        if (!seen) wanted.push_back(values[p]);
    }
    // The first register that holds the values or has room for the missing ones.
    size_t reg = registers_.size();
    for (size_t r = 0; r < registers_.size() && reg == registers_.size(); ++r) {
        int missing = 0;
        for (float f : wanted) missing += Find(r, f) < 0 ? 1 : 0;
        // A full register still qualifies when nothing is missing. At most four values are wanted,
        // so a new register has room for them.
        if (missing <= 4 - used_[r]) reg = r;
    }
    if (reg == registers_.size()) {
        registers_.push_back({0, 0, 0, 0});
        used_.push_back(0);
    }
    for (float f : wanted) {
        if (Find(reg, f) < 0) registers_[reg][static_cast<size_t>(used_[reg]++)] = f;
    }
    Src s;
    s.kind = RegKind::Literal;
    s.index = static_cast<uint32_t>(reg);
    uint8_t last = 0;
    for (int p = 0; p < 4; ++p) {
        if (positions & (1u << p)) last = static_cast<uint8_t>(Find(reg, values[p]));
        s.swizzle[p] = last;
    }
    // Positions before the first wanted one repeat it.
    for (int p = 0; p < 4 && !(positions & (1u << p)); ++p) {
        for (int q = p; q < 4; ++q) {
            if (positions & (1u << q)) {
                s.swizzle[p] = static_cast<uint8_t>(Find(reg, values[q]));
                break;
            }
        }
    }
    return s;
}

Src LiteralPool::Append(const std::array<float, 4>& values) {
    registers_.push_back(values);
    // Counted as full, so Place may reuse these values but cannot add others beside them.
    used_.push_back(4);
    Src s;
    s.kind = RegKind::Literal;
    s.index = static_cast<uint32_t>(registers_.size() - 1);
    return s;
}

bool IsScalarOp(sm2::Opcode op) {
    using sm2::Opcode;
    return op == Opcode::Rcp || op == Opcode::Rsq || op == Opcode::Log || op == Opcode::Exp ||
           op == Opcode::Pow;
}

// An opcode that is not listed counts as not component-wise, so a new one has to be added here to
// qualify.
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

// A Mul with write mask 0b0101 and swizzle {3, 2, 1, 0} reads components 3 and 1, giving 0b1010.
// Dot products read a fixed number of positions whatever the write mask.
uint8_t ReadMask(const Instruction& inst, size_t s) {
    const auto& sw = inst.src[s].swizzle;
    auto components = [&](int n) {
        uint8_t m = 0;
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
            return s < 2 ? components(2) : components(1);
        case Opcode::Tex:
            return s == 0 ? components(2) : 0;
        default:
            break;
    }
    if (IsScalarOp(inst.op)) return components(1);
    uint8_t m = 0;
    for (int c = 0; c < 4; ++c) {
        if (inst.dst.mask & (1u << c)) m |= static_cast<uint8_t>(1u << sw[c]);
    }
    return m;
}

}  // namespace hlsl::ir
