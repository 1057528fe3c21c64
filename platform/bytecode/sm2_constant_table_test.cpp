/*
 * Builds one small table and sends it through the encoder, a shader token stream and the finder,
 * comparing what comes back. The same encoded data is then shortened and overwritten to see the
 * decoder refuse it with a reason. In that data word 0 is the FOURCC, so header field n is word 1
 * + n.
 */
#include "platform/bytecode/sm2_constant_table.h"

#include <gtest/gtest.h>

#include "platform/bytecode/sm2_writer.h"

namespace {

using namespace sm2;

// The two constants differ on purpose: world is a matrix over four registers without a default,
// tint a vector with one. Its default has four floats for three columns because defaults fill
// whole registers.
ConstantTable SampleTable() {
    ConstantTable t;
    t.version = kVertexShaderVersion20;
    t.creator = "creator";
    t.target = "vs_2_0";
    ConstantDescription world;
    world.name = "world";
    world.registerIndex = 4;
    world.registerCount = 4;
    world.parameterClass = ParameterClass::MatrixColumns;
    world.rows = 4;
    world.columns = 4;
    ConstantDescription tint;
    tint.name = "tint";
    tint.registerCount = 1;
    tint.columns = 3;
    tint.defaultValue = {1, 2, 3, 0};
    t.constants = {world, tint};
    return t;
}

TEST(ConstantTable, RoundTripsThroughAShaderComment) {
    TokenWriter w(kVertexShaderVersion20);
    // Puts an instruction ahead of the comments, so the finder has to step over it by its length.
    w.Instruction(Opcode::Nop, {});
    w.Comment(std::vector<uint32_t>{0x11111111u, 2});  // another comment first
    w.Comment(EncodeConstantTable(SampleTable()));
    const auto tokens = w.Finish();
    std::string error;
    const auto t = FindConstantTable(tokens, error);
    ASSERT_TRUE(t) << error;
    EXPECT_EQ(t->creator, "creator");
    EXPECT_EQ(t->target, "vs_2_0");
    EXPECT_EQ(t->version, kVertexShaderVersion20);
    ASSERT_EQ(t->constants.size(), 2u);
    EXPECT_EQ(t->constants[0].name, "world");
    EXPECT_EQ(t->constants[0].registerIndex, 4);
    EXPECT_EQ(t->constants[0].registerCount, 4);
    EXPECT_EQ(t->constants[0].parameterClass, ParameterClass::MatrixColumns);
    EXPECT_TRUE(t->constants[0].defaultValue.empty());
    EXPECT_EQ(t->constants[1].name, "tint");
    EXPECT_EQ(t->constants[1].defaultValue, (std::vector<float>{1, 2, 3, 0}));
    EXPECT_EQ(ConstantTypeName(t->constants[0]), "float4x4");
    EXPECT_EQ(ConstantTypeName(t->constants[1]), "float3");
}

TEST(ConstantTable, TruncatedOrCorruptTablesAreRefused) {
    const auto data = EncodeConstantTable(SampleTable());
    std::string error;
    for (size_t n = 0; n < data.size(); ++n) {
        // Shorter tables either fail or, when only trailing padding went, still decode.
        const auto t = DecodeConstantTable(std::span(data.data(), n), error);
        if (!t) {
            EXPECT_FALSE(error.empty());
        }
    }
    auto bad = data;
    // The count is still valid, so it is the read of the first info record that fails.
    bad[1 + 4] = 0xFFFFFF00u;  // header: constant info offset far outside
    EXPECT_FALSE(DecodeConstantTable(bad, error));
    auto many = data;
    many[1 + 3] = 0x7FFFFFFFu;  // header: absurd constant count
    EXPECT_FALSE(DecodeConstantTable(many, error));
    EXPECT_NE(error.find("more constants"), std::string::npos);
    // Only a version and an end token: the walk stops at once, which differs from the error for an
    // empty stream.
    const std::vector<uint32_t> noTable = {kPixelShaderVersion20, kEndToken};
    EXPECT_FALSE(FindConstantTable(noTable, error));
    EXPECT_EQ(error, "the shader has no constant table");
}

}  // namespace
