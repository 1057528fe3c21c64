// What every frame draws with: the palette texture and the screen quad's vertex buffer.
#pragma once

#include <d3d9.h>

const int kPaletteSize = 256;

// Creates the palette texture and the quad's vertex buffer. Returns 1; failures are fatal.
int InitScene();

// Creates a width x height texture in `texture` and fills its top level with the palette.
void CreatePaletteTexture(IDirect3DTexture9** texture, int width, int height);
