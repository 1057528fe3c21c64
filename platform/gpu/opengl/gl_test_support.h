// For the tests: one headless context per test program (skipping where none can be made),
// linking GLSL programs with their logs, and the programs the tests translate.
#pragma once

#include <epoxy/gl.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "platform/gpu/opengl/gl_context.h"
#include "platform/gpu/opengl/gl_programs.h"

namespace gpu::opengl::testing {

// The context shared by a test program's tests, made on first use on the main thread.
struct SharedContext {
    std::unique_ptr<HeadlessGlContext> context;
    std::string error;
};
inline SharedContext& Context() {
    static SharedContext shared = [] {
        SharedContext s;
        s.context = HeadlessGlContext::Create(s.error);
        return s;
    }();
    return shared;
}

#define SKIP_WITHOUT_GL()                                                                     \
    do {                                                                                      \
        if (!::gpu::opengl::testing::Context().context)                                       \
            GTEST_SKIP() << "no OpenGL context: " << ::gpu::opengl::testing::Context().error; \
    } while (0)

inline GLuint CompileStage(GLenum stage, const std::string& source, std::string& log) {
    std::string error;
    const GLuint shader = CompileGlslStage(stage, source, error);
    log += error;
    return shader;
}

// A linked program of the two sources, or 0 with the compiler's and linker's words in `log`;
// `feedback` names the vertex outputs transform feedback captures, interleaved.
inline GLuint LinkProgram(const std::string& vertex, const std::string& fragment, std::string& log,
                          const std::vector<const char*>& feedback = {}) {
    const GLuint vs = CompileStage(GL_VERTEX_SHADER, vertex, log);
    const GLuint fs = CompileStage(GL_FRAGMENT_SHADER, fragment, log);
    if (!vs || !fs) {
        if (vs) glDeleteShader(vs);
        if (fs) glDeleteShader(fs);
        return 0;
    }
    const GLuint program = glCreateProgram();
    glAttachShader(program, vs);
    glAttachShader(program, fs);
    if (!feedback.empty())
        glTransformFeedbackVaryings(program, static_cast<GLsizei>(feedback.size()), feedback.data(),
                                    GL_INTERLEAVED_ATTRIBS);
    glLinkProgram(program);
    glDeleteShader(vs);
    glDeleteShader(fs);
    GLint ok = GL_FALSE;
    glGetProgramiv(program, GL_LINK_STATUS, &ok);
    if (!ok) {
        char buffer[4096] = {};
        glGetProgramInfoLog(program, sizeof buffer, nullptr, buffer);
        log += std::string("link: ") + buffer;
        glDeleteProgram(program);
        return 0;
    }
    return program;
}

// Equal within 8 units in the last place of the VM's value (llvmpipe measured: 2 for
// everything but pow, about 4 for pow, which GL computes as exp2(b log2 a)), and within 1e-6
// of it below 1: sums that cancel (a dot product the GPU computes with fused multiply-adds)
// keep an absolute error, not a relative one. Infinities exactly; NaN for NaN.
inline bool CloseToVm(float expected, float actual) {
    if (std::isnan(expected)) return std::isnan(actual);
    if (std::isinf(expected) || std::isinf(actual)) return expected == actual;
    return std::fabs(expected - actual) <= 1e-6f * std::max(1.0f, std::fabs(expected));
}

}  // namespace gpu::opengl::testing
