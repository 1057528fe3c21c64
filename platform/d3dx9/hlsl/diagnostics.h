// Where a construct sits in the source, and the error the compiler stops with. Each stage
// throws CompileError at the first fault; the driver turns it into the "file(line,col)" text.
#pragma once

#include <stdexcept>
#include <string>

namespace hlsl {

struct SourceLocation {
    int line = 1;
    int column = 1;
};

class CompileError : public std::runtime_error {
  public:
    CompileError(SourceLocation where, const std::string& what)
        : std::runtime_error(what), location(where) {}
    SourceLocation location;
};

}  // namespace hlsl
