// A small fixed-size pool of worker threads: the asynchronous runtime of the
// core. Asynchronous commands and background tasks are posted to it and
// nobody waits for them; the pool drains its queue before it is destroyed.
#pragma once

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

namespace lodra {

class TaskPool {
public:
    explicit TaskPool(std::size_t threads);
    // Runs every task still queued, then joins the workers.
    ~TaskPool();
    TaskPool(TaskPool const&) = delete;
    TaskPool& operator=(TaskPool const&) = delete;

    void post(std::function<void()> task);

    // Blocks until the queue is empty and no task is running (tests).
    void wait_idle();

private:
    void work();

    std::mutex mutex_;
    std::condition_variable has_work_;
    std::condition_variable idle_;
    std::deque<std::function<void()>> queue_;
    std::size_t running_ = 0;
    bool stopping_ = false;
    std::vector<std::jthread> workers_;
};

} // namespace lodra
