// The entries of an accelerator table LoadAcceleratorsA returned, for the test API.
#pragma once

#include <windows.h>

#include <vector>

namespace winsim {

// In the resource script's order; empty for a null or foreign handle.
std::vector<ACCEL> AcceleratorEntries(HACCEL table);

}  // namespace winsim
