/*
 * Records emitted events, runs spawned tasks on a worker pool and answers folder requests with a
 * stored path or an injected error. One mutex covers the event list and that error, because tasks
 * may emit while a test reads. Call wait_for_tasks before reading, or late events are missed.
 */
#include "support/recording_host.hpp"

namespace lodra::testing {

RecordingHost::RecordingHost(std::filesystem::path app_data_dir, std::size_t worker_threads)
    : app_data_dir_(std::move(app_data_dir)), pool_(worker_threads) {}

RecordingHost::~RecordingHost() { pool_.wait_idle(); }

void RecordingHost::emit(std::string_view event, OrderedJson payload) {
    std::lock_guard lock(mutex_);
    events_.push_back({std::string(event), std::move(payload)});
}

Result<std::filesystem::path> RecordingHost::app_data_dir() {
    std::lock_guard lock(mutex_);
    // The stored error stays set, so calls keep failing until set_app_data_dir_error is given
    // nullopt.
    if (app_data_dir_error_) return fail(*app_data_dir_error_);
    return app_data_dir_;
}

void RecordingHost::spawn(std::function<void()> task) { pool_.post(std::move(task)); }

std::vector<RecordedEvent> RecordingHost::events() const {
    std::lock_guard lock(mutex_);
    // The copy is made under the lock, so later emits or clears don't change it.
    return events_;
}

std::vector<RecordedEvent> RecordingHost::events_named(std::string_view name) const {
    std::lock_guard lock(mutex_);
    std::vector<RecordedEvent> matching;
    for (auto const& event : events_)
        if (event.name == name) matching.push_back(event);
    return matching;
}

void RecordingHost::clear_events() {
    std::lock_guard lock(mutex_);
    // A task still running can add events after this.
    events_.clear();
}

void RecordingHost::wait_for_tasks() { pool_.wait_idle(); }

void RecordingHost::set_app_data_dir_error(std::optional<AppError> error) {
    std::lock_guard lock(mutex_);
    app_data_dir_error_ = std::move(error);
}

} // namespace lodra::testing
