#include "app/main_loop.h"

#include <windows.h>

#include "base/saver_state.h"
#include "model/coefficients.h"
#include "render/frame.h"
#include "resources/resource.h"

namespace {

const DWORD kFrameSleepMilliseconds = 10;

// Offers one message to every window's accelerator table; what none takes as a command is
// translated and dispatched, once per window. Kept so on purpose: every rule of the window
// procedure holds when a message arrives twice (a second destroy request or key changes nothing).
int PumpMessage(HACCEL accelerators, MSG* message, int result) {
    for (HWND window : gWindows) {
        if (TranslateAcceleratorA(window, accelerators, message)) continue;
        TranslateMessage(message);
        DispatchMessageA(message);
        if (message->message == WM_QUIT) {
            gRunning = false;
            result = (int)message->wParam;
        }
    }
    return result;
}

}  // namespace

int RunFrames() {
    HACCEL accelerators = LoadAcceleratorsA(NULL, MAKEINTRESOURCEA(IDR_ACCELERATOR));
    MorphWindow morph = CreateMorphWindow();

    if (!gRunning) return 0;

    int result = 0;
    for (;;) {
        CoefficientSet coefficients = MorphStep(morph);

        MSG message;
        while (PeekMessageA(&message, NULL, 0, 0, PM_REMOVE)) {
            result = PumpMessage(accelerators, &message, result);
        }

        RenderFrame(coefficients);
        // The sleep after presenting keeps the saver's CPU share small even where the
        // presentation does not wait for the retrace.
        Sleep(kFrameSleepMilliseconds);

        // The frame of the pass that cleared the flag is still drawn and shown.
        if (!gRunning) return result;
    }
}
