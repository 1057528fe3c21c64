// D3DXCompileShader: the platform's HLSL compiler behind the D3DX9 entry point.
#include <d3dx9.h>

#include <new>
#include <string>

#include "platform/d3dx9/d3dx_buffer.h"
#include "platform/d3dx9/d3dx_constant_table.h"
#include "platform/d3dx9/hlsl/compiler.h"
#include "platform/d3dx9/stand_in_hooks.h"

namespace {

// A list of definitions ends with a null name; longer lists are taken as unterminated.
constexpr int kMaxDefines = 4096;

void Clear(LPD3DXBUFFER* shader, LPD3DXBUFFER* errorMsgs, LPD3DXCONSTANTTABLE* constantTable) {
    if (shader) *shader = nullptr;
    if (errorMsgs) *errorMsgs = nullptr;
    if (constantTable) *constantTable = nullptr;
}

// The extra byte copies the string's terminating zero, so callers can read the buffer as a C
// string.
HRESULT Fail(const std::string& message, LPD3DXBUFFER* errorMsgs) {
    if (errorMsgs) *errorMsgs = d3dx::MakeBuffer(message.c_str(), message.size() + 1);
    return E_FAIL;
}

}  // namespace

HRESULT WINAPI D3DXCompileShader(LPCSTR srcData, UINT srcDataLen, const D3DXMACRO* defines,
                                 LPD3DXINCLUDE include, LPCSTR functionName, LPCSTR profile,
                                 DWORD flags, LPD3DXBUFFER* shader, LPD3DXBUFFER* errorMsgs,
                                 LPD3DXCONSTANTTABLE* constantTable) {
    (void)include;  // no #include directive is supported, so the handler is never needed
    (void)flags;
    // The outputs are cleared before the arguments are checked, so even an invalid call leaves no
    // stale pointers. Only `shader` is required; the error and table outputs may be null.
    Clear(shader, errorMsgs, constantTable);
    if (!srcData || !functionName || !profile || !shader) return D3DERR_INVALIDCALL;
    if (d3dx::stand_in::ShouldFail("D3DXCompileShader"))
        return Fail("memory: error: simulated failure\n", errorMsgs);
    try {
        hlsl::CompileOptions options;
        options.sourceName = "memory";
        if (defines) {
            int n = 0;
            for (; defines[n].Name && n < kMaxDefines; ++n) {
                options.macros[defines[n].Name] =
                    defines[n].Definition ? defines[n].Definition : "";
            }
            // The loop stops here either at a null name or at the limit. A list of 4095
            // definitions is the longest accepted; one of 4096 is refused even if a null name
            // follows.
            if (n == kMaxDefines) return D3DERR_INVALIDCALL;
        }
        const auto result =
            hlsl::Compile(std::string_view(srcData, srcDataLen), functionName, profile, options);
        if (!result.succeeded) return Fail(result.errors, errorMsgs);
        ID3DXBuffer* bytecode =
            d3dx::MakeBuffer(result.tokens.data(), result.tokens.size() * sizeof(uint32_t));
        if (!bytecode) return E_OUTOFMEMORY;
        // The table is built from the compiled tokens, not from the source. `*shader` is set only
        // after this succeeds, so a caller never gets bytecode together with a failure.
        if (constantTable) {
            std::string error;
            *constantTable = d3dx::MakeConstantTable(result.tokens, error);
            if (!*constantTable) {
                // The caller has not been given the bytecode yet, so its single reference must be
                // dropped here or it would leak.
                bytecode->Release();
                return Fail("memory: error: " + error + "\n", errorMsgs);
            }
        }
        *shader = bytecode;
        return D3D_OK;
    } catch (const std::bad_alloc&) {
        // The table pointer may already be set or half way through being set, so both results are
        // nulled again.
        Clear(shader, nullptr, constantTable);
        return E_OUTOFMEMORY;
    }
}
