// The pixel VM's own form of a program: per-component micro-operations over one register
// file that holds, per component, the values of every lane of a batch. Temps, inputs,
// constants and outputs each have fixed places in the file.
#pragma once

#include <array>
#include <cstdint>

#include "platform/bytecode/sm2_tokens.h"

namespace gpu::software::micro {

// ---- the register file
// ---------------------------------------------------------------------------

constexpr int kTempBase = 0;                                            // r0-r11
constexpr int kTexCoordBase = kTempBase + sm2::ps20::kTemps;            // t0-t7
constexpr int kColorBase = kTexCoordBase + sm2::ps20::kTexCoordInputs;  // v0-v1
constexpr int kConstBase = kColorBase + sm2::ps20::kColorInputs;        // c0-c31
constexpr int kOutputBase = kConstBase + sm2::ps20::kFloatConstants;    // oC0-oC3
constexpr int kDepthReg = kOutputBase + sm2::ps20::kColorOutputs;       // oDepth
constexpr int kScratchReg = kDepthReg + 1;  // results of overlapping writes
constexpr int kNrmReg = kScratchReg + 1;    // nrm's inverse length
constexpr int kCoordReg = kNrmReg + 1;      // texldp's divided coordinates
constexpr int kFileRegisters = kCoordReg + 1;

constexpr uint16_t Component(int reg, int c) {
    return static_cast<uint16_t>(reg * 4 + c);
}

// ---- micro-operations
// -------------------------------------------------------------------------------

enum class Kind : uint8_t {
    Mov,
    Abs,
    Frc,
    Add,
    Sub,
    Mul,
    Min,
    Max,
    Mad,
    Lrp,
    Cmp,
    Rcp,
    Rsq,
    Exp,
    Log,
    Pow,
    Cos,
    Sin,
    Dot2Add,
    Dot3,
    Dot4,
    CrossTerm,
    TexLd,
    TexKill,
};

// One result component from up to eight source components. Each source may carry a
// modifier as bit masks: abs clears the sign, negate flips it.
struct Micro {
    Kind kind = Kind::Mov;
    bool saturate = false;
    bool modified = false;
    uint8_t sampler = 0;
    uint8_t texMode = 0;  // texld: 0 plain, 1 projected, 2 biased; texkill: the tested mask
    uint8_t uniform = 0;  // bit i: src[i] is a constant, the same in every lane
    uint16_t dst = 0;     // component index; texld: component 0 of the destination
    std::array<uint16_t, 8> src{};
    std::array<uint32_t, 8> andMask{};
    std::array<uint32_t, 8> xorMask{};
};

// How many sources of the micro-operation are read.
inline int SourceCount(const Micro& m) {
    switch (m.kind) {
        case Kind::Mov:
        case Kind::Abs:
        case Kind::Frc:
        case Kind::Rcp:
        case Kind::Rsq:
        case Kind::Exp:
        case Kind::Log:
        case Kind::Cos:
        case Kind::Sin:
            return 1;
        case Kind::Add:
        case Kind::Sub:
        case Kind::Mul:
        case Kind::Min:
        case Kind::Max:
        case Kind::Pow:
            return 2;
        case Kind::Mad:
        case Kind::Lrp:
        case Kind::Cmp:
            return 3;
        case Kind::CrossTerm:
            return 4;
        case Kind::Dot2Add:
            return 5;
        case Kind::Dot3:
            return 6;
        case Kind::Dot4:
            return 8;
        case Kind::TexLd:
            return m.texMode == 0 ? 2 : 3;
        case Kind::TexKill:
            return 4;
    }
    return 0;
}

inline int WrittenCount(const Micro& m) {
    if (m.kind == Kind::TexKill) return 0;
    return m.kind == Kind::TexLd ? 4 : 1;
}

}  // namespace gpu::software::micro
