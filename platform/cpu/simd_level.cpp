/*
 * Asks the processor once for its vector instructions and keeps the answers in function-local
 * statics, whose initialisation is thread-safe.
 */
#include "platform/cpu/simd_level.h"

namespace cpu {

SimdLevel ProcessorSimdLevel() {
#if defined(__x86_64__)
    static const SimdLevel level = [] {
        __builtin_cpu_init();
        // All four subsets are required because CPU_TARGET_AVX512 lets the compiler use any of
        // them.
        if (__builtin_cpu_supports("avx512f") && __builtin_cpu_supports("avx512vl") &&
            __builtin_cpu_supports("avx512bw") && __builtin_cpu_supports("avx512dq"))
            return SimdLevel::Avx512;
        if (__builtin_cpu_supports("avx2") && __builtin_cpu_supports("fma")) return SimdLevel::Avx2;
        return SimdLevel::Portable;
    }();
    return level;
#else
    return SimdLevel::Portable;
#endif
}

bool ProcessorHasAvx() {
#if defined(__x86_64__)
    static const bool avx = [] {
        __builtin_cpu_init();
        return __builtin_cpu_supports("avx") != 0;  // also means the system saves ymm state
    }();
    return avx;
#else
    return false;
#endif
}

}  // namespace cpu
