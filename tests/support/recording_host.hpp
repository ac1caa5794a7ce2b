// A Host without a window, for tests of command bodies and the dispatcher:
// real managed states, events recorded (thread-safely) for later reading, an
// application-data folder given at construction (normally a TempDir), and a
// real task pool whose work tests can wait for.
#pragma once

#include <cstddef>
#include <filesystem>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "commands/host.hpp"
#include "core/task_pool.hpp"

namespace lodra::testing {

struct RecordedEvent {
    std::string name;
    OrderedJson payload;
};

class RecordingHost final : public commands::Host {
public:
    explicit RecordingHost(std::filesystem::path app_data_dir, std::size_t worker_threads = 4);
    // Waits for every spawned task before the states go away.
    ~RecordingHost() override;

    commands::ManagedStates& states() override { return states_; }
    void emit(std::string_view event, OrderedJson payload) override;
    Result<std::filesystem::path> app_data_dir() override;
    void spawn(std::function<void()> task) override;

    // Registers a managed state (shorthand for states().manage()).
    template <typename T>
    std::shared_ptr<T> manage(std::shared_ptr<T> value) {
        states_.manage(value);
        return states_.get<T>();
    }

    // Every event sent so far, in the order they were sent.
    std::vector<RecordedEvent> events() const;
    // Only the events with this name.
    std::vector<RecordedEvent> events_named(std::string_view name) const;
    void clear_events();

    // Blocks until every spawned task has finished.
    void wait_for_tasks();

    // From now on app_data_dir() fails with this error (nullopt: succeeds
    // again), as a shell that cannot resolve the folder would.
    void set_app_data_dir_error(std::optional<AppError> error);

private:
    commands::ManagedStates states_;
    std::filesystem::path app_data_dir_;
    mutable std::mutex mutex_; // guards events_ and app_data_dir_error_
    std::vector<RecordedEvent> events_;
    std::optional<AppError> app_data_dir_error_;
    TaskPool pool_;
};

} // namespace lodra::testing
