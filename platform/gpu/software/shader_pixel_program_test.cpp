// Instruction semantics of the pixel programs, run through Translate and the VM, and the
// translation of random token streams for both stages.
#include <gtest/gtest.h>

#include <bit>
#include <cfloat>
#include <cmath>
#include <limits>
#include <memory>
#include <random>
#include <sstream>

#include "model/quadratic_map.h"
#include "platform/gpu/software/sampler.h"
#include "platform/gpu/software/shader_math.h"
#include "platform/gpu/software/shader_native_code.h"
#include "platform/gpu/software/shader_vm.h"
#include "platform/testing/case_name.h"
#include "platform/testing/shader_example_programs.h"
#include "platform/testing/sm2_assembler.h"

namespace gpu::software {
namespace {

// The larger of two squared derivative lengths; NaN on either side counts as NaN
// (minification), as in the sampler.
float Rho2(float x, float y) {
    // std::max(1, NaN) returns 1 because the comparison is false, which would hide the NaN; the
    // sum carries it through from either side.
    return std::isnan(x) || std::isnan(y) ? x + y : std::max(x, y);
}

using namespace sm2;
using namespace sm2::testing;
using Vec4 = std::array<float, 4>;

constexpr float kInf = std::numeric_limits<float>::infinity();
const float kNaN = std::numeric_limits<float>::quiet_NaN();

// Infinity needs its own branch: the tolerance below would be infinite too, and would accept any
// finite result. Zeros must agree in sign, which the negate and abs cases rely on.
bool Same(float expected, float actual) {
    if (std::isnan(expected)) return std::isnan(actual);
    if (std::isinf(expected)) return expected == actual;
    if (expected == 0.0f) return actual == 0.0f && std::signbit(expected) == std::signbit(actual);
    // The tolerance is absolute up to magnitude 1 and relative beyond it: an expected 0.25 allows
    // 2e-6, an expected 60 allows 1.2e-4.
    return std::fabs(expected - actual) <= 2e-6f * std::max(1.0f, std::fabs(expected));
}

std::string Show(const Vec4& v) {
    std::ostringstream text;
    text << '(' << v[0] << ", " << v[1] << ", " << v[2] << ", " << v[3] << ')';
    return text.str();
}

// Reports a refusal with the translator's message and returns null. It uses EXPECT because a fatal
// ASSERT can only be used in a function returning void.
std::unique_ptr<PixelProgram> TranslatePixel(const std::vector<uint32_t>& tokens) {
    std::string error;
    auto program = PixelProgram::Translate(tokens, error);
    EXPECT_TRUE(program) << error;
    return program;
}

// Fills t# registers with the same value in every lane.
void SetTexCoord(PixelBatchInput& in, int reg, const Vec4& value) {
    for (int c = 0; c < 4; ++c) in.texCoord[reg][c].fill(value[c]);
}

// Batches are stored component first, then lane, so one pixel's value has to be gathered from four
// arrays.
Vec4 Lane(const LaneVector& v, int lane) {
    return {v[0][lane], v[1][lane], v[2][lane], v[3][lane]};
}

// ---- one instruction per case -----------------------------------------------------------------

struct OpCase {
    // Becomes part of the test's name and heads its failure message.
    const char* name;
    Opcode op;
    // Bit 0 is x and bit 3 is w, so 0x9 writes x and w.
    uint32_t mask;
    uint32_t resultModifier;
    std::vector<uint32_t> sources;  // read t0-t2 and c0-c7
    std::array<Vec4, 3> inputs;     // t0, t1, t2
    Vec4 expected;                  // r0 after the instruction; r0 starts as (9, 9, 9, 9)
};

// Each argument names the component read at that position: applied to (1, 2, 3, 4), the first
// gives (2, 3, 1, 4) and the second (4, 3, 2, 1).
constexpr uint32_t kYzxw = Swizzle(1, 2, 0, 3), kWzyx = Swizzle(3, 2, 1, 0);
// Denormal floats count in steps of 2^-149, so bit pattern 4 is 4 * 2^-149, whose base-2 logarithm
// is exactly -147.
const float kDenormal = std::bit_cast<float>(0x4u);  // 2^-147

// c0-c3 hold a matrix for the m#x# cases.
const Vec4 kMatrix[4] = {{1, 2, 3, 4}, {5, 6, 7, 8}, {9, 10, 11, 12}, {13, 14, 15, 16}};

// Components outside the mask expect the starting 9. Some results need working out: cmp takes the
// second source when the first is >= 0, and -0 counts as that; lrp at 0.25 is 0.25 * (10 - 2) + 2
// = 4; nrm divides all four components by the length of xyz, here 5, so w = 10 / 5 = 2; m4x4 dots
// (1, 0, 0, 1) with (1, 2, 3, 4) to get x = 5. In "sub keeps a constant's negative zero", -0 - 0
// is -0 but -0 - (-0) is 0.
const OpCase kOpCases[] = {
    {"mov", Opcode::Mov, 0xF, 0, {t(0)}, {{{1, -2, 3.5f, -0.0f}}}, {1, -2, 3.5f, -0.0f}},
    {"mov swizzle yzxw", Opcode::Mov, 0xF, 0, {t(0, kYzxw)}, {{{1, 2, 3, 4}}}, {2, 3, 1, 4}},
    {"mov swizzle wzyx", Opcode::Mov, 0xF, 0, {t(0, kWzyx)}, {{{1, 2, 3, 4}}}, {4, 3, 2, 1}},
    {"mov replicate z", Opcode::Mov, 0xF, 0, {t(0, Z)}, {{{1, 2, 3, 4}}}, {3, 3, 3, 3}},
    {"mov mask y", Opcode::Mov, 0x2, 0, {t(0)}, {{{1, 2, 3, 4}}}, {9, 2, 9, 9}},
    {"mov mask xw", Opcode::Mov, 0x9, 0, {t(0)}, {{{1, 2, 3, 4}}}, {1, 9, 9, 4}},
    {"mov negate",
     Opcode::Mov,
     0xF,
     0,
     {t(0, kSwizzleIdentity, SourceModifier::Negate)},
     {{{1, -2, 0, kInf}}},
     {-1, 2, -0.0f, -kInf}},
    {"mov abs",
     Opcode::Mov,
     0xF,
     0,
     {t(0, kSwizzleIdentity, SourceModifier::Abs)},
     {{{1, -2, -0.0f, -kInf}}},
     {1, 2, 0, kInf}},
    {"mov abs negate",
     Opcode::Mov,
     0xF,
     0,
     {t(0, kSwizzleIdentity, SourceModifier::AbsNegate)},
     {{{1, -2, 0, 3}}},
     {-1, -2, -0.0f, -3}},
    {"mov saturate",
     Opcode::Mov,
     0xF,
     kResultSaturate,
     {t(0)},
     {{{-1, 0.25f, 7, kNaN}}},
     {0, 0.25f, 1, 0}},
    {"add",
     Opcode::Add,
     0xF,
     0,
     {t(0), t(1)},
     {{{1, 2, 3, 4}, {10, 20, 30, kInf}}},
     {11, 22, 33, kInf}},
    {"sub",
     Opcode::Sub,
     0xF,
     0,
     {t(0), t(1)},
     {{{1, 2, 3, 4}, {10, 20, 30, 40}}},
     {-9, -18, -27, -36}},
    {"sub keeps a constant's negative zero",
     Opcode::Sub,
     0x3,
     0,
     {c(4, W), t(0)},
     {{{0, -0.0f, 9, 9}}},
     {-0.0f, 0, 9, 9}},
    {"mul",
     Opcode::Mul,
     0xF,
     0,
     {t(0), t(1)},
     {{{1, 2, 0, 4}, {10, -20, kInf, 0.5f}}},
     {10, -40, kNaN, 2}},
    {"mad",
     Opcode::Mad,
     0xF,
     0,
     {t(0), t(1), t(2)},
     {{{1, 2, 3, 4}, {2, 2, 2, 2}, {1, -1, 0.5f, 0}}},
     {3, 3, 6.5f, 8}},
    {"mad constant",
     Opcode::Mad,
     0x3,
     0,
     {t(0), c(4, X), c(4, Y)},
     {{{1, 2, 3, 4}}},
     {1.5f * 1 - 3, 1.5f * 2 - 3, 9, 9}},
    {"min", Opcode::Min, 0xF, 0, {t(0), t(1)}, {{{1, 5, -3, 4}, {2, 2, -4, 4}}}, {1, 2, -4, 4}},
    {"max", Opcode::Max, 0xF, 0, {t(0), t(1)}, {{{1, 5, -3, 4}, {2, 2, -4, 4}}}, {2, 5, -3, 4}},
    {"cmp",
     Opcode::Cmp,
     0xF,
     0,
     {t(0), t(1), t(2)},
     {{{0, -0.5f, 2, -0.0f}, {1, 1, 1, 1}, {7, 7, 7, 7}}},
     {1, 7, 1, 1}},
    {"lrp",
     Opcode::Lrp,
     0xF,
     0,
     {t(0), t(1), t(2)},
     {{{0, 1, 0.5f, 0.25f}, {10, 10, 10, 10}, {2, 2, 2, 2}}},
     {2, 10, 6, 4}},
    {"frc", Opcode::Frc, 0xF, 0, {t(0)}, {{{1.25f, -1.25f, 3, -1e10f}}}, {0.25f, 0.75f, 0, 0}},
    {"abs", Opcode::Abs, 0xF, 0, {t(0)}, {{{-1, 2, -0.0f, -kInf}}}, {1, 2, 0, kInf}},
    {"rcp", Opcode::Rcp, 0xF, 0, {t(0, X)}, {{{4, 9, 9, 9}}}, {0.25f, 0.25f, 0.25f, 0.25f}},
    {"rcp of zero", Opcode::Rcp, 0x3, 0, {t(0, Y)}, {{{4, 0, 9, 9}}}, {kInf, kInf, 9, 9}},
    {"rsq", Opcode::Rsq, 0xF, 0, {t(0, X)}, {{{4, 9, 9, 9}}}, {0.5f, 0.5f, 0.5f, 0.5f}},
    {"rsq of negative", Opcode::Rsq, 0x1, 0, {t(0, X)}, {{{-16, 9, 9, 9}}}, {0.25f, 9, 9, 9}},
    {"rsq of zero", Opcode::Rsq, 0x1, 0, {t(0, X)}, {{{0, 9, 9, 9}}}, {kInf, 9, 9, 9}},
    {"exp", Opcode::Exp, 0xF, 0, {t(0, W)}, {{{9, 9, 9, 3}}}, {8, 8, 8, 8}},
    {"exp negative", Opcode::Exp, 0x1, 0, {t(0, X)}, {{{-2, 9, 9, 9}}}, {0.25f, 9, 9, 9}},
    {"log", Opcode::Log, 0xF, 0, {t(0, X)}, {{{8, 9, 9, 9}}}, {3, 3, 3, 3}},
    {"log of negative is of magnitude",
     Opcode::Log,
     0x1,
     0,
     {t(0, X)},
     {{{-0.125f, 9, 9, 9}}},
     {-3, 9, 9, 9}},
    {"log of zero", Opcode::Log, 0x1, 0, {t(0, X)}, {{{0, 9, 9, 9}}}, {-FLT_MAX, 9, 9, 9}},
    {"log of negative zero",
     Opcode::Log,
     0x1,
     0,
     {t(0, X)},
     {{{-0.0f, 9, 9, 9}}},
     {-FLT_MAX, 9, 9, 9}},
    {"log of infinity", Opcode::Log, 0x1, 0, {t(0, X)}, {{{-kInf, 9, 9, 9}}}, {kInf, 9, 9, 9}},
    {"log of NaN", Opcode::Log, 0x1, 0, {t(0, X)}, {{{kNaN, 9, 9, 9}}}, {kNaN, 9, 9, 9}},
    {"log of denormal", Opcode::Log, 0x1, 0, {t(0, X)}, {{{kDenormal, 9, 9, 9}}}, {-147, 9, 9, 9}},
    {"log of saturated",
     Opcode::Log,
     0x1,
     kResultSaturate,
     {t(0, X)},
     {{{0, 9, 9, 9}}},
     {0, 9, 9, 9}},
    {"pow of magnitude",
     Opcode::Pow,
     0x3,
     0,
     {t(0, X), t(1, X)},
     {{{-2, 9, 9, 9}, {3, 9, 9, 9}}},
     {8, 8, 9, 9}},
    {"dp3",
     Opcode::Dp3,
     0xF,
     0,
     {t(0), t(1)},
     {{{1, 2, 3, 100}, {4, 5, 6, 100}}},
     {32, 32, 32, 32}},
    {"dp4", Opcode::Dp4, 0x4, 0, {t(0), t(1)}, {{{1, 2, 3, 4}, {4, 5, 6, 7}}}, {9, 9, 60, 9}},
    {"dp2add",
     Opcode::Dp2Add,
     0x1,
     0,
     {t(0), t(1), t(2, Z)},
     {{{1, 2, 50, 50}, {3, 4, 50, 50}, {0, 0, 0.5f, 0}}},
     {11.5f, 9, 9, 9}},
    {"crs", Opcode::Crs, 0x7, 0, {t(0), t(1)}, {{{1, 0, 0, 5}, {0, 1, 0, 5}}}, {0, 0, 1, 9}},
    {"crs general",
     Opcode::Crs,
     0x3,
     0,
     {t(0), t(1)},
     {{{1, 2, 3, 0}, {4, 5, 6, 0}}},
     {-3, 6, 9, 9}},
    {"nrm", Opcode::Nrm, 0xF, 0, {t(0)}, {{{3, 0, 4, 10}}}, {0.6f, 0, 0.8f, 2}},
    {"sincos",
     Opcode::SinCos,
     0x3,
     0,
     {t(0, X), c(5), c(6)},
     {{{1, 9, 9, 9}}},
     {std::cos(1.0f), std::sin(1.0f), 9, 9}},
    {"sincos y only",
     Opcode::SinCos,
     0x2,
     0,
     {t(0, X), c(5), c(6)},
     {{{0, 9, 9, 9}}},
     {9, 0, 9, 9}},
    {"m4x4", Opcode::M4x4, 0xF, 0, {t(0), c(0)}, {{{1, 0, 0, 1}}}, {5, 13, 21, 29}},
    {"m4x3", Opcode::M4x3, 0x7, 0, {t(0), c(0)}, {{{1, 1, 1, 1}}}, {10, 26, 42, 9}},
    {"m3x4", Opcode::M3x4, 0xF, 0, {t(0), c(0)}, {{{1, 1, 1, 100}}}, {6, 18, 30, 42}},
    {"m3x3", Opcode::M3x3, 0x7, 0, {t(0), c(0)}, {{{0, 1, 0, 100}}}, {2, 6, 10, 9}},
    {"m3x2", Opcode::M3x2, 0x3, 0, {t(0), c(0)}, {{{0, 0, 1, 100}}}, {3, 7, 9, 9}},
};

// GoogleTest finds this by argument-dependent lookup when it prints a parameter; without it, it
// would dump the struct's bytes.
void PrintTo(const OpCase& k, std::ostream* os) {
    *os << k.name;
}

class PixelOpTest : public ::testing::TestWithParam<OpCase> {};

// Fills r0 with 9s, runs the one instruction under test on it and copies r0 to oC0, so the result
// shows both what was written and what was left alone.
TEST_P(PixelOpTest, ComputesExpectedLanes) {
    const OpCase& k = GetParam();
    Assembler a(kPixelShaderVersion20);
    // c4 supplies the constants the table refers to, including a negative zero in w; c7 holds the
    // 9s that r0 starts with.
    a.Def(4, 1.5f, -3.0f, 0.0f, -0.0f).Def(7, 9, 9, 9, 9);
    a.DclTexCoord(0).DclTexCoord(1).DclTexCoord(2);
    a.Op(Opcode::Mov, {R(0), c(7)});
    // The operand count varies from row to row, so the instruction is written as raw tokens. The
    // token's length counts the destination too: add has three parameters, mad four.
    std::vector<uint32_t> params = {R(0, k.mask, k.resultModifier)};
    params.insert(params.end(), k.sources.begin(), k.sources.end());
    a.Raw(InstructionToken(k.op, static_cast<uint32_t>(params.size())));
    for (uint32_t p : params) a.Raw(p);
    a.Op(Opcode::Mov, {OC(0), r(0)});
    for (const bool native :
         {false, true}) {  // the interpreter, then native code where there is some
        SetNativeCodeEnabled(native);
        auto program = TranslatePixel(a.End());
        // Restored straight after translation, before the ASSERT below can leave the test, so that
        // a failure does not change the setting for later tests.
        SetNativeCodeEnabled(true);
        ASSERT_TRUE(program);

        PixelBatchInput in{};
        for (int i = 0; i < 3; ++i) SetTexCoord(in, i, k.inputs[i]);
        std::array<Vec4, 32> constants{};
        for (int i = 0; i < 4; ++i) constants[i] = kMatrix[i];
        // If these values won over the def, "mad constant" would give 1 * 100 + 100 = 200 in x
        // instead of 1.5 - 3 = -1.5.
        constants[4] = {100, 100, 100, 100};  // overridden by def c4
        PixelBatchOutput out{};
        program->Shade(in, constants.data(), nullptr, out);
        // A stride of 13 visits different positions within an eight-lane vector: lanes 0, 13, 26
        // and 39 are positions 0, 5, 2 and 7.
        for (int lane = 0; lane < kLanes; lane += 13) {
            const Vec4 got = Lane(out.color[0], lane);
            for (int c = 0; c < 4; ++c) {
                EXPECT_TRUE(Same(k.expected[c], got[c]))
                    << k.name << (native ? " (native)" : "") << " lane " << lane << ": expected "
                    << Show(k.expected) << " got " << Show(got);
            }
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Instructions, PixelOpTest, ::testing::ValuesIn(kOpCases),
                         testing_names::ByNameField());

// ---- whole programs --------------------------------------------------------------------------

TEST(PixelProgram, DestinationMayOverlapItsSources) {
    Assembler a(kPixelShaderVersion20);
    a.DclTexCoord(0);
    a.Op(Opcode::Mov, {R(0), t(0)});
    // Reverses r0 onto itself. Moving one component at a time without keeping the old values would
    // give (4, 3, 3, 4) instead of (4, 3, 2, 1).
    a.Op(Opcode::Mov, {R(0), r(0, kWzyx)});
    // Each result component needs two components of the old r0, so none may be overwritten early.
    // The mask leaves w at 1 from the reversal.
    a.Op(Opcode::Crs, {R(0, 0x7), r(0), t(0)});  // (4,3,2) x (1,2,3)
    a.Op(Opcode::Mov, {OC(0), r(0)});
    auto program = TranslatePixel(a.End());
    PixelBatchInput in{};
    SetTexCoord(in, 0, {1, 2, 3, 4});
    PixelBatchOutput out{};
    program->Shade(in, nullptr, nullptr, out);
    // Works out to (5, -10, 5, 1).
    EXPECT_EQ(Lane(out.color[0], 5), (Vec4{3 * 3 - 2 * 2, 2 * 1 - 4 * 3, 4 * 2 - 3 * 1, 1}));
}

// Copies are read through to their source only while neither changes: here the source of
// one copy and the copy of another are overwritten before they are read, and a result is
// overwritten unread.
TEST(PixelProgram, CopiesKeepTheirValueWhenTheSourceChanges) {
    Assembler a(kPixelShaderVersion20);
    a.DclTexCoord(0);
    a.Op(Opcode::Abs, {R(0), t(0)});              // r0 = (1, 2, 3, 4), computed
    a.Op(Opcode::Mov, {R(1), r(0, kWzyx)});       // r1 = (4, 3, 2, 1)
    a.Op(Opcode::Add, {R(0), r(0), r(0)});        // r0 = (2, 4, 6, 8); r1 keeps the old r0
    a.Op(Opcode::Mov, {R(2), r(1)});              // r2 = (4, 3, 2, 1)
    a.Op(Opcode::Mul, {R(2, 0x3), r(2), r(0)});   // r2.xy = (8, 12), dead: overwritten next
    a.Op(Opcode::Mov, {R(2, 0x3), r(0, kWzyx)});  // r2 = (8, 6, 2, 1)
    a.Op(Opcode::Mov, {R(1, 0x1), r(2, kWzyx)});  // r1 = (1, 3, 2, 1); r2 still a copy of r0 in xy
    a.Op(Opcode::Add, {OC(0), r(1), r(2)});       // (9, 9, 4, 2)
    auto program = TranslatePixel(a.End());
    PixelBatchInput in{};
    SetTexCoord(in, 0, {1, 2, 3, 4});
    PixelBatchOutput out{};
    program->Shade(in, nullptr, nullptr, out);
    // Had the copies followed r0 to its new value, r1 would end as (2, 6, 4, 2) and r2 as (8, 6,
    // 4, 2), adding up to (10, 12, 8, 4).
    EXPECT_EQ(Lane(out.color[0], 9), (Vec4{9, 9, 4, 2}));
}

// Each component of r0 carries a separate result: the logarithm of x in x, that of y in y, the
// dp2add in z and a plain copy in w, so one run checks four things in each lane.
TEST(PixelProgram, LanesAreIndependent) {
    // log and dp2add over lanes holding different values match the scalar semantics lane by lane.
    Assembler a(kPixelShaderVersion20);
    a.DclTexCoord(0);
    a.Op(Opcode::Log, {R(0, 0x1), t(0, X)});
    a.Op(Opcode::Log, {R(0, 0x2), t(0, Y)});
    a.Op(Opcode::Dp2Add, {R(0, 0x4), t(0), t(0), t(0, W)});
    a.Op(Opcode::Mov, {R(0, 0x8), t(0, Z)});
    a.Op(Opcode::Mov, {OC(0), r(0)});
    auto program = TranslatePixel(a.End());
    std::mt19937 random(7);
    // Reaches from denormals, below 2^-126, to large values. From 2^64 upwards x * x overflows,
    // and the dp2add check then compares infinity with infinity.
    std::uniform_real_distribution<float> exponent(-140.0f, 120.0f);
    PixelBatchInput in{};
    for (int l = 0; l < kLanes; ++l) {
        // Odd lanes are negative, so the logarithm has to work on the magnitude.
        const float x = (l % 2 ? -1.0f : 1.0f) * std::exp2(exponent(random));
        in.texCoord[0][0][l] = x;
        in.texCoord[0][1][l] = static_cast<float>(l) + 0.5f;
        in.texCoord[0][2][l] = static_cast<float>(l);
        in.texCoord[0][3][l] = -static_cast<float>(l);
    }
    PixelBatchOutput out{};
    program->Shade(in, nullptr, nullptr, out);
    for (int l = 0; l < kLanes; ++l) {
        const float x = in.texCoord[0][0][l], y = in.texCoord[0][1][l];
        // The allowed error is 2e-7 while the logarithm is below 1 in magnitude and grows in
        // proportion above that, about 2e-5 at 2^100.
        EXPECT_NEAR(out.color[0][0][l], std::log2(std::fabs(x)),
                    2e-7 * std::max(1.0f, std::fabs(std::log2(std::fabs(x)))));
        EXPECT_NEAR(out.color[0][1][l], std::log2(y), 2e-7 * std::max(1.0f, std::log2(y)));
        // The last term is subtracted because the w input holds minus the lane number.
        EXPECT_FLOAT_EQ(out.color[0][2][l], x * x + y * y - static_cast<float>(l));
        EXPECT_EQ(out.color[0][3][l], static_cast<float>(l));
    }
}

TEST(PixelProgram, Log2IsAccurateAcrossTheFloatRange) {
    std::mt19937 random(11);
    // These bit patterns run from the smallest denormal to the largest finite float. Drawing bits
    // rather than values spreads the samples over the exponents instead of crowding them near the
    // top.
    std::uniform_int_distribution<uint32_t> bits(1, 0x7F7FFFFFu);
    float worst = 0.0f;
    for (int i = 0; i < 200000; ++i) {
        const float x = std::bit_cast<float>(bits(random));
        // Computed in double, so that the reference's own rounding is negligible next to the 2e-7
        // being checked.
        const double exact = std::log2(static_cast<double>(x));
        const float got = math::Log2Magnitude(x);
        const double error = std::fabs(got - exact) / std::max(1.0, std::fabs(exact));
        worst = std::max(worst, static_cast<float>(error));
    }
    EXPECT_LT(worst, 2e-7f);
    // Around 1, where log2 is tiny, the error stays relative.
    for (float x : {1.0f + 1e-6f, 1.0f - 1e-6f, 1.0001f, 0.9999f}) {
        // log2(1 + 1e-6) is about 1.4e-6, so the bound above would let an error of more than a
        // tenth of it pass. The ratio shows such an error.
        EXPECT_NEAR(math::Log2Magnitude(x) / std::log2(x), 1.0, 1e-5) << x;
    }
}

TEST(PixelProgram, TexKillDiscardsLanesWithANegativeComponent) {
    Assembler a(kPixelShaderVersion20);
    a.DclTexCoord(0);
    // The mask 0x3 restricts the test to x and y.
    a.Op(Opcode::TexKill, {Dst(RegisterType::Texture, 0, 0x3)});
    a.Op(Opcode::Mov, {OC(0), t(0)});
    auto program = TranslatePixel(a.End());
    PixelBatchInput in{};
    SetTexCoord(in, 0, {1, 1, -1, -1});  // z and w are outside the mask
    // Lane 3 is killed through x and lane 63 through y, so either component alone has to be
    // enough.
    in.texCoord[0][0][3] = -0.5f;
    in.texCoord[0][1][40] = -0.0f;  // negative zero is not below zero
    in.texCoord[0][1][63] = -2.0f;
    PixelBatchOutput out{};
    program->Shade(in, nullptr, nullptr, out);
    std::bitset<kLanes> expected;
    expected.set(3);
    expected.set(63);
    // The whole set is compared, so lanes whose z and w alone are negative must survive, as must
    // lane 40.
    EXPECT_EQ(out.killedLanes, expected);
}

TEST(PixelProgram, ReportsItsInputsAndFillsUnwrittenOutputs) {
    Assembler a(kPixelShaderVersion20);
    a.DclTexCoord(3).DclColor(1).DclSampler2D(5);
    // Leaves oC0.w unwritten, which the checks below expect to read as 0.
    a.Op(Opcode::Mov, {OC(0, 0x7), t(3)});
    a.Op(Opcode::Mov, {Dst(RegisterType::DepthOut, 0, 0x1), v(1, W)});
    auto program = TranslatePixel(a.End());
    EXPECT_EQ(program->texCoordInputMask(), 1u << 3);
    EXPECT_EQ(program->colorInputMask(), 1u << 1);
    // Sampler 5 is declared but no instruction reads it, and it is still reported.
    EXPECT_EQ(program->samplerMask(), 1u << 5);
    EXPECT_TRUE(program->writesDepth());
    PixelBatchInput in{};
    SetTexCoord(in, 3, {0.1f, 0.2f, 0.3f, 0.4f});
    for (int c = 0; c < 4; ++c) in.color[1][c].fill(0.75f);
    PixelBatchOutput out{};
    // A stale value is planted in the unwritten component, so reading 0 afterwards proves that
    // Shade filled it and did not just leave the output's initial zero.
    out.color[0][3].fill(5.0f);
    program->Shade(in, nullptr, nullptr, out);
    EXPECT_EQ(Lane(out.color[0], 9), (Vec4{0.1f, 0.2f, 0.3f, 0.0f}));
    EXPECT_EQ(out.depth[9], 0.75f);
    // Shading for drawing hands back the same colour in place and still gives oDepth.
    PixelBatchOutput drawn{};
    // The returned pointers lead into this thread's register file, or to a block of zeros for
    // unwritten components. They have to be read before the thread shades another batch, which
    // overwrites the file.
    const PixelProgram::ColorLanes color = program->ShadeColor(in, nullptr, nullptr, drawn);
    EXPECT_EQ((Vec4{color[0][9], color[1][9], color[2][9], color[3][9]}),
              (Vec4{0.1f, 0.2f, 0.3f, 0.0f}));
    EXPECT_EQ(drawn.depth[9], 0.75f);
}

TEST(PixelProgram, TempsReadBeforeWrittenAreZeroInEveryBatch) {
    Assembler a(kPixelShaderVersion20);
    a.DclTexCoord(0);
    a.Op(Opcode::Add, {R(1, 0x1), r(1, X), t(0, X)});  // r1.x read before any write
    a.Op(Opcode::Mov, {OC(0), r(1, X)});
    auto program = TranslatePixel(a.End());
    PixelBatchInput in{};
    SetTexCoord(in, 0, {2, 0, 0, 0});
    PixelBatchOutput out{};
    program->Shade(in, nullptr, nullptr, out);
    // The register file belongs to the thread and keeps its contents between batches. Unless r1.x
    // is cleared, this second run would start from the 2 left by the first and give 4.
    program->Shade(in, nullptr, nullptr, out);
    EXPECT_EQ(out.color[0][0][0], 2.0f);
}

// ---- texld through the VM --------------------------------------------------------------------

struct Texture {
    std::vector<uint32_t> texels;
    // Points into `texels`, so the texture has to outlive any binding that uses this level.
    TextureLevel level;
    // The colour encodes the position: red is 40 * x, green 40 * y, blue 7, alpha 255, so texel
    // (2, 1) is 0xFF502807. Coordinates have to stay at 6 or below, as 7 * 40 = 280 no longer fits
    // in a byte.
    Texture(int w, int h) : texels(static_cast<size_t>(w * h)) {
        for (int y = 0; y < h; ++y) {
            for (int x = 0; x < w; ++x)
                texels[static_cast<size_t>(y * w + x)] =
                    0xFF000000u | (x * 40u) << 16 | (y * 40u) << 8 | 7u;
        }
        level = {texels.data(), w, h, w};
    }
};

TEST(PixelProgram, TexLdVariantsSampleTheBoundTexture) {
    Texture texture(4, 4);
    SamplerBinding samplers[16];
    // The span refers to the texture's own level instead of copying it, so the texture is declared
    // before the loop and stays alive through it.
    samplers[2].levels = std::span<const TextureLevel>(&texture.level, 1);
    samplers[2].states.addressU = samplers[2].states.addressV = TextureAddress::Clamp;
    for (uint32_t control : {0u, kTexLdProject, kTexLdBias}) {
        Assembler a(kPixelShaderVersion20);
        a.DclTexCoord(0).DclSampler2D(2).DclSampler2D(3);
        a.Op(Opcode::Tex, {R(0), t(0), s(2)}, control);
        a.Op(Opcode::Tex, {R(1), t(0), s(3)}, control);  // nothing bound on s3
        a.Op(Opcode::Mov, {OC(0), r(0)});
        a.Op(Opcode::Mov, {OC(1), r(1)});
        auto program = TranslatePixel(a.End());
        PixelBatchInput in{};
        // Texel (2, 1) for texld and texldb; texldp divides by w = 2 first.
        const float scale = control == kTexLdProject ? 2.0f : 1.0f;
        // (2.5 / 4, 1.5 / 4) is the centre of texel (2, 1). For texldp the coordinates are doubled
        // and w is 2, so the division gives the same point back; for texldb w is the bias, here 1,
        // on a texture with a single level.
        SetTexCoord(in, 0, {2.5f / 4 * scale, 1.5f / 4 * scale, 0, scale});
        PixelBatchOutput out{};
        program->Shade(in, nullptr, samplers, out);
        EXPECT_EQ(Lane(out.color[0], 17), (Vec4{80 / 255.0f, 40 / 255.0f, 7 / 255.0f, 1.0f}))
            << control;
        // A sampler with nothing bound reads as opaque black, not transparent.
        EXPECT_EQ(Lane(out.color[1], 17), (Vec4{0, 0, 0, 1})) << control;
        // Run replaces a null sampler array with unbound ones, so s2 now gives opaque black as
        // well.
        program->Shade(in, nullptr, nullptr, out);  // no bindings at all: nothing bound
        EXPECT_EQ(Lane(out.color[0], 17), (Vec4{0, 0, 0, 1})) << control;
    }
}

// The saver's program against a plain scalar evaluation of the same arithmetic.
TEST(PixelProgram, QuadraticMapProgramMatchesScalarEvaluation) {
    auto program = TranslatePixel(examples::QuadraticMapPixelProgram());
    ASSERT_TRUE(program);
    const CoefficientSet set = {
        {0.1f, -0.3f, 0.2f, 0.5f, 0.9f, -0.1f, -0.2f, 0.1f, 0.4f, -0.6f, 0.3f, 0.8f}};
    const auto constants = examples::QuadraticMapConstants(std::to_array(set.c));
    std::vector<uint32_t> palette(256 * 256);
    std::mt19937 random(3);
    // Random texels make it unlikely that a sample taken at the wrong place has the right colour.
    for (uint32_t& texel : palette) texel = random();
    const TextureLevel level{palette.data(), 256, 256, 256};
    SamplerBinding samplers[16];
    samplers[0].levels = std::span<const TextureLevel>(&level, 1);
    samplers[0].states.magFilter = TextureFilter::Linear;

    std::uniform_real_distribution<float> point(-2.0f, 2.0f);
    PixelBatchInput in{};
    // Four consecutive lanes form a 2x2 quad: bit 0 of p steps right and bit 1 steps down, so p =
    // 3 is at (x + step, y + step). The derivatives below depend on this order.
    for (int q = 0; q < kQuadsPerBatch; ++q) {
        const float x = point(random), y = point(random);
        // Even quads: one pixel apart on a 640-wide screen (magnified or not, as it falls);
        // odd quads: all four pixels at one point (no derivative: magnified, linear).
        const float step = q % 2 ? 0.0f : 4.0f / 640.0f;
        for (int p = 0; p < 4; ++p) {
            in.texCoord[0][0][4 * q + p] = x + (p & 1) * step;
            in.texCoord[0][1][4 * q + p] = y + (p >> 1) * step;
        }
    }
    PixelBatchOutput out{};
    program->Shade(in, constants.data(), samplers, out);

    float u[kLanes], v[kLanes];
    for (int l = 0; l < kLanes; ++l) {
        const PlanePoint p = IterateMap(set, {in.texCoord[0][0][l], in.texCoord[0][1][l]});
        // The program's logarithm is the VM's log2, scaled by ln 2 to the natural one.
        const float scale = kPaletteScale * std::numbers::ln2_v<float>;
        u[l] = math::Log2Magnitude(p.x) * scale;
        v[l] = math::Log2Magnitude(p.y) * scale;
    }
    for (int q = 0; q < kQuadsPerBatch; ++q) {
        // Derivatives are differences from the quad's first pixel, to its right neighbour and to
        // the one below, scaled from texture coordinates to the palette's 256 texels.
        const float dudx = (u[4 * q + 1] - u[4 * q]) * 256, dvdx = (v[4 * q + 1] - v[4 * q]) * 256;
        const float dudy = (u[4 * q + 2] - u[4 * q]) * 256, dvdy = (v[4 * q + 2] - v[4 * q]) * 256;
        // Magnified means that a pixel step covers at most one texel; squared lengths avoid a
        // square root. One decision serves the whole quad, and a NaN fails the comparison and so
        // counts as minified.
        const bool magnified = Rho2(dudx * dudx + dvdx * dvdx, dudy * dudy + dvdy * dvdy) <= 1.0f;
        for (int p = 0; p < 4; ++p) {
            const int l = 4 * q + p;
            const Vec4 expected = SampleLevel(level, samplers[0].states, u[l], v[l], magnified);
            // Exact equality is expected: the coordinates here come from the VM's own logarithm,
            // and a difference in the last bit could already change a filtered colour.
            EXPECT_EQ(Lane(out.color[0], l), expected) << "lane " << l;
        }
    }
}

TEST(PixelProgram, QuadraticMapIdentitySamplesTheCornerAtPlanePointOne) {
    auto program = TranslatePixel(examples::QuadraticMapPixelProgram());
    std::array<float, 12> k{};
    k[4] = 1;
    k[11] = 1;
    const auto constants = examples::QuadraticMapConstants(k);
    std::vector<uint32_t> palette(16 * 16, 0xFF000000u);
    // The one texel that differs from the rest. At (1, 1) both logarithms are 0, so the lookup has
    // to land here, in the corner.
    palette[0] = 0xFF102030u;
    const TextureLevel level{palette.data(), 16, 16, 16};
    SamplerBinding samplers[16];
    samplers[0].levels = std::span<const TextureLevel>(&level, 1);
    PixelBatchInput in{};
    // Every mirror image of (1, 1) and of (0.5, 3) lands on the same texel.
    const float points[][2] = {{1, 1}, {-1, 1}, {1, -1}, {-1, -1}};
    for (int l = 0; l < kLanes; ++l) {
        // Quads alternate between (1, 1) and (0.5, 3), and the four lanes of a quad take the four
        // sign combinations: lane 6 gets (0.5, -3).
        const float sx = l % 8 < 4 ? 1.0f : 0.5f, sy = l % 8 < 4 ? 1.0f : 3.0f;
        in.texCoord[0][0][l] = points[l % 4][0] * sx;
        in.texCoord[0][1][l] = points[l % 4][1] * sy;
    }
    PixelBatchOutput out{};
    program->Shade(in, constants.data(), samplers, out);
    EXPECT_EQ(Lane(out.color[0], 0), (Vec4{0x10 / 255.0f, 0x20 / 255.0f, 0x30 / 255.0f, 1}));
    // l - l % 4 is the first lane of the same quad, the one with both signs positive, so lane 6 is
    // compared with lane 4. The logarithm drops the sign, so all four must agree.
    for (int l = 0; l < kLanes; ++l)
        EXPECT_EQ(Lane(out.color[0], l), Lane(out.color[0], l - l % 4)) << l;
}

// ---- robustness ------------------------------------------------------------------------------

TEST(Translate, RandomTokenStreamsNeverCrash) {
    // The fixed seed makes a failure repeatable. Most streams are valid programs with one to four
    // edits, which get further into translation than pure noise would.
    std::mt19937 random(1234);
    const std::vector<uint32_t> seeds[] = {examples::QuadraticMapPixelProgram(),
                                           examples::PassThroughVertexProgram()};
    int accepted = 0;
    for (int i = 0; i < 20000; ++i) {
        std::vector<uint32_t> tokens = seeds[i % 2];
        const int edits = 1 + static_cast<int>(random() % 4);
        for (int e = 0; e < edits; ++e) {
            const size_t at = random() % tokens.size();
            switch (random() % 4) {
                case 0:
                    // Flips a single bit, which keeps most of the token's meaning.
                    tokens[at] ^= 1u << (random() % 32);
                    break;
                case 1:
                    tokens[at] = random();
                    break;
                case 2:
                    // Cuts the stream short but keeps at least one token, so the modulo by
                    // tokens.size() in the next edit never divides by zero.
                    tokens.resize(at + 1);
                    break;
                default:
                    tokens.insert(tokens.begin() + static_cast<ptrdiff_t>(at), random());
                    break;
            }
        }
        if (i % 10 == 0) {
            // One stream in ten is replaced by 0 to 39 random tokens, so the empty stream comes up
            // as well.
            tokens.resize(random() % 40);
            for (uint32_t& t : tokens) t = random();
            // A proper version token in front gives the noise behind it a chance to be looked at:
            // i = 10 gets the pixel version and i = 20 the vertex one. An empty stream has no
            // first token to set.
            if (!tokens.empty())
                tokens[0] = i % 20 ? kPixelShaderVersion20 : kVertexShaderVersion20;
        }
        std::string error;
        auto pixel = PixelProgram::Translate(tokens, error);
        if (!pixel) {
            // A refusal has to come with a reason.
            EXPECT_FALSE(error.empty());
        }
        // Both translators get the same tokens, so each also sees streams made for the other
        // stage.
        auto vertex = VertexProgram::Translate(tokens, error);
        if (pixel) {
            ++accepted;
            PixelBatchInput in{};
            PixelBatchOutput out{};
            SamplerBinding samplers[16];
            std::array<Vec4, 32> constants{};
            // Whatever translates must also run, here with zero inputs and samplers that have
            // nothing bound.
            pixel->Shade(in, constants.data(), samplers, out);
        }
        if (vertex) {
            std::array<Vec4, 16> inputs{};
            std::array<Vec4, 256> constants{};
            VertexOutput out;
            vertex->Run(inputs.data(), constants.data(), nullptr, nullptr, out);
        }
    }
    // Counts pixel programs. If none were accepted, the shading above would never have been tried.
    EXPECT_GT(accepted, 0);
}

}  // namespace
}  // namespace gpu::software
