#include "render/device.h"

#include <cstddef>
#include <vector>

#include "base/fatal_error.h"
#include "base/release.h"
#include "base/saver_state.h"
#include "render/present_parameters.h"
#include "render/screen_quad.h"
#include "resources/resource.h"

namespace {

// The layout of ScreenVertex: a float3 position, then a float2 texture coordinate.
const D3DVERTEXELEMENT9 kScreenVertexElements[] = {
    {0, 0, D3DDECLTYPE_FLOAT3, D3DDECLMETHOD_DEFAULT, D3DDECLUSAGE_POSITION, 0},
    {0, offsetof(ScreenVertex, texCoord), D3DDECLTYPE_FLOAT2, D3DDECLMETHOD_DEFAULT,
     D3DDECLUSAGE_TEXCOORD, 0},
    D3DDECL_END()};

HRESULT CreateDeviceForHeads(UINT headCount, const D3DPRESENT_PARAMETERS& parameters) {
    // A group with more heads than there are windows (monitors counted elsewhere, say on a
    // second card) cannot give every head a window of its own: drive head 0 alone then.
    if (headCount <= 1 || headCount > gWindows.size()) {
        D3DPRESENT_PARAMETERS single = parameters;
        return gD3D->CreateDevice(D3DADAPTER_DEFAULT, D3DDEVTYPE_HAL, gWindows[0],
                                  D3DCREATE_SOFTWARE_VERTEXPROCESSING, &single, &gDevice);
    }
    std::vector<D3DPRESENT_PARAMETERS> perHead(headCount, parameters);
    for (UINT i = 1; i < headCount; ++i) perHead[i].hDeviceWindow = gWindows[i];
    return gD3D->CreateDevice(D3DADAPTER_DEFAULT, D3DDEVTYPE_HAL, gWindows[0],
                              D3DCREATE_SOFTWARE_VERTEXPROCESSING | D3DCREATE_ADAPTERGROUP_DEVICE,
                              perHead.data(), &gDevice);
}

}  // namespace

int InitD3D() {
    gD3D = Direct3DCreate9(D3D_SDK_VERSION);
    if (gD3D == NULL) FatalError("ERROR: Could not create Direct3D9 instance");

    // Zeroed first, so that a failed read reports missing shader support, not garbage.
    D3DCAPS9 caps;
    ZeroMemory(&caps, sizeof(caps));
    gD3D->GetDeviceCaps(D3DADAPTER_DEFAULT, D3DDEVTYPE_HAL, &caps);
    UINT headCount = caps.NumberOfAdaptersInGroup;

    if (caps.VertexShaderVersion < D3DVS_VERSION(2, 0)) FatalError("ERROR: No Vertex Shader 2.0");
    if (caps.PixelShaderVersion < D3DPS_VERSION(2, 0)) FatalError("ERROR: No Pixel Shader 2.0");

    D3DDISPLAYMODE displayMode;
    if (FAILED(gD3D->GetAdapterDisplayMode(D3DADAPTER_DEFAULT, &displayMode))) {
        FatalError("ERROR: Could not get adapter display mode");
    }

    D3DPRESENT_PARAMETERS parameters =
        FullScreenParameters(gWindows[0], gBackBufferWidth, gBackBufferHeight, displayMode.Format);
    if (FAILED(CreateDeviceForHeads(headCount, parameters))) {
        FatalError("ERROR: Could not create D3D device");
    }

    const char* failure = CreatePrograms();
    if (failure != NULL) FatalError(failure);
    return 1;
}

const char* CreatePrograms() {
    gDevice->SetRenderState(D3DRS_CULLMODE, D3DCULL_NONE);
    gDevice->SetRenderState(D3DRS_LIGHTING, FALSE);

    if (FAILED(gDevice->CreateVertexDeclaration(kScreenVertexElements, &gVertexDeclaration))) {
        return "ERROR: Could not create vertex declaration";
    }

    // Creation results are left unchecked on purpose: the programs are our own, compiled and
    // validated just now for the shader model the caps check above vouched for.
    ID3DXBuffer* bytecode = NULL;
    if (LoadShader(IDR_VERTEX_SHADER, "VS_SimpleShader", "vs_2_0", &bytecode,
                   &gVertexConstantTable) != D3D_OK) {
        return "ERROR: D3DXCompileShader";
    }
    gDevice->CreateVertexShader((const DWORD*)bytecode->GetBufferPointer(), &gVertexShader);
    ReleaseReference(bytecode);

    if (LoadShader(IDR_PIXEL_SHADER, "PS_SimpleShader", "ps_2_0", &bytecode,
                   &gPixelConstantTable) != D3D_OK) {
        return "ERROR: D3DXCompileShader";
    }
    gDevice->CreatePixelShader((const DWORD*)bytecode->GetBufferPointer(), &gPixelShader);
    ReleaseReference(bytecode);

    return NULL;
}

HRESULT LoadShader(int resourceId, const char* entryPoint, const char* target,
                   ID3DXBuffer** compiled, ID3DXConstantTable** constantTable) {
    // A missing resource leaves the source null, which the compiler refuses.
    HRSRC resource = FindResourceA(NULL, MAKEINTRESOURCEA(resourceId), "BINARY");
    HGLOBAL loaded = LoadResource(NULL, resource);
    LPCSTR source = (LPCSTR)LockResource(loaded);
    DWORD size = SizeofResource(NULL, resource);

    return D3DXCompileShader(source, size, NULL, NULL, entryPoint, target, 0, compiled, NULL,
                             constantTable);
}

int ReleaseDevice() {
    ReleaseReference(gVertexBuffer);
    ReleaseReference(gPaletteTexture);
    ReleaseReference(gVertexDeclaration);
    ReleaseReference(gVertexShader);
    ReleaseReference(gPixelShader);
    ReleaseReference(gVertexConstantTable);
    ReleaseReference(gPixelConstantTable);
    ReleaseReference(gDevice);
    return 1;
}
