// An error in a resource script, reported as "file(line): error: what".
#pragma once

#include <stdexcept>
#include <string>

namespace rc {

class ScriptError : public std::runtime_error {
  public:
    ScriptError(const std::string& file, int line, const std::string& what)
        : std::runtime_error(file + "(" + std::to_string(line) + "): error: " + what) {}
};

}  // namespace rc
