#include "platform/win32/test_support.h"
#include "platform/win32/winsim_hooks.h"

namespace winsim::testing {
namespace {

POINT ClientPoint(LPARAM lParam) {
    return POINT{static_cast<SHORT>(LOWORD(lParam)), static_cast<SHORT>(HIWORD(lParam))};
}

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
    ShowWindow(window, SW_SHOW);   // nor does showing it again move anything
    EXPECT_TRUE(MouseMoves(Drain()).empty());
}

TEST_F(HeadlessMachine, WindowAwayFromTheCursorGetsNoMouseMove) {
    HWND window = CreateWindowExA(0, kClassName, "", WS_POPUP, 700, 500, 100, 100, nullptr, nullptr,
                                  nullptr, nullptr);
    created_.push_back(window);
    ShowWindow(window, SW_SHOW);
    EXPECT_TRUE(MouseMoves(Drain()).empty());
}

TEST_F(HeadlessMachine, MouseMovesArriveInClientCoordinatesOfTheWindowUnderTheCursor) {
    sim::SetMonitors({{0, 0, 1024, 768, 60}, {0, 0, 800, 600, 60}});
    HWND first = SaverWindow();
    HWND second = SaverWindow();
    ASSERT_TRUE(SetFullScreen(first, 0));
    ASSERT_TRUE(SetFullScreen(second, 1));
    RECT client;
    ASSERT_TRUE(GetClientRect(second, &client));
    EXPECT_EQ(client.right, 800);  // a full-screen window is all client area
    Drain(true);

    struct Case {
        POINT desktop;
        HWND window;
        POINT client;
    };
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
    EXPECT_EQ(ClientPoint(moves[0].lParam).y, 3);
}

TEST_F(HeadlessMachine, FullScreenSwitchBeforeTheFirstLookGivesOneMoveFromTheFinalLayout) {
    HWND window = SaverWindow();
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
    EXPECT_EQ(rect.left, 26);
    EXPECT_EQ(client.right, 640);
    EXPECT_EQ(client.bottom, 480);
    EXPECT_FALSE(SetFullScreen(window, 1));  // no second monitor
    EXPECT_FALSE(SetFullScreen(nullptr, 0));
}

TEST_F(HeadlessMachine, CursorHidesWhenSetToNone) {
    HCURSOR arrow = LoadCursorA(nullptr, IDC_ARROW);
    ASSERT_NE(arrow, nullptr);
    SetCursor(arrow);
    EXPECT_EQ(SetCursor(nullptr), arrow);
    EXPECT_EQ(SetCursor(nullptr), nullptr);
    EXPECT_EQ(ShowCursor(FALSE), -1);
    EXPECT_EQ(ShowCursor(TRUE), 0);
}

}  // namespace
}  // namespace winsim::testing
