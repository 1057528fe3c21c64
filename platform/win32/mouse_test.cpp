/*
 * Drives mouse input through a simulated machine: moves, buttons and wheel turns are injected, the
 * queue is drained, and the messages taken or those logged by the window procedures are checked.
 * Several tests first drain the move that is due because windows appeared, and clear the log just
 * before the step they study, so that the counts belong to that step. MouseRouting adds three
 * windows on two monitors for the tests about which window gets what.
 */
#include <algorithm>

#include "platform/testing/win32_machine.h"
#include "platform/win32/device_windows.h"
#include "platform/win32/pending_input.h"

namespace winsim::testing {
namespace {

// The words are read as signed, so 0xFFFF gives -1, not 65535. It also serves for the desktop
// positions in frame and wheel messages.
POINT ClientPoint(LPARAM lParam) {
    return POINT{static_cast<SHORT>(LOWORD(lParam)), static_cast<SHORT>(HIWORD(lParam))};
}

// Paints and frame moves are left out, so a count of one means one WM_MOUSEMOVE.
std::vector<MSG> MouseMoves(const std::vector<MSG>& messages) {
    std::vector<MSG> moves;
    for (const MSG& m : messages)
        if (m.message == WM_MOUSEMOVE) moves.push_back(m);
    return moves;
}

TEST_F(HeadlessMachine, WindowAppearingUnderTheCursorGetsOneSetCursorAndOneMouseMove) {
    POINT cursor;
    ASSERT_TRUE(GetCursorPos(&cursor));
    EXPECT_EQ(cursor.x, 512);  // the cursor starts in the middle of the first monitor
    EXPECT_EQ(cursor.y, 384);

    HWND window = SaverWindow();
    // Drops what creating and showing the window logged, so entry 0 below is the first message of
    // the drain.
    Log().clear();
    std::vector<MSG> moves = MouseMoves(Drain(true));
    ASSERT_EQ(moves.size(), 1u);
    EXPECT_EQ(moves[0].hwnd, window);
    // The client area starts inside the dialog frame, below the caption: (26+3, 26+3+20).
    POINT client = ClientPoint(moves[0].lParam);
    EXPECT_EQ(client.x, 512 - 29);
    EXPECT_EQ(client.y, 384 - 49);
    ASSERT_GE(Log().size(), 2u);
    EXPECT_EQ(Log()[0].message, static_cast<UINT>(WM_SETCURSOR));  // before the move itself
    EXPECT_EQ(LOWORD(Log()[0].lParam), HTCLIENT);
    EXPECT_EQ(HIWORD(Log()[0].lParam), WM_MOUSEMOVE);
    EXPECT_EQ(Log()[1].message, static_cast<UINT>(WM_MOUSEMOVE));

    EXPECT_TRUE(Drain().empty());  // the cursor has not moved since
    // Window and position equal the last ones reported, so a due move is dropped rather than
    // queued.
    ShowWindow(window, SW_SHOW);   // nor does showing it again move anything
    EXPECT_TRUE(MouseMoves(Drain()).empty());
}

TEST_F(HeadlessMachine, WindowAwayFromTheCursorGetsNoMouseMove) {
    // Covers x 700 to 799 and y 500 to 599, while the cursor rests at (512, 384), so showing it
    // makes no move due.
    HWND window = CreateWindowExA(0, kClassName, "", WS_POPUP, 700, 500, 100, 100, nullptr, nullptr,
                                  nullptr, nullptr);
    created_.push_back(window);
    ShowWindow(window, SW_SHOW);
    EXPECT_TRUE(MouseMoves(Drain()).empty());
}

TEST_F(HeadlessMachine, MouseMovesArriveInClientCoordinatesOfTheWindowUnderTheCursor) {
    // Both monitors are given at x 0, yet the cases below expect the second to start at 1024,
    // right of the first.
    sim::SetMonitors({{0, 0, 1024, 768, 60}, {0, 0, 800, 600, 60}});
    HWND first = SaverWindow();
    HWND second = SaverWindow();
    ASSERT_TRUE(SetFullScreen(first, 0));
    ASSERT_TRUE(SetFullScreen(second, 1));
    RECT client;
    ASSERT_TRUE(GetClientRect(second, &client));
    EXPECT_EQ(client.right, 800);  // a full-screen window is all client area
    // Takes the move due from the windows appearing, so each case sees its own move alone.
    Drain(true);

    struct Case {
        POINT desktop;
        HWND window;
        POINT client;
    };
    // Client positions are desktop minus monitor origin: 1823 - 1024 = 799, the second monitor's
    // last column. (5000, -40) is first held to (1823, 0) and so gives (799, 0).
    const Case cases[] = {
        {{100, 200}, first, {100, 200}},
        {{1024 + 10, 20}, second, {10, 20}},
        {{1823, 599}, second, {799, 599}},
        {{5000, -40}, second, {799, 0}},  // held to the edge of the desktop
    };
    for (const Case& c : cases) {
        sim::InjectMouseMove(c.desktop.x, c.desktop.y);
        std::vector<MSG> moves = MouseMoves(Drain(true));
        ASSERT_EQ(moves.size(), 1u);
        EXPECT_EQ(moves[0].hwnd, c.window);
        POINT got = ClientPoint(moves[0].lParam);
        EXPECT_EQ(got.x, c.client.x);
        EXPECT_EQ(got.y, c.client.y);
    }

    // Moves waiting together for the same window are merged into the latest.
    sim::InjectMouseMove(1, 1);
    sim::InjectMouseMove(2, 3);
    std::vector<MSG> moves = MouseMoves(Drain());
    ASSERT_EQ(moves.size(), 1u);
    // y is 3 in the second move and 1 in the first, so this tells which one survived.
    EXPECT_EQ(ClientPoint(moves[0].lParam).y, 3);
}

TEST_F(HeadlessMachine, FullScreenSwitchBeforeTheFirstLookGivesOneMoveFromTheFinalLayout) {
    HWND window = SaverWindow();
    // The queue is not read between the two layouts, so the due move is worked out once, from the
    // full-screen one, where client and desktop positions agree at (512, 384).
    ASSERT_TRUE(SetFullScreen(window, 0));
    std::vector<MSG> moves = MouseMoves(Drain(true));
    ASSERT_EQ(moves.size(), 1u);
    EXPECT_EQ(ClientPoint(moves[0].lParam).x, 512);
    EXPECT_EQ(ClientPoint(moves[0].lParam).y, 384);
    EXPECT_TRUE(MouseMoves(Drain()).empty());

    ASSERT_TRUE(LeaveFullScreen(window));
    RECT rect, client;
    GetWindowRect(window, &rect);
    GetClientRect(window, &client);
    // Leaving full screen restores the framed window: its old left edge and a 640 by 480 client
    // area.
    EXPECT_EQ(rect.left, 26);
    EXPECT_EQ(client.right, 640);
    EXPECT_EQ(client.bottom, 480);
    EXPECT_FALSE(SetFullScreen(window, 1));  // no second monitor
    EXPECT_FALSE(SetFullScreen(nullptr, 0));
}

// The messages a pointer brings, as the windows received them.
std::vector<Received> MouseMessagesReceived() {
    std::vector<Received> mouse;
    for (const Received& r : Log())
        if (r.message == WM_SETCURSOR || r.message == WM_MOUSEACTIVATE ||
            (r.message >= WM_NCMOUSEMOVE && r.message <= WM_NCMBUTTONUP) ||
            (r.message >= WM_MOUSEFIRST && r.message <= WM_MOUSELAST))
            mouse.push_back(r);
    return mouse;
}

// Windows of every kind side by side on two monitors of different sizes: a pop-up and a framed
// window on the first, a full-screen window on the second.
class MouseRouting : public HeadlessMachine {
  protected:
    void SetUp() override {
        HeadlessMachine::SetUp();
        // The second monitor's part of the desktop starts at x 1280. The cursor, in the middle of
        // the first at (640, 512), falls in framed_ and outside popup_.
        sim::SetMonitors({{0, 0, 1280, 1024, 60}, {0, 0, 1024, 768, 60}});
        popup_ = Create(WS_POPUP, 100, 150, 300, 200);
        framed_ = Create(kSaverStyle, 500, 400, 646, 509);  // client from (503, 423)
        fullScreen_ = Create(WS_POPUP, 0, 0, 100, 100);
        ASSERT_TRUE(SetFullScreen(fullScreen_, 1));
    }

    HWND Create(DWORD style, int x, int y, int width, int height) {
        HWND window = CreateWindowExA(0, kClassName, "", style, x, y, width, height, nullptr,
                                      nullptr, nullptr, nullptr);
        created_.push_back(window);
        ShowWindow(window, SW_SHOW);
        return window;
    }

    void Click(display::MouseButton button) {
        // Both are injected before the drain, yet their flags differ, as they are worked out input
        // by input: the press counts its button, the release no longer does.
        sim::InjectMouseButtonDown(button);
        sim::InjectMouseButtonUp(button);
        Drain(true);
    }

    HWND popup_ = nullptr, framed_ = nullptr, fullScreen_ = nullptr;
};

TEST_F(MouseRouting, ButtonsGoToTheWindowUnderTheCursorAndMoveNothing) {
    // Only the window that appeared under the cursor (the middle of the first monitor) hears
    // of it.
    Drain(true);
    std::vector<Received> appeared = MouseMessagesReceived();
    // Two entries: the WM_SETCURSOR and then the move, 640 - 503 = 137 pixels into the client
    // area.
    ASSERT_EQ(appeared.size(), 2u);
    EXPECT_EQ(appeared[1].message, static_cast<UINT>(WM_MOUSEMOVE));
    EXPECT_EQ(appeared[1].window, framed_);
    EXPECT_EQ(ClientPoint(appeared[1].lParam).x, 640 - 503);

    struct Button {
        display::MouseButton button;
        UINT down, up, frameDown, frameUp;
        WPARAM held;
    };
    const Button buttons[] = {
        {display::MouseButton::Left, WM_LBUTTONDOWN, WM_LBUTTONUP, WM_NCLBUTTONDOWN, WM_NCLBUTTONUP,
         MK_LBUTTON},
        {display::MouseButton::Right, WM_RBUTTONDOWN, WM_RBUTTONUP, WM_NCRBUTTONDOWN,
         WM_NCRBUTTONUP, MK_RBUTTON},
        {display::MouseButton::Middle, WM_MBUTTONDOWN, WM_MBUTTONUP, WM_NCMBUTTONDOWN,
         WM_NCMBUTTONUP, MK_MBUTTON},
    };
    struct Place {
        POINT desktop;
        HWND window;
        WORD hitTest;
        POINT client;  // the position the messages carry: client, or desktop over a frame
    };
    // popup_ starts at (100, 150), so (150, 200) is client (50, 50); the client area of framed_
    // starts at (503, 423), so (700, 600) is (197, 177). (600, 410) lies above y 423, in the
    // caption, and stays in desktop coordinates.
    const Place places[] = {
        {{150, 200}, popup_, HTCLIENT, {50, 50}},
        {{700, 600}, framed_, HTCLIENT, {197, 177}},
        {{1280 + 10, 700}, fullScreen_, HTCLIENT, {10, 700}},
        {{1280 + 1023, 0}, fullScreen_, HTCLIENT, {1023, 0}},
        {{600, 410}, framed_, HTCAPTION, {600, 410}},
        {{50, 900}, nullptr, HTNOWHERE, {}},  // the bare desktop: no window hears of it
    };
    for (const Place& place : places) {
        sim::InjectMouseMove(place.desktop.x, place.desktop.y);
        // The move is taken here, so a WM_MOUSEMOVE brought by a click would show up as an extra
        // message.
        Drain(true);
        for (const Button& b : buttons) {
            SCOPED_TRACE(::testing::Message() << "at " << place.desktop.x << "," << place.desktop.y
                                              << " message " << b.down);
            Log().clear();
            Click(b.button);
            std::vector<Received> got = MouseMessagesReceived();
            // Activation is offered at most on a place's first press, as the window then has the
            // focus; left in, it would spoil the count of four for that button alone.
            std::erase_if(got, [](const Received& r) { return r.message == WM_MOUSEACTIVATE; });
            if (!place.window) {
                EXPECT_TRUE(got.empty());
                continue;
            }
            const bool client = place.hitTest == HTCLIENT;
            // The cursor is chosen before each message, then the press, then the release.
            ASSERT_EQ(got.size(), 4u);
            for (size_t i = 0; i < 4; ++i) EXPECT_EQ(got[i].window, place.window);
            const UINT down = client ? b.down : b.frameDown, up = client ? b.up : b.frameUp;
            EXPECT_EQ(got[0].message, static_cast<UINT>(WM_SETCURSOR));
            EXPECT_EQ(got[0].lParam, MAKELPARAM(place.hitTest, down));
            EXPECT_EQ(got[1].message, down);
            // A frame message has the hit-test code where a client message has the flags; a client
            // release carries 0, as no button is held any more.
            EXPECT_EQ(got[1].wParam, client ? b.held : place.hitTest);
            EXPECT_EQ(ClientPoint(got[1].lParam).x, place.client.x);
            EXPECT_EQ(ClientPoint(got[1].lParam).y, place.client.y);
            EXPECT_EQ(got[2].message, static_cast<UINT>(WM_SETCURSOR));
            EXPECT_EQ(got[2].lParam, MAKELPARAM(place.hitTest, up));
            EXPECT_EQ(got[3].message, up);
            EXPECT_EQ(got[3].wParam, client ? 0 : place.hitTest);
            EXPECT_EQ(got[3].lParam, got[1].lParam);
        }
    }
}

// A left button as the host reports it: where the pointer is.
display::InputEvent HostButton(display::InputEvent::Kind kind, int x, int y) {
    // Leaves the button and atCursor at their defaults; the test needs those to mean the left
    // button and a position that counts.
    display::InputEvent event;
    event.kind = kind;
    event.x = x;
    event.y = y;
    return event;
}

TEST_F(MouseRouting, HostButtonAwayFromTheCursorMovesItThereFirst) {
    Drain(true);
    // Where the cursor already is: the press alone, whichever window last heard of a move.
    QueueInput(HostButton(display::InputEvent::Kind::ButtonDown, 640, 512));
    std::vector<MSG> taken = Drain(true);
    ASSERT_EQ(taken.size(), 1u);
    EXPECT_EQ(taken[0].message, static_cast<UINT>(WM_LBUTTONDOWN));
    EXPECT_EQ(taken[0].hwnd, framed_);

    // Elsewhere, on the other monitor: the move, then the release, both to the window there.
    QueueInput(HostButton(display::InputEvent::Kind::ButtonUp, 1280 + 300, 300));
    taken = Drain(true);
    ASSERT_EQ(taken.size(), 2u);
    EXPECT_EQ(taken[0].message, static_cast<UINT>(WM_MOUSEMOVE));
    EXPECT_EQ(taken[1].message, static_cast<UINT>(WM_LBUTTONUP));
    for (const MSG& m : taken) {
        EXPECT_EQ(m.hwnd, fullScreen_);
        EXPECT_EQ(ClientPoint(m.lParam).x, 300);
        // pt holds the desktop position, 1580, where lParam holds the client one, 300.
        EXPECT_EQ(m.pt.x, 1280 + 300);
    }
}

TEST_F(MouseRouting, PressActivatesTheWindowUnlessItsAnswerDeclines) {
    // Puts the focus elsewhere, since a press on the focus window offers no activation.
    ASSERT_TRUE(SetFocusWindow(popup_));
    sim::InjectMouseMove(700, 600);
    Drain(true);
    Log().clear();
    Click(display::MouseButton::Right);
    std::vector<Received> got = MouseMessagesReceived();
    ASSERT_GE(got.size(), 2u);
    EXPECT_EQ(got[0].message, static_cast<UINT>(WM_MOUSEACTIVATE));
    EXPECT_EQ(got[0].window, framed_);
    EXPECT_EQ(got[0].wParam, reinterpret_cast<WPARAM>(framed_));
    EXPECT_EQ(got[0].lParam, MAKELPARAM(HTCLIENT, WM_RBUTTONDOWN));
    EXPECT_EQ(GetFocus(), framed_);
    EXPECT_EQ(std::count_if(got.begin(), got.end(),
                            [](const Received& r) { return r.message == WM_MOUSEACTIVATE; }),
              1);  // only a press, and only on a window not yet active

    // A window that answers "do not activate, and eat the click" gets neither.
    WNDCLASSEXA declining{};
    declining.cbSize = sizeof declining;
    declining.lpfnWndProc = [](HWND window, UINT message, WPARAM wParam, LPARAM lParam) -> LRESULT {
        LRESULT answer = RecordingProc(window, message, wParam, lParam);
        return message == WM_MOUSEACTIVATE ? MA_NOACTIVATEANDEAT : answer;
    };
    declining.lpszClassName = "Declining";
    ASSERT_NE(RegisterClassExA(&declining), 0);
    HWND window = CreateWindowExA(0, "Declining", "", WS_POPUP, 1000, 50, 100, 100, nullptr,
                                  nullptr, nullptr, nullptr);
    ShowWindow(window, SW_SHOWNOACTIVATE);
    // Whatever showing the window did to the focus, the press below starts with framed_ holding
    // it.
    ASSERT_TRUE(SetFocusWindow(framed_));
    sim::InjectMouseMove(1010, 60);
    Drain(true);
    Log().clear();
    sim::InjectMouseButtonDown(display::MouseButton::Left);
    Drain(true);
    EXPECT_EQ(GetFocus(), framed_);
    // WM_LBUTTONDOWN is absent because the press was eaten while being taken from the queue; the
    // cursor is still chosen for it.
    EXPECT_EQ(MessagesReceived(), (std::vector<UINT>{WM_MOUSEACTIVATE, WM_SETCURSOR}));
    // The window goes before its class, as Windows refuses to unregister a class that still has
    // windows.
    DestroyWindow(window);
    UnregisterClassA("Declining", nullptr);
}

TEST_F(MouseRouting, FlagsTellTheButtonsAndKeysHeldAndTheWheelGoesToTheFocus) {
    Drain(true);  // the windows' first paint
    ASSERT_TRUE(SetFocusWindow(popup_));
    sim::InjectMouseMove(1280 + 5, 6);
    sim::InjectKeyDown(VK_SHIFT);
    sim::InjectMouseButtonDown(display::MouseButton::Left);
    sim::InjectMouseButtonDown(display::MouseButton::Middle);
    std::vector<MSG> taken = Drain(true);
    ASSERT_FALSE(taken.empty());
    EXPECT_EQ(taken.back().message, static_cast<UINT>(WM_MBUTTONDOWN));
    // 1 + 16 + 4 = 21: the middle press counts itself, the left button and Shift already held.
    EXPECT_EQ(taken.back().wParam, static_cast<WPARAM>(MK_LBUTTON | MK_MBUTTON | MK_SHIFT));
    // GetKeyState marks a held key in the top bit, which makes the SHORT negative.
    EXPECT_LT(GetKeyState(VK_LBUTTON), 0);
    EXPECT_LT(GetKeyState(VK_MBUTTON), 0);
    EXPECT_EQ(GetKeyState(VK_RBUTTON), 0);

    // The wheel goes to the focus window, wherever the cursor is, with the desktop position.
    ASSERT_TRUE(SetFocusWindow(popup_));
    // The focus had to be set again because the left press on fullScreen_ took it; clearing now
    // leaves the log to the wheel.
    Log().clear();
    sim::InjectMouseWheel(-2);
    taken = Drain(true);
    ASSERT_EQ(taken.size(), 1u);
    EXPECT_EQ(taken[0].message, static_cast<UINT>(WM_MOUSEWHEEL));
    EXPECT_EQ(taken[0].hwnd, popup_);
    // -2 * 120 = -240, which comes back with its sign from the high word; the flags are in the low
    // word.
    EXPECT_EQ(GET_WHEEL_DELTA_WPARAM(taken[0].wParam), -2 * WHEEL_DELTA);
    EXPECT_EQ(GET_KEYSTATE_WPARAM(taken[0].wParam), MK_LBUTTON | MK_MBUTTON | MK_SHIFT);
    EXPECT_EQ(ClientPoint(taken[0].lParam).x, 1280 + 5);
    EXPECT_EQ(MessagesReceived(), std::vector<UINT>{WM_MOUSEWHEEL});  // no cursor to choose

    sim::InjectMouseButtonUp(display::MouseButton::Left);
    sim::InjectMouseButtonUp(display::MouseButton::Middle);
    taken = Drain(true);
    ASSERT_EQ(taken.size(), 2u);
    // Releases are gathered in order: after the left one 16 + 4 = 20 remains, after the middle one
    // Shift alone, which this test does not release.
    EXPECT_EQ(taken[0].wParam, static_cast<WPARAM>(MK_MBUTTON | MK_SHIFT));
    EXPECT_EQ(taken[1].wParam, static_cast<WPARAM>(MK_SHIFT));
    EXPECT_EQ(GetKeyState(VK_LBUTTON), 0);
    EXPECT_EQ(GetKeyState(VK_MBUTTON), 0);
}

TEST_F(HeadlessMachine, CursorHidesWhenSetToNone) {
    HCURSOR arrow = LoadCursorA(nullptr, IDC_ARROW);
    ASSERT_NE(arrow, nullptr);
    SetCursor(arrow);
    // SetCursor returns the cursor it replaces, so the second call gives back the null set by the
    // first.
    EXPECT_EQ(SetCursor(nullptr), arrow);
    EXPECT_EQ(SetCursor(nullptr), nullptr);
    // The display count starts at 0 here and the cursor shows while it is not negative. ShowCursor
    // returns the new count, so -1 means hidden and 0 shown again.
    EXPECT_EQ(ShowCursor(FALSE), -1);
    EXPECT_EQ(ShowCursor(TRUE), 0);
}

}  // namespace
}  // namespace winsim::testing
