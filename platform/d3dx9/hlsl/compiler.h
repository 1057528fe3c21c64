// The HLSL compiler as one call: source text, entry point and target ("vs_2_0", "ps_2_0")
// to a shader-model-2 token stream with its constant table, or error text whose lines read
// "name(line,col): error: what".
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "platform/d3dx9/hlsl/lexer.h"

namespace hlsl {

struct CompileOptions {
    std::string sourceName = "memory";  // how error messages name the source
    MacroTable macros;
    // Off, the program is compiled as written: no folding of known values, no fused
    // instructions, no dead code or copy removal. The optimised program must compute the
    // same; the compiler's tests and fuzzing check that. D3DXCompileShader always optimises.
    bool optimize = true;
};

struct CompileResult {
    bool succeeded = false;
    std::vector<uint32_t> tokens;
    std::string errors;
    int arithmeticSlots = 0;
    int textureSlots = 0;
    int temporaries = 0;
};

// Sources beyond this are refused before they are read: shader-model-2 programs come nowhere
// near it, and the compiler's memory grows with the source.
constexpr size_t kMaxSourceBytes = size_t{1} << 20;

CompileResult Compile(std::string_view source, std::string_view entryPoint, std::string_view target,
                      const CompileOptions& options = {});

}  // namespace hlsl
