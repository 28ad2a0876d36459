// worker_pool.cpp - the pool's threads, queue and waiting.
#include "common/worker_pool.h"

#include <new>

namespace morl {

namespace {

// Scoped hold of a pthread mutex.
class Hold {
  public:
    explicit Hold(pthread_mutex_t& m) : m_(m) { pthread_mutex_lock(&m_); }
    ~Hold() { pthread_mutex_unlock(&m_); }
    Hold(const Hold&) = delete;
    Hold& operator=(const Hold&) = delete;

  private:
    pthread_mutex_t& m_;
};

}  // namespace

WorkerPool* WorkerPool::create(const Allocator& allocator, unsigned threads) {
    // Rounds the pool's size up to the alignment of pthread_t so the id array can follow it in the
    // same block: size 20 with alignment 8 gives 27 / 8 * 8 = 24.
    const std::size_t ids_offset = (sizeof(WorkerPool) + alignof(pthread_t) - 1) / alignof(pthread_t) * alignof(pthread_t);
    void* memory = allocator.allocate(ids_offset + threads * sizeof(pthread_t));
    if (!memory) return nullptr;
    WorkerPool* pool = new (memory) WorkerPool();
    pool->allocator_ = allocator;
    pool->ids_ = reinterpret_cast<pthread_t*>(static_cast<unsigned char*>(memory) + ids_offset);
    // A thread the system will not start is one worker fewer, not a failure.
    while (pool->started_ < threads &&
           pthread_create(&pool->ids_[pool->started_], nullptr, &WorkerPool::thread_main, pool) == 0)
        ++pool->started_;
    return pool;
}

void WorkerPool::destroy(WorkerPool* pool) {
    if (!pool) return;
    // Emptying the queue first matters: serve() returns only when the queue is empty, so workers
    // would otherwise run every queued task before the joins finish.
    pool->cancel_all();
    {
        Hold hold(pool->lock_);
        pool->stopping_ = true;
        pthread_cond_broadcast(&pool->work_ready_);
    }
    for (unsigned i = 0; i < pool->started_; ++i) pthread_join(pool->ids_[i], nullptr);
    pthread_cond_destroy(&pool->work_ready_);
    pthread_cond_destroy(&pool->work_done_);
    pthread_mutex_destroy(&pool->lock_);
    // Copied out because the allocator lives inside the block it is about to release.
    const Allocator allocator = pool->allocator_;
    pool->~WorkerPool();
    allocator.release(pool);
}

void* WorkerPool::thread_main(void* self) {
    static_cast<WorkerPool*>(self)->serve();
    return nullptr;
}

void WorkerPool::serve() {
    // Held throughout the loop except while a task runs, so run() may itself call submit() without
    // deadlock.
    Hold hold(lock_);
    for (;;) {
        while (!head_ && !stopping_) pthread_cond_wait(&work_ready_, &lock_);
        if (!head_) return;  // stopping, and nothing left that anyone waits for
        PoolTask* task = head_;
        head_ = task->next;
        if (!head_) tail_ = nullptr;
        ++running_;
        pthread_mutex_unlock(&lock_);
        task->run(task);
        pthread_mutex_lock(&lock_);
        --running_;
        // Last touch of the task: once the lock is released, a waiter may see it done and reuse or
        // free its memory.
        task->done = true;
        // Waiters for different tasks and cancel_all() share this condition, so waking just one
        // could wake the wrong one.
        pthread_cond_broadcast(&work_done_);
    }
}

void WorkerPool::submit(PoolTask* task) {
    if (started_ == 0) {
        task->done = false;
        task->run(task);
        task->done = true;
        return;
    }
    Hold hold(lock_);
    task->next = nullptr;
    task->done = false;
    if (tail_) tail_->next = task;
    else head_ = task;
    tail_ = task;
    // One wake-up is enough for one task, as a busy worker checks the queue again before it
    // sleeps.
    pthread_cond_signal(&work_ready_);
}

bool WorkerPool::finished(PoolTask* task) {
    Hold hold(lock_);
    return task->done;
}

void WorkerPool::wait(PoolTask* task) {
    Hold hold(lock_);
    while (!task->done) pthread_cond_wait(&work_done_, &lock_);
}

void WorkerPool::cancel_all() {
    Hold hold(lock_);
    for (PoolTask* task = head_; task; task = task->next) task->done = true;
    // Must precede the wait, which releases the lock and would let workers take more tasks.
    head_ = tail_ = nullptr;
    while (running_ > 0) pthread_cond_wait(&work_done_, &lock_);
}

}  // namespace morl
