// Stands in for the shader VM while it is not part of the build: every program is refused,
// so shader creation fails cleanly with D3DERR_INVALIDCALL. Built only when the folder has
// no shader program sources (see CMakeLists.txt).
#include "platform/d3d9/shader_vm.h"

namespace gpu {

std::unique_ptr<VertexProgram> VertexProgram::Translate(std::span<const uint32_t>, std::string& error) {
    error = "the shader VM is not built";
    return nullptr;
}

std::unique_ptr<PixelProgram> PixelProgram::Translate(std::span<const uint32_t>, std::string& error) {
    error = "the shader VM is not built";
    return nullptr;
}

}  // namespace gpu
