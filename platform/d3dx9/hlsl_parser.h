// Second stage of the HLSL compiler: tokens to a syntax tree. Throws CompileError at the
// first token that does not fit the language, and for constructs outside what the compiler
// supports (control flow, arrays, integer types), naming them.
#pragma once

#include <vector>

#include "platform/d3dx9/hlsl_ast.h"
#include "platform/d3dx9/hlsl_lexer.h"

namespace hlsl {

Program Parse(const std::vector<Token>& tokens);

// Nesting allowed in expressions and statements; deeper sources are refused, not crashed on.
constexpr int kMaxNestingDepth = 128;

}  // namespace hlsl
