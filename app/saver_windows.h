// One top-level window per monitor, and the window procedure that ends the saver on input.
#pragma once

#include <windows.h>

#include "base/appearance.h"

BOOL CALLBACK MonitorEnumProc(HMONITOR monitor, HDC deviceContext, LPRECT rectangle, LPARAM data);

// Registers the class and creates, shows and updates one window per counted monitor.
int InitWindows(HINSTANCE instance, int width, int height, int showCommand);

LRESULT CALLBACK WndProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam);

// Destroys the windows and unregisters their class (the second half of ReleaseD3D).
void ReleaseWindows();

// Releases the Direct3D object, then the windows and their class. One call lets both go
// because the windows must outlive the Direct3D object: entry 0 is its focus window.
void ReleaseD3D();
