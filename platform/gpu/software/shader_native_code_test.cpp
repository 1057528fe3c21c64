// Native code against the interpreter: random arithmetic programs, translated once with
// native code and once without, must give the same bits on inputs full of special values.
#include "platform/gpu/software/shader_native_code.h"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <limits>
#include <random>
#include <span>
#include <vector>

#include "platform/bytecode/sm2_disassembler.h"
#include "platform/cpu/simd_level.h"
#include "platform/gpu/software/shader_vm.h"
#include "platform/testing/sm2_assembler.h"

namespace gpu::software {
namespace {

using namespace sm2::testing;
using sm2::Opcode;
using sm2::SourceModifier;

// One row of the table RandomProgram draws from; `sources` decides both how many operands are
// generated and which Op call emits them, so it has to stay between 1 and 3.
struct OpShape {
    Opcode op;
    int sources;
    bool scalar;  // sources read one replicated component
};

// A row is picked uniformly by index and the bound comes from the array's size, so an opcode added
// here is drawn without any other change.
constexpr OpShape kShapes[] = {
    {Opcode::Mov, 1, false}, {Opcode::Add, 2, false}, {Opcode::Sub, 2, false},
    {Opcode::Mul, 2, false}, {Opcode::Mad, 3, false}, {Opcode::Min, 2, false},
    {Opcode::Max, 2, false}, {Opcode::Cmp, 3, false}, {Opcode::Lrp, 3, false},
    {Opcode::Dp3, 2, false}, {Opcode::Dp4, 2, false}, {Opcode::Abs, 1, false},
    {Opcode::Rcp, 1, true},  {Opcode::Log, 1, true},
};

// Draws 0 to 14 pick from the table and 15 to 19 fall through to a uniform value in [-8, 8), so
// about three values in four are special.
float SpecialValue(std::mt19937& random) {
    // 1e-40 and -1e-41 are denormals, and 1e30 times -3e29 overflows to minus infinity, so
    // arithmetic runs into both ends of the float range even without an infinite input.
    const float kValues[] = {0.0f,
                             -0.0f,
                             1.0f,
                             -1.0f,
                             0.5f,
                             3.75f,
                             -2.25f,
                             1e-40f,
                             -1e-41f,
                             1e30f,
                             -3e29f,
                             std::numeric_limits<float>::infinity(),
                             -std::numeric_limits<float>::infinity(),
                             std::numeric_limits<float>::quiet_NaN(),
                             255.0f};
    std::uniform_int_distribution<int> pick(0, 19);
    const int k = pick(random);
    if (k < static_cast<int>(std::size(kValues))) return kValues[k];
    return std::uniform_real_distribution<float>(-8.0f, 8.0f)(random);
}

// Writes 6 to 30 random instructions over r0-r5, t0-t3 and c0-c7, then moves one temp to oC0.
// Nothing here enforces the ps_2_0 rules, so the caller must expect some programs to be refused.
std::vector<uint32_t> RandomProgram(std::mt19937& random) {
    Assembler a(sm2::kPixelShaderVersion20);
    for (uint32_t n = 0; n < 4; ++n) a.DclTexCoord(n);
    // The bounds are inclusive. The mask starts at 1 so that an instruction writes at least one
    // component.
    std::uniform_int_distribution<int> shape(0, static_cast<int>(std::size(kShapes)) - 1),
        reg(0, 5), input(0, 3), file(0, 2), mask(1, 15), swizzle(0, 4), modifier(0, 3), coin(0, 3),
        length(6, 30);
    const uint32_t kSwizzles[] = {sm2::kSwizzleIdentity, X, Y, Z, W};
    const SourceModifier kModifiers[] = {SourceModifier::None, SourceModifier::Negate,
                                         SourceModifier::Abs, SourceModifier::AbsNegate};
    const int count = length(random);
    for (int i = 0; i < count; ++i) {
        const OpShape& s = kShapes[shape(random)];
        const uint32_t dst =
            R(static_cast<uint32_t>(reg(random)), static_cast<uint32_t>(mask(random)),
              coin(random) == 0 ? sm2::kResultSaturate : 0u);
        uint32_t sources[3];
        for (int k = 0; k < s.sources; ++k) {
            // Index 0 is the identity swizzle, which a scalar source must not use. The scalar form
            // therefore maps a draw to 1 + n % 4: draws 0 and 4 give X, draw 3 gives W.
            const uint32_t sw =
                s.scalar ? kSwizzles[1 + swizzle(random) % 4] : kSwizzles[swizzle(random)];
            const SourceModifier m = kModifiers[modifier(random)];
            switch (file(random)) {
                case 0:
                    sources[k] = r(static_cast<uint32_t>(reg(random)), sw, m);
                    break;
                case 1:
                    sources[k] = t(static_cast<uint32_t>(input(random)), sw, m);
                    break;
                default:
                    // The first operand takes its constant from c0-c3 and later ones from c4-c7,
                    // so the first never names the same constant register as another operand.
                    sources[k] =
                        c(static_cast<uint32_t>(input(random)) + (k == 0 ? 0u : 4u), sw, m);
                    break;
            }
        }
        // Entries of `sources` past s.sources are uninitialised, so each case passes on just the
        // ones filled above.
        switch (s.sources) {
            case 1:
                a.Op(s.op, {dst, sources[0]});
                break;
            case 2:
                a.Op(s.op, {dst, sources[0], sources[1]});
                break;
            default:
                a.Op(s.op, {dst, sources[0], sources[1], sources[2]});
                break;
        }
    }
    // The comparison sees colour alone, so what the program computed counts only as far as it
    // flows into this register.
    a.Op(Opcode::Mov, {OC(0), r(static_cast<uint32_t>(reg(random)))});
    return a.End();
}

// Two NaNs match whatever their sign and payload. Otherwise the bits decide, which tells 0 from -0
// where == would not.
bool SameBits(float a, float b) {
    return (std::isnan(a) && std::isnan(b)) ||
           std::bit_cast<uint32_t>(a) == std::bit_cast<uint32_t>(b);
}

struct Translated {
    std::unique_ptr<PixelProgram> interpreted;
    std::unique_ptr<PixelProgram> native;
};

// The switch acts at translation, not when a program runs, so it is set before each Translate. It
// is left on, and both programs can then be run in any order.
Translated TranslateBoth(const std::vector<uint32_t>& tokens) {
    std::string error;
    Translated t;
    SetNativeCodeEnabled(false);
    t.interpreted = PixelProgram::Translate(tokens, error);
    SetNativeCodeEnabled(true);
    t.native = PixelProgram::Translate(tokens, error);
    return t;
}

// Both register widths the processor runs: zmm (16 lanes) where it has AVX-512, ymm (8).
class NativeCode : public ::testing::TestWithParam<int> {
  protected:
    void SetUp() override {
        // Without AVX-512 the 16-lane case would compile ymm code again: the 8-lane case
        // already covers it.
        if (GetParam() == 16 && cpu::ProcessorSimdLevel() != cpu::SimdLevel::Avx512)
            GTEST_SKIP() << "16 lanes need AVX-512, which this processor does not have";
        // The width applies to programs translated after this call, so it has to be set before the
        // test body translates anything.
        SetNativeCodeWidestLanes(GetParam());
    }
    // The width outlives the test, so it goes back to the default for whatever runs next in the
    // process.
    void TearDown() override { SetNativeCodeWidestLanes(16); }
};

TEST_P(NativeCode, RandomArithmeticMatchesTheInterpreterBitForBit) {
    if (!NativeSegment::Available()) GTEST_SKIP() << "no native code on this processor";
    std::mt19937 random(2024);
    int accepted = 0;
    for (int program = 0; program < 300; ++program) {
        const std::vector<uint32_t> tokens = RandomProgram(random);
        Translated t = TranslateBoth(tokens);
        // Validity must not depend on the switch. Checking that first lets the next line look at
        // one pointer for both.
        ASSERT_EQ(t.interpreted == nullptr, t.native == nullptr);
        if (!t.native) continue;  // broke a ps_2_0 rule (read ports, say): refused either way
        ++accepted;
        PixelBatchInput in{};
        for (auto& reg : in.texCoord)
            for (auto& component : reg)
                for (float& lane : component) lane = SpecialValue(random);
        std::array<std::array<float, 4>, 32> constants{};
        for (auto& reg : constants)
            for (float& value : reg) value = SpecialValue(random);
        PixelBatchOutput expected{}, actual{};
        t.interpreted->Shade(in, constants.data(), nullptr, expected);
        t.native->Shade(in, constants.data(), nullptr, actual);
        for (int c = 0; c < 4; ++c) {
            for (int l = 0; l < kLanes; ++l) {
                ASSERT_TRUE(SameBits(expected.color[0][c][l], actual.color[0][c][l]))
                    << sm2::Disassemble(tokens) << "program " << program << " component " << c
                    << " lane " << l << ": interpreter " << expected.color[0][c][l] << ", native "
                    << actual.color[0][c][l];
            }
        }
    }
    // Refused programs are skipped without failing, so this keeps the test from passing with
    // little compared: more than half of the 300 must have run.
    EXPECT_GT(accepted, 150);  // the generator mostly writes valid programs
}

// A micro-operation the generator says it covers must compile at every width: one it cannot
// encode would send its whole segment back to the interpreter without a word.
TEST_P(NativeCode, EveryCoveredOperationCompiles) {
    if (!NativeSegment::Available()) GTEST_SKIP() << "no native code on this processor";
    // Kinds are walked by number up to TexKill; one numbered after it would not be tried here.
    for (int kind = 0; kind <= static_cast<int>(micro::Kind::TexKill); ++kind) {
        for (const bool saturate : {false, true}) {
            micro::Micro m;
            m.kind = static_cast<micro::Kind>(kind);
            m.saturate = saturate;
            m.dst = micro::Component(micro::kTempBase, 0);
            // The eight sources are distinct components of the two temps after the destination's:
            // i = 5 gives component 1 of the second. None overlaps the destination.
            for (int i = 0; i < 8; ++i)
                m.src[i] = micro::Component(micro::kTempBase + 1 + i / 4, i % 4);
            m.andMask.fill(0xFFFFFFFFu);
            if (!NativeSegment::Covers(m)) continue;
            ComponentSet live;
            // The last liveness entry decides what a segment leaves in the register file, so the
            // destination is marked as needed.
            live.set(m.dst);
            const std::vector<ComponentSet> liveAfter{live};
            EXPECT_NE(NativeSegment::Compile(std::span(&m, 1), liveAfter), nullptr)
                << "micro-operation kind " << kind << (saturate ? ", saturated" : "");
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Lanes, NativeCode, ::testing::Values(16, 8));

}  // namespace
}  // namespace gpu::software
