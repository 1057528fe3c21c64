// Runs of arithmetic micro-operations compiled to x86-64 AVX machine code, so that a
// program's values stay in vector registers from one operation to the next instead of
// going through the register file each time. The code loops over a batch eight lanes at a
// time (sixteen with AVX-512) and gives the same bits as the interpreter: the same IEEE
// operations in the same order, no fused multiply-add.
//
// Used where the processor has AVX (log also needs AVX2) and the system lets us map
// executable memory; elsewhere (and for operations it does not cover: texture reads,
// texkill, the other transcendental ones) the interpreter runs.
#pragma once

#include <bitset>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>

namespace Xbyak {
class CodeGenerator;
}

#include "platform/gpu/software/shader_micro_ops.h"

namespace gpu::software {

using ComponentSet = std::bitset<micro::kFileRegisters * 4>;

class NativeSegment {
  public:
    ~NativeSegment();
    NativeSegment(const NativeSegment&) = delete;
    NativeSegment& operator=(const NativeSegment&) = delete;

    // True when this processor and system can run native code and it is switched on.
    static bool Available();

    // Whether a micro-operation can be part of a native segment.
    static bool Covers(const micro::Micro& m);

    // Compiles `micros` (every one covered). `liveAfter[i]` holds the components read after
    // micros[i] (by later micro-operations or as outputs); the last entry decides what the
    // segment leaves in the register file. Null when the code cannot be mapped.
    static std::unique_ptr<NativeSegment> Compile(std::span<const micro::Micro> micros,
                                                  std::span<const ComponentSet> liveAfter);

    // Runs the segment over every lane of a batch's register file.
    void Run(float* file) const;

  private:
    explicit NativeSegment(std::unique_ptr<Xbyak::CodeGenerator> code);
    std::unique_ptr<Xbyak::CodeGenerator> code_;
    const uint8_t* entry_;
};

// Switches native code on or off for programs translated from now on (on by default where
// available); the interpreter alone serves as the reference in tests.
void SetNativeCodeEnabled(bool enabled);

// The most lanes per step native code translated from now on may use: 16 (zmm registers,
// the default where the processor has AVX-512) or 8 (ymm registers, as on AVX2
// processors), so tests can check both against the interpreter on one machine.
void SetNativeCodeWidestLanes(int lanes);

}  // namespace gpu::software
