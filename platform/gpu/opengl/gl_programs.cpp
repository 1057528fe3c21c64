/*
 * Makes GL programs by linking one shared vertex shader with a fragment shader translated from
 * Direct3D 9 tokens, and keeps them for reuse. Init has to succeed before ForPixelProgram is
 * called, since Link attaches the vertex shader compiled there and an empty token stream is
 * answered with the program linked there. ForPixelProgram tries the program it found last, then
 * the bucket for the tokens' hash, and only then translates and links. A failure comes back as 0,
 * false or null with the reason in `error`.
 */
#include "platform/gpu/opengl/gl_programs.h"

#include <algorithm>

#include "platform/gpu/opengl/glsl_d3d_functions.h"
#include "platform/gpu/opengl/glsl_translator.h"

namespace gpu::opengl {

namespace {

// The vertex stage: colours saturated as Direct3D 9 does before interpolation, and the
// position moved onto GL's pixel centres and depth range (see ClipSpaceFixup).
const char kShadedVertexStage[] = R"(
layout(location = 0) in vec4 d3d_position;
layout(location = 1) in vec4 d3d_color0;
layout(location = 2) in vec4 d3d_color1;
layout(location = 3) in vec4 d3d_texcoord[8];
uniform vec4 d3d_clip_fixup;
out vec4 d3d_t0;
out vec4 d3d_t1;
out vec4 d3d_t2;
out vec4 d3d_t3;
out vec4 d3d_t4;
out vec4 d3d_t5;
out vec4 d3d_t6;
out vec4 d3d_t7;
out vec4 d3d_d0;
out vec4 d3d_d1;
void main() {
    d3d_t0 = d3d_texcoord[0];
    d3d_t1 = d3d_texcoord[1];
    d3d_t2 = d3d_texcoord[2];
    d3d_t3 = d3d_texcoord[3];
    d3d_t4 = d3d_texcoord[4];
    d3d_t5 = d3d_texcoord[5];
    d3d_t6 = d3d_texcoord[6];
    d3d_t7 = d3d_texcoord[7];
    d3d_d0 = d3d_sat(d3d_color0);
    d3d_d1 = d3d_sat(d3d_color1);
    vec4 p = d3d_position;
    vec4 f = d3d_clip_fixup;
    gl_Position = vec4(p.x + f.x * p.w, p.y * f.y + f.z * p.w, 2.0 * p.z - p.w, p.w);
}
)";

// ps_2_0 { dcl v0; mov oC0, v0 }: what a draw without a pixel program shows, made by the same
// translation as every other so that it saturates and alpha-tests the same way.
constexpr uint32_t kDiffuseProgram[] = {
    0xFFFF0200u,                            // ps_2_0
    0x0200001Fu, 0x80000000u, 0x900F0000u,  // dcl v0
    0x02000001u, 0x800F0800u, 0x90E40000u,  // mov oC0, v0
    0x0000FFFFu,                            // end
};

// FNV-1a taken a whole 32-bit token at a time instead of a byte; the product wraps modulo 2^64.
// Different streams may share a hash, so ForPixelProgram compares the tokens themselves before
// reusing an entry.
uint64_t HashTokens(std::span<const uint32_t> tokens) {
    uint64_t hash = 14695981039346656037ull;
    for (uint32_t token : tokens) hash = (hash ^ token) * 1099511628211ull;
    return hash;
}

}  // namespace

// The caller owns the shader returned. On failure the shader is deleted here, after its log has
// been read.
GLuint CompileGlslStage(GLenum stage, const std::string& source, std::string& error) {
    const GLuint shader = glCreateShader(stage);
    const char* text = source.c_str();
    glShaderSource(shader, 1, &text, nullptr);
    glCompileShader(shader);
    GLint ok = GL_FALSE;
    glGetShaderiv(shader, GL_COMPILE_STATUS, &ok);
    if (ok) return shader;
    char log[4096] = {};
    glGetShaderInfoLog(shader, sizeof log, nullptr, log);
    error = std::string("the GL refused a ") + (stage == GL_VERTEX_SHADER ? "vertex" : "pixel") +
            " program: " + log;
    glDeleteShader(shader);
    return 0;
}

// The diffuse program lives outside the map and needs its own delete. If Init never made anything,
// no GL call is issued; otherwise the context must be current.
GlPrograms::~GlPrograms() {
    for (auto& [hash, entries] : programs_)
        for (auto& e : entries) glDeleteProgram(e->linked.program);
    if (diffuse_.program) glDeleteProgram(diffuse_.program);
    if (vertexShader_) glDeleteShader(vertexShader_);
}

bool GlPrograms::Init(std::string& error) {
    // GLSL wants #version ahead of everything else, and d3d_sat must be declared before main calls
    // it.
    const std::string source =
        std::string("#version 330 core\n") + kGlslD3DFunctions + kShadedVertexStage;
    vertexShader_ = CompileGlslStage(GL_VERTEX_SHADER, source, error);
    if (!vertexShader_) return false;
    GlslProgram diffuse;
    if (!TranslateToGlsl(kDiffuseProgram, diffuse, error)) return false;
    return Link(diffuse.source, diffuse.samplerMask, diffuse_, error);
}

// Writes `linked` only once the link has succeeded, so a failure leaves it as it was.
bool GlPrograms::Link(const std::string& pixelSource, uint32_t samplerMask, LinkedProgram& linked,
                      std::string& error) {
    const GLuint pixelShader = CompileGlslStage(GL_FRAGMENT_SHADER, pixelSource, error);
    if (!pixelShader) return false;
    const GLuint program = glCreateProgram();
    glAttachShader(program, vertexShader_);
    glAttachShader(program, pixelShader);
    glLinkProgram(program);
    // The linked program no longer needs its shaders. A shader still attached would only be marked
    // for deletion, so detaching first lets the pixel shader go now; the vertex shader stays for
    // the next link.
    glDetachShader(program, vertexShader_);
    glDetachShader(program, pixelShader);
    glDeleteShader(pixelShader);
    GLint ok = GL_FALSE;
    glGetProgramiv(program, GL_LINK_STATUS, &ok);
    if (!ok) {
        char log[512] = {};
        glGetProgramInfoLog(program, sizeof log, nullptr, log);
        error = std::string("the GL could not link a program: ") + log;
        glDeleteProgram(program);
        return false;
    }
    linked = LinkedProgram{program, glGetUniformLocation(program, "d3d_ps_c"),
                           glGetUniformLocation(program, "d3d_alpha_test"),
                           glGetUniformLocation(program, "d3d_clip_fixup"), samplerMask};
    // Sampler s<n> reads texture unit n, for the program's life.
    glUseProgram(program);
    // glUniform1i writes to the program in use, hence the glUseProgram above, which stays in
    // effect on return. A mask of 0x5 sets d3d_s0 to 0 and d3d_s2 to 2.
    for (int n = 0; n < 16; ++n) {
        if (!(samplerMask & (1u << n))) continue;
        const std::string name = "d3d_s" + std::to_string(n);
        glUniform1i(glGetUniformLocation(program, name.c_str()), n);
    }
    return true;
}

// The pointer returned stays valid as long as this object: entries are held by unique_ptr, so a
// growing vector or map does not move them.
const LinkedProgram* GlPrograms::ForPixelProgram(std::span<const uint32_t> tokens,
                                                 std::string& error) {
    if (tokens.empty()) return &diffuse_;
    const auto same = [&](const Entry& e) {
        return std::equal(e.tokens.begin(), e.tokens.end(), tokens.begin(), tokens.end());
    };
    if (last_ && same(*last_)) return &last_->linked;
    std::vector<std::unique_ptr<Entry>>& entries = programs_[HashTokens(tokens)];
    for (const auto& e : entries) {
        if (same(*e)) {
            last_ = e.get();
            return &last_->linked;
        }
    }
    GlslProgram translated;
    if (!TranslateToGlsl(tokens, translated, error)) return nullptr;
    auto entry = std::make_unique<Entry>();
    entry->tokens.assign(tokens.begin(), tokens.end());
    // A failed link discards the entry and leaves last_ alone, so the same tokens are translated
    // again on the next call.
    if (!Link(translated.source, translated.samplerMask, entry->linked, error)) return nullptr;
    entries.push_back(std::move(entry));
    last_ = entries.back().get();
    return &last_->linked;
}

}  // namespace gpu::opengl
