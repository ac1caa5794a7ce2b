/*
 * Carries events and channel messages from the calling thread to the page's sink on the main
 * thread. Both kinds go through queue, which appends under the mutex and posts a single drain per
 * burst; drain then hands over the whole batch.
 */
#include "shell/desktop_host.hpp"

#include "app/shutdown.hpp"
#include "shell/main_thread.hpp"
#include "storage/app_dirs.hpp"

namespace lodra::shell {

namespace {

std::string compact(OrderedJson const& payload) {
    auto text = json::to_compact(payload);
    // Text that is not UTF-8 cannot reach the page as it is; its replacement
    // characters are better than losing the event.
    return text ? std::move(*text) : payload.dump(-1, ' ', false, OrderedJson::error_handler_t::replace);
}

} // namespace

DesktopHost::DesktopHost(std::size_t worker_threads) : pool_(worker_threads) {}

// The body runs before any member is destroyed, so the background work stops while the states and
// the pool still exist.
DesktopHost::~DesktopHost() { app::stop_background_work(states_); }

void DesktopHost::emit(std::string_view event, OrderedJson payload) {
    queue({PageMessage::Kind::Event, std::string(event), compact(payload)});
}

void DesktopHost::send_channel_message(std::uint64_t channel_id, OrderedJson payload) {
    queue({PageMessage::Kind::Channel, std::to_string(channel_id), compact(payload)});
}

Result<std::filesystem::path> DesktopHost::app_data_dir() { return storage::app_data_dir(); }

void DesktopHost::set_event_sink(EventSink sink) { sink_ = std::move(sink); }

void DesktopHost::queue(PageMessage message) {
    bool schedule = false;
    {
        std::lock_guard lock(mutex_);
        pending_.push_back(std::move(message));
        // Only the caller that finds the flag clear posts a drain.
        schedule = !drain_scheduled_;
        drain_scheduled_ = true;
    }
    if (schedule) post_to_main([this] { drain(); });
}

void DesktopHost::drain() {
    std::vector<PageMessage> batch;
    {
        std::lock_guard lock(mutex_);
        batch.swap(pending_);
        // Cleared under the same lock as the swap, so a message arriving later schedules its own
        // drain.
        drain_scheduled_ = false;
    }
    // Called without the lock, so the sink may itself emit without deadlocking.
    if (sink_ && !batch.empty()) sink_(batch);
}

} // namespace lodra::shell
