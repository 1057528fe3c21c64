// Translated pixel programs run on this machine's OpenGL against the software GPU's shader VM
// on the same inputs, lane by lane. Each pixel of a 16 x 16 target is one lane of the VM's
// batch; it is drawn as a point of its own, so its inputs reach the program exactly, not
// interpolated. Textures are sampled with point filtering at texel centres, which leaves the
// level of detail out of the comparison.
#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <limits>
#include <memory>

#include "platform/gpu/opengl/gl_test_support.h"
#include "platform/gpu/opengl/glsl_programs_test_support.h"
#include "platform/gpu/opengl/glsl_translator.h"
#include "platform/gpu/software/shader_vm.h"

namespace gpu::opengl {
namespace {

// The software GPU's VM, the reference the translated programs are held to.
using software::kLanes;
using software::PixelBatchInput;
using software::PixelBatchOutput;
using software::PixelProgram;

constexpr int kSide = 16;
constexpr int kPixels = kSide * kSide;
static_assert(kPixels == kLanes, "one draw is one batch of the VM");
constexpr int kTextureSide = 8;
constexpr float kKilled = -12345.0f;  // the clear colour, which killed pixels keep

using Vec4 = std::array<float, 4>;

// Per lane: t0-t3 and v0.
struct LaneInputs {
    std::array<Vec4, 4> t;
    Vec4 v0;
};

std::vector<LaneInputs> MakeInputs() {
    const float inf = std::numeric_limits<float>::infinity();
    const float nan = std::numeric_limits<float>::quiet_NaN();
    // No -0: interpolation adds +0 to it, even for a point, so the program would see +0.
    const float special[] = {0.0f,   -7.5f, 1.0f, -1.0f, 0.5f,   -2.5f,   3.75f, 1e-30f, 1e30f,
                             -1e30f, inf,   -inf, nan,   100.0f, -0.001f, 7.0f,  2.0f,   0.25f};
    const int n = static_cast<int>(std::size(special));
    std::vector<LaneInputs> lanes(kPixels);
    for (int l = 0; l < kPixels; ++l) {
        LaneInputs& in = lanes[static_cast<size_t>(l)];
        const float w = static_cast<float>(1 << (l % 3));  // 1, 2 or 4: texldp divides exactly
        for (int c = 0; c < 4; ++c) {
            in.t[0][c] = special[(l + 5 * c) % n];
            in.t[1][c] = special[(7 * l + 3 * c + 1) % n];
            in.t[2][c] = static_cast<float>((37 * l + 11 * c) % 97) / 16.0f - 3.0f;
            in.v0[c] = static_cast<float>((l + 4 * c) % 17) / 16.0f;
        }
        // Texel centres, some a period or two away so that wrapping counts.
        const int texelX = (5 * l + 1) % kTextureSide, texelY = (3 * l) % kTextureSide;
        const float periodX = static_cast<float>(l % 5 - 2), periodY = static_cast<float>(l % 3);
        in.t[3] = {((static_cast<float>(texelX) + 0.5f) / kTextureSide + periodX) * w,
                   ((static_cast<float>(texelY) + 0.5f) / kTextureSide - periodY) * w, 0.5f, w};
    }
    return lanes;
}

std::array<Vec4, 32> MakeConstants() {
    std::array<Vec4, 32> c{};
    c[0] = {0.5f, -1.25f, 2.0f, 3.0f};
    c[1] = {0.0f, -0.5f, 0.75f, 1.0f};
    c[2] = {1.0f, 2.0f, -1.0f, 0.5f};
    c[3] = {1e-40f, -1e-40f, 2.5f, -4.0f};  // denormals
    c[4] = {0.125f, 8.0f, -2.0f, 1.5f};
    c[5] = {-1.5f, 0.25f, 3.0f, -0.75f};
    c[6] = {2.0f, -2.0f, 0.5f, 4.0f};
    return c;  // c7 stays 0
}

std::vector<uint32_t> MakeTexels() {
    std::vector<uint32_t> texels(kTextureSide * kTextureSide);
    for (uint32_t y = 0; y < kTextureSide; ++y) {
        for (uint32_t x = 0; x < kTextureSide; ++x) {
            texels[y * kTextureSide + x] =
                (0x80u + 8u * x + y) << 24 | (x * 32u) << 16 | (y * 32u) << 8 | ((x + y) * 16u);
        }
    }
    return texels;
}

// Passes each point's attributes straight to the pixel program's inputs.
const char kPointVertexSource[] = R"(#version 330 core
layout(location = 0) in vec2 position;
layout(location = 1) in vec4 t0;
layout(location = 2) in vec4 t1;
layout(location = 3) in vec4 t2;
layout(location = 4) in vec4 t3;
layout(location = 5) in vec4 v0;
out vec4 d3d_t0; out vec4 d3d_t1; out vec4 d3d_t2; out vec4 d3d_t3;
out vec4 d3d_t4; out vec4 d3d_t5; out vec4 d3d_t6; out vec4 d3d_t7;
out vec4 d3d_d0; out vec4 d3d_d1;
void main() {
    gl_Position = vec4(position, 0.0, 1.0);
    d3d_t0 = t0; d3d_t1 = t1; d3d_t2 = t2; d3d_t3 = t3;
    d3d_t4 = vec4(0.0); d3d_t5 = vec4(0.0); d3d_t6 = vec4(0.0); d3d_t7 = vec4(0.0);
    d3d_d0 = v0; d3d_d1 = vec4(0.0);
}
)";

// One result per lane and component, [lane][component].
using Results = std::vector<Vec4>;

// The GL side: a 16 x 16 target (float or 8-bit), the points and the texture, made once.
class GlBench {
  public:
    explicit GlBench(const std::vector<LaneInputs>& inputs, const std::vector<uint32_t>& texels) {
        glGenVertexArrays(1, &vertexArray_);
        glBindVertexArray(vertexArray_);
        std::vector<float> vertices;
        for (int l = 0; l < kPixels; ++l) {
            vertices.push_back((static_cast<float>(l % kSide) + 0.5f) * 2.0f / kSide - 1.0f);
            vertices.push_back((static_cast<float>(l / kSide) + 0.5f) * 2.0f / kSide - 1.0f);
            const LaneInputs& in = inputs[static_cast<size_t>(l)];
            for (const Vec4& t : in.t) vertices.insert(vertices.end(), t.begin(), t.end());
            vertices.insert(vertices.end(), in.v0.begin(), in.v0.end());
        }
        glGenBuffers(1, &buffer_);
        glBindBuffer(GL_ARRAY_BUFFER, buffer_);
        glBufferData(GL_ARRAY_BUFFER, static_cast<GLsizeiptr>(vertices.size() * sizeof(float)),
                     vertices.data(), GL_STATIC_DRAW);
        const GLsizei stride = 22 * sizeof(float);
        glEnableVertexAttribArray(0);
        glVertexAttribPointer(0, 2, GL_FLOAT, GL_FALSE, stride, nullptr);
        for (GLuint a = 1; a <= 5; ++a) {
            glEnableVertexAttribArray(a);
            glVertexAttribPointer(a, 4, GL_FLOAT, GL_FALSE, stride,
                                  reinterpret_cast<const void*>((2 + 4 * (a - 1)) * sizeof(float)));
        }

        glGenTextures(1, &texture_);
        glActiveTexture(GL_TEXTURE0);
        glBindTexture(GL_TEXTURE_2D, texture_);
        glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, kTextureSide, kTextureSide, 0, GL_BGRA,
                     GL_UNSIGNED_BYTE, texels.data());
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAX_LEVEL, 0);

        glGenFramebuffers(1, &framebuffer_);
        glGenRenderbuffers(1, &target_);
        glViewport(0, 0, kSide, kSide);
    }
    ~GlBench() {
        glDeleteRenderbuffers(1, &target_);
        glDeleteFramebuffers(1, &framebuffer_);
        glDeleteTextures(1, &texture_);
        glDeleteBuffers(1, &buffer_);
        glDeleteVertexArrays(1, &vertexArray_);
    }

    // Draws the program over every lane into a target of `format` (GL_RGBA32F or GL_RGBA8)
    // and reads it back as floats; false with the reason in `log` when it does not link.
    bool Run(const std::string& pixelSource, GLenum format, const std::array<Vec4, 32>& constants,
             Results& results, std::string& log) {
        const GLuint program = testing::LinkProgram(kPointVertexSource, pixelSource, log);
        if (!program) return false;
        glUseProgram(program);
        glUniform4fv(glGetUniformLocation(program, "d3d_ps_c"), 32, constants[0].data());
        glUniform1i(glGetUniformLocation(program, "d3d_s0"), 0);

        glBindRenderbuffer(GL_RENDERBUFFER, target_);
        glRenderbufferStorage(GL_RENDERBUFFER, format, kSide, kSide);
        glBindFramebuffer(GL_FRAMEBUFFER, framebuffer_);
        glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_RENDERBUFFER, target_);
        const float clear = format == GL_RGBA8 ? 0.0f : kKilled;
        glClearColor(clear, clear, clear, clear);
        glClear(GL_COLOR_BUFFER_BIT);
        glDrawArrays(GL_POINTS, 0, kPixels);
        results.assign(kPixels, Vec4{});
        glReadPixels(0, 0, kSide, kSide, GL_RGBA, GL_FLOAT, results.data());
        glUseProgram(0);
        glDeleteProgram(program);
        const GLenum error = glGetError();
        if (error != GL_NO_ERROR) log += "GL error " + std::to_string(error);
        return error == GL_NO_ERROR;
    }

  private:
    GLuint vertexArray_ = 0, buffer_ = 0, texture_ = 0, framebuffer_ = 0, target_ = 0;
};

// The VM's results for the same lanes; killed lanes read kKilled.
bool RunVm(const std::vector<uint32_t>& tokens, const std::vector<LaneInputs>& inputs,
           const std::array<Vec4, 32>& constants, const std::vector<uint32_t>& texels,
           Results& results, std::string& error) {
    const std::unique_ptr<PixelProgram> program = PixelProgram::Translate(tokens, error);
    if (!program) return false;
    auto in = std::make_unique<PixelBatchInput>();
    auto out = std::make_unique<PixelBatchOutput>();
    for (int l = 0; l < kLanes; ++l) {
        for (int c = 0; c < 4; ++c) {
            for (int r = 0; r < 4; ++r) in->texCoord[r][c][l] = inputs[l].t[r][c];
            in->color[0][c][l] = inputs[l].v0[c];
        }
    }
    in->activeQuads.set();
    const TextureLevel level{texels.data(), kTextureSide, kTextureSide, kTextureSide};
    SamplerBinding samplers[16];
    samplers[0].levels = std::span<const TextureLevel>(&level, 1);
    program->Shade(*in, constants.data(), samplers, *out);
    results.assign(kLanes, Vec4{});
    for (int l = 0; l < kLanes; ++l) {
        for (int c = 0; c < 4; ++c)
            results[l][c] = out->killedLanes[l] ? kKilled : out->color[0][c][l];
    }
    return true;
}

class GlslDifferential : public ::testing::Test {
  protected:
    void SetUp() override {
        SKIP_WITHOUT_GL();
        bench_ = std::make_unique<GlBench>(inputs_, texels_);
    }

    // Runs one program both ways and reports every lane that differs.
    void Compare(const testing::TestProgram& test, GLenum format, const GlslOptions& options) {
        GlslProgram glsl;
        std::string error;
        ASSERT_TRUE(TranslateToGlsl(test.tokens, glsl, error, options))
            << test.name << ": " << error;
        Results expected, actual;
        ASSERT_TRUE(RunVm(test.tokens, inputs_, constants_, texels_, expected, error))
            << test.name << ": " << error;
        ASSERT_TRUE(bench_->Run(glsl.source, format, constants_, actual, error))
            << test.name << ": " << error << "\n"
            << glsl.source;
        int reported = 0;
        for (int l = 0; l < kLanes; ++l) {
            for (int c = 0; c < 4; ++c) {
                float want = expected[l][c];
                if (format == GL_RGBA8 && want != kKilled) {
                    // The 8-bit target stores the colour rounded as the software GPU does.
                    const float s = want > 0.0f ? (want < 1.0f ? want : 1.0f) : 0.0f;
                    want = static_cast<float>(static_cast<int>(s * 255.0f + 0.5f)) / 255.0f;
                } else if (format == GL_RGBA8) {
                    want = 0.0f;  // killed: the clear colour
                }
                if (testing::CloseToVm(want, actual[l][c]) || reported >= 6) continue;
                ++reported;
                const LaneInputs& in = inputs_[l];
                ADD_FAILURE() << test.name << ": lane " << l << " component "
                              << "xyzw"[c] << ": VM " << want << ", GL " << actual[l][c] << " (t0 "
                              << in.t[0][0] << " " << in.t[0][1] << " " << in.t[0][2] << " "
                              << in.t[0][3] << "; t1 " << in.t[1][0] << " " << in.t[1][1] << " "
                              << in.t[1][2] << " " << in.t[1][3] << ")";
            }
        }
    }

    std::vector<LaneInputs> inputs_ = MakeInputs();
    std::array<Vec4, 32> constants_ = MakeConstants();
    std::vector<uint32_t> texels_ = MakeTexels();
    std::unique_ptr<GlBench> bench_;
};

TEST_F(GlslDifferential, EveryPixelProgramMatchesTheVm) {
    GlslOptions floatTarget;
    floatTarget.saturateColorOutputs = false;
    for (const testing::TestProgram& test : testing::PixelTestPrograms())
        Compare(test, GL_RGBA32F, floatTarget);
}

// log 0, rcp 0 and rsq 0 on every lane, whatever the inputs hold elsewhere; and log of a
// denormal, which a GPU that flushes denormals would otherwise take for 0.
TEST_F(GlslDifferential, SpecialCasesMatchTheVm) {
    using namespace testing::programs;
    using sm2::Opcode;
    GlslOptions floatTarget;
    floatTarget.saturateColorOutputs = false;
    const testing::TestProgram programs[] = {
        {"log 0, rcp 0, rsq 0, rcp -0", Pixel([](Assembler& a) {
             a.Op(Opcode::Log, {R(0, 0x1), c(7, X)});
             a.Op(Opcode::Rcp, {R(0, 0x2), c(7, Y)});
             a.Op(Opcode::Rsq, {R(0, 0x4), c(7, Z)});
             a.Op(Opcode::Rcp, {R(0, 0x8), c(7, W, SourceModifier::Negate)});
             a.Op(Opcode::Mov, {OC(0), r(0)});
         })},
        {"log of denormals", Pixel([](Assembler& a) {
             a.Op(Opcode::Log, {R(0, 0x3), c(3, X)});
             a.Op(Opcode::Log, {R(0, 0xC), c(3, Y)});
             a.Op(Opcode::Mov, {OC(0), r(0)});
         })},
    };
    for (const testing::TestProgram& test : programs) Compare(test, GL_RGBA32F, floatTarget);
}

// On an 8-bit target: saturation (NaN to 0) and the rounding of the stored colour.
TEST_F(GlslDifferential, OutputConversionMatchesTheVm) {
    using namespace testing::programs;
    using sm2::Opcode;
    const testing::TestProgram programs[] = {
        {"special values", Pixel([](Assembler& a) {
             a.Op(Opcode::Mov, {OC(0), t(0)});
         })},
        {"fractions", Pixel([](Assembler& a) {
             a.Op(Opcode::Mul, {OC(0), t(2), c(4, X)});
         })},
        {"colour input", Pixel([](Assembler& a) {
             a.Op(Opcode::Mov, {OC(0), v(0, kWzyx)});
         })},
    };
    for (const testing::TestProgram& test : programs) Compare(test, GL_RGBA8, GlslOptions{});
}

}  // namespace
}  // namespace gpu::opengl
