/*
 * Checks the translator in two ways: by its output alone (the binding lists, error text and
 * spelled constants) and by handing the source to the machine's OpenGL to compile, link and draw.
 * Token streams come from the example tables, the HLSL compiler or the assembler, pass through
 * Translate, and reach LinkProgram where a GL program is needed. The tests that use GL begin with
 * SKIP_WITHOUT_GL; the others need no context. CoveredPixels draws one rectangle and reads back
 * which pixels it hit, so the clip fixup is judged by its effect on real rasterization.
 */
#include "platform/gpu/opengl/glsl_translator.h"

#include <gtest/gtest.h>

#include <fstream>
#include <limits>
#include <sstream>

#include "platform/d3dx9/hlsl/compiler.h"
#include "platform/gpu/opengl/gl_test_support.h"
#include "platform/gpu/opengl/glsl_programs_test_support.h"
#include "platform/testing/shader_example_programs.h"
#include "platform/testing/sm2_assembler.h"

namespace gpu::opengl {
namespace {

using testing::LinkProgram;
using testing::TestProgram;

// The path is taken from the source directory, so the tests do not depend on the working
// directory. A file that cannot be opened gives an empty string and no failure here.
std::string ReadSource(const char* relative) {
    std::ifstream file(std::string(ALVENOR_SOURCE_DIR) + "/" + relative, std::ios::binary);
    std::stringstream text;
    text << file.rdbuf();
    return text.str();
}

// A failed compile is recorded with the compiler's messages, but the tokens are still returned and
// the test goes on.
std::vector<uint32_t> CompileHlsl(const char* file, const char* entry, const char* target) {
    const hlsl::CompileResult result = hlsl::Compile(ReadSource(file), entry, target);
    EXPECT_TRUE(result.succeeded) << result.errors;
    return result.tokens;
}

// Translates with the default options, so colour outputs are saturated. EXPECT rather than ASSERT,
// because a gtest ASSERT can only return from a void function; after a failure the caller gets the
// program as the translator left it.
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

    // One fixed partner for each kind is enough because the stages share a fixed interface. The
    // plain pixel program is the table's first entry, so if that one breaks, every vertex pairing
    // below fails with it.
    const std::string plainVertex = Translate(examples::PassThroughVertexProgram()).source;
    const std::string plainPixel = Translate(pixelPrograms.front().tokens).source;
    for (const TestProgram& vertex : vertexPrograms) {
        std::string log;
        const GlslProgram glsl = Translate(vertex.tokens);
        EXPECT_FALSE(glsl.pixel);
        const GLuint program = LinkProgram(glsl.source, plainPixel, log);
        // The GLSL goes into the message because the GL's log refers to its lines. Deleting
        // program 0 after a failure is harmless: GL ignores it.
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
    // Tied to the table's order: the second vertex program must declare three inputs, the last a
    // colour in v5. Its location is 5, the register number, and not 2, its place in the list.
    const GlslProgram vertex = Translate(testing::VertexTestPrograms()[1].tokens);
    ASSERT_EQ(vertex.vertexInputs.size(), 3u);
    EXPECT_EQ(vertex.vertexInputs[2].usage, sm2::DeclUsage::Color);
    EXPECT_EQ(vertex.vertexInputs[2].location, 5u);
    EXPECT_TRUE(vertex.writesPointSize);
    EXPECT_NE(vertex.source.find("layout(location = 5) in vec4 d3d_v5;"), std::string::npos);

    const GlslProgram pixel = Translate(examples::QuadraticMapPixelProgram());
    // Bit 0 alone in each mask: the program declares s0 and no other sampler, and writes no colour
    // beyond oC0.
    EXPECT_EQ(pixel.samplerMask, 1u);
    EXPECT_EQ(pixel.colorOutputMask, 1u);
    EXPECT_FALSE(pixel.writesDepth);
}

TEST(GlslTranslation, RefusesWhatTheValidatorRefuses) {
    using namespace sm2;
    using namespace sm2::testing;
    GlslProgram program;
    std::string error;
    // An empty stream has not even a version token; the refusal must still come with a reason.
    EXPECT_FALSE(TranslateToGlsl(std::vector<uint32_t>{}, program, error));
    EXPECT_FALSE(error.empty());

    // tokens() is used in place of End(), so the stream stops after the mov without an end token.
    Assembler unterminated(kPixelShaderVersion20);
    unterminated.Op(Opcode::Mov, {OC(0), c(0)});
    EXPECT_FALSE(TranslateToGlsl(unterminated.tokens(), program, error));

    // A well-formed program of another shader model: the version token is the only thing to object
    // to, and the message has to name it.
    Assembler ps30(0xFFFF0300u);
    ps30.Op(Opcode::Mov, {OC(0), c(0)});
    EXPECT_FALSE(TranslateToGlsl(ps30.End(), program, error));
    EXPECT_NE(error.find("ps_3_0"), std::string::npos) << error;

    // Reads t0 with no declaration before it.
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
    // One value for each way of spelling: 0.1 survives as nine significant digits, while negative
    // zero, infinity and the denormal 1e-40 (bits 0x000116C2) are written as bit patterns, since a
    // decimal literal could lose them or cannot express them.
    a.Def(3, 0.1f, -0.0f, std::numeric_limits<float>::infinity(), 1e-40f);
    a.Op(Opcode::Mov, {OC(0), c(3)});
    const GlslProgram program = Translate(a.End());
    EXPECT_NE(program.source.find("vec4(0.100000001, uintBitsToFloat(0x80000000u), "
                                  "uintBitsToFloat(0x7F800000u), uintBitsToFloat(0x000116C2u))"),
              std::string::npos)
        << program.source;
    EXPECT_NE(program.source.find("oC0 = d3d_def3;"), std::string::npos);
}

// Which pixels of a width x height target a translated pass-through program covers when it
// draws a rectangle given in Direct3D 9's screen coordinates (pixel centres at integers, y
// down), as (x, Direct3D 9 row) pairs, reading GL's rows in the order `rows` says.
std::vector<std::pair<int, int>> CoveredPixels(float left, float top, float right, float bottom,
                                               RowOrder rows) {
    constexpr int kWidth = 8, kHeight = 4;
    using namespace sm2;
    using namespace sm2::testing;
    // The white comes from the program's own def, so no pixel constants need setting. The alpha
    // test uniform stays at its default 0, which is off.
    Assembler white(kPixelShaderVersion20);
    white.Def(0, 1.0f, 1.0f, 1.0f, 1.0f);
    white.Op(Opcode::Mov, {OC(0), c(0)});
    std::string log;
    const GLuint program = LinkProgram(Translate(examples::PassThroughVertexProgram()).source,
                                       Translate(white.End()).source, log);
    EXPECT_NE(program, 0u) << log;
    glUseProgram(program);
    const std::array<float, 4> fixup = ClipSpaceFixup(kWidth, kHeight, rows);
    // Left at zero, the y scale would be 0 and the rectangle would collapse to a line.
    glUniform4fv(glGetUniformLocation(program, "d3d_clip_fixup"), 1, fixup.data());

    // Direct3D 9 screen coordinates to clip space for the 8 x 4 target: x 1.75 becomes -0.5625, y
    // 0.75 becomes 0.625. The half-pixel shift is left out on purpose, as that is the fixup's
    // part.
    auto ndcX = [](float x) { return x / kWidth * 2.0f - 1.0f; };
    auto ndcY = [](float y) { return 1.0f - y / kHeight * 2.0f; };
    const float corners[4][3] = {{ndcX(left), ndcY(top), 0.5f},
                                 {ndcX(right), ndcY(top), 0.5f},
                                 {ndcX(left), ndcY(bottom), 0.5f},
                                 {ndcX(right), ndcY(bottom), 0.5f}};
    GLuint vertexArray = 0, buffer = 0, framebuffer = 0, target = 0;
    glGenVertexArrays(1, &vertexArray);
    glBindVertexArray(vertexArray);
    glGenBuffers(1, &buffer);
    glBindBuffer(GL_ARRAY_BUFFER, buffer);
    glBufferData(GL_ARRAY_BUFFER, sizeof corners, corners, GL_STATIC_DRAW);
    glEnableVertexAttribArray(0);
    // Three floats per corner; GL fills the missing w with 1, so clip space and normalized
    // coordinates are the same here.
    glVertexAttribPointer(0, 3, GL_FLOAT, GL_FALSE, 0, nullptr);
    glGenRenderbuffers(1, &target);
    glBindRenderbuffer(GL_RENDERBUFFER, target);
    glRenderbufferStorage(GL_RENDERBUFFER, GL_RGBA8, kWidth, kHeight);
    glGenFramebuffers(1, &framebuffer);
    glBindFramebuffer(GL_FRAMEBUFFER, framebuffer);
    glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_RENDERBUFFER, target);
    glViewport(0, 0, kWidth, kHeight);
    glClearColor(0.0f, 0.0f, 0.0f, 0.0f);
    glClear(GL_COLOR_BUFFER_BIT);
    glDrawArrays(GL_TRIANGLE_STRIP, 0, 4);
    uint32_t pixels[kHeight][kWidth] = {};
    // Each RGBA8 pixel fills one uint32_t, and a row is 32 bytes, so the default pack alignment
    // adds no padding. The clear left 0 everywhere, so a nonzero value means covered.
    glReadPixels(0, 0, kWidth, kHeight, GL_RGBA, GL_UNSIGNED_BYTE, pixels);
    EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));

    std::vector<std::pair<int, int>> covered;
    for (int glRow = 0; glRow < kHeight; ++glRow) {
        for (int x = 0; x < kWidth; ++x) {
            // Bottom-up, GL row 2 of 4 is Direct3D 9 row 4 - 1 - 2 = 1; with the top row first the
            // two numbers agree.
            const int row = rows == RowOrder::TopRowFirst ? glRow : kHeight - 1 - glRow;
            if (pixels[glRow][x] != 0) covered.emplace_back(x, row);
        }
    }
    glDeleteFramebuffers(1, &framebuffer);
    glDeleteRenderbuffers(1, &target);
    glDeleteBuffers(1, &buffer);
    glDeleteVertexArrays(1, &vertexArray);
    glDeleteProgram(program);
    return covered;
}

// Direct3D 9 covers the pixels whose centres, at integer coordinates, lie inside: x from
// 1.75 to 4.25 is pixels 2-4 (GL's own centres, at half-integers, would give 2-3), and y from
// 0.75 to 1.25 is row 1 counted from the top (a missed flip would give row 2).
TEST(GlslTranslation, ClipFixupPutsPixelCentresAndRowsWhereDirect3DHasThem) {
    SKIP_WITHOUT_GL();
    // The comparison depends on order: pixels of one row are listed from left to right.
    const std::vector<std::pair<int, int>> expected = {{2, 1}, {3, 1}, {4, 1}};
    EXPECT_EQ(CoveredPixels(1.75f, 0.75f, 4.25f, 1.25f, RowOrder::TopRowFirst), expected);
    EXPECT_EQ(CoveredPixels(1.75f, 0.75f, 4.25f, 1.25f, RowOrder::BottomRowFirst), expected);
}

}  // namespace
}  // namespace gpu::opengl
