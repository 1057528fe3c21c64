// Known values computed at compile time: sums, products, reciprocals and moves whose sources
// are all literals (or registers so computed) become literals of the pool, and a negated
// literal becomes the literal of the opposite value. The instructions left unread go with
// the dead code.
#include <vector>

#include "platform/d3dx9/hlsl/optimize.h"

namespace hlsl {

using ir::Instruction;
using ir::RegKind;
using ir::Src;
using sm2::Opcode;

namespace {

bool Foldable(const Instruction& inst) {
    if (inst.dst.kind != RegKind::Virtual || inst.dst.saturate) return false;
    return inst.op == Opcode::Mov || inst.op == Opcode::Add || inst.op == Opcode::Mul ||
           inst.op == Opcode::Rcp;
}

class Folder {
  public:
    explicit Folder(LoweredProgram& p)
        : p_(p),
          values_(p.virtualCount),
          known_(p.virtualCount, 0),
          writers_(p.virtualCount, 0),
          foldedWriters_(p.virtualCount, 0),
          opaque_(p.virtualCount, false) {
        for (const Instruction& inst : p.code) {
            if (inst.dst.kind == RegKind::Virtual) ++writers_[inst.dst.index];
        }
    }

    void Run() {
        for (Instruction& inst : p_.code) {
            for (size_t s = 0; s < inst.src.size(); ++s) Substitute(inst, s);
            Record(inst);
        }
    }

  private:
    // The values a source reads, each position through its swizzle, when they are known.
    bool Read(const Instruction& inst, size_t s, std::array<float, 4>& values) const {
        const Src& src = inst.src[s];
        if (src.kind == RegKind::Literal) {
            const auto& reg = p_.literalPool.Registers()[src.index];
            for (int c = 0; c < 4; ++c) values[c] = reg[src.swizzle[c]];
        } else if (src.kind == RegKind::Virtual) {
            const uint32_t v = src.index;
            // Known only once every instruction that writes the register has been computed.
            if (opaque_[v] || foldedWriters_[v] != writers_[v]) return false;
            const uint8_t read = ir::ReadMask(inst, s);
            if ((known_[v] & read) != read) return false;
            for (int c = 0; c < 4; ++c) values[c] = values_[v][src.swizzle[c]];
        } else {
            return false;
        }
        if (src.negate) {
            for (float& f : values) f = -f;
        }
        return true;
    }

    void Substitute(Instruction& inst, size_t s) {
        Src& src = inst.src[s];
        if (src.kind == RegKind::Literal && !src.negate) return;
        if (inst.op == Opcode::Tex && s == 1) return;  // the sampler
        std::array<float, 4> values{};
        if (!Read(inst, s, values)) return;
        const Src placed = p_.literalPool.Append(values);
        src.kind = RegKind::Literal;
        src.index = placed.index;
        src.offset = 0;
        src.swizzle = placed.swizzle;
        src.negate = false;
    }

    void Record(const Instruction& inst) {
        if (inst.dst.kind != RegKind::Virtual) return;
        const uint32_t v = inst.dst.index;
        bool computable = Foldable(inst);
        std::vector<std::array<float, 4>> sources;
        for (size_t s = 0; computable && s < inst.src.size(); ++s) {
            std::array<float, 4> values{};
            computable = inst.src[s].kind == RegKind::Literal && Read(inst, s, values);
            sources.push_back(values);
        }
        if (!computable) {
            opaque_[v] = true;
            return;
        }
        for (int c = 0; c < 4; ++c) {
            if (!(inst.dst.mask & (1u << c))) continue;
            float r = 0;
            switch (inst.op) {
                case Opcode::Mov:
                    r = sources[0][c];
                    break;
                case Opcode::Add:
                    r = sources[0][c] + sources[1][c];
                    break;
                case Opcode::Mul:
                    r = sources[0][c] * sources[1][c];
                    break;
                default:  // rcp reads one component, whatever it writes
                    r = 1.0f / sources[0][0];
                    break;
            }
            values_[v][c] = r;
        }
        known_[v] |= inst.dst.mask;
        ++foldedWriters_[v];
    }

    LoweredProgram& p_;
    std::vector<std::array<float, 4>> values_;
    std::vector<uint8_t> known_;
    std::vector<uint32_t> writers_, foldedWriters_;
    std::vector<bool> opaque_;  // written by an instruction that cannot be computed
};

}  // namespace

void FoldKnownValues(LoweredProgram& p) {
    Folder(p).Run();
}

}  // namespace hlsl
