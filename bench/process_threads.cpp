/*
 * Counts threads by walking the directory where Linux keeps one entry per thread of the calling
 * process.
 */
#include "bench/process_threads.h"

#include <filesystem>
#include <fstream>
#include <string>

namespace bench {

int ProcessThreadCount() {
    std::error_code error;
    int count = 0;
    // The error-code forms do not throw; a failure ends the loop with the count so far.
    for (auto it = std::filesystem::directory_iterator("/proc/self/task", error);
         !error && it != std::filesystem::directory_iterator(); it.increment(error))
        ++count;
    return count;
}

int LlvmpipeThreadCount() {
    int count = 0;
    std::error_code error;
    for (const auto& task : std::filesystem::directory_iterator("/proc/self/task", error)) {
        std::ifstream comm(task.path() / "comm");
        std::string name;
        // Searching backwards from position 0 is a prefix test: "llvmpipe-3" counts.
        if (std::getline(comm, name) && name.rfind("llvmpipe-", 0) == 0) ++count;
    }
    return count;
}

}  // namespace bench
