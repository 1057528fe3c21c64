// One top-level window per monitor, and the window procedure that ends the saver on input.
#pragma once

#include <windows.h>

#include <vector>

extern int gMonitorCount;
extern std::vector<HWND> gWindows;  // creation order; entry 0 is the device's focus window
extern int gBackBufferWidth;
extern int gBackBufferHeight;
extern int gMouseMoveCount;   // 0 until the first mouse move is seen, then 1
extern POINT gFirstMousePos;  // client position of the first mouse move, (-1, -1) before

extern const char kWindowClassName[];

BOOL CALLBACK MonitorEnumProc(HMONITOR monitor, HDC deviceContext, LPRECT rectangle, LPARAM data);

// Registers the class and creates, shows and updates one window per counted monitor.
int InitWindows(HINSTANCE instance, int width, int height, int showCommand);

LRESULT CALLBACK WndProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam);

// Destroys the windows and unregisters their class (the second half of ReleaseD3D).
void ReleaseWindows();
