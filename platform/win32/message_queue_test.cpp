/*
 * Checks the order and the conditions in which posted, sent, input and quit messages reach a
 * program, using the calls the program itself would make. Tests make a window and usually drain
 * what showing it queued, so that later counts cover their own messages alone. Drain returns the
 * messages it takes; with `true` they are dispatched too, and then show up in Log().
 */
#include <csignal>
#include <thread>

#include "platform/testing/win32_machine.h"
#include "platform/win32/process_entry.h"

namespace winsim::testing {
namespace {

TEST_F(HeadlessMachine, PostedMessagesWaitSentOnesRunAtOnceQuitComesLast) {
    HWND window = SaverWindow();
    Drain(true);  // what showing the window queued
    Log().clear();

    EXPECT_TRUE(PostMessageA(window, WM_USER + 1, 11, 0));
    PostQuitMessage(7);
    EXPECT_TRUE(PostMessageA(nullptr, WM_USER + 2, 0, 0));  // a thread message
    // SendMessageA runs the window procedure before it returns and passes by the queue, so this
    // one overtakes the message posted earlier.
    EXPECT_EQ(SendMessageA(window, WM_USER + 3, 0, 0), 0);
    ASSERT_EQ(Log().size(), 1u);  // only the sent one has arrived
    EXPECT_EQ(Log()[0].message, static_cast<UINT>(WM_USER + 3));
    EXPECT_TRUE(PostMessageA(window, WM_USER + 4, 0, 0));

    MSG message;
    ASSERT_TRUE(PeekMessageA(&message, nullptr, 0, 0, PM_NOREMOVE));
    EXPECT_EQ(message.message, static_cast<UINT>(WM_USER + 1));  // looked at, still there
    // A filter skips to the first message it admits.
    ASSERT_TRUE(PeekMessageA(&message, nullptr, WM_USER + 4, WM_USER + 4, PM_REMOVE));
    EXPECT_EQ(message.message, static_cast<UINT>(WM_USER + 4));
    // Thread messages only.
    ASSERT_TRUE(PeekMessageA(&message, reinterpret_cast<HWND>(-1), 0, 0, PM_REMOVE));
    EXPECT_EQ(message.message, static_cast<UINT>(WM_USER + 2));
    EXPECT_EQ(message.hwnd, nullptr);

    // The quit was asked for second, yet it comes out after everything that was posted.
    std::vector<MSG> rest = Drain(true);
    ASSERT_EQ(rest.size(), 2u);
    EXPECT_EQ(rest[0].message, static_cast<UINT>(WM_USER + 1));
    EXPECT_EQ(rest[0].wParam, 11u);
    EXPECT_EQ(rest[1].message, static_cast<UINT>(WM_QUIT));
    EXPECT_EQ(rest[1].wParam, 7u);
    EXPECT_FALSE(PeekMessageA(&message, nullptr, 0, 0, PM_REMOVE));   // the quit was taken
    EXPECT_EQ(Log().back().message, static_cast<UINT>(WM_USER + 1));  // dispatched to the window
}

TEST_F(HeadlessMachine, QuitIsHandedOutWhateverTheFilterOnceTheQueueIsEmpty) {
    HWND window = SaverWindow();
    Drain(true);
    PostMessageA(window, WM_USER, 0, 0);
    PostQuitMessage(3);
    MSG message;
    // WM_USER is still waiting, but the filter admits only key messages. To this look the queue is
    // empty, so the quit is handed out, and the next look finds WM_USER untouched.
    ASSERT_TRUE(PeekMessageA(&message, nullptr, WM_KEYFIRST, WM_KEYLAST, PM_REMOVE));
    EXPECT_EQ(message.message, static_cast<UINT>(WM_QUIT));
    ASSERT_TRUE(PeekMessageA(&message, nullptr, 0, 0, PM_REMOVE));
    EXPECT_EQ(message.message, static_cast<UINT>(WM_USER));
    PostMessageA(window, WM_USER + 1, 0, 0);
    PostQuitMessage(4);
    EXPECT_EQ(GetMessageA(&message, nullptr, 0, 0), TRUE);
    EXPECT_EQ(message.message, static_cast<UINT>(WM_USER + 1));
    // GetMessageA answers FALSE for WM_QUIT, which is what ends an ordinary message loop; the exit
    // code is in wParam.
    EXPECT_EQ(GetMessageA(&message, nullptr, 0, 0), FALSE);  // WM_QUIT
    EXPECT_EQ(message.wParam, 4u);
}

TEST_F(HeadlessMachine, DestroyRequestPostedToTheWindowIsOnlyAMessage) {
    // The saver posts WM_DESTROY to end: the window must live on until it is destroyed.
    HWND window = SaverWindow();
    Drain(true);
    Log().clear();
    PostMessageA(window, WM_DESTROY, 0, 0);
    std::vector<MSG> taken = Drain(true);
    ASSERT_EQ(taken.size(), 1u);
    EXPECT_EQ(taken[0].message, static_cast<UINT>(WM_DESTROY));
    EXPECT_TRUE(IsWindow(window));
    // One WM_DESTROY, from the dispatch. Had the window really been destroyed, IsWindow above
    // would have failed.
    EXPECT_EQ(MessagesReceived(), std::vector<UINT>{WM_DESTROY});
}

TEST_F(HeadlessMachine, TerminationSignalEndsTheLoopThroughWmQuit) {
    HWND window = SaverWindow();
    Drain(true);
    // Has to come before the signal is raised: the default action of SIGTERM would end the test
    // process.
    InstallQuitSignalHandlers();
    PostMessageA(window, WM_USER, 0, 0);
    // raise returns after the handler has run, so the request is already there when Drain starts.
    ASSERT_EQ(std::raise(SIGTERM), 0);
    std::vector<MSG> taken = Drain();
    ASSERT_EQ(taken.size(), 2u);
    EXPECT_EQ(taken[0].message, static_cast<UINT>(WM_USER));
    EXPECT_EQ(taken[1].message, static_cast<UINT>(WM_QUIT));
    EXPECT_EQ(taken[1].wParam, 0u);
    EXPECT_TRUE(Drain().empty());  // one signal, one quit
}

// Keys are injected from two threads while a third takes messages, so a missing lock would show as
// lost, doubled or swapped messages.
TEST_F(HeadlessMachine, InputInjectedFromOtherThreadsArrivesWholeAndInOrder) {
    HWND window = SaverWindow();
    Drain(true);
    // Two threads press keys of their own while this one takes messages.
    constexpr int kPresses = 500;
    auto press = [](uint32_t key) {
        for (int i = 0; i < kPresses; ++i) {
            sim::InjectKeyDown(key);
            sim::InjectKeyUp(key);
        }
    };
    std::thread first(press, 'A'), second(press, 'B');
    std::vector<MSG> taken;
    // Two threads with 500 presses and 500 releases each make 2000 messages. The limit on looks
    // ends the loop if some never arrive, and the count below then fails.
    for (int looks = 0; looks < 100000 && taken.size() < 4 * kPresses; ++looks)
        for (MSG m : Drain()) taken.push_back(m);
    first.join();
    second.join();
    for (MSG m : Drain()) taken.push_back(m);
    ASSERT_EQ(taken.size(), 4u * kPresses);
    // Each key's own presses and releases alternate, whatever came between them.
    for (WPARAM key : {WPARAM('A'), WPARAM('B')}) {
        // The expected message flips after each match, so a lost or doubled message breaks the
        // pattern where it happens.
        UINT expected = WM_KEYDOWN;
        int count = 0;
        for (const MSG& m : taken) {
            if (m.wParam != key) continue;
            ASSERT_EQ(m.hwnd, window);
            ASSERT_EQ(m.message, expected);
            expected = expected == WM_KEYDOWN ? WM_KEYUP : WM_KEYDOWN;
            ++count;
        }
        EXPECT_EQ(count, 2 * kPresses);
    }
}

// The queue is not drained first: the count of 10000 relies on showing a window leaving nothing
// among the posted messages.
TEST_F(HeadlessMachine, PostedQueueIsBounded) {
    HWND window = SaverWindow();
    int accepted = 0;
    while (accepted < 20000 && PostMessageA(window, WM_USER, 0, 0)) ++accepted;
    EXPECT_EQ(accepted, 10000);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_NOT_ENOUGH_QUOTA));
}

}  // namespace
}  // namespace winsim::testing
