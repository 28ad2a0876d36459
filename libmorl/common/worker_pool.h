// worker_pool.h - a fixed set of threads that run tasks from one queue.
//
// The pool is built on pthreads because starting a thread must be able to
// fail as a result, not as an exception: the library has none. A pool asked
// for N threads starts as many as the system allows, possibly none; with no
// thread, submit() runs the task on the calling thread, so a caller's code
// is the same either way. Tasks are intrusive (the caller owns their memory)
// and the pool never allocates after create(), so all of a stream's
// allocations stay on the thread that calls the stream's operations.
#pragma once

#include <pthread.h>

#include "common/stream_state.h"

namespace morl {

// One unit of work. The caller keeps it alive until it is done (or the
// pool is cancelled or destroyed).
struct PoolTask {
    void (*run)(PoolTask* task) = nullptr;
    PoolTask* next = nullptr;  // the queue's link
    bool done = true;          // read and written under the pool's lock
};

class WorkerPool {
  public:
    // A pool with up to `threads` threads; null when memory runs out.
    static WorkerPool* create(const Allocator& allocator, unsigned threads);
    // Drops queued tasks, waits for running ones, joins and frees.
    static void destroy(WorkerPool* pool);

    unsigned threads() const { return started_; }

    // Queues `task` (or runs it here, with no thread). Not for a task that
    // is queued or running.
    void submit(PoolTask* task);
    // Whether `task` has run, without waiting.
    bool finished(PoolTask* task);
    // Waits until `task` has run.
    void wait(PoolTask* task);
    // Drops the tasks not started (they count as done, never having run)
    // and waits for those running: afterwards no thread touches any task.
    void cancel_all();

    WorkerPool(const WorkerPool&) = delete;
    WorkerPool& operator=(const WorkerPool&) = delete;

  private:
    WorkerPool() = default;
    ~WorkerPool() = default;
    static void* thread_main(void* self);
    void serve();

    Allocator allocator_;
    pthread_mutex_t lock_ = PTHREAD_MUTEX_INITIALIZER;
    pthread_cond_t work_ready_ = PTHREAD_COND_INITIALIZER;  // a task queued, or stopping
    pthread_cond_t work_done_ = PTHREAD_COND_INITIALIZER;   // a task finished
    PoolTask* head_ = nullptr;  // queue, oldest first
    PoolTask* tail_ = nullptr;
    unsigned running_ = 0;      // tasks taken from the queue, not yet done
    bool stopping_ = false;
    unsigned started_ = 0;
    pthread_t* ids_ = nullptr;  // started_ of them, in the same allocation
};

}  // namespace morl
