// The Direct3D object, the device over every head of the default adapter's group, and the
// two compiled programs.
#pragma once

#include <d3d9.h>
#include <d3dx9.h>

// Creates the device (full screen, 640 x 480 on every head) and compiles both programs; a
// failure is fatal.
int InitD3D();

// On gDevice: sets the fixed render states and creates the vertex declaration and both
// programs. Returns NULL, or the message of what failed: the saver reports it as fatal, the
// tools that draw on a device of their own in their own words.
const char* CreatePrograms();

// Compiles one embedded program: the compiler's result, D3D_OK (0) when it compiled.
HRESULT LoadShader(int resourceId, const char* entryPoint, const char* target,
                   ID3DXBuffer** compiled, ID3DXConstantTable** constantTable);

// Releases the scene and device objects, then the device. Returns 1.
int ReleaseDevice();
