// Second stage of the HLSL compiler: tokens to a syntax tree. Throws CompileError at the
// first token that does not fit the language, and for constructs outside what the compiler
// supports (control flow, arrays, integer types), naming them.
#pragma once

#include <vector>

#include "platform/d3dx9/hlsl/ast.h"
#include "platform/d3dx9/hlsl/lexer.h"

namespace hlsl {

Program Parse(const std::vector<Token>& tokens);

// Nesting allowed in expressions and statements; deeper sources are refused, not crashed on.
constexpr int kMaxNestingDepth = 128;

// Registers one value may take: vs_2_0's 256 constants are the largest register file any
// shader-model-2 program has, so a larger structure could never be held anywhere. Refusing it
// where it is declared keeps every later stage, which walks a value field by field, bounded.
constexpr int kMaxTypeRegisters = 256;

}  // namespace hlsl
