// Counts every allocation made through operator new in this program, on every thread, so a
// benchmark can show that drawing a frame allocates nothing.
#pragma once

#include <cstdint>

namespace bench {

uint64_t AllocationCount();

}  // namespace bench
