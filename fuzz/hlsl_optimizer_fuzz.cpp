// The optimiser against the program as written. The input's bytes choose a program of
// expressions (the first byte a pixel or a vertex program, the rest its shape), which is
// compiled optimised and as written; both run on the shader VM over many inputs and must
// compute the same. A program too large for its target is skipped; one the VM refuses, or
// any difference, is a finding.
#include <cstdio>
#include <string>

#include "fuzz/fuzz_target.h"
#include "platform/testing/hlsl_differential.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0) return 0;
    const bool pixel = (data[0] & 1) != 0;
    hlsl::testing::Choices choices({data + 1, size - 1});
    const std::string source = hlsl::testing::GenerateExpressionProgram(choices, pixel);
    const auto outcome = hlsl::testing::CompileAndCompare(source, pixel);
    if (!outcome.difference.empty()) {
        std::fprintf(stderr, "%s\n%s\n", source.c_str(), outcome.difference.c_str());
        FuzzFailure("the optimised program computes something other than the program as written");
    }
    return 0;
}
