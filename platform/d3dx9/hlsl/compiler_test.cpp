/*
 * Compiles the pixel and vertex programs from the source tree's shaders directory, plus small
 * inline sources, and checks the output at several depths: stream rules, constant table, opcode
 * counts, disassembly, and results on the software VM. The pixel program's results are compared
 * with the C++ model's IterateMap and PaletteCoordinates, so shader and model must change
 * together. Shaders are read when the tests run, so the source tree must be present then.
 */
#include "platform/d3dx9/hlsl/compiler.h"

#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <iterator>
#include <random>
#include <string>

#include "model/quadratic_map.h"
#include "platform/bytecode/sm2_constant_table.h"
#include "platform/bytecode/sm2_disassembler.h"
#include "platform/d3dx9/d3dx_constant_registers.h"
#include "platform/gpu/software/shader_vm.h"
#include "platform/testing/sm2_stream_checks.h"

namespace {

using hlsl::testing::CheckStreamRules;
using hlsl::testing::OpcodeCounts;
using sm2::Opcode;

// A file that cannot be opened gives an empty string, which is why callers assert that the source
// is not empty before compiling it.
std::string ReadShader(const char* name) {
    std::ifstream f(std::string(ALVENOR_SOURCE_DIR) + "/shaders/" + name, std::ios::binary);
    return {std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>()};
}

sm2::ConstantTable TableOf(const hlsl::CompileResult& r) {
    std::string error;
    auto table = sm2::FindConstantTable(r.tokens, error);
    EXPECT_TRUE(table.has_value()) << error;
    // Falling back to an empty table lets the test go on and report its other failures instead of
    // reading an empty optional.
    return table.value_or(sm2::ConstantTable{});
}

// The pointer refers into t, so the table must outlive it; tests keep the result of TableOf in a
// local for that reason. An unknown name gives null.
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
    ASSERT_TRUE(r.succeeded) << r.errors;
    EXPECT_EQ(r.tokens.front(), sm2::kPixelShaderVersion20);
    EXPECT_EQ(r.tokens.back(), sm2::kEndToken);
    EXPECT_EQ(CheckStreamRules(r.tokens), "");

    const auto table = TableOf(r);
    EXPECT_EQ(table.target, "ps_2_0");
    // An ASSERT, because the loop below indexes five entries. The order of the entries is part of
    // what is checked.
    ASSERT_EQ(table.constants.size(), 5u);
    const char* order[] = {"psAlbedo", "cx1", "cx2", "cy1", "cy2"};
    for (size_t i = 0; i < 5; ++i) EXPECT_EQ(table.constants[i].name, order[i]);
    const auto* albedo = Find(table, "psAlbedo");
    EXPECT_EQ(albedo->registerSet, sm2::RegisterSet::Sampler);
    EXPECT_EQ(albedo->registerIndex, 0);
    EXPECT_EQ(albedo->parameterType, sm2::ParameterType::Sampler2D);
    std::set<int> registers;
    for (const char* name : {"cx1", "cx2", "cy1", "cy2"}) {
        const auto* c = Find(table, name);
        EXPECT_EQ(c->registerSet, sm2::RegisterSet::Float4) << name;
        EXPECT_EQ(c->registerCount, 1) << name;
        EXPECT_EQ(c->parameterClass, sm2::ParameterClass::Vector) << name;
        registers.insert(c->registerIndex);
    }
    // The set drops duplicates, so four entries mean that no two vectors share a register.
    EXPECT_EQ(registers.size(), 4u);
    EXPECT_EQ(Find(table, "cx1")->columns, 4);
    EXPECT_EQ(Find(table, "cx2")->columns, 2);

    // Four iterations, each two four-term and two two-term dot products; one logarithm per
    // coordinate; one palette look-up.
    auto counts = OpcodeCounts(r.tokens);
    // Exact counts also catch a dot product left as separate multiplies and adds.
    EXPECT_EQ(counts[Opcode::Dp4], 8);
    EXPECT_EQ(counts[Opcode::Dp2Add], 8);
    EXPECT_EQ(counts[Opcode::Log], 2);
    EXPECT_EQ(counts[Opcode::Tex], 1);
    // 64 arithmetic slots and 12 temporaries are the limits of ps_2_0.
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
    // The program uses no globals, yet TableOf still expects a constant table to be present, only
    // without entries.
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
    // The fragments stop at the register letter where the number is the allocator's choice.
    // 0.693147182 is ln 2, which turns the base-2 result of the log instruction into a natural
    // logarithm.
    for (const char* expected :
         {"    ps_2_0\n", "dcl t0.xy", "dcl_2d s0", "texld r", ", s0\n", "mov oC0, r",
          "//   psAlbedo     s0       1", "0.693147182", "0.0700000003"}) {
        EXPECT_NE(listing.find(expected), std::string::npos) << expected << "\n" << listing;
    }
    EXPECT_EQ(listing.find("error"), std::string::npos) << listing;
}

// The pixel program on the device's VM: each lane's plane point goes through four steps of
// the quadratic map, and the palette is sampled at 0.07 * ln|p|, wrapped. The palette here
// is a 256 x 256 texture whose texel (x, y) holds x in red and y in green, so the colour
// tells which texel was read.
TEST(SaverPrograms, PixelProgramSamplesThePaletteAtTheIteratedPoint) {
    const auto r = hlsl::Compile(ReadShader("pixel.hlsl"), "PS_SimpleShader", "ps_2_0");
    ASSERT_TRUE(r.succeeded) << r.errors;
    std::string error;
    auto program = gpu::software::PixelProgram::Translate(r.tokens, error);
    ASSERT_TRUE(program) << error;
    const auto table = TableOf(r);

    std::vector<uint32_t> texels(256 * 256);
    for (uint32_t y = 0; y < 256; ++y) {
        for (uint32_t x = 0; x < 256; ++x) texels[y * 256 + x] = 0xFF000000u | (x << 16) | (y << 8);
    }
    const gpu::TextureLevel level{texels.data(), 256, 256, 256};
    std::array<gpu::SamplerBinding, 16> samplers{};
    // The sampler slot comes from the constant table, as an application would find it. The binding
    // only refers to level and texels, so both must outlive the calls to Shade.
    samplers[Find(table, "psAlbedo")->registerIndex].levels = std::span(&level, 1);

    // The fixed seed gives the same points on each run, so a failure can be repeated.
    std::mt19937 random(7);
    std::uniform_real_distribution<float> coefficient(-0.6f, 0.6f), coordinate(-2.0f, 2.0f);
    int checked = 0;
    for (int round = 0; round < 20; ++round) {
        CoefficientSet set;
        float* c = set.c;
        for (float& v : set.c) v = coefficient(random);
        // c[4] is the first value of cx2 and c[11] the second of cy2. With the rest 0, the four
        // steps leave the point unchanged, so this round tests the logarithm and look-up on their
        // own.
        if (round == 0) {  // the identity map
            std::fill(std::begin(set.c), std::end(set.c), 0.0f);
            c[4] = c[11] = 1.0f;
        }
        std::array<std::array<float, 4>, 32> constants{};
        // Each coordinate has six coefficients, split into a vector of four and one of two to
        // match the shader's globals.
        const std::pair<const char*, std::vector<float>> sets[] = {
            {"cx1", {c[0], c[1], c[2], c[3]}},
            {"cx2", {c[4], c[5]}},
            {"cy1", {c[6], c[7], c[8], c[9]}},
            {"cy2", {c[10], c[11]}}};
        for (const auto& [name, values] : sets) {
            const auto block = d3dx::FloatRegisters(*Find(table, name), values);
            ASSERT_TRUE(block);
            // Four floats are copied even for the two-value sets, so this relies on FloatRegisters
            // padding its storage to a whole register. One register per set is enough because each
            // global takes one.
            for (int k = 0; k < 4; ++k) constants[block->firstRegister][k] = block->storage[k];
        }
        gpu::software::PixelBatchInput in{};
        in.activeQuads.set();
        std::array<std::array<float, 2>, gpu::software::kLanes> points;
        for (int lane = 0; lane < gpu::software::kLanes; ++lane) {
            points[lane] = {coordinate(random), coordinate(random)};
            in.texCoord[0][0][lane] = points[lane][0];
            in.texCoord[0][1][lane] = points[lane][1];
        }
        gpu::software::PixelBatchOutput out{};
        program->Shade(in, constants.data(), samplers.data(), out);
        for (int lane = 0; lane < gpu::software::kLanes; ++lane) {
            const PlanePoint point = IterateMap(set, {points[lane][0], points[lane][1]});
            const PlanePoint coordinates = PaletteCoordinates(point);
            const float u = coordinates.x * 256.0f, v = coordinates.y * 256.0f;
            // The logarithm of 0 or an overflow in the map gives no usable texel, and converting
            // such a value to int below would be undefined.
            if (!std::isfinite(u) || !std::isfinite(v)) continue;
            // Points within a hair of a texel edge may fall either way.
            if (std::fabs(u - std::round(u)) < 0.02f || std::fabs(v - std::round(v)) < 0.02f)
                continue;
            // Masking the floor wraps as the sampler does, for negative values too: u = -3.4 has
            // floor -4, and -4 & 255 is 252.
            const int column = static_cast<int>(std::floor(u)) & 255;
            const int row = static_cast<int>(std::floor(v)) & 255;
            // The sampler returns a byte as a fraction of 255, so scaling and rounding recovers
            // the column: 252 comes back as 252 / 255 and becomes 252 again.
            EXPECT_EQ(std::lround(out.color[0][0][lane] * 255.0f), column)
                << "round " << round << " lane " << lane;
            EXPECT_EQ(std::lround(out.color[0][1][lane] * 255.0f), row)
                << "round " << round << " lane " << lane;
            ++checked;
        }
    }
    // Without this the test could pass with nearly all lanes skipped by the checks above.
    EXPECT_GT(checked, 200);
}

TEST(SaverPrograms, VertexProgramOnTheVm) {
    const auto r = hlsl::Compile(ReadShader("vertex.hlsl"), "VS_SimpleShader", "vs_2_0");
    ASSERT_TRUE(r.succeeded) << r.errors;
    std::string error;
    auto program = gpu::VertexProgram::Translate(r.tokens, error);
    ASSERT_TRUE(program) << error;
    std::array<std::array<float, 4>, 16> inputs{};
    // Inputs are placed by their declared usage, so the test does not depend on which register the
    // compiler gave to each.
    for (const auto& b : program->inputs()) {
        if (b.usage == sm2::DeclUsage::Position) inputs[b.inputRegister] = {-1, 1, 0, 1};
        if (b.usage == sm2::DeclUsage::TexCoord) inputs[b.inputRegister] = {-2, 2, 0, 1};
    }
    std::array<std::array<float, 4>, 256> constants{};
    gpu::VertexOutput out{};
    program->Run(inputs.data(), constants.data(), nullptr, nullptr, out);
    EXPECT_EQ(out.position, (std::array<float, 4>{-1, 1, 0, 1}));
    EXPECT_EQ(out.texCoord[0][0], -2);
    EXPECT_EQ(out.texCoord[0][1], 2);
    // Bit 0 alone is set: the program writes texture coordinate 0 and no other.
    EXPECT_EQ(program->texCoordOutputMask(), 1u);
}

// ---- targets and entry points -----------------------------------------------------------------

TEST(CompileArguments, OnlyTheTwoShaderModel2TargetsAreAccepted) {
    const char* source = "float4 main() : COLOR { return 1; }";
    // Shows first that the source itself compiles, so the refusals below come from the target.
    // "PS_2_0" is among them because the match is case-sensitive.
    EXPECT_TRUE(hlsl::Compile(source, "main", "ps_2_0").succeeded);
    for (const char* target : {"ps_3_0", "vs_1_1", "ps_2_x", "", "PS_2_0"}) {
        const auto r = hlsl::Compile(source, "main", target);
        EXPECT_FALSE(r.succeeded) << target;
        EXPECT_NE(r.errors.find("unsupported target"), std::string::npos) << r.errors;
    }
}

TEST(CompileArguments, MacrosReplaceNames) {
    hlsl::CompileOptions options;
    // The replacement is an expression, so it must be read as several tokens; 0.5 * 2 then folds
    // to 1.
    options.macros["SCALE"] = "0.5 * 2";
    // The entry point is passed as "main" while the source spells it ENTRY, so the macro must be
    // replaced before the function is looked up.
    options.macros["ENTRY"] = "main";
    const auto r =
        hlsl::Compile("float4 ENTRY() : COLOR { return SCALE; }", "main", "ps_2_0", options);
    ASSERT_TRUE(r.succeeded) << r.errors;
    // A folded literal: the whole program is one move from a defined constant.
    EXPECT_EQ(OpcodeCounts(r.tokens)[Opcode::Mov], 1);
}

}  // namespace
