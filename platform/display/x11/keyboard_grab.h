// The keyboard held for the saver on an X connection of its own.
//
// The toolkit lets go of a keyboard grab whenever one of its windows gains or loses the focus,
// and another program could take the keyboard before it was taken again: keys would then reach
// a window behind the saver. A grab made on a connection the toolkit does not know is let go of
// only here. It is made on the root window, which is always viewable, so that nothing the
// window manager does with the saver's windows (reparenting, restacking, a monitor switched
// off) ends it either.
//
// While the grab is held every key goes to this connection; Forward hands the keys on to a
// window of the toolkit's, as the server would have sent them, so that they are read, named
// and repeated exactly like keys typed into that window.
//
// While another program holds the keyboard, a thread of its own asks for it again every few
// milliseconds: the server tells nobody when a grab ends, and until the keyboard is ours keys
// go to whatever window has the focus.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

namespace display {

class KeyboardGrab {
  public:
    // Connects to the server DISPLAY names. Null with a reason when there is none.
    static std::unique_ptr<KeyboardGrab> Open(std::string& error);
    ~KeyboardGrab();
    KeyboardGrab(const KeyboardGrab&) = delete;
    KeyboardGrab& operator=(const KeyboardGrab&) = delete;

    // Takes the keyboard, or keeps it. False while another program holds it (it is then taken
    // as soon as that one lets go, until Release), or once the connection is lost.
    bool Take();
    // Lets go of the keyboard, and stops asking for it; keys go to the focus window again.
    void Release();
    bool Held() const { return held_.load(); }
    // Sends every key read since the last call to `window`, a window of the toolkit's
    // connection, and waits until the server has passed them on.
    void Forward(uint64_t window);

  private:
    struct Connection;
    KeyboardGrab() = default;
    // Asks the server once; with mutex_ held.
    bool TryGrab();
    void KeepAsking();

    std::unique_ptr<Connection> x_;
    std::mutex mutex_;  // around grabbing and letting go, from both threads
    std::condition_variable wake_;
    bool wanted_ = false;
    std::atomic<bool> held_{false};
    std::thread asking_;
};

}  // namespace display
