#include "platform/gpu/opengl/glsl_translator.h"

#include <gtest/gtest.h>

#include <fstream>
#include <limits>
#include <sstream>

#include "platform/bytecode/sm2_test_assembler.h"
#include "platform/d3d9/shader_example_programs.h"
#include "platform/d3dx9/hlsl_compiler.h"
#include "platform/gpu/opengl/gl_test_support.h"
#include "platform/gpu/opengl/glsl_test_programs.h"

namespace gpu::opengl {
namespace {

using testing::LinkProgram;
using testing::TestProgram;

std::string ReadSource(const char* relative) {
    std::ifstream file(std::string(ALVENOR_SOURCE_DIR) + "/" + relative, std::ios::binary);
    std::stringstream text;
    text << file.rdbuf();
    return text.str();
}

std::vector<uint32_t> CompileHlsl(const char* file, const char* entry, const char* target) {
    const hlsl::CompileResult result = hlsl::Compile(ReadSource(file), entry, target);
    EXPECT_TRUE(result.succeeded) << result.errors;
    return result.tokens;
}

GlslProgram Translate(const std::vector<uint32_t>& tokens) {
    GlslProgram program;
    std::string error;
    EXPECT_TRUE(TranslateToGlsl(tokens, program, error)) << error;
    return program;
}

// Every program of the table, and the saver's own two, compile and link on this machine's
// OpenGL, each paired with a plain program of the other kind.
TEST(GlslTranslation, EveryTableProgramCompilesAndLinks) {
    SKIP_WITHOUT_GL();
    std::vector<TestProgram> vertexPrograms = testing::VertexTestPrograms();
    std::vector<TestProgram> pixelPrograms = testing::PixelTestPrograms();
    vertexPrograms.push_back(
        {"saver vertex.hlsl", CompileHlsl("shaders/vertex.hlsl", "VS_SimpleShader", "vs_2_0")});
    vertexPrograms.push_back({"pass-through example", examples::PassThroughVertexProgram()});
    pixelPrograms.push_back(
        {"saver pixel.hlsl", CompileHlsl("shaders/pixel.hlsl", "PS_SimpleShader", "ps_2_0")});
    pixelPrograms.push_back({"quadratic map example", examples::QuadraticMapPixelProgram()});

    const std::string plainVertex = Translate(examples::PassThroughVertexProgram()).source;
    const std::string plainPixel = Translate(pixelPrograms.front().tokens).source;
    for (const TestProgram& vertex : vertexPrograms) {
        std::string log;
        const GlslProgram glsl = Translate(vertex.tokens);
        EXPECT_FALSE(glsl.pixel);
        const GLuint program = LinkProgram(glsl.source, plainPixel, log);
        EXPECT_NE(program, 0u) << vertex.name << ":\n" << log << "\n" << glsl.source;
        glDeleteProgram(program);
    }
    for (const TestProgram& pixel : pixelPrograms) {
        std::string log;
        const GlslProgram glsl = Translate(pixel.tokens);
        EXPECT_TRUE(glsl.pixel);
        const GLuint program = LinkProgram(plainVertex, glsl.source, log);
        EXPECT_NE(program, 0u) << pixel.name << ":\n" << log << "\n" << glsl.source;
        glDeleteProgram(program);
    }
}

TEST(GlslTranslation, ListsWhatTheDeviceBinds) {
    const GlslProgram vertex = Translate(testing::VertexTestPrograms()[1].tokens);
    ASSERT_EQ(vertex.vertexInputs.size(), 3u);
    EXPECT_EQ(vertex.vertexInputs[2].usage, sm2::DeclUsage::Color);
    EXPECT_EQ(vertex.vertexInputs[2].location, 5u);
    EXPECT_TRUE(vertex.writesPointSize);
    EXPECT_NE(vertex.source.find("layout(location = 5) in vec4 d3d_v5;"), std::string::npos);

    const GlslProgram pixel = Translate(examples::QuadraticMapPixelProgram());
    EXPECT_EQ(pixel.samplerMask, 1u);
    EXPECT_EQ(pixel.colorOutputMask, 1u);
    EXPECT_FALSE(pixel.writesDepth);
}

TEST(GlslTranslation, RefusesWhatTheValidatorRefuses) {
    using namespace sm2;
    using namespace sm2::testing;
    GlslProgram program;
    std::string error;
    EXPECT_FALSE(TranslateToGlsl(std::vector<uint32_t>{}, program, error));
    EXPECT_FALSE(error.empty());

    Assembler unterminated(kPixelShaderVersion20);
    unterminated.Op(Opcode::Mov, {OC(0), c(0)});
    EXPECT_FALSE(TranslateToGlsl(unterminated.tokens(), program, error));

    Assembler ps30(0xFFFF0300u);
    ps30.Op(Opcode::Mov, {OC(0), c(0)});
    EXPECT_FALSE(TranslateToGlsl(ps30.End(), program, error));
    EXPECT_NE(error.find("ps_3_0"), std::string::npos) << error;

    Assembler undeclared(kPixelShaderVersion20);
    undeclared.Op(Opcode::Mov, {OC(0), t(0)});
    EXPECT_FALSE(TranslateToGlsl(undeclared.End(), program, error));
    EXPECT_NE(error.find("without a dcl"), std::string::npos) << error;
}

// Constants defined in the program are spelled exactly, whatever their value.
TEST(GlslTranslation, DefinedConstantsKeepTheirBits) {
    using namespace sm2;
    using namespace sm2::testing;
    Assembler a(kPixelShaderVersion20);
    a.Def(3, 0.1f, -0.0f, std::numeric_limits<float>::infinity(), 1e-40f);
    a.Op(Opcode::Mov, {OC(0), c(3)});
    const GlslProgram program = Translate(a.End());
    EXPECT_NE(program.source.find("vec4(0.100000001, uintBitsToFloat(0x80000000u), "
                                  "uintBitsToFloat(0x7F800000u), uintBitsToFloat(0x000116C2u))"),
              std::string::npos)
        << program.source;
    EXPECT_NE(program.source.find("oC0 = d3d_def3;"), std::string::npos);
}

// Where a Direct3D 9 position lands in GL's window coordinates with the fixup applied: the
// vertex program's last step, done here on the CPU.
std::array<float, 2> GlWindowPosition(float x, float y, int width, int height, RowOrder rows) {
    const std::array<float, 4> f = ClipSpaceFixup(width, height, rows);
    const float w = 2.0f;  // any clip w
    const float clipX = x * w, clipY = y * w;
    const float glX = (clipX + f[0] * w) / w, glY = (clipY * f[1] + f[2] * w) / w;
    return {(glX + 1.0f) * 0.5f * static_cast<float>(width),
            (glY + 1.0f) * 0.5f * static_cast<float>(height)};
}

TEST(GlslTranslation, ClipFixupPutsPixelCentresWhereDirect3DHasThem) {
    const int width = 8, height = 4;
    // Direct3D 9 puts the centre of pixel (0, 0), the top-left one, at normalised
    // (-1 + 0/4 ... ): screen x = (ndc + 1) / 2 * width, screen y = (1 - ndc) / 2 * height.
    const float ndcX = -1.0f, ndcY = 1.0f;  // screen (0, 0): the top-left pixel's centre
    const std::array<float, 2> topDown =
        GlWindowPosition(ndcX, ndcY, width, height, RowOrder::TopRowFirst);
    EXPECT_FLOAT_EQ(topDown[0], 0.5f);  // GL's pixel centres are at half-integers
    EXPECT_FLOAT_EQ(topDown[1], 0.5f);  // row 0 of memory holds Direct3D 9's top row
    const std::array<float, 2> bottomUp =
        GlWindowPosition(ndcX, ndcY, width, height, RowOrder::BottomRowFirst);
    EXPECT_FLOAT_EQ(bottomUp[0], 0.5f);
    EXPECT_FLOAT_EQ(bottomUp[1], static_cast<float>(height) - 0.5f);  // the window's top row
    // Screen (3, 2) in Direct3D 9: ndc (3 / 4 - 1, 1 - 2 / 2).
    const std::array<float, 2> inside =
        GlWindowPosition(3.0f / 4.0f - 1.0f, 0.0f, width, height, RowOrder::TopRowFirst);
    EXPECT_FLOAT_EQ(inside[0], 3.5f);
    EXPECT_FLOAT_EQ(inside[1], 2.5f);
}

}  // namespace
}  // namespace gpu::opengl
