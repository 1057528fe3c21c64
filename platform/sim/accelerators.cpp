// The entries of a loaded accelerator table, as the Win32 stand-in keeps them.
#include "platform/sim.h"
#include "platform/win32/accelerator_entries.h"

namespace sim {

std::vector<ACCEL> AcceleratorEntries(HACCEL table) {
    return winsim::AcceleratorEntries(table);
}

}  // namespace sim
