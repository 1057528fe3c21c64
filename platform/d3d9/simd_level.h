// Which vector instructions the software GPU's code may use on this processor, decided once
// for the whole process. Every place that compiles a function for several processor levels
// picks its variant through ForSimdLevel, so they all agree, and every variant gives the
// same bits: all are built without fused multiply-add contraction.
#pragma once

namespace gpu {

enum class SimdLevel {
    Portable,  // the compiler's baseline (SSE2 on x86-64)
    Avx2,      // AVX2 and FMA: eight float lanes per register, gathers
    Avx512,    // AVX-512 F, VL, BW and DQ: sixteen lanes, mask registers
};

// The most capable level this processor runs.
SimdLevel ProcessorSimdLevel();

// Whether the processor runs 256-bit AVX code and the system saves its registers (what the
// generated machine code needs).
bool ProcessorHasAvx();

// The variant of `avx512`, `avx2`, `portable` (in that order) for this processor.
template <class Function>
Function ForSimdLevel(Function avx512, Function avx2, Function portable) {
    switch (ProcessorSimdLevel()) {
        case SimdLevel::Avx512:
            return avx512;
        case SimdLevel::Avx2:
            return avx2;
        default:
            return portable;
    }
}

}  // namespace gpu

// Target attributes of the variants, one spelling for every file.
#define GPU_TARGET_AVX512 \
    __attribute__((target("avx512f,avx512vl,avx512bw,avx512dq,tune=icelake-server")))
#define GPU_TARGET_AVX2 __attribute__((target("avx2,fma,tune=haswell")))
