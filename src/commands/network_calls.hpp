// Workers of their own for the commands that wait on an outside service (a
// model's answer may take minutes, a key test up to its time limit). The
// task pool serves every asynchronous command of the page with a handful of
// workers; a few stalled AI calls on it would leave every other command
// queued behind them. Rows registered with Registry::network_async run here
// when start-up has registered this state, and on the task pool otherwise.
#pragma once

#include <cstddef>
#include <functional>

#include "core/task_pool.hpp"

namespace lodra::commands {

class NetworkCallPool {
public:
    static constexpr std::size_t kDefaultWorkers = 16;
    explicit NetworkCallPool(std::size_t workers = kDefaultWorkers) : pool_(workers) {}

    void post(std::function<void()> task) { pool_.post(std::move(task)); }
    void wait_idle() { pool_.wait_idle(); }

private:
    TaskPool pool_;
};

} // namespace lodra::commands
