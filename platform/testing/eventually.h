// Waiting for what another process, a server or a thread does in its own time.
#pragma once

#include <chrono>
#include <functional>
#include <thread>

// Repeats `check` every `pause` until it holds, for at most `seconds` (a bound on hanging, not
// a measure of speed); true as soon as it holds.
inline bool Eventually(double seconds, const std::function<bool()>& check,
                       std::chrono::milliseconds pause = std::chrono::milliseconds(50)) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
    while (std::chrono::steady_clock::now() < deadline) {
        if (check()) return true;
        std::this_thread::sleep_for(pause);
    }
    return check();
}
