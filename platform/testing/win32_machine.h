// A fresh simulated machine for each test, and a window procedure that records what it gets.
#pragma once

#include <gtest/gtest.h>
#include <windows.h>

#include <vector>

#include "platform/sim.h"

namespace winsim::testing {

struct Received {
    HWND window;
    UINT message;
    WPARAM wParam;
    LPARAM lParam;
};

inline std::vector<Received>& Log() {
    static std::vector<Received> log;
    return log;
}

inline LRESULT CALLBACK RecordingProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    Log().push_back({window, message, wParam, lParam});
    return DefWindowProcA(window, message, wParam, lParam);
}

inline std::vector<UINT> MessagesReceived() {
    std::vector<UINT> messages;
    for (const Received& r : Log()) messages.push_back(r.message);
    return messages;
}

inline constexpr const char* kClassName = "Test Window Class";
// The saver's window style and size: client 640x480 inside dialog frames and a menu bar.
inline constexpr DWORD kSaverStyle = 0x000A0000;

// A fresh simulated machine on the headless display, one 1024x768 monitor, with the recording
// window class registered.
class HeadlessMachine : public ::testing::Test {
  protected:
    void SetUp() override {
        sim::ResetMachine();
        sim::SetMonitors({{0, 0, 1024, 768, 60}});
        Log().clear();
        WNDCLASSEXA windowClass{};
        windowClass.cbSize = sizeof windowClass;
        windowClass.style = CS_CLASSDC;
        windowClass.lpfnWndProc = RecordingProc;
        windowClass.hInstance = GetModuleHandleA(nullptr);
        windowClass.hCursor = LoadCursorA(nullptr, IDC_ARROW);
        windowClass.lpszClassName = kClassName;
        ASSERT_NE(RegisterClassExA(&windowClass), 0);
    }
    void TearDown() override {
        for (HWND window : created_) DestroyWindow(window);
        UnregisterClassA(kClassName, GetModuleHandleA(nullptr));
        sim::ResetMachine();
        EXPECT_EQ(sim::LiveObjectCount(), 0);
    }

    // A window as the saver makes it: default place, client 640x480.
    HWND SaverWindow(int show = SW_SHOWDEFAULT) {
        HWND window =
            CreateWindowExA(0, kClassName, "Saver", kSaverStyle, CW_USEDEFAULT, CW_USEDEFAULT,
                            640 + 2 * GetSystemMetrics(SM_CXDLGFRAME),
                            480 + 2 * GetSystemMetrics(SM_CYDLGFRAME) + GetSystemMetrics(SM_CYMENU),
                            nullptr, nullptr, GetModuleHandleA(nullptr), nullptr);
        if (window) {
            created_.push_back(window);
            if (show != SW_HIDE) {
                ShowWindow(window, show);
                UpdateWindow(window);
            }
        }
        return window;
    }

    // Takes every waiting message; dispatches each when asked.
    std::vector<MSG> Drain(bool dispatch = false) {
        std::vector<MSG> taken;
        MSG message;
        while (PeekMessageA(&message, nullptr, 0, 0, PM_REMOVE)) {
            taken.push_back(message);
            if (dispatch) DispatchMessageA(&message);
            if (message.message == WM_QUIT || taken.size() > 1000) break;
        }
        return taken;
    }

    std::vector<HWND> created_;
};

}  // namespace winsim::testing
