/*
 * Runs posted functions on a fixed set of threads, which take them from one queue in the order
 * posted. One mutex guards the queue, the count of running tasks and the stop flag. has_work_
 * wakes workers, and idle_ wakes callers of wait_idle.
 */
#include "core/task_pool.hpp"

#include "core/logging.hpp"

namespace lodra {

TaskPool::TaskPool(std::size_t threads) {
    if (threads == 0) threads = 1;
    workers_.reserve(threads);
    for (std::size_t i = 0; i < threads; ++i) workers_.emplace_back([this] { work(); });
}

TaskPool::~TaskPool() {
    {
        std::lock_guard lock(mutex_);
        stopping_ = true;
    }
    has_work_.notify_all();
    workers_.clear(); // joins
}

void TaskPool::post(std::function<void()> task) {
    {
        std::lock_guard lock(mutex_);
        queue_.push_back(std::move(task));
    }
    has_work_.notify_one();
}

// Not to be called from a task: its own count in running_ would keep the wait from ending.
void TaskPool::wait_idle() {
    std::unique_lock lock(mutex_);
    idle_.wait(lock, [this] { return queue_.empty() && running_ == 0; });
}

void TaskPool::work() {
    for (;;) {
        std::function<void()> task;
        {
            std::unique_lock lock(mutex_);
            has_work_.wait(lock, [this] { return stopping_ || !queue_.empty(); });
            // The queue decides, not the stop flag, so tasks still queued at destruction run
            // first.
            if (queue_.empty()) return; // stopping and drained
            task = std::move(queue_.front());
            queue_.pop_front();
            // Counted under the lock that took the task, so wait_idle cannot mistake the gap
            // before it runs for idleness.
            ++running_;
        }
        try {
            task();
        } catch (std::exception const& error) {
            // Tasks report their own failures; one that escapes is a bug, but
            // it must not take a worker (or the process) down with it.
            log::error(log::target::kApp, "Background task failed: {}", error.what());
        } catch (...) {
            log::error(log::target::kApp, "Background task failed with an unknown error");
        }
        {
            std::lock_guard lock(mutex_);
            --running_;
            if (queue_.empty() && running_ == 0) idle_.notify_all();
        }
    }
}

} // namespace lodra
