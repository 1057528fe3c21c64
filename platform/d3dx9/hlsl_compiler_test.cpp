/*
 * Compiles HLSL through hlsl::Compile and checks the result at three levels: the raw token stream,
 * the constant table embedded in it, and the disassembled listing. The program tests read their
 * source from the shaders directory, while the argument tests use one-line sources written in
 * place. Tests that inspect tokens first assert that compilation succeeded, so a failed compile
 * ends the test with the compiler's own messages.
 */
#include "platform/d3dx9/hlsl_compiler.h"

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <string>

#include "platform/bytecode/sm2_constant_table.h"
#include "platform/bytecode/sm2_disassembler.h"
#include "platform/d3dx9/hlsl_test_support.h"

namespace {

using hlsl::testing::CheckStreamRules;
using hlsl::testing::OpcodeCounts;
using sm2::Opcode;

// A file that cannot be opened gives an empty string, not an error, because an iterator on a
// failed stream equals the end iterator at once. Binary mode hands the compiler the bytes exactly
// as stored.
std::string ReadShader(const char* name) {
    std::ifstream f(std::string(ALVENOR_SOURCE_DIR) + "/shaders/" + name, std::ios::binary);
    return {std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>()};
}

// ASSERT macros need a function returning void, so a missing table is recorded with EXPECT and an
// empty one returned; the caller then goes on with no constants.
sm2::ConstantTable TableOf(const hlsl::CompileResult& r) {
    std::string error;
    auto table = sm2::FindConstantTable(r.tokens, error);
    EXPECT_TRUE(table.has_value()) << error;
    return table.value_or(sm2::ConstantTable{});
}

// The pointer refers into the table passed in, so that table must outlive it and stay unmodified.
// A name that is absent gives null.
const sm2::ConstantDescription* Find(const sm2::ConstantTable& t, const std::string& name) {
    for (const auto& c : t.constants) {
        if (c.name == name) return &c;
    }
    return nullptr;
}

// ---- the saver's programs ------------------------------------------------------------------

TEST(SaverPrograms, PixelProgramCompilesWithItsFiveGlobals) {
    const std::string source = ReadShader("pixel.hlsl");
    ASSERT_FALSE(source.empty());
    const auto r = hlsl::Compile(source, "PS_SimpleShader", "ps_2_0");
    // This has to stop the test: front() and back() below need a non-empty stream.
    ASSERT_TRUE(r.succeeded) << r.errors;
    EXPECT_EQ(r.tokens.front(), sm2::kPixelShaderVersion20);
    EXPECT_EQ(r.tokens.back(), sm2::kEndToken);
    EXPECT_EQ(CheckStreamRules(r.tokens), "");

    const auto table = TableOf(r);
    EXPECT_EQ(table.target, "ps_2_0");
    // Asserted, not expected, because the loop below indexes five entries.
    ASSERT_EQ(table.constants.size(), 5u);
    const char* order[] = {"psAlbedo", "cx1", "cx2", "cy1", "cy2"};
    // The order itself is pinned: a table sorted by name would put cx1 first and fail here.
    for (size_t i = 0; i < 5; ++i) EXPECT_EQ(table.constants[i].name, order[i]);
    const auto* albedo = Find(table, "psAlbedo");
    EXPECT_EQ(albedo->registerSet, sm2::RegisterSet::Sampler);
    EXPECT_EQ(albedo->registerIndex, 0);
    EXPECT_EQ(albedo->parameterType, sm2::ParameterType::Sampler2D);
    // A set drops duplicates, so four entries at the end prove that no two of the constants share
    // a register, without fixing which register each one gets.
    std::set<int> registers;
    for (const char* name : {"cx1", "cx2", "cy1", "cy2"}) {
        const auto* c = Find(table, name);
        EXPECT_EQ(c->registerSet, sm2::RegisterSet::Float4) << name;
        EXPECT_EQ(c->registerCount, 1) << name;
        EXPECT_EQ(c->parameterClass, sm2::ParameterClass::Vector) << name;
        registers.insert(c->registerIndex);
    }
    EXPECT_EQ(registers.size(), 4u);
    EXPECT_EQ(Find(table, "cx1")->columns, 4);
    // cx2 has two columns yet was counted above as one whole register, the same as the four-column
    // cx1.
    EXPECT_EQ(Find(table, "cx2")->columns, 2);

    // Four iterations, each two four-term and two two-term dot products; one logarithm per
    // coordinate; one palette look-up.
    auto counts = OpcodeCounts(r.tokens);
    EXPECT_EQ(counts[Opcode::Dp4], 8);
    EXPECT_EQ(counts[Opcode::Dp2Add], 8);
    EXPECT_EQ(counts[Opcode::Log], 2);
    EXPECT_EQ(counts[Opcode::Tex], 1);
    // ps_2_0 allows 64 arithmetic instructions and 12 temporary registers. These are upper bounds,
    // so tighter generated code still passes.
    EXPECT_LE(r.arithmeticSlots, 64);
    EXPECT_LE(r.temporaries, 12);
}

TEST(SaverPrograms, VertexProgramPassesPositionAndCoordinateThrough) {
    const std::string source = ReadShader("vertex.hlsl");
    ASSERT_FALSE(source.empty());
    const auto r = hlsl::Compile(source, "VS_SimpleShader", "vs_2_0");
    ASSERT_TRUE(r.succeeded) << r.errors;
    EXPECT_EQ(r.tokens.front(), sm2::kVertexShaderVersion20);
    EXPECT_EQ(CheckStreamRules(r.tokens), "");
    // A program without constants must still carry a table: TableOf fails the test when none is
    // found, and here it must be found empty.
    EXPECT_TRUE(TableOf(r).constants.empty());
    const std::string listing = sm2::Disassemble(r.tokens);
    EXPECT_NE(listing.find("dcl_position v0"), std::string::npos) << listing;
    EXPECT_NE(listing.find("dcl_texcoord v1"), std::string::npos) << listing;
    EXPECT_NE(listing.find("mov oPos"), std::string::npos) << listing;
    EXPECT_NE(listing.find("mov oT0.xy"), std::string::npos) << listing;
}

TEST(SaverPrograms, PixelListingReadsLikeAssembly) {
    const auto r = hlsl::Compile(ReadShader("pixel.hlsl"), "PS_SimpleShader", "ps_2_0");
    ASSERT_TRUE(r.succeeded) << r.errors;
    const std::string listing = sm2::Disassemble(r.tokens);
    // The fragments are cut so that temporary register numbers stay free: "texld r" accepts
    // whichever register the allocator picks. The text 0.0700000003 is 0.07 as a 32-bit float,
    // written to nine significant digits.
    for (const char* expected : {"    ps_2_0\n", "dcl t0.xy", "dcl_2d s0", "texld r", ", s0\n", "mov oC0, r",
                                 "//   psAlbedo     s0       1", "0.693147182", "0.0700000003"}) {
        EXPECT_NE(listing.find(expected), std::string::npos) << expected << "\n" << listing;
    }
    EXPECT_EQ(listing.find("error"), std::string::npos) << listing;
}

// ---- targets and entry points -----------------------------------------------------------------

TEST(CompileArguments, OnlyTheTwoShaderModel2TargetsAreAccepted) {
    // The scalar 1 widens to float4 without a cast, so the source is valid and a refusal below
    // comes from the target alone.
    const char* source = "float4 main() : COLOR { return 1; }";
    EXPECT_TRUE(hlsl::Compile(source, "main", "ps_2_0").succeeded);
    // PS_2_0 is in the list because target names are matched with regard to case.
    for (const char* target : {"ps_3_0", "vs_1_1", "ps_2_x", "", "PS_2_0"}) {
        const auto r = hlsl::Compile(source, "main", target);
        EXPECT_FALSE(r.succeeded) << target;
        EXPECT_NE(r.errors.find("unsupported target"), std::string::npos) << r.errors;
    }
}

TEST(CompileArguments, MacrosReplaceNames) {
    hlsl::CompileOptions options;
    // The replacement is several tokens long, so it must be read as an expression: 0.5 * 2 folds
    // to 1.
    options.macros["SCALE"] = "0.5 * 2";
    // The entry point is looked up by its name after replacement, so Compile is given main, not
    // ENTRY.
    options.macros["ENTRY"] = "main";
    const auto r = hlsl::Compile("float4 ENTRY() : COLOR { return SCALE; }", "main", "ps_2_0", options);
    ASSERT_TRUE(r.succeeded) << r.errors;
    // A folded literal: the whole program is one move from a defined constant.
    EXPECT_EQ(OpcodeCounts(r.tokens)[Opcode::Mov], 1);
}

}  // namespace
