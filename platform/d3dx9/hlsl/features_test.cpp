// One small program per language feature. Each compiles, keeps the stream rules, uses the
// instructions the feature should turn into, and carries the input and the result it must
// produce when run.
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "platform/bytecode/sm2_constant_table.h"
#include "platform/bytecode/sm2_disassembler.h"
#include "platform/bytecode/sm2_reader.h"
#include "platform/bytecode/sm2_validator.h"
#include "platform/d3dx9/d3dx_constant_registers.h"
#include "platform/d3dx9/hlsl/compiler.h"
#include "platform/gpu/software/shader_vm.h"
#include "platform/testing/case_name.h"
#include "platform/testing/sm2_stream_checks.h"

namespace {

using sm2::Opcode;
using Vec4 = std::array<float, 4>;

// One row of the table that drives both parameterized tests: RunsToItsExpectedResult uses the
// input, constants and expected value, CompilesToRuleKeepingBytecode the opcode counts and the
// constants' names and sizes.
struct FeatureCase {
    const char* name;
    const char* target;
    const char* source;  // entry point "main"; ps: float2 uv : TEXCOORD0, vs: float4 p : POSITION
    // A pixel case feeds all four numbers to the texture coordinate, but its main declares a
    // float2 and so reads only the first two; a vertex case reads all four as the position.
    Vec4 input;
    // Each name must appear in the compiled constant table, and the list must hold four floats for
    // each register the constant takes there, so 16 for a float4x4 in four registers.
    std::map<std::string, std::vector<float>> constants;  // by name, whole registers
    Vec4 expected;                                        // oC0 (ps) or oPos (vs)
    // Opcodes left out are not checked, so a case names only those its feature is about. A count
    // of 0 asserts absence: the arithmetic case divides by the literal 4 and must get by without a
    // reciprocal.
    std::map<Opcode, int> opcodes;                        // exact counts of these opcodes
};

// Both macros leave the body's brace open, so each source has to close it. Being plain string
// literals, they join with neighbouring ones, which lets a case put globals, structures or helper
// functions in front.
#define PS_MAIN "float4 main(float2 uv : TEXCOORD0) : COLOR {"
#define VS_MAIN "float4 main(float4 p : POSITION) : POSITION {"

const std::vector<FeatureCase>& Cases() {
    // Expected values are worked out by hand from the input. In the first case uv = (0.5, 3), so a
    // = 0.5 * 2 + 1 = 2 and b = (3 - 2) / 4 = 0.25. In the row vector case (1, 2, 0, 1) picks row
    // one, twice row two and row four: (1, 0, 0, 0) + (0, 2, 0, 0) + (1, 2, 3, 1) = (2, 4, 3, 1).
    // With the matrix on the left, the last component is instead the dot product with row four, 1
    // + 4 + 1 = 6.
    static const std::vector<FeatureCase> kCases = {
        {"arithmetic and precedence",
         "ps_2_0",
         PS_MAIN "float a = uv.x * 2 + 1; float b = (uv.y - a) / 4; return float4(a, b, -a, 1); }",
         {0.5f, 3, 0, 0},
         {},
         {2, 0.25f, -2, 1},
         {{Opcode::Rcp, 0}}},
        {"products and sums fuse into mad",
         "ps_2_0",
         PS_MAIN "return float4(uv.x * uv.y + 1, 2 - uv.x * 3, uv * uv - 1); }",
         {2, 3, 0, 0},
         {},
         {7, -4, 3, 8},
         {{Opcode::Mad, 3}, {Opcode::Mul, 0}}},
        {"division by a variable uses the reciprocal",
         "ps_2_0",
         PS_MAIN "return float4(1 / uv.x, uv.y / uv.x, 0, 1); }",
         {2, 3, 0, 0},
         {},
         {0.5f, 1.5f, 0, 1},
         {{Opcode::Rcp, 2}}},
        {"compound assignment",
         "ps_2_0",
         PS_MAIN "float2 p = uv; p += 1; p *= uv; p -= 0.5; p /= 2; return float4(p, 0, 1); }",
         {1, 2, 0, 0},
         {},
         {0.75f, 2.75f, 0, 1},
         {}},
        {"swizzles written and read",
         "ps_2_0",
         PS_MAIN "float4 c = 0; c.zx = uv; c.yw = uv.yx * 2; return c.wzyx; }",
         {1, 2, 0, 0},
         {},
         {2, 1, 4, 2},
         {}},
        {"structure fields and (T)0",
         "ps_2_0",
         "struct S { float2 a; float b; };\n" PS_MAIN
         "S s = (S)0; s.a = uv; s.b = s.a.x + s.a.y; return float4(s.a, s.b, 1); }",
         {1, 2, 0, 0},
         {},
         {1, 2, 3, 1},
         {}},
        {"casts and constructors",
         "ps_2_0",
         PS_MAIN "float4 z = (float4)0; float3 t = float3(uv, 5); float4 w = float4(t.zy, "
                 "(float2)uv.x); return z + w; }",
         {1, 2, 0, 0},
         {},
         {5, 2, 1, 1},
         {}},
        {"helper functions are inlined",
         "ps_2_0",
         "float sq(float x) { return x * x; }\nfloat2 twice(float2 v) { v = v * 2; return v; "
         "}\n" PS_MAIN "return float4(sq(uv.x), twice(uv).y, sq(sq(uv.y)), 1); }",
         {3, 2, 0, 0},
         {},
         {9, 4, 16, 1},
         {{Opcode::Call, 0}}},
        {"out parameters",
         "ps_2_0",
         "void split(float2 v, out float a, out float b) { a = v.x + 1; b = v.y - 1; }\n" PS_MAIN
         "float a, b; split(uv, a, b); return float4(a, b, 0, 1); }",
         {1, 2, 0, 0},
         {},
         {2, 1, 0, 1},
         {}},
        {"dot products of two, three and four components",
         "ps_2_0",
         PS_MAIN "return float4(dot(uv, uv), dot(float3(uv, 1), float3(1, 1, 1)), dot(float4(uv, "
                 "uv), float4(1, 2, 3, 4)), 1); }",
         {1, 2, 0, 0},
         {},
         {5, 4, 16, 1},
         {{Opcode::Dp2Add, 1}, {Opcode::Dp3, 1}, {Opcode::Dp4, 1}}},
        {"log and log2 of magnitudes",
         "ps_2_0",
         PS_MAIN "return float4(log(uv.x), log2(uv.y), log(-uv.x), 1); }",
         {2.7182818f, -8, 0, 0},
         {},
         {1, 3, 1, 1},
         {{Opcode::Log, 3}}},
        {"vector log is one log per component",
         "ps_2_0",
         PS_MAIN "return float4(log2(uv), 0, 1); }",
         {4, 0.5f, 0, 0},
         {},
         {2, -1, 0, 1},
         {{Opcode::Log, 2}}},
        {"exp and exp2",
         "ps_2_0",
         PS_MAIN "return float4(exp(uv.x), exp2(uv.y), exp2(uv)).xyzw; }",
         {0, 3, 0, 0},
         {},
         {1, 8, 1, 8},
         {{Opcode::Exp, 4}}},
        {"abs, frac, min and max",
         "ps_2_0",
         PS_MAIN "return float4(abs(uv.x), frac(uv.y), min(uv.x, uv.y), max(uv.x, uv.y)); }",
         {-1.5f, 2.25f, 0, 0},
         {},
         {1.5f, 0.25f, -1.5f, 2.25f},
         {{Opcode::Abs, 1}, {Opcode::Frc, 1}, {Opcode::Min, 1}, {Opcode::Max, 1}}},
        {"sqrt, rsqrt and pow",
         "ps_2_0",
         PS_MAIN "return float4(sqrt(uv.x), rsqrt(uv.y), pow(uv.x, 0.5), pow(uv.y, 2)); }",
         {4, 16, 0, 0},
         {},
         {2, 0.25f, 2, 256},
         {{Opcode::Rsq, 2}, {Opcode::Rcp, 1}, {Opcode::Pow, 2}}},
        {"saturate and lerp",
         "ps_2_0",
         PS_MAIN "return float4(saturate(uv.x), saturate(uv.y), lerp(2, 4, uv.y - 2.75), "
                 "lerp(uv.x, uv.y, 0.5)); }",
         {-1, 3, 0, 0},
         {},
         {0, 1, 2.5f, 1},
         {{Opcode::Lrp, 2}}},
        // Matrices are given row by row, as HLSL writes them: the last row here is (1, 2, 3, 1).
        {"mul with vectors, scalars and a matrix",
         "ps_2_0",
         "float4x4 m;\n" PS_MAIN
         "return mul(float4(uv, 0, 1), m) + mul(m, float4(uv, 0, 1)) * mul(2, uv.x) * 0; }",
         {1, 2, 0, 0},
         {{"m", {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 1, 2, 3, 1}}},
         {2, 4, 3, 1},
         {{Opcode::Dp4, 4}}},
        {"matrix times vector",
         "ps_2_0",
         "float4x4 m;\n" PS_MAIN "return mul(m, float4(uv, 0, 1)); }",
         {1, 2, 0, 0},
         {{"m", {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 1, 2, 3, 1}}},
         {1, 2, 0, 6},
         {{Opcode::Mad, 3}}},
        {"globals with defaults and static constants",
         "ps_2_0",
         "static const float k = 3;\nfloat4 tint = float4(1, 2, 3, 4);\n" PS_MAIN
         "return tint * k + uv.x; }",
         {1, 0, 0, 0},
         {{"tint", {1, 2, 3, 4}}},
         {4, 7, 10, 13},
         {}},
        {"explicit constant register",
         "ps_2_0",
         "float4 a : register(c7);\n" PS_MAIN "return a * uv.y; }",
         {0, 2, 0, 0},
         {{"a", {1, 2, 3, 4}}},
         {2, 4, 6, 8},
         {}},
        {"vertex program: saturate without a result modifier",
         "vs_2_0",
         VS_MAIN "return saturate(p * 2); }",
         {-1, 0.25f, 1, 0.5f},
         {},
         {0, 0.5f, 1, 1},
         {{Opcode::Max, 1}, {Opcode::Min, 1}}},
        {"vertex program: two-component dot and log",
         "vs_2_0",
         VS_MAIN "return float4(dot(p.xy, p.zw), log(p.z), log2(-p.w), 1); }",
         {1, 2, 2.7182818f, -4},
         {},
         {-5.2817182f, 1, 2, 1},
         {{Opcode::Dp2Add, 0}, {Opcode::Log, 2}}},
        {"vertex program: matrix transform",
         "vs_2_0",
         "float4x4 world;\n" VS_MAIN "return mul(p, world); }",
         {1, 2, 3, 1},
         {{"world", {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 1, 1, 1, 1}}},
         {2, 3, 4, 1},
         {{Opcode::Dp4, 4}}},
    };
    return kCases;
}

// GoogleTest finds this overload through the argument's namespace, so it must stay beside
// FeatureCase. Without it a failing case would be printed as raw bytes instead of its name.
void PrintTo(const FeatureCase& c, std::ostream* out) {
    *out << c.name;
}

// Runs a compiled program on the device's shader VM with the case's input and constants
// (the table's default values where the case gives none); returns oC0 or oPos.
Vec4 RunOnVm(const FeatureCase& c, const std::vector<uint32_t>& tokens,
             const sm2::ConstantTable& table) {
    // Starts at zero, so a register that no constant fills reads as 0 in the program.
    std::array<std::array<float, 4>, 256> constants{};
    for (const auto& constant : table.constants) {
        std::optional<d3dx::RegisterBlock> block;
        // The walk goes over the compiled table and looks names up in the case, so a case name the
        // table lacks is silently ignored here. The check for that is in
        // CompilesToRuleKeepingBytecode.
        if (auto given = c.constants.find(constant.name); given != c.constants.end()) {
            // Cases list matrices row by row while the table may pack them by column. Nothing
            // below reorders the values, so the block has to come back already in register order.
            block = d3dx::FloatRegisters(constant, given->second);
        } else {
            block = d3dx::DefaultRegisters(constant);
        }
        // Without a block the constant's registers simply keep their zeros.
        if (!block) continue;
        for (uint32_t r = 0; r < block->registerCount; ++r) {
            // Storage is flat with four floats per register: for a block of four registers
            // starting at c0, r = 3 and k = 1 copy storage[13] into c3.y.
            for (int k = 0; k < 4; ++k)
                constants[block->firstRegister + r][k] = block->storage[4 * r + k];
        }
    }
    std::string error;
    // The std::string makes this compare text and not pointers. Any target other than ps_2_0 takes
    // the vertex path below.
    if (std::string(c.target) == "ps_2_0") {
        auto program = gpu::software::PixelProgram::Translate(tokens, error);
        // ASSERT_TRUE cannot be used in a function that returns a value, so the failure is
        // recorded here and the next line leaves by hand. The caller then goes on to compare a
        // zero result.
        EXPECT_TRUE(program) << error;
        if (!program) return {};
        gpu::software::PixelBatchInput in{};
        // Each component is filled with one value across the whole batch, so all pixels compute
        // the same result and reading any one of them is enough.
        for (int k = 0; k < 4; ++k) in.texCoord[0][k].fill(c.input[k]);
        in.activeQuads.set();
        // Default bindings suffice because no case samples a texture.
        std::array<gpu::SamplerBinding, 16> samplers{};
        gpu::software::PixelBatchOutput out{};
        program->Shade(in, constants.data(), samplers.data(), out);
        // The indices run target, component, pixel: this gathers the four components of the first
        // pixel of colour target 0.
        return {out.color[0][0][0], out.color[0][1][0], out.color[0][2][0], out.color[0][3][0]};
    }
    auto program = gpu::VertexProgram::Translate(tokens, error);
    EXPECT_TRUE(program) << error;
    if (!program) return {};
    std::array<std::array<float, 4>, 16> inputs{};
    // The program's own declarations decide which register holds the position, so the input is
    // placed by usage and not at a fixed index. Other inputs stay zero.
    for (const auto& binding : program->inputs()) {
        if (binding.usage == sm2::DeclUsage::Position && binding.usageIndex == 0)
            inputs[binding.inputRegister] = c.input;
    }
    // Integer and boolean constants are all zero, since a case can only supply float registers.
    std::array<std::array<int, 4>, 16> ints{};
    bool bools[16] = {};
    gpu::VertexOutput out{};
    program->Run(inputs.data(), constants.data(), ints.data(), bools, out);
    return out.position;
}

// The absolute part carries expected values near zero, the relative part large ones: 0 allows an
// error of 0.00001, 256 about 0.0256. A NaN result compares false and so fails.
bool Near(float expected, float got) {
    return std::fabs(expected - got) <= 1e-5f + 1e-4f * std::fabs(expected);
}

class LanguageFeature : public ::testing::TestWithParam<FeatureCase> {};

TEST_P(LanguageFeature, RunsToItsExpectedResult) {
    const FeatureCase& c = GetParam();
    const auto r = hlsl::Compile(c.source, "main", c.target);
    ASSERT_TRUE(r.succeeded) << r.errors;
    sm2::ShaderCode code;
    std::string error;
    ASSERT_TRUE(sm2::ReadShader(r.tokens, code, error)) << error;
    // Validation comes before the run so that a malformed program is reported as such, with its
    // disassembly, and not as a puzzling wrong number.
    ASSERT_TRUE(sm2::ValidateShader(code, error)) << error << "\n" << sm2::Disassemble(r.tokens);
    const auto table = sm2::FindConstantTable(r.tokens, error);
    ASSERT_TRUE(table) << error;
    const Vec4 got = RunOnVm(c, r.tokens, *table);
    // EXPECT keeps the loop going, so one run shows all the wrong components.
    for (int k = 0; k < 4; ++k) {
        EXPECT_TRUE(Near(c.expected[k], got[k]))
            << "component " << k << ": expected " << c.expected[k] << ", got " << got[k] << "\n"
            << sm2::Disassemble(r.tokens);
    }
}

TEST_P(LanguageFeature, CompilesToRuleKeepingBytecode) {
    const FeatureCase& c = GetParam();
    const auto r = hlsl::Compile(c.source, "main", c.target);
    ASSERT_TRUE(r.succeeded) << r.errors;
    EXPECT_EQ(hlsl::testing::CheckStreamRules(r.tokens), "") << sm2::Disassemble(r.tokens);
    auto counts = hlsl::testing::OpcodeCounts(r.tokens);
    // Counts must match exactly in both directions. With Mad 3 and Mul 0, a product left unfused
    // fails the case even when its numeric result is right.
    for (const auto& [op, n] : c.opcodes) {
        EXPECT_EQ(counts[op], n) << "opcode " << static_cast<int>(op) << "\n"
                                 << sm2::Disassemble(r.tokens);
    }
    std::string error;
    const auto table = sm2::FindConstantTable(r.tokens, error);
    ASSERT_TRUE(table) << error;
    // Guards the constants of the case itself: a misspelled name, or one whose global the compiler
    // dropped, would otherwise leave RunOnVm without the intended values.
    for (const auto& [name, values] : c.constants) {
        bool found = false;
        for (const auto& constant : table->constants) {
            if (constant.name != name) continue;
            found = true;
            // The unsigned factor keeps the comparison with size() between unsigned types.
            EXPECT_EQ(constant.registerCount * 4u, values.size()) << name;
        }
        EXPECT_TRUE(found) << name << " missing from the constant table";
    }
}

// Every entry of Cases() becomes one instance of each TEST_P above, so a new feature needs only a
// new row.
INSTANTIATE_TEST_SUITE_P(Programs, LanguageFeature, ::testing::ValuesIn(Cases()),
                         testing_names::ByNameField());

// The program reads both globals because unread ones do not reach the table. Entries are checked
// by position, so the test also fixes their order: tint first, then a.
TEST(LanguageFeatures, DefaultValuesAndBindingsReachTheConstantTable) {
    const auto r =
        hlsl::Compile("float4 tint = float4(1, 2, 3, 4);\nfloat4 a : register(c7);\n" PS_MAIN
                      "return tint + a; }",
                      "main", "ps_2_0");
    ASSERT_TRUE(r.succeeded) << r.errors;
    std::string error;
    const auto table = sm2::FindConstantTable(r.tokens, error);
    ASSERT_TRUE(table) << error;
    // Must be an ASSERT, since the lines below index the first two entries.
    ASSERT_EQ(table->constants.size(), 2u);
    EXPECT_EQ(table->constants[0].name, "tint");
    // The extra parentheses keep the preprocessor from splitting the braced list at its commas
    // into several macro arguments.
    EXPECT_EQ(table->constants[0].defaultValue, (std::vector<float>{1, 2, 3, 4}));
    EXPECT_EQ(table->constants[1].name, "a");
    EXPECT_EQ(table->constants[1].registerIndex, 7);
    // A global without an initializer must carry no default at all, which is different from a
    // default of four zeros.
    EXPECT_TRUE(table->constants[1].defaultValue.empty());
}

// Covers two kinds of unread global, a float4 and a sampler; only the one that main returns may
// remain.
TEST(LanguageFeatures, UnusedGlobalsAreLeftOutOfTheTable) {
    const auto r = hlsl::Compile(
        "float4 used; float4 unused; sampler2D s;\n" PS_MAIN "return used; }", "main", "ps_2_0");
    ASSERT_TRUE(r.succeeded) << r.errors;
    std::string error;
    const auto table = sm2::FindConstantTable(r.tokens, error);
    ASSERT_TRUE(table) << error;
    ASSERT_EQ(table->constants.size(), 1u);
    EXPECT_EQ(table->constants[0].name, "used");
}

// A float4x3 tells the two packings apart: by column it needs three registers of four floats, by
// row it would need four. Rows and columns still report the declared shape, 4 and 3, whatever the
// packing.
TEST(LanguageFeatures, MatricesArePackedByColumn) {
    const auto r =
        hlsl::Compile("float4x3 m;\n" VS_MAIN "return float4(mul(p, m), 1); }", "main", "vs_2_0");
    ASSERT_TRUE(r.succeeded) << r.errors;
    std::string error;
    const auto table = sm2::FindConstantTable(r.tokens, error);
    ASSERT_TRUE(table) << error;
    ASSERT_EQ(table->constants.size(), 1u);
    EXPECT_EQ(table->constants[0].parameterClass, sm2::ParameterClass::MatrixColumns);
    EXPECT_EQ(table->constants[0].rows, 4);
    EXPECT_EQ(table->constants[0].columns, 3);
    EXPECT_EQ(table->constants[0].registerCount, 3);
}

}  // namespace
