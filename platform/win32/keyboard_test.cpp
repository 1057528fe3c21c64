/*
 * Drives the simulated keyboard and checks the messages that come out of the queue. Type injects a
 * list of key steps, runs a pump until nothing waits and returns the key and character messages
 * that got through, so a test reads as keys in, messages out. Tests first make a window, since
 * keys need a focus window to go to, and call Type with no steps to empty the queue of what came
 * before. Dispatched messages and commands sent by accelerators are read from the fixture's Log()
 * instead.
 */
#include "platform/testing/win32_machine.h"
#include "platform/win32/embedded_resources.h"

namespace winsim::testing {
namespace {

// One change of one key. `key` is a virtual-key code; letters and digits use their upper-case
// character, such as 'X'.
struct KeyStep {
    bool down;
    uint32_t key;
};

// Presses and releases keys, returns the key and character messages the window gets from
// a pump that translates (and offers each message to `table` first when given).
std::vector<MSG> Type(std::initializer_list<KeyStep> steps, HACCEL table = nullptr,
                      HWND window = nullptr) {
    // All steps are injected before the first message is taken. Shift may thus already be released
    // when the pump reaches the A it was held for, and the tests still expect 'A': translation has
    // to follow the key state that goes with the message.
    for (const KeyStep& step : steps)
        step.down ? sim::InjectKeyDown(step.key) : sim::InjectKeyUp(step.key);
    std::vector<MSG> seen;
    MSG message;
    while (PeekMessageA(&message, nullptr, 0, 0, PM_REMOVE)) {
        // A message the table takes is neither translated, dispatched nor recorded, so the
        // returned list holds only what got past the accelerators.
        if (table && TranslateAcceleratorA(window, table, &message)) continue;
        // Must run before the next look at the queue: the character goes in ahead of the posted
        // messages, which gives the order down, char, up.
        TranslateMessage(&message);
        DispatchMessageA(&message);
        if (message.message >= WM_KEYFIRST && message.message <= WM_KEYLAST)
            seen.push_back(message);
    }
    return seen;
}

TEST_F(HeadlessMachine, SystemKeysAndKeyMessageBits) {
    HWND window = SaverWindow();
    // Takes whatever showing the window queued, so the first case sees its own keys alone.
    Type({});
    struct Case {
        const char* what;
        std::initializer_list<KeyStep> steps;
        UINT message;  // of the last key-down
        WPARAM key;
        bool altContext;
    };
    // Alt itself, F10 and a key pressed with Alt come as WM_SYSKEYDOWN. F10 does so without the
    // Alt bit, and Ctrl+Alt+X shows the reverse: an ordinary WM_KEYDOWN with the Alt bit set.
    // Right Alt is reported under the general code VK_MENU.
    const Case cases[] = {
        {"Alt itself", {{true, VK_MENU}}, WM_SYSKEYDOWN, VK_MENU, true},
        {"right Alt", {{true, VK_RMENU}}, WM_SYSKEYDOWN, VK_MENU, true},
        {"F10", {{true, VK_F10}}, WM_SYSKEYDOWN, VK_F10, false},
        {"X with Alt", {{true, VK_MENU}, {true, 'X'}}, WM_SYSKEYDOWN, 'X', true},
        {"X", {{true, 'X'}}, WM_KEYDOWN, 'X', false},
        {"Shift", {{true, VK_SHIFT}}, WM_KEYDOWN, VK_SHIFT, false},
        {"F1", {{true, VK_F1}}, WM_KEYDOWN, VK_F1, false},
        {"Escape", {{true, VK_ESCAPE}}, WM_KEYDOWN, VK_ESCAPE, false},
        {"a key with no code of its own", {{true, 0xFF}}, WM_KEYDOWN, 0xFF, false},
        {"X with Ctrl+Alt",
         {{true, VK_CONTROL}, {true, VK_MENU}, {true, 'X'}},
         WM_KEYDOWN,
         'X',
         true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::vector<MSG> seen = Type(c.steps);
        // Modifiers come first in the steps, so the last key-down belongs to the key under test.
        // The pointer reaches into `seen`, which must stay unchanged while it is used.
        const MSG* last = nullptr;
        for (const MSG& m : seen)
            if (m.message == WM_KEYDOWN || m.message == WM_SYSKEYDOWN) last = &m;
        ASSERT_NE(last, nullptr);
        EXPECT_EQ(last->hwnd, window);
        EXPECT_EQ(last->message, c.message);
        EXPECT_EQ(last->wParam, c.key);
        // Bit 29 is the context code: Alt was down when the key was pressed.
        EXPECT_EQ((last->lParam >> 29) & 1, c.altContext ? 1 : 0);
        EXPECT_EQ(last->lParam & 0xFFFF, 1);     // repeat count
        EXPECT_EQ((last->lParam >> 30) & 3, 0);  // was up, is down
        // Let go of everything again.
        for (uint32_t key :
             {uint32_t('X'), uint32_t(VK_F10), uint32_t(VK_F1), uint32_t(VK_ESCAPE),
              uint32_t(VK_SHIFT), uint32_t(VK_CONTROL), uint32_t(VK_MENU), uint32_t(VK_RMENU)})
            sim::InjectKeyUp(key);
        // Takes the release messages too, so the next case starts with an empty queue and no key
        // held.
        Type({});
    }

    // A second press without a release between is an automatic repeat: it gives another key-down
    // and another character.
    std::vector<MSG> seen = Type({{true, 'X'}, {true, 'X'}, {false, 'X'}});
    ASSERT_EQ(seen.size(), 5u);                      // down, char, repeated down, char, up
    EXPECT_EQ((seen[0].lParam >> 16) & 0xFF, 0x2D);  // the scan code of X
    EXPECT_EQ((seen[2].lParam >> 30) & 1, 1);        // the repeat was down before
    EXPECT_EQ(seen[4].message, static_cast<UINT>(WM_KEYUP));
    // A release has both bits set, 30 for "was down" and 31 for "is going up", hence binary 11, or
    // 3.
    EXPECT_EQ((seen[4].lParam >> 30) & 3, 3);

    seen = Type({{true, VK_UP}, {false, VK_UP}});
    ASSERT_EQ(seen.size(), 2u);
    // The arrow shares scan code 0x48 with 8 on the numeric keypad; only the extended bit 24 tells
    // them apart.
    EXPECT_EQ((seen[0].lParam >> 16) & 0xFF, 0x48);
    EXPECT_EQ((seen[0].lParam >> 24) & 1, 1);  // an extended key
}

TEST_F(HeadlessMachine, TranslateMessageMakesCharacters) {
    SaverWindow();
    Type({});
    struct Case {
        const char* what;
        std::initializer_list<KeyStep> steps;
        UINT message;  // 0: no character at all
        WPARAM character;
    };
    // Ctrl with a letter gives its place in the alphabet: 'C' - 'A' + 1 = 67 - 65 + 1 = 3. With
    // Alt the character comes as WM_SYSCHAR, and in lower case because Shift is up.
    const Case cases[] = {
        {"a", {{true, 'A'}, {false, 'A'}}, WM_CHAR, 'a'},
        {"A", {{true, VK_SHIFT}, {true, 'A'}, {false, 'A'}, {false, VK_SHIFT}}, WM_CHAR, 'A'},
        {"!", {{true, VK_LSHIFT}, {true, '1'}, {false, '1'}, {false, VK_LSHIFT}}, WM_CHAR, '!'},
        {"5", {{true, '5'}, {false, '5'}}, WM_CHAR, '5'},
        {"Enter", {{true, VK_RETURN}, {false, VK_RETURN}}, WM_CHAR, '\r'},
        {"Ctrl+C",
         {{true, VK_CONTROL}, {true, 'C'}, {false, 'C'}, {false, VK_CONTROL}},
         WM_CHAR,
         3},
        {"Alt+X", {{true, VK_MENU}, {true, 'X'}, {false, 'X'}, {false, VK_MENU}}, WM_SYSCHAR, 'x'},
        {"F1", {{true, VK_F1}, {false, VK_F1}}, 0, 0},
        {"Shift alone", {{true, VK_SHIFT}, {false, VK_SHIFT}}, 0, 0},
        {"arrow", {{true, VK_LEFT}, {false, VK_LEFT}}, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::vector<MSG> characters;
        for (const MSG& m : Type(c.steps))
            if (m.message == WM_CHAR || m.message == WM_SYSCHAR) characters.push_back(m);
        if (c.message == 0) {
            EXPECT_TRUE(characters.empty());
            continue;
        }
        // Exactly one, because the release of a key makes no character.
        ASSERT_EQ(characters.size(), 1u);
        EXPECT_EQ(characters[0].message, c.message);
        EXPECT_EQ(characters[0].wParam, c.character);
    }
}

// FVIRTKEY makes the key a virtual-key code instead of a character, and FALT asks for Alt. The 101
// here is the command's id; the table below has the same number, but as its resource id.
const ACCEL kAccelerators[] = {{FVIRTKEY | FALT, VK_RETURN, 101}};
const EmbeddedAcceleratorTable kTables[] = {{101, kAccelerators, 1}};
const EmbeddedResourceSet kSet{nullptr, 0, kTables, 1};

TEST_F(HeadlessMachine, AltEnterIsTakenByTheAcceleratorPlainEnterIsNot) {
    // Has to come before LoadAcceleratorsA, which looks the table up by its number.
    EmbeddedResourceRegistration registration(kSet);
    HWND window = SaverWindow();
    HACCEL table = LoadAcceleratorsA(nullptr, MAKEINTRESOURCEA(101));
    ASSERT_NE(table, nullptr);
    Type({});
    Log().clear();

    std::vector<MSG> reached = Type(
        {{true, VK_MENU}, {true, VK_RETURN}, {false, VK_RETURN}, {false, VK_MENU}}, table, window);
    std::vector<Received> commands;
    // The command goes straight to the window procedure, so it is found in the log and not among
    // the messages the pump returned.
    for (const Received& r : Log())
        if (r.message == WM_COMMAND) commands.push_back(r);
    ASSERT_EQ(commands.size(), 1u);
    EXPECT_EQ(commands[0].window, window);
    // The low word is the command id and the high word 1 marks an accelerator: 65536 + 101 =
    // 65637.
    EXPECT_EQ(commands[0].wParam, MAKEWPARAM(101, 1));
    for (const MSG& m : reached)
        EXPECT_FALSE(m.message == WM_SYSKEYDOWN && m.wParam == VK_RETURN)
            << "Alt+Enter reached the window";

    Log().clear();
    reached = Type({{true, VK_RETURN}, {false, VK_RETURN}}, table, window);
    for (const Received& r : Log()) EXPECT_NE(r.message, static_cast<UINT>(WM_COMMAND));
    ASSERT_FALSE(reached.empty());
    EXPECT_EQ(reached[0].message, static_cast<UINT>(WM_KEYDOWN));
    EXPECT_EQ(reached[0].wParam, static_cast<WPARAM>(VK_RETURN));

    Log().clear();
    // Modifiers must match exactly. The entry names Alt without Shift, so holding Shift as well
    // makes it a different key.
    Type({{true, VK_SHIFT},
          {true, VK_MENU},
          {true, VK_RETURN},
          {false, VK_RETURN},
          {false, VK_MENU},
          {false, VK_SHIFT}},
         table, window);
    for (const Received& r : Log())
        EXPECT_NE(r.message, static_cast<UINT>(WM_COMMAND)) << "Shift+Alt+Enter";

    EXPECT_EQ(LoadAcceleratorsA(nullptr, MAKEINTRESOURCEA(102)), nullptr);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_RESOURCE_NAME_NOT_FOUND));
    // A handle that is no accelerator table, here the address of a local message, must be answered
    // with 0.
    MSG message{window, WM_KEYDOWN, VK_RETURN, 0, 0, {}};
    EXPECT_EQ(TranslateAcceleratorA(window, reinterpret_cast<HACCEL>(&message), &message), 0);
}

TEST_F(HeadlessMachine, KeysGoToTheFocusWindowAndNowhereWithoutOne) {
    HWND first = SaverWindow();
    HWND second = SaverWindow();
    Type({});
    std::vector<MSG> seen = Type({{true, 'Q'}});
    ASSERT_FALSE(seen.empty());
    EXPECT_EQ(seen[0].hwnd, second);  // shown last
    ShowWindow(first, SW_SHOW);
    // Q was pressed while `second` had the focus. Its release goes to `first`, because each input
    // is aimed at the window that has the focus when it is handled.
    seen = Type({{false, 'Q'}});
    ASSERT_FALSE(seen.empty());
    EXPECT_EQ(seen[0].hwnd, first);
    ShowWindow(first, SW_HIDE);
    ShowWindow(second, SW_HIDE);
    EXPECT_EQ(GetFocus(), nullptr);
    // With no focus window the keys are dropped, not kept for a window shown later.
    EXPECT_TRUE(Type({{true, 'Q'}, {false, 'Q'}}).empty());
}

TEST_F(HeadlessMachine, InputWaitingForAWindowGoesWithIt) {
    HWND window = SaverWindow();
    Drain(true);
    sim::InjectKeyDown('Q');
    sim::InjectMouseMove(100, 100);
    MSG message;
    // A look that takes nothing turns the input into messages for the window...
    ASSERT_FALSE(PeekMessageA(&message, nullptr, WM_USER, WM_USER, PM_REMOVE));
    // PM_NOREMOVE proves that the key-down waits for the window and leaves it there, so that
    // destroying the window has something to drop.
    ASSERT_TRUE(PeekMessageA(&message, nullptr, WM_KEYDOWN, WM_KEYDOWN, PM_NOREMOVE));
    ASSERT_TRUE(DestroyWindow(window));
    created_.clear();
    // ...which are not handed out once it has gone.
    for (const MSG& m : Drain()) EXPECT_NE(m.hwnd, window) << "message " << m.message;
}

}  // namespace
}  // namespace winsim::testing
