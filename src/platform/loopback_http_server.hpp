// A minimal HTTP/1.1 server on a loopback address, for the one redirect the
// sign-in service sends the browser back with. It accepts requests on its
// own and, while holding (the default), queues them for a caller that takes
// them one at a time; while not holding it answers each at once with the
// empty 500 reply and closes it, so nothing piles up between uses.
//
//   - Each connection is read on its own thread with a read time-out and a
//     size cap on the request head, so a client that stalls or floods never
//     holds the server or the caller.
//   - Connections held at once (being read or queued) are capped; one over
//     the cap is closed as soon as it is accepted.
//   - Accepting that fails for want of descriptors or memory is retried
//     after a pause that doubles up to a limit, never in a busy loop.
//   - A request is its target (path and query exactly as the request line
//     carries them); its body, if any, is not read.
//   - A request dropped without an answer gets an empty 500 reply.
//   - Replies are sent with a send time-out and close the connection.
#pragma once

#include <chrono>
#include <cstdint>
#include <deque>
#include <expected>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace lodra::platform {

struct LoopbackLimits {
    std::chrono::milliseconds read_timeout{5'000};
    std::chrono::milliseconds send_timeout{5'000};
    std::size_t max_request_bytes = 16 * 1024;
    std::size_t max_connections = 8; // being read or queued, at once
    std::chrono::milliseconds accept_retry_first{10};
    std::chrono::milliseconds accept_retry_longest{1'000};
    // Seams for tests: accepts one connection on the listening socket
    // (accept4 semantics, errno set on failure; empty: accept4 itself), and
    // hears of every pause before accepting is tried again.
    std::function<int(int listener)> accept = {};
    std::function<void(std::chrono::milliseconds pause)> on_accept_retry = {};
};

class LoopbackRequest {
public:
    LoopbackRequest(int socket, std::string target, std::chrono::milliseconds send_timeout);
    ~LoopbackRequest(); // an unanswered request gets the empty 500 reply
    LoopbackRequest(LoopbackRequest&&) noexcept;
    LoopbackRequest& operator=(LoopbackRequest&&) = delete;
    LoopbackRequest(LoopbackRequest const&) = delete;

    std::string const& target() const { return target_; }

    // Sends the reply (Content-Length and "Connection: close" added) and
    // closes the connection.
    std::expected<void, std::string>
    respond(int status, std::vector<std::pair<std::string, std::string>> const& headers, std::string_view body);

private:
    int socket_ = -1;
    std::string target_;
    std::chrono::milliseconds send_timeout_;
};

class LoopbackHttpServer {
public:
    // Binds and listens; the error text says why not.
    static std::expected<std::shared_ptr<LoopbackHttpServer>, std::string>
    bind(std::string const& address, std::uint16_t port, LoopbackLimits limits = {});
    ~LoopbackHttpServer();
    LoopbackHttpServer(LoopbackHttpServer const&) = delete;
    LoopbackHttpServer& operator=(LoopbackHttpServer const&) = delete;

    using Received = std::expected<std::optional<LoopbackRequest>, std::string>;

    // The next request, waiting at most `timeout`; nothing when the time ran
    // out or wake() was called; an error when the server can no longer accept.
    Received receive(std::chrono::milliseconds timeout);
    // A waiting request, without waiting.
    Received try_receive();
    // Ends a receive() that is waiting now (or the next one, if none is).
    void wake();

    // From now on requests queue for receive() (a freshly bound server
    // holds already).
    void hold_requests();
    // From now on each request is answered at once with the empty 500 reply.
    // Gives back the requests still queued; each one dropped gets that reply.
    std::deque<LoopbackRequest> stop_holding();

    std::uint16_t port() const;

    struct Shared;

private:
    explicit LoopbackHttpServer(std::shared_ptr<Shared> shared);
    std::shared_ptr<Shared> shared_;
};

} // namespace lodra::platform
