// The Direct3D object, the device over every head of the default adapter's group, and the
// two compiled programs.
#pragma once

#include <d3d9.h>
#include <d3dx9.h>

// Creates the device (full screen, 640 x 480 on every head) and compiles both programs.
int InitD3D();

// Compiles one embedded program; a compile failure is fatal. Returns 0.
int LoadShader(int resourceId, const char* entryPoint, const char* target, ID3DXBuffer** compiled,
               ID3DXConstantTable** constantTable);

// Releases the scene and device objects, then the device. Returns 1.
int ReleaseDevice();
