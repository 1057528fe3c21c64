// Shader-model-2 programs (vs_2_0, ps_2_0) as GLSL 330 core source, with Direct3D 9's meaning
// where GLSL's differs (glsl_d3d_functions.h). A translated vertex program and a translated
// pixel program link with each other in any pairing.
//
// What the device sets, by name:
//   vertex:  uniform vec4  d3d_vs_c[256];  ivec4 d3d_vs_i[16];  bool d3d_vs_b[16];
//            uniform vec4  d3d_clip_fixup  (ClipSpaceFixup below; it must be set)
//            layout(location = n) in vec4 d3d_v<n>: input register v<n>, fed from the vertex
//            declaration's element of the usage and index listed in `vertexInputs`
//   pixel:   uniform vec4  d3d_ps_c[32];
//            uniform sampler2D d3d_s<n>: sampler s<n> (set it to texture unit n); the program
//            samples what is bound, so the device binds a 1 x 1 (0, 0, 0, 1) texture where
//            none is set and makes an X8R8G8B8 texture's alpha read 1 (a swizzle)
//            uniform ivec2 d3d_alpha_test: (D3DCMP function, reference 0-255), the alpha test
//            GL's core profile no longer has; function 0 (the default) turns it off
//            layout(location = n) out vec4 d3d_oC<n>: oC<n>, saturated (GlslOptions)
// A program's own def/defi/defb constants take precedence over the uniforms.
//
// Between the stages: every vertex program writes d3d_t0-d3d_t7 (oT#) and d3d_d0-d3d_d1
// (oD#, saturated as Direct3D 9 does before interpolation); what it leaves unwritten is 0.
//
// Where Direct3D 9 leaves room the choices are the software GPU's: temps start at 0, outputs
// start at 0, a constant addressed through a0/aL outside the file reads 0, texkill discards
// at the end of the program (so later derivatives are still taken over whole quads).
// `_pp` and `_centroid` are ignored (no multisampling); oFog is computed and dropped.
// Arithmetic is IEEE only as far as the GL compiler keeps it: one may fold 0 x to 0 where it
// knows a component is 0 (Mesa does), where the VM gives NaN for an infinite x, and may fuse
// a multiply and an add.
#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "platform/bytecode/sm2_reader.h"

namespace gpu::opengl {

struct GlslVertexInput {
    sm2::DeclUsage usage = sm2::DeclUsage::Position;
    uint32_t usageIndex = 0;
    uint32_t location = 0;  // the attribute location: the input register's number
};

struct GlslProgram {
    bool pixel = false;
    std::string source;  // "#version 330 core" ...

    std::vector<GlslVertexInput> vertexInputs;  // vertex: the declared inputs
    bool writesPointSize = false;               // vertex: gl_PointSize is written
    uint32_t samplerMask = 0;                   // pixel: bit n = d3d_s<n> is declared
    uint32_t colorOutputMask = 0;               // pixel: bit n = d3d_oC<n> (oC0 always)
    bool writesDepth = false;                   // pixel: gl_FragDepth = oDepth.x
};

struct GlslOptions {
    // Colour targets of 8 bits per channel store their values saturated (NaN as 0), and the
    // program saturates them itself since GL leaves NaN's conversion open. A float target
    // keeps what the program wrote.
    bool saturateColorOutputs = true;
};

// Translates `code`, validating it first. False with a one-line reason in `error` when the
// program is not a valid vs_2_0 or ps_2_0 program; never fails on a valid one.
bool TranslateToGlsl(const sm2::ShaderCode& code, GlslProgram& program, std::string& error,
                     const GlslOptions& options = {});

// Reads, validates and translates a token stream.
bool TranslateToGlsl(std::span<const uint32_t> tokens, GlslProgram& program, std::string& error,
                     const GlslOptions& options = {});

// Where rows of the target land: Direct3D 9's top row first in memory (an FBO read back or
// sampled as Direct3D 9 lays it out), or bottom-up (a window's default framebuffer).
enum class RowOrder { TopRowFirst, BottomRowFirst };

// The value of d3d_clip_fixup for a viewport of width x height pixels. The vertex program
// ends with
//   gl_Position = (x + f.x w,  y f.y + f.z w,  2 z - w,  w)
// which moves Direct3D 9's pixel centres (integer coordinates) onto GL's (half-integers),
// turns Direct3D 9's top-left origin into the row order asked for, and maps depth 0..w to
// GL's -w..w (so glDepthRange(MinZ, MaxZ) is the viewport's depth range). With
// TopRowFirst the picture is upside down in GL's terms: a triangle's winding flips, so
// front faces are the other way round for glFrontFace.
std::array<float, 4> ClipSpaceFixup(int width, int height, RowOrder rows);

}  // namespace gpu::opengl
