// A Host without a window: used by the console form of the program and by
// tests that run start-up. Events have no page to go to and are dropped.
#pragma once

#include <filesystem>
#include <optional>

#include "commands/host.hpp"
#include "commands/network_calls.hpp"
#include "core/task_pool.hpp"

namespace lodra::app {

class ConsoleHost final : public commands::Host {
public:
    // With no folder given, the user's application-data folder is used.
    explicit ConsoleHost(std::optional<std::filesystem::path> app_data_dir = std::nullopt, std::size_t threads = 4);
    // Stops the background work (app/shutdown.hpp), then drains the pool;
    // the states go last.
    ~ConsoleHost() override;

    commands::ManagedStates& states() override { return states_; }
    void emit(std::string_view event, OrderedJson payload) override;
    Result<std::filesystem::path> app_data_dir() override;
    void spawn(std::function<void()> task) override { pool_.post(std::move(task)); }

    // Waits until every spawned task has finished, on the network pool and
    // the sync lane too.
    void wait_for_tasks() { commands::wait_for_all_work(states_, pool_); }

private:
    std::optional<std::filesystem::path> app_data_dir_;
    commands::ManagedStates states_;
    TaskPool pool_; // last: its workers may use the members above until joined
};

} // namespace lodra::app
