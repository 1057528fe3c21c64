// Shader objects.
#include "platform/d3d9/programs.h"

#include <cstring>

#include "platform/bytecode/sm2_tokens.h"

namespace d3d9 {

// Measures shader token streams and implements the vertex and pixel shader objects built from
// them. Each object owns its tokens and its translated program, and both GetFunction methods go
// through CopyFunction. The As functions turn interface pointers back into these classes.
size_t ShaderStreamLength(const DWORD* function, uint32_t versionType, size_t maxTokens) {
    if (!function || (function[0] & sm2::kVersionTypeMask) != versionType) return 0;
    size_t i = 1;
    while (i < maxTokens) {
        const uint32_t token = function[i];
        if (token == sm2::kEndToken) return i + 1;
        const size_t skip =
            sm2::IsCommentToken(token) ? sm2::CommentLength(token) : sm2::InstructionLength(token);
        // One token plus what follows it: a length of 3 at index 1 moves i to 5. Payload tokens
        // are never looked at, so one that equals the end token does not end the stream.
        i += 1 + skip;
    }
    return 0;
}

namespace {

// Null data asks for the size alone (three tokens give 12 bytes). A buffer that is too small is
// refused, with size left as it was.
HRESULT CopyFunction(const std::vector<uint32_t>& tokens, void* data, UINT* size) {
    if (!size) return D3DERR_INVALIDCALL;
    const UINT bytes = static_cast<UINT>(tokens.size() * sizeof(uint32_t));
    if (data) {
        if (*size < bytes) return D3DERR_INVALIDCALL;
        std::memcpy(data, tokens.data(), bytes);
    }
    *size = bytes;
    return D3D_OK;
}

}  // namespace

VertexShader::VertexShader(Device* device, std::vector<uint32_t> tokens,
                           std::unique_ptr<gpu::VertexProgram> program)
    : DeviceChild<IDirect3DVertexShader9>(device, nullptr, nullptr, "IDirect3DVertexShader9"),
      tokens_(std::move(tokens)),
      program_(std::move(program)) {}

HRESULT VertexShader::GetFunction(void* data, UINT* size) {
    return CopyFunction(tokens_, data, size);
}

PixelShader::PixelShader(Device* device, std::vector<uint32_t> tokens,
                         std::unique_ptr<gpu::PixelProgram> program)
    : DeviceChild<IDirect3DPixelShader9>(device, nullptr, nullptr, "IDirect3DPixelShader9"),
      tokens_(std::move(tokens)),
      program_(std::move(program)) {}

HRESULT PixelShader::GetFunction(void* data, UINT* size) {
    return CopyFunction(tokens_, data, size);
}

// Null for a null pointer or an object of another class.
VertexShader* AsVertexShader(IDirect3DVertexShader9* shader) {
    return dynamic_cast<VertexShader*>(shader);
}
PixelShader* AsPixelShader(IDirect3DPixelShader9* shader) {
    return dynamic_cast<PixelShader*>(shader);
}

}  // namespace d3d9
