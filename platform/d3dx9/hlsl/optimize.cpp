/*
 * Reworks a lowered shader program in place, between lowering and emission. One pass walks the
 * code backwards and drops results that go unread, another removes moves by retargeting the
 * instructions that feed them, another rebuilds the literal pool, and the last splits off operands
 * the target refuses. The passes share the instruction list and the count of virtual registers in
 * LoweredProgram. RelevantPositions and SourceLegal hold the operand rules, so that coalescing
 * refuses a rewrite legalization would have to undo with new moves. The passes treat the code as a
 * straight line with no branches, which is why single forward or backward scans are enough.
 */
#include "platform/d3dx9/hlsl/optimize.h"

#include <map>
#include <set>

namespace hlsl {

using ir::Instruction;
using ir::RegKind;
using ir::Src;
using sm2::Opcode;

namespace {

// Order matters: CanonicalizePixelSwizzle takes the first match and FixSwizzles breaks ties in
// favour of the earlier entry, so identity wins where it can. The four replicating entries
// guarantee that a single wanted component can be placed on its own.
constexpr std::array<std::array<uint8_t, 4>, 8> kPixelSwizzles = {{
    {0, 1, 2, 3},
    {0, 0, 0, 0},
    {1, 1, 1, 1},
    {2, 2, 2, 2},
    {3, 3, 3, 3},
    {1, 2, 0, 3},
    {2, 0, 1, 3},
    {3, 2, 1, 0},
}};

// Positions outside `relevant` are ignored, so a mask of 0 matches any candidate.
bool Matches(const std::array<uint8_t, 4>& candidate, const std::array<uint8_t, 4>& wanted,
             uint8_t relevant) {
    for (int c = 0; c < 4; ++c) {
        if ((relevant & (1u << c)) && candidate[c] != wanted[c]) return false;
    }
    return true;
}

// Which swizzle positions of source `s` matter, and whether the source must replicate.
uint8_t RelevantPositions(const Instruction& inst, size_t s, bool& mustReplicate) {
    // A scalar operand reads one component, held in position 0, so only that position counts
    // whatever the destination mask is. The third source of dp2add is such a scalar.
    mustReplicate = ir::IsScalarOp(inst.op) || (inst.op == Opcode::Dp2Add && s == 2);
    if (mustReplicate) return 0x1;
    switch (inst.op) {
        case Opcode::Dp3:
            return 0x7;
        case Opcode::Dp4:
            return 0xF;
        case Opcode::Dp2Add:
            return 0x3;
        case Opcode::Tex:
            // Source 0 is the coordinate, of which two components matter here; the other source
            // must match in all four positions.
            return s == 0 ? 0x3 : 0xF;
        default:
            // Component-wise instructions read a source position only where they write the same
            // position of the destination.
            return inst.dst.mask;
    }
}

// On success `swizzle` holds the form to emit; on refusal it is left as it was. Callers pass a
// copy when they only want the answer.
bool SourceLegal(ir::ShaderStage stage, const Instruction& inst, size_t s,
                 std::array<uint8_t, 4>& swizzle) {
    bool replicate = false;
    const uint8_t relevant = RelevantPositions(inst, s, replicate);
    if (replicate) {
        // For a scalar operand {2, 1, 0, 3} becomes {2, 2, 2, 2}: the component read is the same,
        // and the form is always accepted.
        swizzle = {swizzle[0], swizzle[0], swizzle[0], swizzle[0]};
        return true;
    }
    if (inst.op == Opcode::Tex) {
        if (!Matches({0, 1, 2, 3}, swizzle, relevant)) return false;
        swizzle = {0, 1, 2, 3};
        return true;
    }
    // Vertex programs take arbitrary swizzles, so nothing is rewritten for them.
    if (stage == ir::ShaderStage::Vertex) return true;
    return CanonicalizePixelSwizzle(swizzle, relevant);
}

bool IsVirtual(const Src& s, uint32_t v) {
    return s.kind == RegKind::Virtual && s.index == v;
}

}  // namespace

// For example, {1, 2, 2, 2} with `relevant` 0x3 becomes {1, 2, 0, 3}. Positions outside `relevant`
// may change, so the mask must cover every position the instruction reads.
bool CanonicalizePixelSwizzle(std::array<uint8_t, 4>& swizzle, uint8_t relevant) {
    for (const auto& candidate : kPixelSwizzles) {
        if (Matches(candidate, swizzle, relevant)) {
            swizzle = candidate;
            return true;
        }
    }
    return false;
}

// Needed after passes that drop or change instructions, since the old pool may still hold values
// that no source reads.
void RepackLiterals(LoweredProgram& p) {
    ir::LiteralPool pool;
    const auto& old = p.literalPool.Registers();
    for (auto& inst : p.code) {
        for (size_t s = 0; s < inst.src.size(); ++s) {
            Src& src = inst.src[s];
            if (src.kind != RegKind::Literal) continue;
            bool replicate = false;
            const uint8_t positions = RelevantPositions(inst, s, replicate);
            std::array<float, 4> values{};
            // Resolves the old swizzle, so that values[c] is the number seen at position c.
            // Negation stays on the source and is not folded into the value.
            for (int c = 0; c < 4; ++c) values[c] = old[src.index][src.swizzle[c]];
            const Src placed = pool.Place(values, positions);
            src.index = placed.index;
            src.swizzle = placed.swizzle;
        }
    }
    // The old pool is replaced only after the last source has been read through it.
    p.literalPool = std::move(pool);
}

// Walks backwards, tracking for each virtual register which of its components a later instruction
// still reads. Instructions that write anything other than a virtual register are kept.
void RemoveDeadCode(LoweredProgram& p) {
    std::vector<uint8_t> live(p.virtualCount, 0);
    std::vector<Instruction> kept;
    for (auto it = p.code.rbegin(); it != p.code.rend(); ++it) {
        Instruction inst = *it;
        if (inst.dst.kind == RegKind::Virtual) {
            const uint8_t needed = live[inst.dst.index] & inst.dst.mask;
            if (needed == 0) continue;
            // With mask 0xF and only x and z live, the mask becomes 0x5. The ReadMask calls below
            // then see the narrower mask, so what fed y and w can die in the same walk.
            if (inst.op != Opcode::Tex) inst.dst.mask = needed;  // texld writes whole registers
            // Must come before the sources are marked: an instruction that reads the register it
            // writes needs the earlier value, which has to stay live above it.
            live[inst.dst.index] &= static_cast<uint8_t>(~inst.dst.mask);
        }
        for (size_t s = 0; s < inst.src.size(); ++s) {
            if (inst.src[s].kind == RegKind::Virtual)
                live[inst.src[s].index] |= ir::ReadMask(inst, s);
        }
        kept.push_back(std::move(inst));
    }
    p.code.assign(kept.rbegin(), kept.rend());
}

namespace {

// Tries to make the instructions that compute temporary T write straight into D, so that
// the move `code[m]` (mov D, T) can go.
bool TryCoalesce(LoweredProgram& p, size_t m) {
    const Instruction& mov = p.code[m];
    // A saturating move clamps its value, which the definitions of T would not do by themselves.
    if (mov.op != Opcode::Mov || mov.dst.kind != RegKind::Virtual || mov.dst.saturate) return false;
    const Src& from = mov.src[0];
    if (from.kind != RegKind::Virtual || from.negate || from.index == mov.dst.index) return false;
    const uint32_t t = from.index;
    const uint32_t d = mov.dst.index;
    const uint8_t destMask = mov.dst.mask;

    std::vector<size_t> defs;
    for (size_t j = 0; j < p.code.size(); ++j) {
        const Instruction& inst = p.code[j];
        for (size_t s = 0; s < inst.src.size(); ++s) {
            // This also refuses a definition that reads T itself, such as one building on an
            // earlier partial write.
            if (IsVirtual(inst.src[s], t) && j != m) return false;  // T is read elsewhere
        }
        if (inst.dst.kind == RegKind::Virtual && inst.dst.index == t) {
            if (j > m) return false;
            defs.push_back(j);
        }
    }
    if (defs.empty()) return false;

    // Each written component of D comes from a distinct component of T, and the components
    // of T the move reads are exactly those the definitions write.
    uint8_t readOfT = 0;
    for (int c = 0; c < 4; ++c) {
        if (!(destMask & (1u << c))) continue;
        // For mov D.xy, T.zw the destination mask is 0x3 and readOfT ends as 0xC. A replicating
        // move such as D.xy from T.xx is refused, as one component would have to land in two
        // places.
        const uint8_t bit = static_cast<uint8_t>(1u << from.swizzle[c]);
        if (readOfT & bit) return false;
        readOfT |= bit;
    }
    uint8_t written = 0;
    for (size_t j : defs) written |= p.code[j].dst.mask;
    // A component written but not moved would have nowhere to go in D. RemoveDeadCode narrows such
    // writes away, so running it first lets more moves coalesce.
    if (written != readOfT) return false;

    // Nothing between the first definition and the move may read or write those components
    // of D (the first definition may read them: it reads before it writes).
    for (size_t j = defs.front(); j < m; ++j) {
        const Instruction& inst = p.code[j];
        const bool isDef = inst.dst.kind == RegKind::Virtual && inst.dst.index == t;
        if (!isDef && inst.dst.kind == RegKind::Virtual && inst.dst.index == d &&
            (inst.dst.mask & destMask)) {
            return false;
        }
        if (j == defs.front()) continue;
        for (size_t s = 0; s < inst.src.size(); ++s) {
            if (IsVirtual(inst.src[s], d) && (ir::ReadMask(inst, s) & destMask)) return false;
        }
    }

    // Rewrite the definitions on copies first, so that a refusal leaves the code untouched.
    std::vector<Instruction> rewritten;
    for (size_t j : defs) {
        Instruction inst = p.code[j];
        uint8_t newMask = 0;
        for (int c = 0; c < 4; ++c) {
            // With mov D.xy, T.zw, a definition that writes only T.z (0x4) gets the new mask 0x1,
            // since D.x is what took T.z.
            if ((destMask & (1u << c)) && (inst.dst.mask & (1u << from.swizzle[c])))
                newMask |= static_cast<uint8_t>(1u << c);
        }
        if (inst.op == Opcode::Tex) {
            // texld fills a whole register in fixed order, so only a full, unswizzled move can be
            // absorbed.
            if (destMask != 0xF || from.swizzle != std::array<uint8_t, 4>{0, 1, 2, 3}) return false;
        } else if (ir::IsComponentWise(inst.op)) {
            for (auto& s : inst.src) {
                std::array<uint8_t, 4> sw = s.swizzle;
                for (int c = 0; c < 4; ++c) {
                    // Position c must now read what position from.swizzle[c] read before. In the
                    // example above, a source A.xyzw of the T.z definition gets swizzle[0] = 2 and
                    // still reads A.z. The result goes to a copy, because the old positions are
                    // still being read.
                    if (newMask & (1u << c)) sw[c] = s.swizzle[from.swizzle[c]];
                }
                s.swizzle = sw;
            }
        } else if (!(ir::IsScalarOp(inst.op) || inst.op == Opcode::Dp3 || inst.op == Opcode::Dp4 ||
                     inst.op == Opcode::Dp2Add)) {
            // For the scalar and dot operations let through above, one result goes to every
            // written component, so changing the mask is enough. For other opcodes that is not
            // known.
            return false;
        }
        inst.dst.index = d;
        inst.dst.mask = newMask;
        for (size_t s = 0; s < inst.src.size(); ++s) {
            auto sw = inst.src[s].swizzle;
            // A swizzle the target refuses would cost new moves in FixSwizzles, so the copy is
            // kept instead. The accepted form in `sw` is dropped here; legalization stores it.
            if (!SourceLegal(p.stage, inst, s, sw)) return false;
        }
        rewritten.push_back(std::move(inst));
    }
    // Every definition lies before m, so these indices hold until the erase, which comes last.
    for (size_t k = 0; k < defs.size(); ++k) p.code[defs[k]] = std::move(rewritten[k]);
    p.code.erase(p.code.begin() + static_cast<std::ptrdiff_t>(m));
    return true;
}

}  // namespace

// Removing one move can unblock another earlier in the code, hence the repeated sweeps. Each
// success shortens the code by one instruction, so the loop ends.
void CoalesceCopies(LoweredProgram& p) {
    bool changed = true;
    while (changed) {
        changed = false;
        for (size_t m = 0; m < p.code.size();) {
            if (TryCoalesce(p, m)) {
                changed = true;  // the move at m is gone; look at what follows it
            } else {
                ++m;
            }
        }
    }
}

namespace {

// Copies the program instruction by instruction into a new list, putting the moves an operand
// needs just ahead of the instruction that reads it.
class Legalizer {
  public:
    Legalizer(LoweredProgram& p, const Program& program) : p_(p), program_(program) {}

    void Run() {
        std::vector<Instruction> out;
        for (Instruction inst : p_.code) {
            if (inst.op == Opcode::Tex) FixTextureCoordinate(inst, out);
            // Swizzles go before read ports: a source moved to a temporary here no longer takes up
            // a port, and FixReadPorts leaves the swizzles settled here as they are.
            FixSwizzles(inst, out);
            FixReadPorts(inst, out);
            out.push_back(std::move(inst));
        }
        p_.code = std::move(out);
    }

  private:
    uint32_t NewVirtual() { return p_.virtualCount++; }

    Instruction Move(uint32_t vreg, uint8_t mask, Src from, SourceLocation where) {
        Instruction mov;
        mov.op = Opcode::Mov;
        mov.dst.kind = RegKind::Virtual;
        mov.dst.index = vreg;
        mov.dst.mask = mask;
        mov.src = {from};
        mov.location = where;
        return mov;
    }

    bool IsTexCoordInput(const Src& s) const {
        return s.kind == RegKind::Input && p_.inputs[s.index].usage == sm2::DeclUsage::TexCoord;
    }

    // texld reads its coordinate from a temporary or a t# register, unswizzled, unmodified.
    void FixTextureCoordinate(Instruction& inst, std::vector<Instruction>& out) {
        Src& c = inst.src[0];
        const bool identity = c.swizzle[0] == 0 && c.swizzle[1] == 1;
        if ((c.kind == RegKind::Virtual || IsTexCoordInput(c)) && identity && !c.negate) return;
        const uint32_t v = NewVirtual();
        Instruction mov = Move(v, 0x3, c, inst.location);
        // The move takes over the coordinate's swizzle, which may itself be refused. A pixel
        // coordinate of .zw matches no table entry in its first two positions, so this adds two
        // further moves.
        FixSwizzles(mov, out);
        out.push_back(std::move(mov));
        // The move has already applied the swizzle and the negation, so neither may carry over.
        c = Src{};
        c.kind = RegKind::Virtual;
        c.index = v;
    }

    // ps_2_0 accepts few swizzles: others become moves of the components into a temporary.
    void FixSwizzles(Instruction& inst, std::vector<Instruction>& out) {
        for (size_t s = 0; s < inst.src.size(); ++s) {
            Src& src = inst.src[s];
            auto sw = src.swizzle;
            if (SourceLegal(p_.stage, inst, s, sw)) {
                src.swizzle = sw;
                continue;
            }
            bool replicate = false;
            const uint8_t relevant = RelevantPositions(inst, s, replicate);
            const uint32_t v = NewVirtual();
            uint8_t remaining = relevant;
            // For .zw with both positions wanted, the first round picks {2, 2, 2, 2} and places x,
            // the second picks {3, 3, 3, 3} and places y. Every round places at least one
            // component through a replicating entry, so `best` is set and the loop ends.
            while (remaining) {
                // The accepted swizzle that places the most of the remaining components.
                const std::array<uint8_t, 4>* best = nullptr;
                uint8_t bestCover = 0;
                for (const auto& candidate : kPixelSwizzles) {
                    uint8_t cover = 0;
                    for (int c = 0; c < 4; ++c) {
                        if ((remaining & (1u << c)) && candidate[c] == src.swizzle[c])
                            cover |= static_cast<uint8_t>(1u << c);
                    }
                    if (ir::MaskCount(cover) > ir::MaskCount(bestCover)) {
                        bestCover = cover;
                        best = &candidate;
                    }
                }
                Src part = src;
                // Negation is left off the moves and put back on the replacement, so it applies
                // once.
                part.negate = false;
                part.swizzle = *best;
                out.push_back(Move(v, bestCover, part, inst.location));
                remaining &= static_cast<uint8_t>(~bestCover);
            }
            Src replaced;
            replaced.kind = RegKind::Virtual;
            replaced.index = v;
            replaced.negate = src.negate;
            // The moves put each component at the position that wanted it, so the temporary is
            // read straight.
            replaced.swizzle = {0, 1, 2, 3};
            src = replaced;
        }
    }

    // Which register file a source reads, for the one-register-per-file read port rule;
    // -1 for temporaries and samplers, which are not limited that way.
    int File(const Src& s) const {
        switch (s.kind) {
            case RegKind::Literal:
                return 0;
            case RegKind::Uniform:
                // Uniforms and literals both live in constant registers and therefore compete for
                // the same port.
                return program_.globals[s.index]->type.base == BaseType::Sampler2D ? -1 : 0;
            case RegKind::Input:
                return p_.stage == ir::ShaderStage::Pixel &&
                               p_.inputs[s.index].usage == sm2::DeclUsage::TexCoord
                           ? 1
                           : 2;
            default:
                return -1;
        }
    }

    // At most one distinct constant, and one distinct input of each file, per instruction:
    // further ones are first copied into temporaries.
    void FixReadPorts(Instruction& inst, std::vector<Instruction>& out) {
        std::map<int, Src> firstOfFile;
        std::vector<std::pair<Src, uint32_t>> copied;
        for (Src& s : inst.src) {
            const int file = File(s);
            if (file < 0) continue;
            auto [it, inserted] = firstOfFile.emplace(file, s);
            // Reading one register twice costs a single port: in mad r, c0, c1, c0 only c1 is
            // copied.
            if (inserted || it->second.SameRegister(s)) continue;
            uint32_t v = 0;
            bool found = false;
            for (const auto& [reg, vreg] : copied) {
                if (reg.SameRegister(s)) {
                    v = vreg;
                    found = true;
                }
            }
            if (!found) {
                v = NewVirtual();
                // The whole register is copied plain, because the source keeps its own swizzle and
                // negation and applies them to the temporary. Another source that reads the same
                // register differently can then share the copy.
                Src whole = s;
                whole.negate = false;
                whole.swizzle = {0, 1, 2, 3};
                out.push_back(Move(v, 0xF, whole, inst.location));
                // Recorded before `s` is redirected below, so that later sources are compared with
                // the original register.
                copied.emplace_back(s, v);
            }
            s.kind = RegKind::Virtual;
            s.index = v;
            s.offset = 0;
        }
    }

    LoweredProgram& p_;
    const Program& program_;
};

}  // namespace

void LegalizeOperands(LoweredProgram& p, const Program& program) {
    Legalizer(p, program).Run();
}

}  // namespace hlsl
