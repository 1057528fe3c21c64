// What every frame draws with: the palette texture and the screen quad's vertex buffer.
#pragma once

#include <d3d9.h>

const int kPaletteSize = 256;

// Creates the palette texture and the quad's vertex buffer. Returns 1; failures are fatal.
int InitScene();

// The work of InitScene on gDevice: returns NULL, or the message of what failed, for the
// caller to report (see CreatePrograms).
const char* CreateSceneResources();

// Creates a width x height texture in `texture` and fills its top level with the palette:
// NULL, or the message of what failed.
const char* CreatePaletteTexture(IDirect3DTexture9** texture, int width, int height);
