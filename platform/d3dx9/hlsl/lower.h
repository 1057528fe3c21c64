// Fourth stage of the HLSL compiler: the annotated syntax tree of one entry point to the
// intermediate form. Helper functions are inlined, literals gathered into a pool,
// intrinsics expanded into shader-model-2 instructions, and the entry point's inputs and
// outputs bound to the target's registers by semantic.
#pragma once

#include <array>
#include <vector>

#include "platform/d3dx9/hlsl/ast.h"
#include "platform/d3dx9/hlsl/ir.h"

namespace hlsl {

struct LoweredProgram {
    ir::ShaderStage stage = ir::ShaderStage::Pixel;
    std::vector<ir::Instruction> code;
    uint32_t virtualCount = 0;
    ir::LiteralPool literalPool;
    std::vector<ir::Input> inputs;  // indexed by RegKind::Input slots
    // Default values of globals with an initial value, by global position (empty when none).
    std::vector<std::vector<float>> globalDefaults;
};

// Every operation of the entry point is lowered as written: what is computed from known
// values and which operations are fused is the optimiser's (optimize.h).
LoweredProgram Lower(const Program& program, const FunctionDecl& entry, ir::ShaderStage stage);

// Inlined calls may nest this deep; deeper programs are refused.
constexpr int kMaxInlineDepth = 32;
// Lowered instructions, before any optimisation, a program may come to.
constexpr size_t kMaxLoweredInstructions = 65536;
// Field values all the structure values a program builds may come to.
constexpr size_t kMaxStructFieldsBuilt = 65536;

}  // namespace hlsl
