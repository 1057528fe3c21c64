/*
 * Gives the globals shared by shell and renderer their starting values: running, no monitor
 * counted, and null Direct3D pointers, which ReleaseReference takes to mean that nothing is held.
 */
#include "base/saver_state.h"

bool gRunning = true;

int gMonitorCount = 0;
std::vector<HWND> gWindows;
HINSTANCE gClassInstance = NULL;
int gBackBufferWidth = 0;
int gBackBufferHeight = 0;
int gMouseMoveCount = 0;
POINT gFirstMousePos = {-1, -1};

IDirect3D9* gD3D = NULL;
IDirect3DDevice9* gDevice = NULL;
IDirect3DVertexDeclaration9* gVertexDeclaration = NULL;
IDirect3DVertexShader9* gVertexShader = NULL;
ID3DXConstantTable* gVertexConstantTable = NULL;
IDirect3DPixelShader9* gPixelShader = NULL;
ID3DXConstantTable* gPixelConstantTable = NULL;
IDirect3DTexture9* gPaletteTexture = NULL;
IDirect3DVertexBuffer9* gVertexBuffer = NULL;
