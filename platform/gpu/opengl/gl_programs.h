// The GL programs a draw runs: a vertex stage that takes vertices the device has already
// shaded (clip-space position, colours, texture coordinates) and places them as Direct3D 9
// does, linked with each pixel program translated to GLSL. Programs are made on first use
// and kept for the backend's life, found again by their token stream.
#pragma once

#include <epoxy/gl.h>

#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <unordered_map>
#include <vector>

namespace gpu::opengl {

// Where the shaded vertices' attributes go.
enum ShadedVertexLocation : GLuint {
    kPositionLocation = 0,
    kColorLocation = 1,     // oD0, oD1 at 1 and 2
    kTexCoordLocation = 3,  // oT0-oT7 at 3-10
};

// Compiles one stage of GLSL; 0 with the GL's words in `error` when it refuses the source.
GLuint CompileGlslStage(GLenum stage, const std::string& source, std::string& error);

struct LinkedProgram {
    GLuint program = 0;
    GLint constants = -1;  // d3d_ps_c
    GLint alphaTest = -1;  // d3d_alpha_test
    GLint clipFixup = -1;  // d3d_clip_fixup
    uint32_t samplerMask = 0;
};

class GlPrograms {
  public:
    GlPrograms() = default;
    ~GlPrograms();
    GlPrograms(const GlPrograms&) = delete;
    GlPrograms& operator=(const GlPrograms&) = delete;

    // Compiles the shared vertex stage; false with a reason when the GL refuses it.
    bool Init(std::string& error);

    // The program for a pixel program's tokens (empty: the interpolated diffuse colour);
    // null with a reason when it cannot be made.
    const LinkedProgram* ForPixelProgram(std::span<const uint32_t> tokens, std::string& error);

  private:
    bool Link(const std::string& pixelSource, uint32_t samplerMask, LinkedProgram& linked,
              std::string& error);

    struct Entry {
        std::vector<uint32_t> tokens;
        LinkedProgram linked;
    };
    GLuint vertexShader_ = 0;
    // By a hash of the tokens.
    std::unordered_map<uint64_t, std::vector<std::unique_ptr<Entry>>> programs_;
    LinkedProgram diffuse_;
    const Entry* last_ = nullptr;  // compared first: a frame draws with one program
};

}  // namespace gpu::opengl
