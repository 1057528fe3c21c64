/*
 * Finds reads of already overwritten components within one instruction, and shortens
 * micro-operation lists by forwarding copies and removing dead results. The functions rely on
 * SourceCount and WrittenCount, so a new kind must be right in both. PropagateCopies walks
 * forwards and DropUnread backwards; running them in that order lets the second remove copies the
 * first left unread.
 */
#include "platform/gpu/software/shader_micro_passes.h"

#include <algorithm>
#include <array>

namespace gpu::software::micro {
bool Overlaps(const std::vector<Micro>& micros, int target) {
    std::vector<uint16_t> written;
    for (const Micro& m : micros) {
        // The copies of a scalar result (rcp, dp3, ...) read its first written component as it
        // now is. A move instruction's components are no such copies: mov r0.xy, r0.zx and
        // mov r0.xy, -r0.x must read r0.x from before the write.
        const bool replicaCopy = micros.front().kind != Kind::Mov && m.kind == Kind::Mov &&
                                 !m.modified && !written.empty() && m.src[0] == written.front() &&
                                 m.src[0] / 4 == target;
        if (!replicaCopy) {
            for (int i = 0; i < SourceCount(m); ++i) {
                if (std::find(written.begin(), written.end(), m.src[i]) != written.end())
                    return true;
            }
        }
        // Writes are recorded after the reads are checked, so an operation reading its own
        // destination is no overlap.
        for (int k = 0; k < WrittenCount(m); ++k) {
            if ((m.dst + k) / 4 == target) written.push_back(static_cast<uint16_t>(m.dst + k));
        }
    }
    return false;
}

void PropagateCopies(std::vector<Micro>& micros) {
    std::array<int, kFileRegisters * 4> copyOf;
    copyOf.fill(-1);
    for (Micro& m : micros) {
        for (int i = 0; i < SourceCount(m); ++i) {
            if (copyOf[m.src[i]] >= 0) m.src[i] = static_cast<uint16_t>(copyOf[m.src[i]]);
        }
        for (int k = 0; k < WrittenCount(m); ++k) {
            const int written = m.dst + k;
            copyOf[static_cast<size_t>(written)] = -1;
            // Copies of the overwritten component end too: after mov r1.x, r0.x, a write to r0.x
            // must stop reads of r1.x being redirected there.
            std::replace(copyOf.begin(), copyOf.end(), written, -1);
        }
        if (m.kind == Kind::Mov && !m.saturate && !m.modified && m.src[0] != m.dst)
            copyOf[m.dst] = m.src[0];
    }
}

void DropUnread(std::vector<Micro>& micros) {
    std::array<bool, kFileRegisters * 4> live{};
    std::fill(live.begin() + Component(kOutputBase, 0), live.begin() + Component(kDepthReg + 1, 0),
              true);
    std::vector<Micro> kept;
    for (auto m = micros.rbegin(); m != micros.rend(); ++m) {
        bool needed = m->kind == Kind::TexKill;
        for (int k = 0; k < WrittenCount(*m); ++k) needed |= live[m->dst + k];
        if (!needed) continue;
        // Clearing comes before marking sources, or add r0.x, r0.x, c0.x would lose the earlier
        // write of r0.x it needs.
        for (int k = 0; k < WrittenCount(*m); ++k) live[m->dst + k] = false;
        for (int i = 0; i < SourceCount(*m); ++i) live[m->src[i]] = true;
        kept.push_back(*m);
    }
    micros.assign(kept.rbegin(), kept.rend());
}
}  // namespace gpu::software::micro
