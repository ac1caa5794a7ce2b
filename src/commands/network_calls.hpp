// Where the page's calls and the program's own background work run, besides
// the host's task pool:
//   - NetworkCallPool: workers of their own for everything that waits on an
//     outside service (a model's answer may take minutes, a stalled peer
//     holds a request to its time limit). The task pool serves every other
//     asynchronous command and the page's assets with a handful of workers;
//     a few stalled requests there would leave every screen queued behind
//     them.
//   - SyncCallLane: one worker that runs the page's sync commands one after
//     the other, in the order the page sent them, so a read sent after a
//     write always sees it. They take the database lock anyway, so one
//     worker costs them nothing; it is never the window's own thread.
// Start-up registers both as managed states; a host without them (a test's
// host) runs that work on its task pool.
#pragma once

#include <cstddef>
#include <functional>

#include "commands/host.hpp"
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

class SyncCallLane {
public:
    void post(std::function<void()> task) { worker_.post(std::move(task)); }
    void wait_idle() { worker_.wait_idle(); }

private:
    TaskPool worker_{1};
};

// Runs `task`, which waits on an outside service, on the network pool.
inline void spawn_network_wait(Host& host, std::function<void()> task) {
    if (auto const network = host.states().get<NetworkCallPool>()) {
        network->post(std::move(task));
    } else {
        host.spawn(std::move(task));
    }
}

// Runs `task`, a sync command of the page, after every one sent before it.
inline void spawn_in_arrival_order(Host& host, std::function<void()> task) {
    if (auto const lane = host.states().get<SyncCallLane>()) {
        lane->post(std::move(task));
    } else {
        host.spawn(std::move(task));
    }
}

// Blocks until the host's task pool, the network pool and the sync lane have
// run out of work (tests, the console program). A task of one may start
// work on another, hence a second round.
inline void wait_for_all_work(ManagedStates& states, TaskPool& task_pool) {
    auto const network = states.get<NetworkCallPool>();
    auto const sync_calls = states.get<SyncCallLane>();
    for (int round = 0; round < 2; ++round) {
        if (sync_calls) sync_calls->wait_idle();
        task_pool.wait_idle();
        if (network) network->wait_idle();
    }
}

} // namespace lodra::commands
