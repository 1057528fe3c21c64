// The keyboard focus given back as it was when the saver ends.
//
// The toolkit gives its windows the focus, and without a window manager it does so with nowhere
// to revert to: once the saver's windows are gone the focus would be None and no window would
// get a key. The focus found at start is put back at the end, whenever the saver's end left it
// on a window of the saver or nowhere. The work is done on a connection of its own, which
// outlives the toolkit's when another client kills that one (xkill).
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace display {

class FocusReturn {
  public:
    // Connects to the server DISPLAY names and notes where the focus is. Null with a reason
    // when there is no server.
    static std::unique_ptr<FocusReturn> Open(std::string& error);
    ~FocusReturn();
    FocusReturn(const FocusReturn&) = delete;
    FocusReturn& operator=(const FocusReturn&) = delete;

    // Puts the focus noted at start back where it is now on one of `saverWindows` or nowhere;
    // a focus someone else has moved on is left alone. Waits until the server has done it.
    void GiveBack(const std::vector<uint64_t>& saverWindows);

  private:
    struct Connection;
    FocusReturn() = default;

    std::unique_ptr<Connection> x_;
    uint64_t focus_ = 0;  // a window, or Xlib's PointerRoot or None
    int revertTo_ = 0;
};

}  // namespace display
