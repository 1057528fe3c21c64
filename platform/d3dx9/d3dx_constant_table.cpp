/*
 * Answers queries about a shader's constants and writes their values to a Direct3D 9 device.
 * MakeConstantTable parses the token stream and builds the object, whose descriptions then stay
 * unchanged, because the handles given out are pointers to the names stored in them. The typed
 * setters convert their input to a flat run of floats and end in SetFloats, which finds the
 * constant, lays out its registers and calls the device. SetDefaults takes its registers from the
 * descriptions instead. The version token decides whether vertex or pixel shader registers are
 * written.
 */
#include "platform/d3dx9/d3dx_constant_table.h"

#include <cstring>
#include <new>

#include "platform/d3dx9/d3dx_constant_registers.h"

const IID IID_ID3DXConstantTable = {
    0xab3c758f, 0x093e, 0x4356, {0xb7, 0x62, 0x4d, 0xb1, 0x8f, 0x1b, 0x3a, 0x01}};

namespace d3dx {

ConstantTable::ConstantTable(sm2::ConstantTable table, std::vector<uint32_t> blob)
    : table_(std::move(table)), blob_(std::move(blob)) {}

// The pointer refers to the object's own copy, so it is valid only while the table lives. It is
// null when no table bytes were kept.
LPVOID STDMETHODCALLTYPE ConstantTable::GetBufferPointer() {
    return blob_.empty() ? nullptr : blob_.data();
}

DWORD STDMETHODCALLTYPE ConstantTable::GetBufferSize() {
    return static_cast<DWORD>(blob_.size() * sizeof(uint32_t));
}

// Creator points into this object and must not be used after the table is released.
HRESULT STDMETHODCALLTYPE ConstantTable::GetDesc(D3DXCONSTANTTABLE_DESC* desc) {
    if (!desc) return D3DERR_INVALIDCALL;
    desc->Creator = table_.creator.c_str();
    desc->Version = table_.version;
    desc->Constants = static_cast<UINT>(table_.constants.size());
    return D3D_OK;
}

// D3DXHANDLE is a string pointer, so a caller may pass either a handle or a plain name. Addresses
// are compared first: if two constants shared a name, a handle would still pick its own, while a
// name picks the first match. A pointer that is not one of this table's handles is read as a
// null-terminated, case-sensitive name.
const sm2::ConstantDescription* ConstantTable::Find(D3DXHANDLE constant) const {
    if (!constant) return nullptr;
    for (const auto& c : table_.constants) {
        if (constant == c.name.c_str()) return &c;  // a handle this table gave out
    }
    for (const auto& c : table_.constants) {
        if (std::strcmp(constant, c.name.c_str()) == 0) return &c;
    }
    return nullptr;
}

HRESULT STDMETHODCALLTYPE ConstantTable::GetConstantDesc(D3DXHANDLE constant,
                                                         D3DXCONSTANT_DESC* desc, UINT* count) {
    const sm2::ConstantDescription* c = Find(constant);
    if (!c) return D3DERR_INVALIDCALL;
    // On input the count is the room in desc, on output the number of descriptions, which is 1
    // here. The room matters only when desc is given, so a call with a null desc can ask for the
    // count alone.
    if (count) {
        if (desc && *count < 1) return D3DERR_INVALIDCALL;
        *count = 1;
    }
    if (!desc) return D3D_OK;
    desc->Name = c->name.c_str();
    // These casts rely on the sm2 enums having the same numeric values as their D3DX counterparts;
    // renumbering either side would misreport constants without a compile error.
    desc->RegisterSet = static_cast<D3DXREGISTER_SET>(c->registerSet);
    desc->RegisterIndex = c->registerIndex;
    desc->RegisterCount = c->registerCount;
    desc->Class = static_cast<D3DXPARAMETER_CLASS>(c->parameterClass);
    desc->Type = static_cast<D3DXPARAMETER_TYPE>(c->parameterType);
    desc->Rows = c->rows;
    desc->Columns = c->columns;
    desc->Elements = c->elements;
    desc->StructMembers = 0;
    // Size of the value rather than of its registers: a float3x3 array of 2 gives 4 * 3 * 3 * 2 =
    // 72 bytes. An element count of 0 is treated as 1.
    desc->Bytes = c->registerSet == sm2::RegisterSet::Sampler
                      ? 4u
                      : 4u * c->rows * c->columns * std::max<UINT>(c->elements, 1);
    // Like Name, this points into the table and shares its lifetime.
    desc->DefaultValue = c->defaultValue.empty() ? nullptr : c->defaultValue.data();
    return D3D_OK;
}

// An unknown constant and one that is not a sampler both give 0xFFFFFFFF, so callers must test for
// that before using the result as a sampler stage.
UINT STDMETHODCALLTYPE ConstantTable::GetSamplerIndex(D3DXHANDLE constant) {
    const sm2::ConstantDescription* c = Find(constant);
    if (!c || c->registerSet != sm2::RegisterSet::Sampler) return static_cast<UINT>(-1);
    return c->registerIndex;
}

// The handle is the address of the stored name, which Find recognises without comparing text. An
// index past the end gives null, so a caller can enumerate until then.
D3DXHANDLE STDMETHODCALLTYPE ConstantTable::GetConstant(D3DXHANDLE parent, UINT index) {
    if (parent || index >= table_.constants.size()) return nullptr;  // no structures: no parents
    return table_.constants[index].name.c_str();
}

// Arrays are set whole through their own handle; no element has a handle of its own.
D3DXHANDLE STDMETHODCALLTYPE ConstantTable::GetConstantElement(D3DXHANDLE constant, UINT index) {
    (void)constant;
    (void)index;
    return nullptr;
}

// Returns the table's own copy of the name rather than the caller's pointer, so the handle stays
// usable after the caller's string is gone.
D3DXHANDLE STDMETHODCALLTYPE ConstantTable::GetConstantByName(D3DXHANDLE parent, LPCSTR name) {
    if (parent || !name) return nullptr;
    const sm2::ConstantDescription* c = Find(name);
    return c ? c->name.c_str() : nullptr;
}

bool ConstantTable::IsPixelTable() const {
    return (table_.version & sm2::kVersionTypeMask) == sm2::kPixelShaderType;
}

// Shared end of the value setters. A missing device, an unknown constant, an empty value or a
// constant outside the float registers gives D3DERR_INVALIDCALL before the device is touched. The
// constant's whole register range is written, so a value shorter than the constant zeroes the
// remainder instead of keeping what the device held.
HRESULT ConstantTable::SetFloats(LPDIRECT3DDEVICE9 device, D3DXHANDLE constant,
                                 std::span<const float> values) {
    if (!device) return D3DERR_INVALIDCALL;
    const sm2::ConstantDescription* c = Find(constant);
    if (!c) return D3DERR_INVALIDCALL;
    const auto block = FloatRegisters(*c, values);
    if (!block) return D3DERR_INVALIDCALL;
    return IsPixelTable() ? device->SetPixelShaderConstantF(
                                block->firstRegister, block->storage.data(), block->registerCount)
                          : device->SetVertexShaderConstantF(
                                block->firstRegister, block->storage.data(), block->registerCount);
}

HRESULT STDMETHODCALLTYPE ConstantTable::SetDefaults(LPDIRECT3DDEVICE9 device) {
    if (!device) return D3DERR_INVALIDCALL;
    for (const auto& c : table_.constants) {
        const auto block = DefaultRegisters(c);
        // Constants without a default are passed over, so their registers keep their current
        // contents.
        if (!block) continue;
        const HRESULT hr =
            IsPixelTable() ? device->SetPixelShaderConstantF(
                                 block->firstRegister, block->storage.data(), block->registerCount)
                           : device->SetVertexShaderConstantF(
                                 block->firstRegister, block->storage.data(), block->registerCount);
        // Stops at the first failure; defaults already written stay on the device.
        if (FAILED(hr)) return hr;
    }
    return D3D_OK;
}

HRESULT STDMETHODCALLTYPE ConstantTable::SetValue(LPDIRECT3DDEVICE9 device, D3DXHANDLE constant,
                                                  LPCVOID data, UINT bytes) {
    if (!data || bytes < sizeof(float)) return D3DERR_INVALIDCALL;
    // Only whole floats are taken: 10 bytes give 2 floats and the last 2 bytes are ignored.
    std::vector<float> values(bytes / sizeof(float));
    // Copied because the caller's buffer is untyped and need not be aligned for float access.
    std::memcpy(values.data(), data, values.size() * sizeof(float));
    return SetFloats(device, constant, values);
}

HRESULT STDMETHODCALLTYPE ConstantTable::SetFloat(LPDIRECT3DDEVICE9 device, D3DXHANDLE constant,
                                                  FLOAT value) {
    return SetFloats(device, constant, std::span<const float>(&value, 1));
}

HRESULT STDMETHODCALLTYPE ConstantTable::SetFloatArray(LPDIRECT3DDEVICE9 device,
                                                       D3DXHANDLE constant, const FLOAT* values,
                                                       UINT count) {
    if (!values || count == 0) return D3DERR_INVALIDCALL;
    return SetFloats(device, constant, std::span<const float>(values, count));
}

HRESULT STDMETHODCALLTYPE ConstantTable::SetVector(LPDIRECT3DDEVICE9 device, D3DXHANDLE constant,
                                                   const D3DXVECTOR4* vector) {
    if (!vector) return D3DERR_INVALIDCALL;
    const float values[4] = {vector->x, vector->y, vector->z, vector->w};
    return SetFloats(device, constant, values);
}

HRESULT STDMETHODCALLTYPE ConstantTable::SetVectorArray(LPDIRECT3DDEVICE9 device,
                                                        D3DXHANDLE constant,
                                                        const D3DXVECTOR4* vectors, UINT count) {
    if (!vectors || count == 0) return D3DERR_INVALIDCALL;
    std::vector<float> values;
    for (UINT i = 0; i < count; ++i)
        values.insert(values.end(), {vectors[i].x, vectors[i].y, vectors[i].z, vectors[i].w});
    return SetFloats(device, constant, values);
}

// Flattens the matrices into the row-by-row order FloatRegisters expects; packing into columns or
// rows happens there. The constant is looked up here for its dimensions, since only that corner of
// each matrix is taken. For a 4x3 constant each matrix gives 12 floats, starting m[0][0], m[0][1],
// m[0][2], or m[0][0], m[1][0], m[2][0] when transposed.
HRESULT ConstantTable::SetMatrices(LPDIRECT3DDEVICE9 device, D3DXHANDLE constant,
                                   std::span<const D3DXMATRIX* const> matrices, bool transpose) {
    if (matrices.empty()) return D3DERR_INVALIDCALL;
    const sm2::ConstantDescription* c = Find(constant);
    if (!c) return D3DERR_INVALIDCALL;
    std::vector<float> values;
    for (const D3DXMATRIX* matrix : matrices) {
        // A null entry anywhere rejects the whole call, with nothing yet written to the device.
        if (!matrix) return D3DERR_INVALIDCALL;
        // D3DXMATRIX is 4x4, so the limit keeps a larger declared shape from reading outside it.
        for (int r = 0; r < std::min<int>(c->rows, 4); ++r) {
            for (int col = 0; col < std::min<int>(c->columns, 4); ++col)
                values.push_back(transpose ? matrix->m[col][r] : matrix->m[r][col]);
        }
    }
    return SetFloats(device, constant, values);
}

HRESULT STDMETHODCALLTYPE ConstantTable::SetMatrix(LPDIRECT3DDEVICE9 device, D3DXHANDLE constant,
                                                   const D3DXMATRIX* matrix) {
    // The span covers the local pointer itself, so a null matrix arrives as a null entry and is
    // refused by SetMatrices.
    return SetMatrices(device, constant, std::span(&matrix, 1), false);
}

HRESULT STDMETHODCALLTYPE ConstantTable::SetMatrixArray(LPDIRECT3DDEVICE9 device,
                                                        D3DXHANDLE constant,
                                                        const D3DXMATRIX* matrices, UINT count) {
    if (!matrices) return D3DERR_INVALIDCALL;
    // SetMatrices works on pointers, so a contiguous array is turned into one pointer per matrix.
    // With a count of 0 the list stays empty and is refused there.
    std::vector<const D3DXMATRIX*> each;
    for (UINT i = 0; i < count; ++i) each.push_back(matrices + i);
    return SetMatrices(device, constant, each, false);
}

HRESULT STDMETHODCALLTYPE ConstantTable::SetMatrixPointerArray(LPDIRECT3DDEVICE9 device,
                                                               D3DXHANDLE constant,
                                                               const D3DXMATRIX** matrices,
                                                               UINT count) {
    if (!matrices) return D3DERR_INVALIDCALL;
    // The caller's pointer array is used in place; null entries and a count of 0 are left for
    // SetMatrices to refuse.
    return SetMatrices(device, constant, std::span(matrices, count), false);
}

HRESULT STDMETHODCALLTYPE ConstantTable::SetMatrixTranspose(LPDIRECT3DDEVICE9 device,
                                                            D3DXHANDLE constant,
                                                            const D3DXMATRIX* matrix) {
    return SetMatrices(device, constant, std::span(&matrix, 1), true);
}

HRESULT STDMETHODCALLTYPE ConstantTable::SetMatrixTransposeArray(LPDIRECT3DDEVICE9 device,
                                                                 D3DXHANDLE constant,
                                                                 const D3DXMATRIX* matrices,
                                                                 UINT count) {
    if (!matrices) return D3DERR_INVALIDCALL;
    // Each matrix is transposed on its own; their order in the array does not change.
    std::vector<const D3DXMATRIX*> each;
    for (UINT i = 0; i < count; ++i) each.push_back(matrices + i);
    return SetMatrices(device, constant, each, true);
}

HRESULT STDMETHODCALLTYPE ConstantTable::SetMatrixTransposePointerArray(LPDIRECT3DDEVICE9 device,
                                                                        D3DXHANDLE constant,
                                                                        const D3DXMATRIX** matrices,
                                                                        UINT count) {
    if (!matrices) return D3DERR_INVALIDCALL;
    return SetMatrices(device, constant, std::span(matrices, count), true);
}

// The compiler's programs keep booleans and integers in float registers, where they are
// written as the floats they stand for.
HRESULT STDMETHODCALLTYPE ConstantTable::SetBool(LPDIRECT3DDEVICE9 device, D3DXHANDLE constant,
                                                 BOOL value) {
    return SetBoolArray(device, constant, &value, 1);
}

// A BOOL is an int, so any nonzero value is brought to exactly 1.0: the input 0, 1, 2 is written
// as 0, 1, 1.
HRESULT STDMETHODCALLTYPE ConstantTable::SetBoolArray(LPDIRECT3DDEVICE9 device, D3DXHANDLE constant,
                                                      const BOOL* values, UINT count) {
    if (!values || count == 0) return D3DERR_INVALIDCALL;
    std::vector<float> floats;
    for (UINT i = 0; i < count; ++i) floats.push_back(values[i] ? 1.0f : 0.0f);
    return SetFloats(device, constant, floats);
}

HRESULT STDMETHODCALLTYPE ConstantTable::SetInt(LPDIRECT3DDEVICE9 device, D3DXHANDLE constant,
                                                INT value) {
    return SetIntArray(device, constant, &value, 1);
}

HRESULT STDMETHODCALLTYPE ConstantTable::SetIntArray(LPDIRECT3DDEVICE9 device, D3DXHANDLE constant,
                                                     const INT* values, UINT count) {
    if (!values || count == 0) return D3DERR_INVALIDCALL;
    std::vector<float> floats;
    // Converts the number, not its bits. Integers beyond 2^24 in magnitude may be rounded, as
    // 16777217 becomes 16777216.
    for (UINT i = 0; i < count; ++i) floats.push_back(static_cast<float>(values[i]));
    return SetFloats(device, constant, floats);
}

// Works in two passes: the parser validates and decodes the table, then a walk over the same
// tokens finds its raw bytes. The result is null when parsing fails or when the object cannot be
// allocated.
ID3DXConstantTable* MakeConstantTable(std::span<const uint32_t> tokens, std::string& error) {
    auto table = sm2::FindConstantTable(tokens, error);
    if (!table) return nullptr;
    // Keep the table's bytes (the comment data after the FOURCC) for GetBufferPointer.
    std::vector<uint32_t> blob;
    // Token 0 is the version, so the walk starts behind it.
    size_t i = 1;
    while (i < tokens.size() && tokens[i] != sm2::kEndToken) {
        const uint32_t token = tokens[i];
        if (sm2::IsCommentToken(token)) {
            const size_t length = sm2::CommentLength(token);
            // Compared by subtraction so that the sum cannot overflow; i is below the size here,
            // so the right side does not wrap. Passing this check also makes the reads below stay
            // within the stream.
            if (length > tokens.size() - i - 1) break;
            if (length > 0 && tokens[i + 1] == sm2::kConstantTableFourCC) {
                // The comment's length counts the FOURCC, which is left out. With i = 1 and a
                // length of 10, tokens 3 to 11 are kept, 9 in all.
                blob.assign(tokens.begin() + static_cast<std::ptrdiff_t>(i + 2),
                            tokens.begin() + static_cast<std::ptrdiff_t>(i + 1 + length));
                break;
            }
            i += 1 + length;
        } else {
            // The length leaves out the instruction token itself, hence the extra 1, which also
            // guarantees progress when the length is 0.
            i += 1 + sm2::InstructionLength(token);
        }
    }
    return new (std::nothrow) ConstantTable(std::move(*table), std::move(blob));
}

}  // namespace d3dx
