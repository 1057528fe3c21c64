// Which vector instructions the stand-in's code (the software GPU, the display's picture
// stretch) may use on this processor, decided once for the whole process. Every place that
// compiles a function for several processor levels picks its variant through ForSimdLevel or
// RunForSimdLevel, so they all agree. Every
// variant must give the same bits: files that build variants do so without fused
// multiply-add contraction (#pragma GCC optimize("fp-contract=off") before their includes).
#pragma once

#include <utility>

// Target attributes of the variants, one spelling for every file. No tuning options: a
// function tuned differently from its callees keeps them out of line.
#define CPU_TARGET_AVX512 __attribute__((target("avx512f,avx512vl,avx512bw,avx512dq")))
#define CPU_TARGET_AVX2 __attribute__((target("avx2,fma")))

namespace cpu {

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

// The three builds of an always-inline function `Body` that RunForSimdLevel chooses from.
template <auto Body, class... Args>
CPU_TARGET_AVX512 void RunAvx512(Args&&... args) {
    Body(std::forward<Args>(args)...);
}
template <auto Body, class... Args>
CPU_TARGET_AVX2 void RunAvx2(Args&&... args) {
    Body(std::forward<Args>(args)...);
}
template <auto Body, class... Args>
void RunPortable(Args&&... args) {
    Body(std::forward<Args>(args)...);
}

// Calls `Body` as compiled for this processor: the compiler vectorises its loops for the
// widest registers there are.
template <auto Body, class... Args>
void RunForSimdLevel(Args&&... args) {
    using Function = void (*)(Args && ...);
    static const Function function = ForSimdLevel<Function>(
        RunAvx512<Body, Args...>, RunAvx2<Body, Args...>, RunPortable<Body, Args...>);
    function(std::forward<Args>(args)...);
}

}  // namespace cpu
