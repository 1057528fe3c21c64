// Third stage of the HLSL compiler: semantic analysis. Resolves every name, gives every
// expression its type, picks intrinsics, checks assignments, conversions and calls, and
// checks the entry point's signature. Throws CompileError at the first fault.
#pragma once

#include <string>

#include "platform/d3dx9/hlsl/ast.h"

namespace hlsl {

// Annotates `program` in place and returns the entry point.
const FunctionDecl& Analyze(Program& program, const std::string& entryName);

// Whether a value of type `from` may be assigned to `to` without a cast (a scalar widens,
// a longer vector is cut), and whether an explicit cast may convert it.
bool IsImplicitlyConvertible(const Type& from, const Type& to);
bool IsExplicitlyConvertible(const Type& from, const Type& to);

}  // namespace hlsl
