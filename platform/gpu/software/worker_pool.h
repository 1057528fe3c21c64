// A fixed set of threads, created once with the device, that run the items of one job
// together with the calling thread. Running a job allocates nothing.
#pragma once

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <thread>
#include <vector>

namespace gpu::software {

class WorkerPool {
  public:
    // `participants` threads in all, the caller included (at least 1).
    explicit WorkerPool(int participants);
    ~WorkerPool();
    WorkerPool(const WorkerPool&) = delete;
    WorkerPool& operator=(const WorkerPool&) = delete;

    int participants() const { return static_cast<int>(threads_.size()) + 1; }

    // Calls fn(item, participant) for every item in [0, count), spread over the threads;
    // participant 0 is the caller. Returns when all items are done.
    template <class Fn>
    void ParallelFor(int count, Fn& fn) {
        Run(
            count,
            [](void* context, int item, int participant) {
                (*static_cast<Fn*>(context))(item, participant);
            },
            &fn);
    }

  private:
    using Call = void (*)(void*, int, int);
    void Run(int count, Call call, void* context);
    void Work(int participant);
    void WorkerLoop(int participant);

    std::vector<std::thread> threads_;
    std::mutex mutex_;
    std::condition_variable wake_;
    std::condition_variable finished_;
    unsigned long generation_ = 0;
    bool stopping_ = false;
    int busyWorkers_ = 0;
    Call call_ = nullptr;
    void* context_ = nullptr;
    int count_ = 0;
    std::atomic<int> next_{0};
};

}  // namespace gpu::software
