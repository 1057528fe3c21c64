// The C++ source that builds a script's resources into the program: the bytes of each file,
// the accelerator tables, the string table, and their registration with the Win32 stand-in's
// resource calls.
#pragma once

#include <string>
#include <vector>

#include "tools/rc_embed/rc_script.h"

namespace rc {

std::string GenerateSource(const ResourceScript& script, const std::string& scriptName);

// A make-style dependency file: `target` depends on every file in `dependencies`.
std::string GenerateDepfile(const std::string& target,
                            const std::vector<std::string>& dependencies);

}  // namespace rc
