// Counts every allocation made through operator new in this program, on every thread, so a
// benchmark can show that drawing a frame allocates nothing; and, where the C library's
// allocator can be wrapped, every block taken from the C heap (malloc and its kin, which
// operator new also uses), so that allocations inside libraries written in C (the GL driver)
// are seen too.
#pragma once

#include <cstdint>

namespace bench {

uint64_t AllocationCount();

// False where the C heap is not counted (an address-sanitizer build, whose allocator must
// not be wrapped); HeapAllocationCount is then always 0.
bool HeapAllocationsCounted();
uint64_t HeapAllocationCount();

}  // namespace bench
