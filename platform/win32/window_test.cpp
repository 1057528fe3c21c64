/*
 * Drives window classes, windows, messages and monitors of a simulated Win32 layer through
 * ordinary API calls, then checks return values, error codes and what the sim functions report.
 * Most tests open windows of the fixture's class with SaverWindow and read what the window
 * procedure was sent through Log or MessagesReceived. A test that destroys such windows itself
 * also empties created_, so that no dead handle stays in it.
 */
#include <algorithm>

#include "platform/testing/win32_machine.h"
#include "platform/win32/device_windows.h"

namespace winsim::testing {
namespace {

// Each case copies a valid structure and spoils one field, so a refusal can only come from that
// field.
TEST_F(HeadlessMachine, RegisterClassChecksItsArguments) {
    WNDCLASSEXA good{};
    good.cbSize = sizeof good;
    good.lpfnWndProc = RecordingProc;
    good.lpszClassName = "Another Class";

    struct Case {
        const char* what;
        void (*spoil)(WNDCLASSEXA&);
        DWORD error;
    };
    // On a 64-bit build WNDCLASSEXA takes 80 bytes, so a cbSize of 48 is refused. The last case
    // collides with a class that already exists, since class names compare without regard to case.
    const Case cases[] = {
        {"size of the 32-bit structure", [](WNDCLASSEXA& c) { c.cbSize = 48; },
         ERROR_INVALID_PARAMETER},
        {"no procedure", [](WNDCLASSEXA& c) { c.lpfnWndProc = nullptr; }, ERROR_INVALID_PARAMETER},
        {"no name", [](WNDCLASSEXA& c) { c.lpszClassName = nullptr; }, ERROR_INVALID_PARAMETER},
        {"empty name", [](WNDCLASSEXA& c) { c.lpszClassName = ""; }, ERROR_INVALID_PARAMETER},
        {"name taken, other case", [](WNDCLASSEXA& c) { c.lpszClassName = "TEST WINDOW CLASS"; },
         ERROR_CLASS_ALREADY_EXISTS},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        WNDCLASSEXA spoilt = good;
        c.spoil(spoilt);
        // Four cases expect the same code, so a value left by the case before would hide a call
        // that set none.
        SetLastError(0);
        EXPECT_EQ(RegisterClassExA(&spoilt), 0);
        EXPECT_EQ(GetLastError(), c.error);
    }
    EXPECT_EQ(RegisterClassExA(nullptr), 0);
    // The unspoilt structure must still register, which shows that the refusals above were due to
    // the spoilt fields.
    ATOM atom = RegisterClassExA(&good);
    EXPECT_NE(atom, 0);
    // The lower-case name finds "Another Class", and the null instance matches the hInstance left
    // zero in the structure.
    EXPECT_TRUE(UnregisterClassA("another class", nullptr));
}

TEST_F(HeadlessMachine, ClassCannotGoWhileItsWindowsLive) {
    HWND first = SaverWindow();
    HWND second = SaverWindow();
    ASSERT_TRUE(first && second);
    // Two windows count as 2: the registered class is not among the live objects.
    EXPECT_EQ(sim::LiveObjectCount(), 2);
    // Forgets the events so far, so the list compared at the end starts here.
    sim::ClearEvents();
    EXPECT_FALSE(UnregisterClassA(kClassName, GetModuleHandleA(nullptr)));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_CLASS_HAS_WINDOWS));
    EXPECT_TRUE(DestroyWindow(first));
    // One of the two windows is still alive, and that is enough to hold the class.
    EXPECT_FALSE(UnregisterClassA(kClassName, GetModuleHandleA(nullptr)));
    EXPECT_TRUE(DestroyWindow(second));
    EXPECT_FALSE(DestroyWindow(second));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_WINDOW_HANDLE));
    EXPECT_TRUE(UnregisterClassA(kClassName, GetModuleHandleA(nullptr)));
    EXPECT_FALSE(UnregisterClassA(kClassName, GetModuleHandleA(nullptr)));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_CLASS_DOES_NOT_EXIST));
    EXPECT_EQ(sim::LiveObjectCount(), 0);
    // Only what really went is noted, in order, for tear-down checks.
    EXPECT_EQ(sim::Events(),
              (std::vector<std::string>{"DestroyWindow", "DestroyWindow", "UnregisterClassA"}));
    created_.clear();
}

TEST_F(HeadlessMachine, InjectedFaultsFailTheCallsTheSaverChecks) {
    sim::SetFailing("CreateWindowExA");
    EXPECT_EQ(SaverWindow(), nullptr);
    // A call that is made to fail is counted all the same.
    EXPECT_EQ(sim::CallCount("CreateWindowExA"), 1);
    EXPECT_EQ(sim::LiveObjectCount(), 0);
    EXPECT_TRUE(Log().empty());  // the procedure never ran

    sim::SetFailing("RegisterClassExA");
    WNDCLASSEXA windowClass{};
    windowClass.cbSize = sizeof windowClass;
    windowClass.lpfnWndProc = RecordingProc;
    windowClass.lpszClassName = "Unregistered";
    EXPECT_EQ(RegisterClassExA(&windowClass), 0);
    // Passing false lifts the fault. The same structure now registers, so the failure above did
    // not come from its contents.
    sim::SetFailing("RegisterClassExA", false);
    EXPECT_NE(RegisterClassExA(&windowClass), 0);
}

TEST_F(HeadlessMachine, SaverWindowHasTheAskedClientSizeAndCascades) {
    HWND first = SaverWindow();
    HWND second = SaverWindow();
    RECT client, rect;
    ASSERT_TRUE(GetClientRect(first, &client));
    EXPECT_EQ(client.right, 640);
    EXPECT_EQ(client.bottom, 480);
    ASSERT_TRUE(GetWindowRect(first, &rect));
    // Each new window is placed 26 pixels further right and down: the first at 26, the second at 2
    // * 26 = 52.
    EXPECT_EQ(rect.left, 26);
    EXPECT_EQ(rect.top, 26);
    ASSERT_TRUE(GetWindowRect(second, &rect));
    EXPECT_EQ(rect.left, 52);
    EXPECT_EQ(rect.top, 52);

    // The rectangle grows outwards from the client area, so its left and top go below zero and
    // only the differences give the outer size. The frame counts twice, once for each side.
    RECT adjusted{0, 0, 640, 480};
    ASSERT_TRUE(AdjustWindowRectEx(&adjusted, kSaverStyle, FALSE, 0));
    EXPECT_EQ(adjusted.right - adjusted.left, 640 + 2 * GetSystemMetrics(SM_CXDLGFRAME));
    EXPECT_EQ(adjusted.bottom - adjusted.top,
              480 + 2 * GetSystemMetrics(SM_CYDLGFRAME) + GetSystemMetrics(SM_CYMENU));

    char text[64];
    EXPECT_EQ(GetWindowTextA(first, text, sizeof text), 5);
    EXPECT_STREQ(text, "Saver");
    // Of the five bytes offered one goes to the terminator, which leaves four characters, the
    // length returned.
    EXPECT_EQ(GetClassNameA(second, text, 5), 4);  // cut to fit, terminated
    EXPECT_STREQ(text, "Test");
}

TEST_F(HeadlessMachine, CreateShowUpdateDestroySendTheirMessagesInOrder) {
    HWND window = SaverWindow();
    std::vector<UINT> got = MessagesReceived();
    // Stops the test here if too little was logged, before the indexing below.
    ASSERT_GE(got.size(), 3u);
    EXPECT_EQ(got[0], static_cast<UINT>(WM_NCCREATE));
    EXPECT_EQ(got[1], static_cast<UINT>(WM_CREATE));
    EXPECT_EQ(got.back(), static_cast<UINT>(WM_PAINT));  // UpdateWindow paints at once
    // Showing and focus are only looked for: their place between creation and painting is left
    // open.
    EXPECT_NE(std::find(got.begin(), got.end(), WM_SHOWWINDOW), got.end());
    EXPECT_NE(std::find(got.begin(), got.end(), WM_SETFOCUS), got.end());
    EXPECT_EQ(GetFocus(), window);
    EXPECT_TRUE(IsWindowVisible(window));

    // With the log emptied, whatever is read below was sent after creation.
    Log().clear();
    EXPECT_TRUE(UpdateWindow(window));  // painted already: nothing to do
    EXPECT_TRUE(Log().empty());

    EXPECT_TRUE(DestroyWindow(window));
    got = MessagesReceived();
    ASSERT_GE(got.size(), 2u);
    // WM_DESTROY comes while the window still exists, and WM_NCDESTROY is the last message it
    // gets.
    EXPECT_EQ(got[got.size() - 2], static_cast<UINT>(WM_DESTROY));
    EXPECT_EQ(got.back(), static_cast<UINT>(WM_NCDESTROY));
    EXPECT_FALSE(IsWindow(window));
    EXPECT_EQ(GetFocus(), nullptr);
    created_.clear();
}

// Answering WM_CREATE with -1 makes CreateWindowExA destroy the window and return null. Other
// messages go on to RecordingProc, so WM_NCCREATE is answered as usual and creation gets as far as
// WM_CREATE.
LRESULT CALLBACK RefusingProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    if (message == WM_CREATE) return -1;
    return RecordingProc(window, message, wParam, lParam);
}

TEST_F(HeadlessMachine, WindowRefusingCreationIsNotCreated) {
    WNDCLASSEXA windowClass{};
    windowClass.cbSize = sizeof windowClass;
    windowClass.lpfnWndProc = RefusingProc;
    windowClass.lpszClassName = "Refusing";
    ASSERT_NE(RegisterClassExA(&windowClass), 0);
    EXPECT_EQ(
        CreateWindowExA(0, "Refusing", "", 0, 0, 0, 10, 10, nullptr, nullptr, nullptr, nullptr),
        nullptr);
    EXPECT_EQ(sim::LiveObjectCount(), 0);
    EXPECT_TRUE(UnregisterClassA("Refusing", nullptr));  // no window of it is left
}

TEST_F(HeadlessMachine, BadArgumentsFailWithoutHarm) {
    // Makes a handle that was valid once, for the calls below that must refuse a dead window.
    HWND stale = SaverWindow();
    DestroyWindow(stale);
    created_.clear();
    RECT rect;
    MSG message{};
    EXPECT_EQ(
        CreateWindowExA(0, "No Such Class", "", 0, 0, 0, 1, 1, nullptr, nullptr, nullptr, nullptr),
        nullptr);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_CANNOT_FIND_WND_CLASS));
    // A WS_CHILD window needs a parent, and none is given.
    EXPECT_EQ(CreateWindowExA(0, kClassName, "", WS_CHILD, 0, 0, 1, 1, nullptr, nullptr, nullptr,
                              nullptr),
              nullptr);
    // Here the class is good and only the parent handle is dead.
    EXPECT_EQ(CreateWindowExA(0, kClassName, "", 0, 0, 0, 1, 1, stale, nullptr, nullptr, nullptr),
              nullptr);
    EXPECT_FALSE(ShowWindow(stale, SW_SHOW));
    EXPECT_FALSE(UpdateWindow(stale));
    EXPECT_FALSE(GetClientRect(stale, &rect));
    EXPECT_FALSE(PostMessageA(stale, WM_USER, 0, 0));
    EXPECT_EQ(SendMessageA(stale, WM_USER, 0, 0), 0);
    EXPECT_EQ(DefWindowProcA(stale, WM_CLOSE, 0, 0), 0);
    EXPECT_FALSE(PeekMessageA(nullptr, nullptr, 0, 0, PM_REMOVE));
    EXPECT_FALSE(PeekMessageA(&message, stale, 0, 0, PM_REMOVE));
    // GetMessageA reports an error as -1, apart from the 0 that stands for WM_QUIT, so a loop that
    // tests only for non-zero would run on.
    EXPECT_EQ(GetMessageA(&message, stale, 0, 0), -1);
    EXPECT_EQ(DispatchMessageA(nullptr), 0);
    EXPECT_FALSE(TranslateMessage(nullptr));
    // The address of a local RECT serves as a handle that is not null but belongs to no cursor.
    EXPECT_EQ(SetCursor(reinterpret_cast<HCURSOR>(&rect)), nullptr);
    // IDC_ARROW is a system cursor, found with a null module and not among the program's own
    // resources.
    EXPECT_EQ(LoadCursorA(GetModuleHandleA(nullptr), IDC_ARROW), nullptr);
    EXPECT_EQ(GetModuleHandleA("d3d9.dll"), nullptr);
    EXPECT_EQ(sim::LiveObjectCount(), 0);
}

TEST_F(HeadlessMachine, DefaultProcedureClosesButNeverQuits) {
    HWND window = SaverWindow();
    // Alt+F4 as the default procedure gets it: close, destroy, and no WM_QUIT.
    DefWindowProcA(window, WM_SYSKEYDOWN, VK_F4, LPARAM(1) << 29);
    // Bit 29 of lParam says that Alt is held, which makes F4 a request to close. The window is
    // gone as soon as the call returns, with no message loop run in between.
    EXPECT_FALSE(IsWindow(window));
    created_.clear();
    // Posting WM_QUIT is left to a window's own procedure, so none may be waiting in the queue.
    for (const MSG& m : Drain()) EXPECT_NE(m.message, static_cast<UINT>(WM_QUIT));

    HWND other = SaverWindow();
    EXPECT_EQ(DefWindowProcA(other, WM_COMMAND, MAKEWPARAM(101, 1), 0), 0);
    EXPECT_EQ(DefWindowProcA(other, WM_SYSCOMMAND, SC_KEYMENU, 0), 0);
    EXPECT_TRUE(IsWindow(other));
    // Starts with no cursor, so the one found below must have been set by WM_SETCURSOR.
    SetCursor(nullptr);
    EXPECT_EQ(DefWindowProcA(other, WM_SETCURSOR, reinterpret_cast<WPARAM>(other),
                             MAKELPARAM(HTCLIENT, WM_MOUSEMOVE)),
              FALSE);
    // SetCursor returns the cursor it replaces, so passing null reads the current one.
    EXPECT_EQ(SetCursor(nullptr), LoadCursorA(nullptr, IDC_ARROW));  // the class cursor was set
}

TEST_F(HeadlessMachine, MonitorsAreEnumeratedLeftToRight) {
    // The monitors are laid side by side: the second starts at 800 and ends at 800 + 1280 = 2080.
    sim::SetMonitors({{0, 0, 800, 600, 60}, {0, 0, 1280, 1024, 60}});
    std::vector<RECT> seen;
    // The lambda captures nothing, or it could not be passed as a plain callback; the vector
    // travels through the LPARAM instead.
    auto collect = [](HMONITOR monitor, HDC, LPRECT rect, LPARAM data) -> BOOL {
        MONITORINFO info{};
        info.cbSize = sizeof info;
        EXPECT_TRUE(GetMonitorInfoA(monitor, &info));
        EXPECT_EQ(info.rcMonitor.left, rect->left);
        reinterpret_cast<std::vector<RECT>*>(data)->push_back(*rect);
        // TRUE asks for the next monitor; FALSE would end the enumeration.
        return TRUE;
    };
    EXPECT_TRUE(EnumDisplayMonitors(nullptr, nullptr, collect, reinterpret_cast<LPARAM>(&seen)));
    ASSERT_EQ(seen.size(), 2u);
    EXPECT_EQ(seen[1].left, 800);
    EXPECT_EQ(seen[1].right, 2080);
    EXPECT_EQ(GetSystemMetrics(SM_CMONITORS), 2);
    EXPECT_EQ(GetSystemMetrics(SM_CXVIRTUALSCREEN), 2080);

    seen.clear();
    sim::SetMonitors({});
    // With no monitors the call still succeeds and the callback is not run.
    EXPECT_TRUE(EnumDisplayMonitors(nullptr, nullptr, collect, reinterpret_cast<LPARAM>(&seen)));
    EXPECT_TRUE(seen.empty());
    EXPECT_FALSE(EnumDisplayMonitors(nullptr, nullptr, nullptr, 0));
}

}  // namespace
}  // namespace winsim::testing
