// Vertex and pixel shader objects: the application's token stream, kept for GetFunction,
// and its translation for the shader VM.
#pragma once

#include <d3d9.h>

#include <memory>
#include <span>
#include <vector>

#include "platform/d3d9/com_object.h"
#include "platform/gpu/programs.h"

namespace d3d9 {

// The length in tokens of the stream at `function`, through its end token; 0 when the
// stream is not framed as a shader (no version token of `versionType`, no end token within
// the first `maxTokens`, or a comment or instruction running past that limit).
size_t ShaderStreamLength(const DWORD* function, uint32_t versionType, size_t maxTokens = 1u << 16);

class VertexShader final : public DeviceChild<IDirect3DVertexShader9> {
  public:
    VertexShader(Device* device, std::vector<uint32_t> tokens,
                 std::unique_ptr<gpu::VertexProgram> program);

    HRESULT STDMETHODCALLTYPE GetDevice(IDirect3DDevice9** device) override {
        return GetDeviceImpl(device);
    }
    HRESULT STDMETHODCALLTYPE GetFunction(void* data, UINT* size) override;

    const gpu::VertexProgram& program() const { return *program_; }

  protected:
    bool Implements(REFIID riid) const override { return riid == IID_IDirect3DVertexShader9; }

  private:
    std::vector<uint32_t> tokens_;
    std::unique_ptr<gpu::VertexProgram> program_;
};

class PixelShader final : public DeviceChild<IDirect3DPixelShader9> {
  public:
    PixelShader(Device* device, std::vector<uint32_t> tokens,
                std::unique_ptr<gpu::PixelProgram> program);

    HRESULT STDMETHODCALLTYPE GetDevice(IDirect3DDevice9** device) override {
        return GetDeviceImpl(device);
    }
    HRESULT STDMETHODCALLTYPE GetFunction(void* data, UINT* size) override;

    const gpu::PixelProgram& program() const { return *program_; }
    std::span<const uint32_t> tokens() const { return tokens_; }

  protected:
    bool Implements(REFIID riid) const override { return riid == IID_IDirect3DPixelShader9; }

  private:
    std::vector<uint32_t> tokens_;
    std::unique_ptr<gpu::PixelProgram> program_;
};

VertexShader* AsVertexShader(IDirect3DVertexShader9* shader);
PixelShader* AsPixelShader(IDirect3DPixelShader9* shader);

}  // namespace d3d9
