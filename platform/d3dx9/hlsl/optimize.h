// Passes over the intermediate form between lowering and emission: known values computed
// (fold.cpp), instructions fused (fuse.cpp), dead code removal, copy coalescing (results
// written straight where a move would have put them), and the target's operand rules
// (ps_2_0 swizzles, texld operands, register read ports).
#pragma once

#include "platform/d3dx9/hlsl/ast.h"
#include "platform/d3dx9/hlsl/lower.h"

namespace hlsl {

// Sums, products, reciprocals and moves of known values become literals.
void FoldKnownValues(LoweredProgram& p);
// Products into mad, two-component dot products and a scalar into dp2add.
void FuseInstructions(LoweredProgram& p);
void RemoveDeadCode(LoweredProgram& p);
void CoalesceCopies(LoweredProgram& p);
// Rebuilds the literal pool from the values the remaining instructions read.
void RepackLiterals(LoweredProgram& p);
// `program` tells samplers from constants among the globals.
void LegalizeOperands(LoweredProgram& p, const Program& program);

// Whether ps_2_0 accepts `swizzle` where only the components in `relevant` matter; when it
// does, `swizzle` becomes the accepted one.
bool CanonicalizePixelSwizzle(std::array<uint8_t, 4>& swizzle, uint8_t relevant);

}  // namespace hlsl
