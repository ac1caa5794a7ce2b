// A minimal HTTP/1.1 server on a loopback address, for the one redirect the
// sign-in service sends the browser back with. It accepts and queues
// requests on its own; a caller takes them one at a time.
//
//   - Each connection is read on its own thread with a read time-out and a
//     size cap on the request head, so a client that stalls or floods never
//     holds the server or the caller.
//   - A request is its target (path and query exactly as the request line
//     carries them); its body, if any, is not read.
//   - A request dropped without an answer gets an empty 500 reply.
//   - Replies are sent with a send time-out and close the connection.
#pragma once

#include <chrono>
#include <cstdint>
#include <expected>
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

    std::uint16_t port() const;

    struct Shared;

private:
    explicit LoopbackHttpServer(std::shared_ptr<Shared> shared);
    std::shared_ptr<Shared> shared_;
};

} // namespace lodra::platform
