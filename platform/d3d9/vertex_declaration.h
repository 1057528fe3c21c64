// A vertex declaration: which stream and offset each vertex program input is read from, and
// in what type.
#pragma once

#include <d3d9.h>

#include <array>
#include <vector>

#include "platform/d3d9/com_object.h"

namespace d3d9 {

class VertexDeclaration final : public DeviceChild<IDirect3DVertexDeclaration9> {
  public:
    // Checks a D3DDECL_END-terminated element array as CreateVertexDeclaration does.
    static HRESULT Validate(const D3DVERTEXELEMENT9* elements, std::vector<D3DVERTEXELEMENT9>& out);

    VertexDeclaration(Device* device, std::vector<D3DVERTEXELEMENT9> elements);

    HRESULT STDMETHODCALLTYPE GetDevice(IDirect3DDevice9** device) override {
        return GetDeviceImpl(device);
    }
    HRESULT STDMETHODCALLTYPE GetDeclaration(D3DVERTEXELEMENT9* elements, UINT* count) override;

    const std::vector<D3DVERTEXELEMENT9>& elements() const { return elements_; }
    // The element with this usage and index, or null.
    const D3DVERTEXELEMENT9* Find(BYTE usage, BYTE usageIndex) const;

  protected:
    bool Implements(REFIID riid) const override { return riid == IID_IDirect3DVertexDeclaration9; }

  private:
    std::vector<D3DVERTEXELEMENT9> elements_;  // without the end marker
};

// Bytes an element of this declaration type occupies; 0 for an unknown type.
UINT DeclTypeSize(BYTE type);
// Reads one element of `type` at `data` as the vertex program sees it: missing components
// are 0 for y and z and 1 for w.
std::array<float, 4> ReadDeclElement(BYTE type, const uint8_t* data);

VertexDeclaration* AsVertexDeclaration(IDirect3DVertexDeclaration9* declaration);

}  // namespace d3d9
