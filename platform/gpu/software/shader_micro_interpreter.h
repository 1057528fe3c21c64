// The pixel VM's interpreter: micro-operations run one after another, each as a tight loop
// over every lane of the batch's register file, eight lanes at a time as vectors.
#pragma once

#include <cstddef>
#include <cstdint>

#include "platform/gpu/software/shader_micro_ops.h"
#include "platform/gpu/software/shader_vm.h"

namespace gpu::software {

// Runs `count` micro-operations over the register file `file` (kLanes floats per
// component). texkill sets killed[lane] for the lanes it discards.
void RunMicros(const micro::Micro* micros, size_t count, float* file,
               const SamplerBinding* samplers, uint8_t* killed);

}  // namespace gpu::software
