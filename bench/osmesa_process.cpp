/*
 * Forks a child that owns the OsmesaFrame and talks to it over two pipes: one-byte commands go
 * down, raw binary values come up. Nothing marks where a reply starts or ends, so the order and
 * types written in ChildMain must match what the constructor, Draw and Pixels read. The
 * constructor blocks until the child has reported its start-up.
 */
#include "bench/osmesa_process.h"

#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>

#include "bench/allocation_counter.h"
#include "bench/osmesa_frame.h"
#include "bench/process_threads.h"
#include "model/coefficients.h"

namespace bench {

namespace {

const char kDraw = 'd';
const char kPixels = 'p';

// A pipe may take only part of the data, hence the loop. Size zero succeeds without a call, as for
// an empty error text.
bool WriteAll(int fd, const void* data, size_t size) {
    const char* bytes = static_cast<const char*>(data);
    while (size > 0) {
        const ssize_t written = write(fd, bytes, size);
        if (written <= 0) return false;
        bytes += written;
        size -= static_cast<size_t>(written);
    }
    return true;
}

// read gives 0 once the other side has closed its end, so a vanished partner shows up as false,
// even midway through a value.
bool ReadAll(int fd, void* data, size_t size) {
    char* bytes = static_cast<char*>(data);
    while (size > 0) {
        const ssize_t got = read(fd, bytes, size);
        if (got <= 0) return false;
        bytes += got;
        size -= static_cast<size_t>(got);
    }
    return true;
}

// Adds up all threads, so it can exceed wall time: four threads busy for 10 ms count as 40 ms.
double ProcessCpuSeconds() {
    timespec now{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &now);
    return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) * 1e-9;
}

// The child: answers commands until its input closes. First it reports its start-up: the
// error text's length and text (empty when ready), then the rasterizer thread count.
[[noreturn]] void ChildMain(int width, int height, int threads, int input, int output) {
    OsmesaFrame frame(width, height, threads);
    // Drawn before reporting, so first-frame costs stay out of the timed frames.
    if (frame.ok()) frame.Draw(kCoefficientSets[1]);
    const uint32_t errorLength = static_cast<uint32_t>(frame.error().size());
    const int32_t rasterizerThreads = LlvmpipeThreadCount();
    // A failed frame still sends all three values, so the parent gets the reason before the child
    // exits.
    if (!WriteAll(output, &errorLength, sizeof errorLength) ||
        !WriteAll(output, frame.error().data(), errorLength) ||
        !WriteAll(output, &rasterizerThreads, sizeof rasterizerThreads) || !frame.ok())
        _exit(1);

    char command = 0;
    while (ReadAll(input, &command, 1)) {
        if (command == kDraw) {
            // The counters are read outside the clocks and the wall clock innermost, so reading
            // them adds nothing to the measured seconds.
            const uint64_t allocationsBefore = AllocationCount();
            const uint64_t heapAllocationsBefore = HeapAllocationCount();
            const double cpuStart = ProcessCpuSeconds();
            const auto start = std::chrono::steady_clock::now();
            frame.Draw(kCoefficientSets[1]);
            const double seconds =
                std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
            const double cpuSeconds = ProcessCpuSeconds() - cpuStart;
            const uint64_t allocations = AllocationCount() - allocationsBefore;
            const uint64_t heapAllocations = HeapAllocationCount() - heapAllocationsBefore;
            if (!WriteAll(output, &seconds, sizeof seconds) ||
                !WriteAll(output, &cpuSeconds, sizeof cpuSeconds) ||
                !WriteAll(output, &allocations, sizeof allocations) ||
                !WriteAll(output, &heapAllocations, sizeof heapAllocations))
                break;
        } else if (command == kPixels) {
            const std::vector<uint32_t> pixels = frame.Pixels();
            const uint64_t count = pixels.size();
            if (!WriteAll(output, &count, sizeof count) ||
                !WriteAll(output, pixels.data(), pixels.size() * sizeof pixels[0]))
                break;
        } else {
            break;
        }
    }
    // _exit skips exit handlers and does not flush stdio buffers copied from the parent by fork,
    // which would print their text twice.
    _exit(0);
}

}  // namespace

OsmesaProcess::OsmesaProcess(int width, int height, int threads) {
    int down[2], up[2];
    if (pipe(down) != 0) {
        error_ = std::string("pipe: ") + std::strerror(errno);
        return;
    }
    if (pipe(up) != 0) {
        error_ = std::string("pipe: ") + std::strerror(errno);
        close(down[0]);
        close(down[1]);
        return;
    }
    child_ = fork();
    if (child_ == 0) {
        // If the child kept its copy of the write end, its own input would never close and its
        // command loop would not end.
        close(down[1]);
        close(up[0]);
        ChildMain(width, height, threads, down[0], up[1]);
    }
    // With up[1] left open here, a dead child would leave Receive waiting instead of reading end
    // of file.
    close(down[0]);
    close(up[1]);
    // Stored before the fork test, so the destructor closes both even when no child was made.
    toChild_ = down[1];
    fromChild_ = up[0];
    if (child_ < 0) {
        error_ = std::string("fork: ") + std::strerror(errno);
        return;
    }
    uint32_t errorLength = 0;
    if (!Receive(&errorLength, sizeof errorLength)) {
        error_ = "the OSMesa process ended at start-up";
        return;
    }
    std::string childError(errorLength, '\0');
    int32_t rasterizerThreads = 0;
    if (!Receive(childError.data(), errorLength) ||
        !Receive(&rasterizerThreads, sizeof rasterizerThreads)) {
        error_ = "the OSMesa process ended at start-up";
        return;
    }
    if (!childError.empty()) error_ = childError;
    rasterizerThreads_ = rasterizerThreads;
}

OsmesaProcess::~OsmesaProcess() {
    // Closing must come before waitpid: the child leaves its loop only at end of input, so waiting
    // first would hang.
    if (toChild_ >= 0) close(toChild_);  // the child ends when its input closes
    if (fromChild_ >= 0) close(fromChild_);
    if (child_ > 0) {
        int status = 0;
        waitpid(child_, &status, 0);
    }
}

bool OsmesaProcess::Send(char command) {
    return ok() && WriteAll(toChild_, &command, 1);
}

bool OsmesaProcess::Receive(void* data, size_t size) {
    return ReadAll(fromChild_, data, size);
}

// Reads in the order the child writes; on failure, result may be partly filled.
bool OsmesaProcess::Draw(FrameResult& result) {
    return Send(kDraw) && Receive(&result.seconds, sizeof result.seconds) &&
           Receive(&result.cpuSeconds, sizeof result.cpuSeconds) &&
           Receive(&result.allocations, sizeof result.allocations) &&
           Receive(&result.heapAllocations, sizeof result.heapAllocations);
}

std::vector<uint32_t> OsmesaProcess::Pixels() {
    uint64_t count = 0;
    if (!Send(kPixels) || !Receive(&count, sizeof count)) return {};
    std::vector<uint32_t> pixels(count);
    if (!Receive(pixels.data(), pixels.size() * sizeof pixels[0])) return {};
    return pixels;
}

}  // namespace bench
