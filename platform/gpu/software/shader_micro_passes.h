// Optimisation of a pixel program's micro-operations after translation.
#pragma once

#include <vector>

#include "platform/gpu/software/shader_micro_ops.h"

namespace gpu::software::micro {

// True when a micro-operation reads a component of `target` that an earlier one of the
// same instruction wrote, other than a deliberate copy of a scalar result.
bool Overlaps(const std::vector<Micro>& micros, int target);

// Reads of a plain copy (mov without modifiers) go straight to its source for as long as
// neither changes, so the copy itself usually becomes dead.
void PropagateCopies(std::vector<Micro>& micros);

// Drops the micro-operations whose results are overwritten or never read before the end,
// where only the outputs count.
void DropUnread(std::vector<Micro>& micros);

}  // namespace gpu::software::micro
