// Last stage of the HLSL compiler: places constants, samplers, literals and inputs in the
// target's registers, allocates the temporaries, checks the target's limits and writes the
// token stream with its constant table.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/d3dx9/hlsl/ast.h"
#include "platform/d3dx9/hlsl/lower.h"

namespace hlsl {

struct EmittedShader {
    std::vector<uint32_t> tokens;
    int arithmeticSlots = 0;  // instruction slots, texture loads apart
    int textureSlots = 0;
    int temporaries = 0;
};

// `where` locates errors about the program as a whole (the entry point).
EmittedShader EmitShader(const Program& program, const LoweredProgram& p, SourceLocation where);

// The creator string the constant table names.
extern const char* const kCompilerName;

}  // namespace hlsl
