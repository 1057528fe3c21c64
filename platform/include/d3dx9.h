// D3DX9 utility library, the parts the saver uses: compiling HLSL to shader bytecode
// (D3DXCompileShader), the bytecode buffer (ID3DXBuffer), the compiled program's constant
// table (ID3DXConstantTable) and pixel upload into a surface (D3DXLoadSurfaceFromMemory).
#pragma once

#include <d3d9.h>

// ---- handles, macros, include handlers ---------------------------------------------------------

// A constant's handle. Wherever a handle is taken, the constant's name may stand for it.
typedef LPCSTR D3DXHANDLE;
typedef D3DXHANDLE* LPD3DXHANDLE;

typedef struct _D3DXMACRO {
    LPCSTR Name;        // null ends the list
    LPCSTR Definition;  // null reads as empty
} D3DXMACRO, *LPD3DXMACRO;

typedef enum _D3DXINCLUDE_TYPE {
    D3DXINC_LOCAL = 0,
    D3DXINC_SYSTEM = 1,
    D3DXINC_FORCE_DWORD = 0x7fffffff,
} D3DXINCLUDE_TYPE;

// Include handler. The compiler supports no #include directive, so it never calls one.
struct ID3DXInclude {
    virtual HRESULT STDMETHODCALLTYPE Open(D3DXINCLUDE_TYPE includeType, LPCSTR fileName,
                                           LPCVOID parentData, LPCVOID* data, UINT* bytes) = 0;
    virtual HRESULT STDMETHODCALLTYPE Close(LPCVOID data) = 0;

  protected:
    virtual ~ID3DXInclude() = default;
};
typedef ID3DXInclude* LPD3DXINCLUDE;

// ---- buffers -------------------------------------------------------------------------------

extern const IID IID_ID3DXBuffer;

struct ID3DXBuffer : public IUnknown {
    STDMETHOD_(LPVOID, GetBufferPointer)() PURE;
    STDMETHOD_(DWORD, GetBufferSize)() PURE;
};
typedef ID3DXBuffer* LPD3DXBUFFER;

HRESULT WINAPI D3DXCreateBuffer(DWORD numBytes, LPD3DXBUFFER* buffer);

// ---- constant tables ---------------------------------------------------------------------------

typedef enum _D3DXREGISTER_SET {
    D3DXRS_BOOL = 0,
    D3DXRS_INT4 = 1,
    D3DXRS_FLOAT4 = 2,
    D3DXRS_SAMPLER = 3,
    D3DXRS_FORCE_DWORD = 0x7fffffff,
} D3DXREGISTER_SET;

typedef enum _D3DXPARAMETER_CLASS {
    D3DXPC_SCALAR = 0,
    D3DXPC_VECTOR = 1,
    D3DXPC_MATRIX_ROWS = 2,
    D3DXPC_MATRIX_COLUMNS = 3,
    D3DXPC_OBJECT = 4,
    D3DXPC_STRUCT = 5,
    D3DXPC_FORCE_DWORD = 0x7fffffff,
} D3DXPARAMETER_CLASS;

typedef enum _D3DXPARAMETER_TYPE {
    D3DXPT_VOID = 0,
    D3DXPT_BOOL = 1,
    D3DXPT_INT = 2,
    D3DXPT_FLOAT = 3,
    D3DXPT_STRING = 4,
    D3DXPT_TEXTURE = 5,
    D3DXPT_TEXTURE1D = 6,
    D3DXPT_TEXTURE2D = 7,
    D3DXPT_TEXTURE3D = 8,
    D3DXPT_TEXTURECUBE = 9,
    D3DXPT_SAMPLER = 10,
    D3DXPT_SAMPLER1D = 11,
    D3DXPT_SAMPLER2D = 12,
    D3DXPT_SAMPLER3D = 13,
    D3DXPT_SAMPLERCUBE = 14,
    D3DXPT_FORCE_DWORD = 0x7fffffff,
} D3DXPARAMETER_TYPE;

typedef struct _D3DXCONSTANTTABLE_DESC {
    LPCSTR Creator;
    DWORD Version;
    UINT Constants;
} D3DXCONSTANTTABLE_DESC, *LPD3DXCONSTANTTABLE_DESC;

typedef struct _D3DXCONSTANT_DESC {
    LPCSTR Name;
    D3DXREGISTER_SET RegisterSet;
    UINT RegisterIndex;
    UINT RegisterCount;
    D3DXPARAMETER_CLASS Class;
    D3DXPARAMETER_TYPE Type;
    UINT Rows;
    UINT Columns;
    UINT Elements;
    UINT StructMembers;
    UINT Bytes;
    LPCVOID DefaultValue;
} D3DXCONSTANT_DESC, *LPD3DXCONSTANT_DESC;

typedef struct D3DXVECTOR4 {
    FLOAT x, y, z, w;
} D3DXVECTOR4, *LPD3DXVECTOR4;

typedef struct D3DXMATRIX {
    FLOAT m[4][4];  // m[row][column]
} D3DXMATRIX, *LPD3DXMATRIX;

extern const IID IID_ID3DXConstantTable;

struct ID3DXConstantTable : public ID3DXBuffer {
    STDMETHOD(GetDesc)(D3DXCONSTANTTABLE_DESC* desc) PURE;
    STDMETHOD(GetConstantDesc)(D3DXHANDLE constant, D3DXCONSTANT_DESC* desc, UINT* count) PURE;
    STDMETHOD_(UINT, GetSamplerIndex)(D3DXHANDLE constant) PURE;
    STDMETHOD_(D3DXHANDLE, GetConstant)(D3DXHANDLE parent, UINT index) PURE;
    STDMETHOD_(D3DXHANDLE, GetConstantByName)(D3DXHANDLE parent, LPCSTR name) PURE;
    STDMETHOD_(D3DXHANDLE, GetConstantElement)(D3DXHANDLE constant, UINT index) PURE;
    STDMETHOD(SetDefaults)(LPDIRECT3DDEVICE9 device) PURE;
    STDMETHOD(SetValue)
    (LPDIRECT3DDEVICE9 device, D3DXHANDLE constant, LPCVOID data, UINT bytes) PURE;
    STDMETHOD(SetBool)(LPDIRECT3DDEVICE9 device, D3DXHANDLE constant, BOOL value) PURE;
    STDMETHOD(SetBoolArray)
    (LPDIRECT3DDEVICE9 device, D3DXHANDLE constant, CONST BOOL* values, UINT count) PURE;
    STDMETHOD(SetInt)(LPDIRECT3DDEVICE9 device, D3DXHANDLE constant, INT value) PURE;
    STDMETHOD(SetIntArray)
    (LPDIRECT3DDEVICE9 device, D3DXHANDLE constant, CONST INT* values, UINT count) PURE;
    STDMETHOD(SetFloat)(LPDIRECT3DDEVICE9 device, D3DXHANDLE constant, FLOAT value) PURE;
    STDMETHOD(SetFloatArray)
    (LPDIRECT3DDEVICE9 device, D3DXHANDLE constant, CONST FLOAT* values, UINT count) PURE;
    STDMETHOD(SetVector)
    (LPDIRECT3DDEVICE9 device, D3DXHANDLE constant, CONST D3DXVECTOR4* vector) PURE;
    STDMETHOD(SetVectorArray)
    (LPDIRECT3DDEVICE9 device, D3DXHANDLE constant, CONST D3DXVECTOR4* vectors, UINT count) PURE;
    STDMETHOD(SetMatrix)
    (LPDIRECT3DDEVICE9 device, D3DXHANDLE constant, CONST D3DXMATRIX* matrix) PURE;
    STDMETHOD(SetMatrixArray)
    (LPDIRECT3DDEVICE9 device, D3DXHANDLE constant, CONST D3DXMATRIX* matrices, UINT count) PURE;
    STDMETHOD(SetMatrixPointerArray)
    (LPDIRECT3DDEVICE9 device, D3DXHANDLE constant, CONST D3DXMATRIX** matrices, UINT count) PURE;
    STDMETHOD(SetMatrixTranspose)
    (LPDIRECT3DDEVICE9 device, D3DXHANDLE constant, CONST D3DXMATRIX* matrix) PURE;
    STDMETHOD(SetMatrixTransposeArray)
    (LPDIRECT3DDEVICE9 device, D3DXHANDLE constant, CONST D3DXMATRIX* matrices, UINT count) PURE;
    STDMETHOD(SetMatrixTransposePointerArray)
    (LPDIRECT3DDEVICE9 device, D3DXHANDLE constant, CONST D3DXMATRIX** matrices, UINT count) PURE;
};
typedef ID3DXConstantTable* LPD3DXCONSTANTTABLE;

// ---- compiling -------------------------------------------------------------------------------

// Compile flags; the compiler accepts them and has no use for them.
#define D3DXSHADER_DEBUG (1 << 0)
#define D3DXSHADER_SKIPVALIDATION (1 << 1)
#define D3DXSHADER_SKIPOPTIMIZATION (1 << 2)
#define D3DXSHADER_PACKMATRIX_ROWMAJOR (1 << 3)
#define D3DXSHADER_PACKMATRIX_COLUMNMAJOR (1 << 4)
#define D3DXSHADER_PARTIALPRECISION (1 << 5)

// Compiles HLSL source (`srcDataLen` bytes, not necessarily zero-terminated) for the entry
// point `functionName` and the target `profile` ("vs_2_0" or "ps_2_0"). On success the
// bytecode and, when asked for, the constant table; on a compile error E_FAIL and, when
// asked for, the messages as zero-terminated text ("memory(line,col): error: ..."). Bad
// arguments give D3DERR_INVALIDCALL.
HRESULT WINAPI D3DXCompileShader(LPCSTR srcData, UINT srcDataLen, CONST D3DXMACRO* defines,
                                 LPD3DXINCLUDE include, LPCSTR functionName, LPCSTR profile,
                                 DWORD flags, LPD3DXBUFFER* shader, LPD3DXBUFFER* errorMsgs,
                                 LPD3DXCONSTANTTABLE* constantTable);

// ---- surfaces --------------------------------------------------------------------------------

#define D3DX_DEFAULT ((UINT)-1)
#define D3DX_FILTER_NONE (1 << 0)
#define D3DX_FILTER_POINT (2 << 0)
#define D3DX_FILTER_LINEAR (3 << 0)
#define D3DX_FILTER_TRIANGLE (4 << 0)
#define D3DX_FILTER_BOX (5 << 0)

HRESULT WINAPI D3DXLoadSurfaceFromMemory(LPDIRECT3DSURFACE9 destSurface,
                                         CONST PALETTEENTRY* destPalette, CONST RECT* destRect,
                                         LPCVOID srcMemory, D3DFORMAT srcFormat, UINT srcPitch,
                                         CONST PALETTEENTRY* srcPalette, CONST RECT* srcRect,
                                         DWORD filter, D3DCOLOR colorKey);
