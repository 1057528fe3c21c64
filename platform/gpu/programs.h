// Shader programs as the device holds them. Vertex programs run on the processor, in the
// device (Direct3D 9's software vertex processing): each is translated once for the software
// GPU's shader VM. A pixel program is handed to the GPU that draws with its token stream and
// its translation for that VM: the software GPU shades with it, the OpenGL GPU translates the
// tokens to GLSL and draws with the VM's translation only where the GL refuses a program.
// Both translations are the software GPU's (gpu/software/), declared here so that the device
// reaches them through the GPU interface alone.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "platform/bytecode/sm2_tokens.h"
#include "platform/gpu/draw.h"

namespace gpu {

struct VertexInputBinding {
    sm2::DeclUsage usage;
    uint32_t usageIndex;
    uint32_t inputRegister;  // v#
};

class VertexProgram {
  public:
    virtual ~VertexProgram() = default;
    // Validates and translates; null with a one-line reason in `error` on a bad stream.
    static std::unique_ptr<VertexProgram> Translate(std::span<const uint32_t> tokens,
                                                    std::string& error);

    virtual const std::vector<VertexInputBinding>& inputs() const = 0;
    // Which oT# registers the program writes (bit i = oTi), and oD# (bit i = oDi).
    virtual uint32_t texCoordOutputMask() const = 0;
    virtual uint32_t colorOutputMask() const = 0;

    // Runs the program for one vertex. `inputs` holds the 16 v# registers; `constants` the 256
    // c# registers (i# and b# as the device holds them; any of the four may be null, reading
    // as zeros / false). Outputs start at 0. Static flow control (rep, loop, if b#, call,
    // callnz, ret) is supported; a constant addressed through a0 or aL outside c0-c255 reads
    // (0, 0, 0, 0); mova rounds to nearest.
    virtual void Run(const std::array<float, 4>* inputs, const std::array<float, 4>* constants,
                     const std::array<int, 4>* intConstants, const bool* boolConstants,
                     VertexOutput& out) const = 0;
};

class PixelProgram {
  public:
    virtual ~PixelProgram() = default;
    // Validates and translates; null with a one-line reason in `error` on a bad stream.
    static std::unique_ptr<PixelProgram> Translate(std::span<const uint32_t> tokens,
                                                   std::string& error);
};

}  // namespace gpu
