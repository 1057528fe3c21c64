// ID3DXConstantTable over the 'CTAB' comment of compiled bytecode: finds constants by name
// or handle and writes their values into a device's float constant registers, for the
// program stage the bytecode is for.
#pragma once

#include <d3dx9.h>

#include <span>
#include <string>
#include <vector>

#include "platform/bytecode/sm2_constant_table.h"
#include "platform/d3dx9/d3dx_com_object.h"

namespace d3dx {

class ConstantTable final : public ComObject<ID3DXConstantTable, IID_ID3DXConstantTable> {
  public:
    // `blob` is the table as stored after the FOURCC (what GetBufferPointer hands out).
    ConstantTable(sm2::ConstantTable table, std::vector<uint32_t> blob);

    LPVOID STDMETHODCALLTYPE GetBufferPointer() override;
    DWORD STDMETHODCALLTYPE GetBufferSize() override;

    HRESULT STDMETHODCALLTYPE GetDesc(D3DXCONSTANTTABLE_DESC* desc) override;
    HRESULT STDMETHODCALLTYPE GetConstantDesc(D3DXHANDLE constant, D3DXCONSTANT_DESC* desc,
                                              UINT* count) override;
    UINT STDMETHODCALLTYPE GetSamplerIndex(D3DXHANDLE constant) override;
    D3DXHANDLE STDMETHODCALLTYPE GetConstant(D3DXHANDLE parent, UINT index) override;
    D3DXHANDLE STDMETHODCALLTYPE GetConstantByName(D3DXHANDLE parent, LPCSTR name) override;
    D3DXHANDLE STDMETHODCALLTYPE GetConstantElement(D3DXHANDLE constant, UINT index) override;
    HRESULT STDMETHODCALLTYPE SetDefaults(LPDIRECT3DDEVICE9 device) override;
    HRESULT STDMETHODCALLTYPE SetValue(LPDIRECT3DDEVICE9 device, D3DXHANDLE constant, LPCVOID data,
                                       UINT bytes) override;
    HRESULT STDMETHODCALLTYPE SetBool(LPDIRECT3DDEVICE9 device, D3DXHANDLE constant,
                                      BOOL value) override;
    HRESULT STDMETHODCALLTYPE SetBoolArray(LPDIRECT3DDEVICE9 device, D3DXHANDLE constant,
                                           const BOOL* values, UINT count) override;
    HRESULT STDMETHODCALLTYPE SetInt(LPDIRECT3DDEVICE9 device, D3DXHANDLE constant,
                                     INT value) override;
    HRESULT STDMETHODCALLTYPE SetIntArray(LPDIRECT3DDEVICE9 device, D3DXHANDLE constant,
                                          const INT* values, UINT count) override;
    HRESULT STDMETHODCALLTYPE SetFloat(LPDIRECT3DDEVICE9 device, D3DXHANDLE constant,
                                       FLOAT value) override;
    HRESULT STDMETHODCALLTYPE SetFloatArray(LPDIRECT3DDEVICE9 device, D3DXHANDLE constant,
                                            const FLOAT* values, UINT count) override;
    HRESULT STDMETHODCALLTYPE SetVector(LPDIRECT3DDEVICE9 device, D3DXHANDLE constant,
                                        const D3DXVECTOR4* vector) override;
    HRESULT STDMETHODCALLTYPE SetVectorArray(LPDIRECT3DDEVICE9 device, D3DXHANDLE constant,
                                             const D3DXVECTOR4* vectors, UINT count) override;
    HRESULT STDMETHODCALLTYPE SetMatrix(LPDIRECT3DDEVICE9 device, D3DXHANDLE constant,
                                        const D3DXMATRIX* matrix) override;
    HRESULT STDMETHODCALLTYPE SetMatrixArray(LPDIRECT3DDEVICE9 device, D3DXHANDLE constant,
                                             const D3DXMATRIX* matrices, UINT count) override;
    HRESULT STDMETHODCALLTYPE SetMatrixPointerArray(LPDIRECT3DDEVICE9 device, D3DXHANDLE constant,
                                                    const D3DXMATRIX** matrices,
                                                    UINT count) override;
    HRESULT STDMETHODCALLTYPE SetMatrixTranspose(LPDIRECT3DDEVICE9 device, D3DXHANDLE constant,
                                                 const D3DXMATRIX* matrix) override;
    HRESULT STDMETHODCALLTYPE SetMatrixTransposeArray(LPDIRECT3DDEVICE9 device, D3DXHANDLE constant,
                                                      const D3DXMATRIX* matrices,
                                                      UINT count) override;
    HRESULT STDMETHODCALLTYPE SetMatrixTransposePointerArray(LPDIRECT3DDEVICE9 device,
                                                             D3DXHANDLE constant,
                                                             const D3DXMATRIX** matrices,
                                                             UINT count) override;

  private:
    // The constant a handle names: one of the handles handed out, or a name.
    const sm2::ConstantDescription* Find(D3DXHANDLE constant) const;
    HRESULT SetFloats(LPDIRECT3DDEVICE9 device, D3DXHANDLE constant, std::span<const float> values);
    // Each matrix's top-left rows x columns corner, row by row (column by row when transposed).
    HRESULT SetMatrices(LPDIRECT3DDEVICE9 device, D3DXHANDLE constant,
                        std::span<const D3DXMATRIX* const> matrices, bool transpose);
    bool IsPixelTable() const;

    sm2::ConstantTable table_;
    std::vector<uint32_t> blob_;
};

// A constant table for a compiled token stream of `tokenCount` tokens; null when the
// stream carries no well-formed table (with the reason in `error`).
ID3DXConstantTable* MakeConstantTable(std::span<const uint32_t> tokens, std::string& error);

}  // namespace d3dx
