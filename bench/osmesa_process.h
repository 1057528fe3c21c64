// Runs an OsmesaFrame in a child process of its own. llvmpipe reads LP_NUM_THREADS once per
// process (its screen is made with the first context and then shared), so each thread count
// needs a fresh process. The child times each frame itself; the parent only asks and reads.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <string>
#include <vector>

namespace bench {

class OsmesaProcess {
  public:
    // Forks the child, which makes the context with `threads` llvmpipe threads, compiles the
    // program and draws one frame. ok() is false, with error(), when any of that fails.
    OsmesaProcess(int width, int height, int threads);
    ~OsmesaProcess();
    OsmesaProcess(const OsmesaProcess&) = delete;
    OsmesaProcess& operator=(const OsmesaProcess&) = delete;

    bool ok() const { return error_.empty(); }
    const std::string& error() const { return error_; }
    // llvmpipe's rasterizer threads in the child, counted after its first frame.
    int rasterizerThreads() const { return rasterizerThreads_; }

    struct FrameResult {
        double seconds = 0;            // the frame in the child: clear, draw, glFinish
        double cpuSeconds = 0;         // CPU time of all the child's threads during the frame
        uint64_t allocations = 0;      // operator new calls in the child during the frame
        uint64_t heapAllocations = 0;  // blocks taken from its C heap (allocation_counter.h)
    };
    // Has the child draw one frame; false when the child is gone.
    bool Draw(FrameResult& result);
    // The child's last frame, top row first, 0xAARRGGBB; empty when the child is gone.
    std::vector<uint32_t> Pixels();

  private:
    bool Send(char command);
    bool Receive(void* data, size_t size);

    pid_t child_ = -1;
    int toChild_ = -1;
    int fromChild_ = -1;
    int rasterizerThreads_ = 0;
    std::string error_;
};

}  // namespace bench
