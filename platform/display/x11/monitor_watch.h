// Where the monitors are now. The toolkit reads the monitors' places and sizes once; a monitor
// that later changes mode or place would be left partly uncovered, or covered where it no
// longer is. This asks the X server (its RandR outputs) over a connection of its own, and only
// after the server has announced a change.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "platform/display/display_backend.h"

namespace display {

class MonitorWatch {
  public:
    // Ties each monitor to the output now showing exactly its area. Null with a reason when
    // there is no server or it has no RandR.
    static std::unique_ptr<MonitorWatch> Open(const std::vector<Monitor>& monitors,
                                              std::string& error);
    ~MonitorWatch();
    MonitorWatch(const MonitorWatch&) = delete;
    MonitorWatch& operator=(const MonitorWatch&) = delete;

    // True when a monitor moved, changed size or rate since the last call; `monitors` then
    // hold its new area and rate. A monitor switched off keeps its last area. Never blocks:
    // the server is asked only after it has sent word of a change.
    bool Update(std::vector<Monitor>& monitors);

  private:
    MonitorWatch() = default;
    struct Connection;
    std::unique_ptr<Connection> x_;
    std::vector<uint64_t> outputs_;  // per monitor; 0 when none showed its area
};

}  // namespace display
