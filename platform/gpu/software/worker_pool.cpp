// The device's worker threads.
#include "platform/gpu/software/worker_pool.h"

namespace gpu::software {

// Spreads the items of one job over threads that sleep between jobs. Run publishes the job under
// the mutex and raises generation_; each worker sees the new number and claims items alongside the
// caller. Run returns once all workers have reported back.
WorkerPool::WorkerPool(int participants) {
    for (int i = 1; i < participants; ++i) threads_.emplace_back([this, i] { WorkerLoop(i); });
}

WorkerPool::~WorkerPool() {
    {
        std::lock_guard lock(mutex_);
        stopping_ = true;
    }
    wake_.notify_all();
    for (std::thread& t : threads_) t.join();
}

void WorkerPool::Work(int participant) {
    // Each fetch_add gives an item to one participant only. The last claim of each lands past the
    // end, so 3 items and 2 participants leave next_ at 5.
    for (int item = next_.fetch_add(1); item < count_; item = next_.fetch_add(1))
        call_(context_, item, participant);
}

void WorkerPool::Run(int count, Call call, void* context) {
    if (count <= 0) return;
    if (threads_.empty() || count == 1) {
        for (int i = 0; i < count; ++i) call(context, i, 0);
        return;
    }
    {
        std::lock_guard lock(mutex_);
        call_ = call;
        context_ = context;
        count_ = count;
        next_.store(0);
        busyWorkers_ = static_cast<int>(threads_.size());
        ++generation_;
    }
    wake_.notify_all();
    Work(0);
    std::unique_lock lock(mutex_);
    // Waits even for workers that got no item, since they still read the job's fields, which the
    // next Run overwrites.
    finished_.wait(lock, [this] { return busyWorkers_ == 0; });
}

void WorkerPool::WorkerLoop(int participant) {
    unsigned long seen = 0;
    for (;;) {
        {
            std::unique_lock lock(mutex_);
            wake_.wait(lock, [&] { return stopping_ || generation_ != seen; });
            if (stopping_) return;
            seen = generation_;
        }
        Work(participant);
        {
            std::lock_guard lock(mutex_);
            if (--busyWorkers_ == 0) finished_.notify_one();
        }
    }
}

}  // namespace gpu::software
