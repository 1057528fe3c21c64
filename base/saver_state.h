// Every per-run global of the saver, in one place: what the shell (app/) and the renderer
// (render/) share lives here, below both, so that neither reaches into the other. All of it
// is created once, in start-up order, and let go in the reverse order at tear-down.
#pragma once

#include <d3d9.h>
#include <d3dx9.h>
#include <windows.h>

#include <vector>

// ---- the run ----------------------------------------------------------------------------------
// Cleared by the quit message and by user input; never set again. Read by the main loop.
extern bool gRunning;

// ---- monitors and windows ---------------------------------------------------------------------
extern int gMonitorCount;           // counted at entry, before any window exists
extern std::vector<HWND> gWindows;  // creation order; entry 0 is the device's focus window
extern HINSTANCE gClassInstance;    // the instance the window class was registered with
extern int gBackBufferWidth;        // the size every head's back buffer is created with
extern int gBackBufferHeight;
extern int gMouseMoveCount;   // 0 until the first mouse move is seen, then 1
extern POINT gFirstMousePos;  // client position of the first mouse move, (-1, -1) before

// ---- Direct3D: one reference each, null until created and again once released ----------------
extern IDirect3D9* gD3D;
extern IDirect3DDevice9* gDevice;  // read by the window procedure, null while windows are made
extern IDirect3DVertexDeclaration9* gVertexDeclaration;
extern IDirect3DVertexShader9* gVertexShader;
extern ID3DXConstantTable* gVertexConstantTable;  // kept, never used
extern IDirect3DPixelShader9* gPixelShader;
extern ID3DXConstantTable* gPixelConstantTable;  // sets the coefficients every frame
extern IDirect3DTexture9* gPaletteTexture;
extern IDirect3DVertexBuffer9* gVertexBuffer;
