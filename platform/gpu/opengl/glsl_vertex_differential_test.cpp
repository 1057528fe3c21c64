// Translated vertex programs run on this machine's OpenGL against the software GPU's vertex
// VM, vertex by vertex: the outputs are captured with transform feedback (nothing is drawn)
// and compared with what the VM gives for the same inputs and constants. Static flow
// control, subroutines, mova and relative addressing are what these exercise most.
#include <gtest/gtest.h>

#include <memory>

#include "platform/gpu/opengl/gl_test_support.h"
#include "platform/gpu/opengl/glsl_programs_test_support.h"
#include "platform/gpu/opengl/glsl_translator.h"
#include "platform/gpu/software/shader_vm.h"

namespace gpu::opengl {
namespace {

using Vec4 = std::array<float, 4>;

constexpr int kVertices = 24;
constexpr GLuint kInputRegisters[] = {0, 1, 5};  // what the test programs declare
constexpr int kOutputs = 11;                     // gl_Position, d3d_t0-d3d_t7, d3d_d0-d3d_d1

// Per vertex, the 16 input registers (only the declared ones hold values).
std::vector<std::array<Vec4, 16>> MakeInputs() {
    // mova rounds half away from zero and addresses outside c0-c255 read 0: v1 holds halves,
    // near-halves and indices beyond both ends of the file.
    const float addresses[] = {0.5f, -4.5f, 2.5f, 1.49f, 250.0f, 252.5f, -6.0f, 3.0f};
    std::vector<std::array<Vec4, 16>> inputs(kVertices);
    for (int n = 0; n < kVertices; ++n) {
        const float f = static_cast<float>(n);
        inputs[n][0] = {f * 0.25f - 3.0f, 1.5f - f * 0.125f, n % 4 == 0 ? 0.0f : f * 0.5f,
                        0.75f + f * 0.0625f};
        inputs[n][1] = {addresses[n % 8], addresses[(n + 3) % 8], f * 0.1f, -0.5f};
        inputs[n][5] = {f / kVertices, 1.0f - f / kVertices, 2.0f - f * 0.2f, f * 0.5f - 4.0f};
    }
    return inputs;
}

std::vector<Vec4> MakeConstants() {
    std::vector<Vec4> c(256);
    for (int i = 0; i < 256; ++i) {
        const float f = static_cast<float>(i);
        c[i] = {f, f * 0.5f - 20.0f, 1.0f / (f + 1.0f), 3.0f - f * 0.03125f};
    }
    return c;
}

class GlslVertexDifferential : public ::testing::Test {
  protected:
    void SetUp() override { SKIP_WITHOUT_GL(); }

    // The outputs of every vertex, [vertex][output]: gl_Position, then d3d_t0-7, d3d_d0-1.
    bool RunGl(const std::string& vertexSource, std::vector<std::array<Vec4, kOutputs>>& results,
               std::string& log) {
        sm2::testing::Assembler pixel(sm2::kPixelShaderVersion20);
        pixel.Op(sm2::Opcode::Mov, {sm2::testing::OC(0), sm2::testing::c(0)});
        GlslProgram plainPixel;
        if (!TranslateToGlsl(pixel.End(), plainPixel, log)) return false;
        const std::vector<const char*> outputs = {"gl_Position", "d3d_t0", "d3d_t1", "d3d_t2",
                                                  "d3d_t3",      "d3d_t4", "d3d_t5", "d3d_t6",
                                                  "d3d_t7",      "d3d_d0", "d3d_d1"};
        const GLuint program = testing::LinkProgram(vertexSource, plainPixel.source, log, outputs);
        if (!program) return false;
        glUseProgram(program);
        // No fixup: gl_Position is then oPos with z taken to GL's range, 2 z - w.
        glUniform4f(glGetUniformLocation(program, "d3d_clip_fixup"), 0.0f, 1.0f, 0.0f, 0.0f);
        glUniform4fv(glGetUniformLocation(program, "d3d_vs_c"), 256, constants_[0].data());
        glUniform4iv(glGetUniformLocation(program, "d3d_vs_i"), 16, ints_[0].data());
        GLint bools[16];
        for (int i = 0; i < 16; ++i) bools[i] = bools_[i];
        glUniform1iv(glGetUniformLocation(program, "d3d_vs_b"), 16, bools);

        // A context without a surface draws only into a framebuffer object, even with the
        // rasterizer off.
        GLuint framebuffer = 0, target = 0;
        glGenRenderbuffers(1, &target);
        glBindRenderbuffer(GL_RENDERBUFFER, target);
        glRenderbufferStorage(GL_RENDERBUFFER, GL_RGBA8, 1, 1);
        glGenFramebuffers(1, &framebuffer);
        glBindFramebuffer(GL_FRAMEBUFFER, framebuffer);
        glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_RENDERBUFFER, target);

        GLuint vertexArray = 0, buffer = 0, captured = 0;
        glGenVertexArrays(1, &vertexArray);
        glBindVertexArray(vertexArray);
        glGenBuffers(1, &buffer);
        glBindBuffer(GL_ARRAY_BUFFER, buffer);
        glBufferData(GL_ARRAY_BUFFER, static_cast<GLsizeiptr>(inputs_.size() * sizeof inputs_[0]),
                     inputs_.data(), GL_STATIC_DRAW);
        for (GLuint reg : kInputRegisters) {
            glEnableVertexAttribArray(reg);
            glVertexAttribPointer(reg, 4, GL_FLOAT, GL_FALSE, sizeof inputs_[0],
                                  reinterpret_cast<const void*>(reg * sizeof(Vec4)));
        }
        results.assign(kVertices, {});
        glGenBuffers(1, &captured);
        glBindBuffer(GL_TRANSFORM_FEEDBACK_BUFFER, captured);
        glBufferData(GL_TRANSFORM_FEEDBACK_BUFFER,
                     static_cast<GLsizeiptr>(results.size() * sizeof results[0]), nullptr,
                     GL_STATIC_READ);
        glBindBufferBase(GL_TRANSFORM_FEEDBACK_BUFFER, 0, captured);
        glEnable(GL_RASTERIZER_DISCARD);
        glBeginTransformFeedback(GL_POINTS);
        glDrawArrays(GL_POINTS, 0, kVertices);
        glEndTransformFeedback();
        glDisable(GL_RASTERIZER_DISCARD);
        glGetBufferSubData(GL_TRANSFORM_FEEDBACK_BUFFER, 0,
                           static_cast<GLsizeiptr>(results.size() * sizeof results[0]),
                           results.data());
        const GLenum error = glGetError();
        glDeleteBuffers(1, &captured);
        glDeleteBuffers(1, &buffer);
        glDeleteVertexArrays(1, &vertexArray);
        glDeleteFramebuffers(1, &framebuffer);
        glDeleteRenderbuffers(1, &target);
        glUseProgram(0);
        glDeleteProgram(program);
        if (error != GL_NO_ERROR) log += "GL error " + std::to_string(error);
        return error == GL_NO_ERROR;
    }

    // The same outputs from the VM, as the translated program hands them on.
    bool RunVm(const std::vector<uint32_t>& tokens,
               std::vector<std::array<Vec4, kOutputs>>& results, std::string& error) {
        const std::unique_ptr<VertexProgram> program = VertexProgram::Translate(tokens, error);
        if (!program) return false;
        results.assign(kVertices, {});
        for (int n = 0; n < kVertices; ++n) {
            VertexOutput out;
            program->Run(inputs_[n].data(), constants_.data(), ints_.data(), bools_, out);
            const Vec4& p = out.position;
            results[n][0] = {p[0], p[1], 2.0f * p[2] - p[3], p[3]};
            for (int k = 0; k < 8; ++k) results[n][1 + k] = out.texCoord[k];
            for (int k = 0; k < 2; ++k) {
                for (int c = 0; c < 4; ++c) {
                    const float x = out.color[k][c];
                    results[n][9 + k][c] = x > 0.0f ? (x < 1.0f ? x : 1.0f) : 0.0f;
                }
            }
        }
        return true;
    }

    std::vector<std::array<Vec4, 16>> inputs_ = MakeInputs();
    std::vector<Vec4> constants_ = MakeConstants();
    std::array<std::array<int, 4>, 16> ints_ = {{{2, 0, 0, 0}, {4, 1, 2, 0}}};
    bool bools_[16] = {false, true, false, true};
};

TEST_F(GlslVertexDifferential, EveryVertexProgramMatchesTheVm) {
    for (const testing::TestProgram& test : testing::VertexTestPrograms()) {
        GlslProgram glsl;
        std::string error;
        ASSERT_TRUE(TranslateToGlsl(test.tokens, glsl, error)) << test.name << ": " << error;
        std::vector<std::array<Vec4, kOutputs>> expected, actual;
        ASSERT_TRUE(RunVm(test.tokens, expected, error)) << test.name << ": " << error;
        ASSERT_TRUE(RunGl(glsl.source, actual, error)) << test.name << ": " << error << "\n"
                                                       << glsl.source;
        int reported = 0;
        for (int n = 0; n < kVertices; ++n) {
            for (int k = 0; k < kOutputs; ++k) {
                for (int c = 0; c < 4; ++c) {
                    if (testing::CloseToVm(expected[n][k][c], actual[n][k][c]) || reported >= 6)
                        continue;
                    ++reported;
                    ADD_FAILURE() << test.name << ": vertex " << n << " output " << k << "."
                                  << "xyzw"[c] << ": VM " << expected[n][k][c] << ", GL "
                                  << actual[n][k][c];
                }
            }
        }
    }
}

}  // namespace
}  // namespace gpu::opengl
