/*
 * Counts the monitors, opens one window for each, turns user input into the end of the run and
 * takes the windows down again. MonitorEnumProc has to run before InitWindows, which reads its
 * count. During the run WndProc clears the run flag and posts a destroy request, whose answer is
 * the quit message; the windows themselves stay until ReleaseD3D calls ReleaseWindows.
 */
#include "app/saver_windows.h"

#include "base/fatal_error.h"
#include "base/release.h"
#include "base/saver_state.h"

namespace {

const DWORD kWindowStyle = WS_SYSMENU | WS_MINIMIZEBOX;  // 0x000A0000
// Win32 accepts a system colour index plus one in place of a brush handle; the one keeps colour 0
// from looking like a null brush.
const HBRUSH kBackgroundBrush = (HBRUSH)(COLOR_BTNFACE + 1);

// Ends the saver: the destroy request reaches this window through the pump, and its answer
// posts the quit message.
void EndOnInput(HWND window) {
    // Posted and not destroyed here, so the window and the device using it last through the final
    // frame.
    PostMessageA(window, WM_DESTROY, 0, 0);
    gRunning = false;
}

// The first mouse move is only recorded (Windows sends one when a window appears under the
// cursor); any later one at another position ends the saver.
void OnMouseMove(HWND window, LPARAM lParam) {
    // The cast to short restores the sign: -5 arrives as the word 65531 and would otherwise lie
    // far to the right.
    int x = (short)LOWORD(lParam);
    int y = (short)HIWORD(lParam);
    if (gMouseMoveCount < 1) {
        ++gMouseMoveCount;
        gFirstMousePos.x = x;
        gFirstMousePos.y = y;
        return;
    }
    if (x != gFirstMousePos.x || y != gFirstMousePos.y) EndOnInput(window);
}

}  // namespace

BOOL CALLBACK MonitorEnumProc(HMONITOR monitor, HDC deviceContext, LPRECT rectangle, LPARAM data) {
    (void)monitor;
    (void)deviceContext;
    (void)rectangle;
    (void)data;
    // Only adds, so the count must be 0 before an enumeration starts.
    ++gMonitorCount;
    return TRUE;
}

int InitWindows(HINSTANCE instance, int width, int height, int showCommand) {
    gBackBufferWidth = width;
    gBackBufferHeight = height;

    WNDCLASSEXA windowClass = {};
    windowClass.cbSize = sizeof(WNDCLASSEXA);
    windowClass.style = CS_CLASSDC;
    windowClass.lpfnWndProc = WndProc;
    windowClass.cbClsExtra = 0;
    windowClass.cbWndExtra = 0;
    windowClass.hInstance = instance;
    windowClass.hIcon = NULL;
    windowClass.hCursor = LoadCursorA(NULL, IDC_ARROW);
    windowClass.hbrBackground = kBackgroundBrush;
    windowClass.lpszMenuName = NULL;
    windowClass.lpszClassName = kWindowClassName;
    windowClass.hIconSm = NULL;
    if (!RegisterClassExA(&windowClass)) FatalError("ERROR: Could not register ClassEx");
    gClassInstance = instance;

    // With no monitor counted there is still one window: the device needs a focus window.
    int windowCount = gMonitorCount > 0 ? gMonitorCount : 1;
    // The frame is on both sides: if it were 3 pixels wide, a 640 pixel client area would need
    // 646.
    int windowWidth = width + 2 * GetSystemMetrics(SM_CXDLGFRAME);
    int windowHeight = height + 2 * GetSystemMetrics(SM_CYDLGFRAME) + GetSystemMetrics(SM_CYMENU);
    for (int i = 0; i < windowCount; ++i) {
        HWND window =
            CreateWindowExA(0, kWindowClassName, kWindowClassName, kWindowStyle, CW_USEDEFAULT,
                            CW_USEDEFAULT, windowWidth, windowHeight, NULL, NULL, instance, NULL);
        if (window == NULL) FatalError("ERROR: Could not create WindowEx");
        ShowWindow(window, showCommand);
        UpdateWindow(window);
        gWindows.push_back(window);
    }
    return 1;
}

LRESULT CALLBACK WndProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    switch (message) {
        case WM_DESTROY:
            PostQuitMessage(0);
            break;
        case WM_SETCURSOR:
            SetCursor(NULL);
            // Messages already arrive while the windows are being created, before there is a
            // device.
            if (gDevice != NULL) gDevice->ShowCursor(TRUE);
            // Returning here keeps the default procedure from putting the class's arrow back.
            return TRUE;
        case WM_KEYDOWN:
        case WM_SYSKEYDOWN:
            EndOnInput(window);
            break;
        case WM_MOUSEMOVE:
            OnMouseMove(window, lParam);
            break;
        default:
            break;
    }
    return DefWindowProcA(window, message, wParam, lParam);
}

void ReleaseWindows() {
    // Taken by reference so that the null lands in gWindows and a second call skips the entry.
    for (HWND& window : gWindows) {
        if (window != NULL) {
            DestroyWindow(window);
            window = NULL;
        }
    }
    // Has to follow the loop, because a class cannot be unregistered while a window of it exists.
    UnregisterClassA(kWindowClassName, gClassInstance);
}

void ReleaseD3D() {
    ReleaseReference(gD3D);
    ReleaseWindows();
}
