// The desktop program's commands::Host: managed states, the user's data
// folder, a task pool for every command body and background task, and events
// to the page.
//
// emit() may be called from any thread. Events are queued in the order they
// are sent and handed in batches, on the GTK thread, to the event sink that
// the window installs (which evaluates them in the page); a burst of events
// costs one main-loop wake-up, not one per event. Until a sink is installed,
// events have no page to go to and are dropped.
#pragma once

#include <cstddef>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include "commands/host.hpp"
#include "core/task_pool.hpp"

namespace lodra::shell {

// One message for the page: an event by name, or a message on a channel the
// page opened (an id given as text).
struct PageMessage {
    enum class Kind { Event, Channel };
    Kind kind;
    std::string target;       // event name or channel id
    std::string payload_json; // compact JSON
};

class DesktopHost final : public commands::Host {
public:
    using EventSink = std::function<void(std::vector<PageMessage> const&)>;

    explicit DesktopHost(std::size_t worker_threads);
    // Stops the background work (app/shutdown.hpp), then drains the pool;
    // the states go last.
    ~DesktopHost() override;

    commands::ManagedStates& states() override { return states_; }
    void emit(std::string_view event, OrderedJson payload) override;
    Result<std::filesystem::path> app_data_dir() override;
    void spawn(std::function<void()> task) override { pool_.post(std::move(task)); }

    // A message on one of the page's channels (progress of a long call).
    void send_channel_message(std::uint64_t channel_id, OrderedJson payload);

    // Installed on the GTK thread by the window once its page can listen.
    void set_event_sink(EventSink sink);

private:
    void queue(PageMessage message);
    void drain();

    commands::ManagedStates states_;
    std::mutex mutex_; // guards the members below
    std::vector<PageMessage> pending_;
    bool drain_scheduled_ = false;
    EventSink sink_; // used on the GTK thread only
    TaskPool pool_;  // last: its workers may use the members above until joined
};

} // namespace lodra::shell
