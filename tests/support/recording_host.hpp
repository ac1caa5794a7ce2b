// A Host without a window, for tests of command bodies and the dispatcher:
// real managed states, events recorded (thread-safely) for later reading, an
// application-data folder given at construction (normally a TempDir), and a
// real task pool whose work tests can wait for.
//
// Header-only so that every test file can use it without a build change.
#pragma once

#include <cstddef>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app/shutdown.hpp"
#include "commands/host.hpp"
#include "commands/network_calls.hpp"
#include "core/task_pool.hpp"

namespace lodra::testing {

struct RecordedEvent {
    std::string name;
    OrderedJson payload;
};

class RecordingHost final : public commands::Host {
public:
    explicit RecordingHost(std::filesystem::path app_data_dir, std::size_t worker_threads = 4)
        : app_data_dir_(std::move(app_data_dir)), pool_(worker_threads) {}

    // Quits in the program's order (app/shutdown.hpp): background work
    // stopped, every spawned task finished, then the states.
    ~RecordingHost() override {
        app::stop_background_work(states_);
        pool_.wait_idle();
    }

    RecordingHost(RecordingHost const&) = delete;
    RecordingHost& operator=(RecordingHost const&) = delete;

    commands::ManagedStates& states() override { return states_; }

    void emit(std::string_view event, OrderedJson payload) override {
        std::lock_guard lock(mutex_);
        events_.push_back({std::string(event), std::move(payload)});
    }

    Result<std::filesystem::path> app_data_dir() override {
        std::lock_guard lock(mutex_);
        if (app_data_dir_error_) return fail(*app_data_dir_error_);
        return app_data_dir_;
    }

    void spawn(std::function<void()> task) override { pool_.post(std::move(task)); }

    // Registers a managed state (shorthand for states().manage()) and gives
    // back the registered value (the earlier one if the type was taken).
    template <typename T>
    std::shared_ptr<T> manage(std::shared_ptr<T> value) {
        states_.manage(value);
        return states_.get<T>();
    }

    // Every event sent so far, in the order they were sent.
    std::vector<RecordedEvent> events() const {
        std::lock_guard lock(mutex_);
        return events_;
    }

    // Only the events with this name.
    std::vector<RecordedEvent> events_named(std::string_view name) const {
        std::lock_guard lock(mutex_);
        std::vector<RecordedEvent> matching;
        for (auto const& event : events_)
            if (event.name == name) matching.push_back(event);
        return matching;
    }

    void clear_events() {
        std::lock_guard lock(mutex_);
        events_.clear();
    }

    // Blocks until every spawned task has finished, on the network pool and
    // the sync lane too.
    void wait_for_tasks() { commands::wait_for_all_work(states_, pool_); }

    // From now on app_data_dir() fails with this error (nullopt: succeeds
    // again), as a shell that cannot resolve the folder would.
    void set_app_data_dir_error(std::optional<AppError> error) {
        std::lock_guard lock(mutex_);
        app_data_dir_error_ = std::move(error);
    }

private:
    commands::ManagedStates states_;
    std::filesystem::path app_data_dir_;
    mutable std::mutex mutex_; // guards events_ and app_data_dir_error_
    std::vector<RecordedEvent> events_;
    std::optional<AppError> app_data_dir_error_;
    TaskPool pool_; // declared last: destroyed (and drained) first
};

} // namespace lodra::testing
