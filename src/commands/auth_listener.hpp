// The loopback listener that receives the sign-in service's redirect on
// http://127.0.0.1:52847/callback. Each attempt gets one listener thread,
// which answers every request with the page and ends with the first one for
// "/callback" (routed to the router), at its deadline (300 s) or as soon as
// a newer attempt supersedes it; another path (a browser's icon) never ends
// it. Only while a listener waits does the server hold requests: otherwise
// each gets the empty 500 at once, so nothing queues between attempts. The
// server socket stays bound between attempts and is bound anew only after a
// receive failure.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>

#include "commands/host.hpp"
#include "core/error.hpp"
#include "platform/loopback_http_server.hpp"

namespace lodra::commands::auth_listener {

inline constexpr std::string_view kLogTarget = "lodra_lib::commands::auth_listener";
inline constexpr std::uint16_t kPort = 52847;

// The page every request gets (CR LF line ends); the outcome of the
// sign-in is shown in the program, not here.
std::string const& complete_page();

// Registered as a managed state at start-up (empty).
struct AuthListenerState {
    struct Listener {
        std::shared_ptr<std::atomic<bool>> superseded;
        std::thread thread;
    };

    std::mutex mutex;
    std::optional<Listener> listener;
    std::shared_ptr<platform::LoopbackHttpServer> server;
    std::shared_ptr<std::atomic<bool>> faulted;
    // Set when the host quits: no listener starts again.
    bool closed = false;
    // How long a listener waits for its request.
    std::chrono::milliseconds deadline{std::chrono::seconds(300)};

    AuthListenerState() = default;
    explicit AuthListenerState(std::chrono::milliseconds listener_deadline) : deadline(listener_deadline) {}
    // Supersedes and joins a listener still waiting.
    ~AuthListenerState();
};

// Supersedes (wakes and joins) the previous listener, discards any request
// left waiting, rebinds a faulted server, then starts a new listener thread.
// Refused once the state is closed.
Result<void> start_listener(Host& host, AuthListenerState& state);

// Ends a waiting listener (wakes and joins it) and refuses every later
// start. A listener hands its callback to the host's task pool, so a host
// closes its listener before its pool drains.
void close_listener(AuthListenerState& state);

} // namespace lodra::commands::auth_listener
