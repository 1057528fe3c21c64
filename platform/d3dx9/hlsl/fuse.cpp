// Fused instructions: a product and the sum that alone reads it become one mad ("a * b + c",
// "c + a * b", "a * b - c", "c - a * b"); in pixel programs a two-component dot product and
// the scalar added to it become one dp2add, which adds a scalar in the same instruction
// ("dot(a, b) + x", "x + dot(a, b)", "dot(a, b) - x").
#include <algorithm>
#include <optional>
#include <vector>

#include "platform/d3dx9/hlsl/optimize.h"

namespace hlsl {

using ir::Instruction;
using ir::RegKind;
using ir::Src;
using sm2::Opcode;

namespace {

class Fuser {
  public:
    explicit Fuser(LoweredProgram& p) : p_(p), reads_(p.virtualCount, 0), def_(p.virtualCount) {
        for (size_t i = 0; i < p.code.size(); ++i) {
            const Instruction& inst = p.code[i];
            for (const Src& s : inst.src) {
                if (s.kind == RegKind::Virtual) ++reads_[s.index];
            }
            if (inst.dst.kind == RegKind::Virtual) def_[inst.dst.index].push_back(i);
        }
    }

    void Run() {
        for (size_t i = 0; i < p_.code.size(); ++i) {
            if (p_.code[i].op != Opcode::Add) continue;
            if (p_.stage == ir::ShaderStage::Pixel &&
                (TryDotPlusScalar(i, 0) || TryDotPlusScalar(i, 1)))
                continue;
            if (TryMultiplyAdd(i, 0)) continue;
            TryMultiplyAdd(i, 1);
        }
    }

  private:
    // The instruction that alone writes the temporary source `k` of `code[i]` reads, when that
    // source is its only reader; nullopt otherwise.
    std::optional<size_t> SoleDefinition(size_t i, size_t k, Opcode op) const {
        const Src& s = p_.code[i].src[k];
        if (s.kind != RegKind::Virtual || reads_[s.index] != 1) return std::nullopt;
        const auto& defs = def_[s.index];
        if (defs.size() != 1 || defs[0] >= i) return std::nullopt;
        const Instruction& def = p_.code[defs[0]];
        if (def.op != op || def.dst.saturate) return std::nullopt;
        const uint8_t read = ir::ReadMask(p_.code[i], k);
        if ((def.dst.mask & read) != read) return std::nullopt;
        // Its sources must still hold the same values where the sum reads them: no write to
        // them between the two (found in each register's ordered list of writes).
        for (const Src& from : def.src) {
            if (from.kind != RegKind::Virtual) continue;
            const auto& writes = def_[from.index];
            const auto next = std::upper_bound(writes.begin(), writes.end(), defs[0]);
            if (next != writes.end() && *next < i) return std::nullopt;
        }
        return defs[0];
    }

    // A literal negated is the literal of the opposite value.
    Src Negated(Src s) {
        if (s.kind != RegKind::Literal) {
            s.negate = !s.negate;
            return s;
        }
        const auto& reg = p_.literalPool.Registers()[s.index];
        std::array<float, 4> values{};
        for (int c = 0; c < 4; ++c) values[c] = s.negate ? reg[s.swizzle[c]] : -reg[s.swizzle[c]];
        const Src placed = p_.literalPool.Append(values);
        s.index = placed.index;
        s.swizzle = placed.swizzle;
        s.negate = false;
        return s;
    }

    bool TryDotPlusScalar(size_t i, size_t k) {
        Instruction& add = p_.code[i];
        if (ir::MaskCount(add.dst.mask) != 1 || add.src[k].negate) return false;
        const auto d = SoleDefinition(i, k, Opcode::Dp2Add);
        if (!d) return false;
        const Instruction& dot = p_.code[*d];
        int c = 0;
        while (!(add.dst.mask & (1u << c))) ++c;
        // The dot product as lowering writes it adds a literal zero.
        const Src& zero = dot.src[2];
        if (zero.kind != RegKind::Literal || zero.negate ||
            p_.literalPool.Registers()[zero.index][zero.swizzle[0]] != 0.0f)
            return false;
        if (add.src[k].swizzle[c] != 0) return false;
        Src x = add.src[1 - k];
        const uint8_t chosen = x.swizzle[c];
        x.swizzle = {chosen, chosen, chosen, chosen};
        Instruction fused = add;
        fused.op = Opcode::Dp2Add;
        fused.src = {dot.src[0], dot.src[1], x};
        add = std::move(fused);
        return true;
    }

    bool TryMultiplyAdd(size_t i, size_t k) {
        Instruction& add = p_.code[i];
        const Src& product = add.src[k];
        const Src& other = add.src[1 - k];
        if (other.kind == RegKind::Virtual && other.index == product.index) return false;
        const auto d = SoleDefinition(i, k, Opcode::Mul);
        if (!d) return false;
        const Instruction& mul = p_.code[*d];
        // The sum reads the product through a swizzle: the factors are read through both.
        std::array<Src, 2> factors{mul.src[0], mul.src[1]};
        for (size_t f = 0; f < factors.size(); ++f) {
            for (int c = 0; c < 4; ++c)
                factors[f].swizzle[c] = mul.src[f].swizzle[product.swizzle[c]];
        }
        if (product.negate) factors[0] = Negated(factors[0]);
        Instruction fused = add;
        fused.op = Opcode::Mad;
        fused.src = {factors[0], factors[1], other};
        add = std::move(fused);
        return true;
    }

    LoweredProgram& p_;
    std::vector<uint32_t> reads_;
    std::vector<std::vector<size_t>> def_;
};

}  // namespace

void FuseInstructions(LoweredProgram& p) {
    Fuser(p).Run();
}

}  // namespace hlsl
