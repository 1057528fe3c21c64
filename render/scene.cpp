/*
 * Creates what a frame draws with on the global gDevice, which must exist first: the palette
 * texture, then the vertex buffer holding the quad. Each step hands back NULL or a message, the
 * first failure stops the rest, and InitScene alone turns a message into a fatal error.
 */
#include "render/scene.h"

#include <d3dx9.h>

#include <cstring>
#include <vector>

#include "base/fatal_error.h"
#include "base/release.h"
#include "base/saver_state.h"
#include "model/palette.h"
#include "render/screen_quad.h"

namespace {
const UINT kQuadBytes = sizeof(ScreenVertex) * kScreenQuadVertexCount;  // 80
}

int InitScene() {
    const char* failure = CreateSceneResources();
    if (failure != NULL) FatalError(failure);
    return 1;
}

const char* CreateSceneResources() {
    const char* failure = CreatePaletteTexture(&gPaletteTexture, kPaletteSize, kPaletteSize);
    if (failure != NULL) return failure;

    // Resources in the default pool do not survive a device reset: they must be released before it
    // and created again after.
    if (FAILED(gDevice->CreateVertexBuffer(kQuadBytes, D3DUSAGE_DYNAMIC | D3DUSAGE_WRITEONLY, 0,
                                           D3DPOOL_DEFAULT, &gVertexBuffer, NULL))) {
        return "ERROR: Could not create vertex buffer";
    }

    void* vertices = NULL;
    if (FAILED(gVertexBuffer->Lock(0, kQuadBytes, &vertices, 0))) {
        return "ERROR: Could not lock vertex buffer";
    }
    memcpy(vertices, kScreenQuad, kQuadBytes);
    gVertexBuffer->Unlock();
    return NULL;
}

const char* CreatePaletteTexture(IDirect3DTexture9** texture, int width, int height) {
    // Level count 0 allocates the whole mip chain; only level 0 is ever filled or sampled.
    if (FAILED(gDevice->CreateTexture(width, height, 0, 0, D3DFMT_A8R8G8B8, D3DPOOL_DEFAULT,
                                      texture, NULL))) {
        return "ERROR : CreateTexture";
    }

    // GetSurfaceLevel adds a reference to the surface, so it is released below before the result
    // is checked, on failure too.
    IDirect3DSurface9* topLevel = NULL;
    if (FAILED((*texture)->GetSurfaceLevel(0, &topLevel))) return "ERROR : GetSurfaceLevel";

    // The image is scratch: it lives only until the upload is done.
    std::vector<uint32_t> image = BuildPaletteImage(width, height);
    RECT sourceRect = {0, 0, width, height};
    // A default-pool texture that is not dynamic cannot be locked, hence the D3DX copy. The pitch
    // is in bytes: 256 pixels of 4 bytes make 1024 per row.
    HRESULT uploaded =
        D3DXLoadSurfaceFromMemory(topLevel, NULL, NULL, image.data(), D3DFMT_A8R8G8B8,
                                  (UINT)width * 4, NULL, &sourceRect, D3DX_DEFAULT, 0);
    ReleaseReference(topLevel);
    if (uploaded != D3D_OK) return "ERROR : D3DXLoadSurfaceFromMemory";
    return NULL;
}
