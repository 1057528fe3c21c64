// The optimiser against the program as written: every fold, fused instruction, coalesced copy
// and removed instruction must leave what the program computes on the VM unchanged.
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "platform/testing/hlsl_differential.h"

namespace {

using hlsl::testing::CompileAndCompare;

// Opens the function and leaves it open: each table row supplies the statements and the closing
// brace. Both macros name the parameters p and q and the constant k, so the same body can run in
// either target.
#define PS "float4 k;\nfloat4 main(float4 p : TEXCOORD0, float4 q : TEXCOORD1) : COLOR\n{\n"
#define VS "float4 k;\nfloat4 main(float4 p : POSITION, float4 q : TEXCOORD0) : POSITION\n{\n"

// `pixel` must agree with the macro that opens `source`, since it chooses the target the source is
// compiled for.
struct Rewrite {
    const char* name;
    bool pixel;
    const char* source;
};

// One program for each thing the optimiser does, so that each is surely met.
const Rewrite kRewrites[] = {
    {"constant sum, difference, product, quotient", true,
     PS "    return float4(2 - 3.5, 1 / 3.0, 7 * 0.1, 0.1 + 0.2) + p;\n}"},
    {"constant quotients that round", false,
     VS "    return float4(2 / 3.0, 10 / 7.0, 0.7 / 0.3, 1e-3 / 3) * p;\n}"},
    {"negated and swizzled constants", true,
     PS "    return -float4(1, 2, 3, 4).wzyx * p - (-float2(0.5, 7)).yxxy;\n}"},
    {"constants that overflow and fall to denormals", false,
     VS "    return float4(1e30 * 1e30, 1e-30 * 1e-10, -1e30 * 1e9, 1e-30 / 1e10) + p;\n}"},
    {"division by a constant", true, PS "    return p / 3.0 + q / float4(7, 0.1, 3, 1e-3);\n}"},
    {"multiply-adds", true,
     PS "    return p * q + k - p * k.x + (k * 2 - q) - (q - p * p) + 3 * 4 + q;\n}"},
    {"multiply-adds in a vertex program", false,
     VS "    return p * q + k - p * k.x + (k * 2 - q) - (q - p * p) + 3 * 4 + q;\n}"},
    {"two-component dot plus a scalar", true,
     PS "    float a = dot(p.xy, q.zw) + k.x;\n    float b = q.y + dot(p.zw, k.xy);\n"
        "    float c = dot(q.xy, q.xy) - p.w;\n    return float4(a, b, c, 1);\n}"},
    {"copies into locals, written in part", true,
     PS "    float4 a = p;\n    float3 b = a.zyx * 2;\n    a.yw = b.xz + q.xy;\n"
        "    float c = a.x;\n    c *= b.y;\n    a.x = c;\n    return a;\n}"},
    {"dead locals and components", false,
     VS "    float4 unused = p * q;\n    float4 a = p * 3;\n    a.x = 1;\n"
        "    return float4(a.xyz, q.w);\n}"},
    {"constant constructors and scalar widening", true,
     PS "    float4 a = float4(float2(1, 2), 3, 4.5);\n    float3 b = 2;\n"
        "    return a * float4(b, 1) + float4(p.x, 1, b.yz);\n}"},
    {"intrinsics of constants", false,
     VS "    return float4(exp2(3), log2(10), sqrt(2), pow(2, 0.5)) * p + float4(min(1, 2), "
        "max(1, 2), frac(-1.25), abs(-3));\n}"},
    {"lerp and saturate", true,
     PS "    return lerp(p, q, 0.25) + saturate(p * 2 - 1) + saturate(float4(-1, 0.5, 2, 1));\n}"},
};

TEST(Optimizer, EachRewriteComputesWhatTheProgramAsWrittenComputes) {
    for (const Rewrite& r : kRewrites) {
        const auto outcome = CompileAndCompare(r.source, r.pixel);
        // A program that could not be compared fails here with the reason, so that no row passes
        // without having been run.
        EXPECT_TRUE(outcome.compared) << r.name << ": " << outcome.skipped;
        // An empty string means both versions computed the same; otherwise the text is shown with
        // the program.
        EXPECT_EQ(outcome.difference, "") << r.name << "\n" << r.source;
    }
}

// The switch really switches: the program as written is the longer one.
TEST(Optimizer, TheProgramAsWrittenKeepsWhatTheOptimiserRemoves) {
    hlsl::CompileOptions asWritten;
    // Only the reference turns the optimiser off; the other compilation below uses the default
    // options.
    asWritten.optimize = false;
    for (const Rewrite& r : kRewrites) {
        const char* target = r.pixel ? "ps_2_0" : "vs_2_0";
        const auto reference = hlsl::Compile(r.source, "main", target, asWritten);
        const auto optimized = hlsl::Compile(r.source, "main", target);
        // An assertion rather than an expectation, because the slot counts of a failed compilation
        // mean nothing.
        ASSERT_TRUE(reference.succeeded && optimized.succeeded) << r.name;
        // The comparison is strict, so a new row must contain something the optimiser really
        // shortens; equal counts fail.
        EXPECT_GT(reference.arithmeticSlots, optimized.arithmeticSlots) << r.name;
    }
}

// Generated programs, in both targets: many shapes no table lists.
TEST(Optimizer, GeneratedProgramsComputeWhatTheyComputeAsWritten) {
    for (bool pixel : {true, false}) {
        int compared = 0;
        const int programs = 300;
        for (int seed = 0; seed < programs; ++seed) {
            // Seeding with the loop index gives the same programs on every run, as the standard
            // fixes the output of mt19937. A failure can thus be repeated.
            std::mt19937 random(static_cast<uint32_t>(seed));
            // The generator draws its decisions from these bytes, so the bytes alone determine the
            // program for a given target.
            std::vector<uint8_t> bytes(400);
            for (uint8_t& b : bytes) b = static_cast<uint8_t>(random());
            hlsl::testing::Choices choices(bytes);
            const std::string source = hlsl::testing::GenerateExpressionProgram(choices, pixel);
            const auto outcome = CompileAndCompare(source, pixel);
            // Stops the test at the first difference and prints the generated source, which
            // appears in no table.
            ASSERT_EQ(outcome.difference, "") << source;
            if (outcome.compared) ++compared;
        }
        // Most fit the targets' limits even as written; the rest are skipped.
        EXPECT_GT(compared, programs * 2 / 3) << (pixel ? "ps_2_0" : "vs_2_0");
    }
}

}  // namespace
