/*
 * Accepts TCP connections on an IPv4 address, reads one request head from each and hands its
 * target to a caller to answer. bind() starts an acceptor thread, which starts a detached reader
 * thread per connection; the reader either queues a LoopbackRequest, which owns the socket from
 * then on, or closes the socket itself. receive() and try_receive() move requests out of the
 * queue, and respond() or the request's destructor ends the connection. The threads meet in
 * Shared, whose mutex is not held while a reply is sent, so a slow client does not block the
 * others.
 */
#include "platform/loopback_http_server.hpp"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <mutex>
#include <system_error>
#include <thread>

#include <fmt/format.h>

namespace lodra::platform {

namespace {

constexpr std::string_view kEmpty500 =
    "HTTP/1.1 500 Internal Server Error\r\nContent-Length: 0\r\nConnection: close\r\n\r\n";

// Reads errno as it is at the call, so call it before any close() or unlock that may change it.
std::string errno_text(std::string_view what) { return fmt::format("{}: {}", what, std::strerror(errno)); }

// Splits the time for timeval: 1500 ms becomes 1 s and 500000 us. A zero time means no time-out at
// all to the socket.
void set_timeout(int socket, int option, std::chrono::milliseconds timeout) {
    timeval value{};
    value.tv_sec = static_cast<time_t>(timeout.count() / 1000);
    value.tv_usec = static_cast<suseconds_t>((timeout.count() % 1000) * 1000);
    ::setsockopt(socket, SOL_SOCKET, option, &value, sizeof value);
}

// Loops because send() may take just part of the bytes. MSG_NOSIGNAL turns a closed peer into an
// error instead of a SIGPIPE that would end the process. The send time-out applies to each send()
// call, not to the whole text; on failure errno is left for the caller.
bool send_all(int socket, std::string_view bytes) {
    while (!bytes.empty()) {
        ssize_t const sent = ::send(socket, bytes.data(), bytes.size(), MSG_NOSIGNAL);
        if (sent < 0 && errno == EINTR) continue;
        if (sent <= 0) return false;
        bytes.remove_prefix(static_cast<std::size_t>(sent));
    }
    return true;
}

std::string_view reason(int status) {
    switch (status) {
    case 200: return "OK";
    case 400: return "Bad Request";
    case 404: return "Not Found";
    case 500: return "Internal Server Error";
    // The phrase is a filler for other codes: 302 goes out as "HTTP/1.1 302 Status".
    default: return "Status";
    }
}

// The target of a complete request head, or nothing for one that is not a
// request line ("METHOD SP target SP HTTP/x.y").
std::optional<std::string> request_target(std::string_view head) {
    auto const line_end = head.find("\r\n");
    std::string_view const line = head.substr(0, line_end);
    // Cuts at the first and last space: "GET /cb?code=1 HTTP/1.1" has them at 3 and 14, which
    // leaves the 10 characters "/cb?code=1". With a single space both are equal and the line is
    // refused.
    auto const first = line.find(' ');
    auto const last = line.rfind(' ');
    if (first == std::string_view::npos || last == first || !line.substr(last + 1).starts_with("HTTP/"))
        return std::nullopt;
    auto const target = line.substr(first + 1, last - first - 1);
    if (target.empty()) return std::nullopt;
    return std::string(target);
}

} // namespace

// Each thread holds its own shared_ptr to this, so a reader still running after the server object
// is gone has valid state. The mutex guards the queue, failure, flags and reader count; listener,
// port and limits are set before the acceptor starts and are read without it.
struct LoopbackHttpServer::Shared {
    int listener = -1;
    std::uint16_t port = 0;
    LoopbackLimits limits;
    std::mutex mutex;
    // Both receive() and the acceptor's pause wait here, on different conditions, hence
    // notify_all().
    std::condition_variable changed;
    std::deque<LoopbackRequest> queue;
    std::optional<std::string> failure; // the server can no longer accept
    bool holding = true;                // requests queue; otherwise each gets the empty 500 at once
    // Stays set until a receive() that finds neither a request nor a failure clears it.
    bool woken = false;
    bool stopping = false;
    int readers = 0; // connection threads still running
    std::thread acceptor;

    // Reads one request head from a fresh connection and queues it; a
    // connection that stalls, overflows or sends no request is closed.
    static void read_connection(std::shared_ptr<Shared> self, int socket) {
        set_timeout(socket, SO_RCVTIMEO, self->limits.read_timeout);
        // The socket time-out restarts with each recv(), so a client sending a byte at a time
        // needs this overall deadline too. It is checked before each recv(), so a read begun just
        // before it can last almost one more read_timeout.
        auto const deadline = std::chrono::steady_clock::now() + self->limits.read_timeout;
        std::string head;
        std::optional<std::string> target;
        char buffer[2048];
        while (std::chrono::steady_clock::now() < deadline && head.size() <= self->limits.max_request_bytes) {
            ssize_t const got = ::recv(socket, buffer, sizeof buffer, 0);
            if (got < 0 && errno == EINTR) continue;
            if (got <= 0) break;
            head.append(buffer, static_cast<std::size_t>(got));
            // Searches everything read so far, since the blank line may be split between two
            // reads.
            if (head.find("\r\n\r\n") != std::string::npos) {
                target = request_target(head);
                break;
            }
        }
        // Checks the size again: the last read can pass the cap by up to one buffer and still
        // complete the head. Such a request is not queued but gets the empty 500.
        if (target && head.size() <= self->limits.max_request_bytes) {
            std::lock_guard const lock(self->mutex);
            // Tested under the lock that the destructor and stop_holding() take, so nothing enters
            // the queue after they have emptied it.
            if (!self->stopping && self->holding) {
                self->queue.emplace_back(socket, std::move(*target), self->limits.send_timeout);
                // The queued request owns the socket now; keeping the number here would close it
                // twice.
                socket = -1;
            }
        }
        if (socket >= 0) {
            if (target) {
                set_timeout(socket, SO_SNDTIMEO, self->limits.send_timeout);
                send_all(socket, kEmpty500);
            }
            ::close(socket);
        }
        std::lock_guard const lock(self->mutex);
        --self->readers;
        // This also announces the request queued above; without it receive() would sleep until its
        // time-out. Until the count drops, a queued connection counts twice towards the cap, which
        // can refuse a newcomer but not exceed the cap.
        self->changed.notify_all();
    }

    int accept_one() const {
        if (limits.accept) return limits.accept(listener);
        return ::accept4(listener, nullptr, nullptr, SOCK_CLOEXEC);
    }

    // Accepting fails this way while the process or the system is out of
    // descriptors or memory: worth trying again later, not at once.
    static bool short_of_resources(int error) {
        return error == EMFILE || error == ENFILE || error == ENOBUFS || error == ENOMEM;
    }

    static void accept_loop(std::shared_ptr<Shared> self) {
        auto pause = self->limits.accept_retry_first;
        while (true) {
            int const socket = self->accept_one();
            // Saved before locking, which may overwrite errno.
            int const error = errno;
            std::unique_lock lock(self->mutex);
            // Comes before the error checks because the destructor's shutdown() makes accept fail,
            // and that is a normal end, not a failure to report.
            if (self->stopping) {
                if (socket >= 0) ::close(socket);
                return;
            }
            if (socket < 0) {
                // These concern one call or one connection, not the listener.
                if (error == EINTR || error == ECONNABORTED) continue;
                if (!short_of_resources(error)) {
                    errno = error;
                    self->failure = errno_text("accepting a connection failed");
                    self->changed.notify_all();
                    return;
                }
                // The callback runs unlocked. If stopping is set meanwhile, the wait below sees it
                // at once and the next round returns.
                lock.unlock();
                if (self->limits.on_accept_retry) self->limits.on_accept_retry(pause);
                lock.lock();
                self->changed.wait_for(lock, pause, [&] { return self->stopping; });
                // With the defaults the pauses run 10, 20, 40 and so on to 640, then 1000 ms; a
                // successful accept starts them over.
                pause = std::min(pause * 2, self->limits.accept_retry_longest);
                continue;
            }
            pause = self->limits.accept_retry_first;
            // With the default cap of 8, three readers and five queued requests refuse the next
            // connection. A request already taken by the caller no longer counts.
            if (static_cast<std::size_t>(self->readers) + self->queue.size() >= self->limits.max_connections) {
                lock.unlock();
                ::close(socket); // over the cap: refused
                continue;
            }
            // Counted before the thread starts, so the reader's decrement cannot come first.
            ++self->readers;
            lock.unlock();
            int const one = 1;
            ::setsockopt(socket, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
            try {
                std::thread(read_connection, self, socket).detach();
            } catch (std::system_error const&) { // no thread to be had: refused like one over the cap
                ::close(socket);
                std::lock_guard const relock(self->mutex);
                --self->readers;
            }
        }
    }
};

LoopbackRequest::LoopbackRequest(int socket, std::string target, std::chrono::milliseconds send_timeout)
    : socket_(socket), target_(std::move(target)), send_timeout_(send_timeout) {}

// Leaves -1 behind, so destroying the moved-from request sends and closes nothing.
LoopbackRequest::LoopbackRequest(LoopbackRequest&& other) noexcept
    : socket_(std::exchange(other.socket_, -1)), target_(std::move(other.target_)), send_timeout_(other.send_timeout_) {
}

// May block for the send time-out, so destroy requests without holding the server's mutex.
LoopbackRequest::~LoopbackRequest() {
    if (socket_ < 0) return;
    set_timeout(socket_, SO_SNDTIMEO, send_timeout_);
    send_all(socket_, kEmpty500);
    ::close(socket_);
}

// Allows one attempt: the socket is given up even when sending fails, so a second call returns an
// error and the destructor sends nothing.
std::expected<void, std::string>
LoopbackRequest::respond(int status, std::vector<std::pair<std::string, std::string>> const& headers,
                         std::string_view body) {
    if (socket_ < 0) return std::unexpected(std::string("the request was already answered"));
    std::string reply = fmt::format("HTTP/1.1 {} {}\r\n", status, reason(status));
    for (auto const& [name, value] : headers) reply += fmt::format("{}: {}\r\n", name, value);
    reply += fmt::format("Content-Length: {}\r\nConnection: close\r\n\r\n", body.size());
    reply += body;
    set_timeout(socket_, SO_SNDTIMEO, send_timeout_);
    bool const sent = send_all(socket_, reply);
    // Taken before shutdown() and close() can change errno.
    std::string const failure = sent ? std::string() : errno_text("sending the reply failed");
    ::shutdown(socket_, SHUT_WR);
    ::close(std::exchange(socket_, -1));
    if (!sent) return std::unexpected(failure);
    return {};
}

std::expected<std::shared_ptr<LoopbackHttpServer>, std::string>
LoopbackHttpServer::bind(std::string const& address, std::uint16_t port, LoopbackLimits limits) {
    int const socket = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (socket < 0) return std::unexpected(errno_text("creating a socket failed"));
    int const one = 1;
    ::setsockopt(socket, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    sockaddr_in where{};
    where.sin_family = AF_INET;
    where.sin_port = htons(port);
    // Takes dotted numbers alone; a name such as "localhost" is refused.
    if (::inet_pton(AF_INET, address.c_str(), &where.sin_addr) != 1) {
        ::close(socket);
        return std::unexpected(fmt::format("{} is not an IPv4 address", address));
    }
    if (::bind(socket, reinterpret_cast<sockaddr const*>(&where), sizeof where) != 0 || ::listen(socket, 16) != 0) {
        auto const failure = errno_text(fmt::format("binding {}:{} failed", address, port));
        ::close(socket);
        return std::unexpected(failure);
    }
    // Reads the address back because port 0 lets the system choose a free port, which port() then
    // reports.
    socklen_t length = sizeof where;
    ::getsockname(socket, reinterpret_cast<sockaddr*>(&where), &length);

    auto shared = std::make_shared<Shared>();
    shared->listener = socket;
    shared->port = ntohs(where.sin_port);
    shared->limits = limits;
    shared->acceptor = std::thread(Shared::accept_loop, shared);
    return std::shared_ptr<LoopbackHttpServer>(new LoopbackHttpServer(std::move(shared)));
}

LoopbackHttpServer::LoopbackHttpServer(std::shared_ptr<Shared> shared) : shared_(std::move(shared)) {}

// The order matters: set stopping, wake the blocked accept by shutting the listener down, join,
// and close the descriptor once the acceptor can no longer use it. Readers are not joined; they
// see stopping and answer with the empty 500.
LoopbackHttpServer::~LoopbackHttpServer() {
    {
        std::lock_guard const lock(shared_->mutex);
        shared_->stopping = true;
        shared_->changed.notify_all(); // ends a pause between accepts
    }
    ::shutdown(shared_->listener, SHUT_RDWR);
    if (shared_->acceptor.joinable()) shared_->acceptor.join();
    ::close(shared_->listener);
    // Outlives the lock's scope, so the replies its requests send on destruction go out unlocked.
    std::deque<LoopbackRequest> dropped;
    {
        std::lock_guard const lock(shared_->mutex);
        dropped.swap(shared_->queue);
    }
}

LoopbackHttpServer::Received LoopbackHttpServer::receive(std::chrono::milliseconds timeout) {
    std::unique_lock lock(shared_->mutex);
    shared_->changed.wait_for(lock, timeout,
                              [&] { return !shared_->queue.empty() || shared_->woken || shared_->failure; });
    // Queued requests come before a failure or a wake(), so those accepted earlier are still
    // delivered. A wake() passed over here stays set for a later call.
    if (!shared_->queue.empty()) {
        LoopbackRequest request = std::move(shared_->queue.front());
        shared_->queue.pop_front();
        return std::optional<LoopbackRequest>(std::move(request));
    }
    if (shared_->failure) return std::unexpected(*shared_->failure);
    shared_->woken = false;
    return std::optional<LoopbackRequest>();
}

// Leaves a pending wake() in place for receive().
LoopbackHttpServer::Received LoopbackHttpServer::try_receive() {
    std::lock_guard const lock(shared_->mutex);
    if (!shared_->queue.empty()) {
        LoopbackRequest request = std::move(shared_->queue.front());
        shared_->queue.pop_front();
        return std::optional<LoopbackRequest>(std::move(request));
    }
    if (shared_->failure) return std::unexpected(*shared_->failure);
    return std::optional<LoopbackRequest>();
}

void LoopbackHttpServer::wake() {
    std::lock_guard const lock(shared_->mutex);
    // A flag, not a count: two calls before a receive() end just one wait.
    shared_->woken = true;
    shared_->changed.notify_all();
}

void LoopbackHttpServer::hold_requests() {
    std::lock_guard const lock(shared_->mutex);
    // Readers test this once the head is complete, so a connection still being read is queued as
    // well.
    shared_->holding = true;
}

std::deque<LoopbackRequest> LoopbackHttpServer::stop_holding() {
    std::deque<LoopbackRequest> queued;
    std::lock_guard const lock(shared_->mutex);
    // Changed under the same lock as the swap, so no request can slip into the queue between the
    // two. The caller destroys the returned requests, and so sends their replies, after the lock
    // is released.
    shared_->holding = false;
    queued.swap(shared_->queue);
    return queued;
}

std::uint16_t LoopbackHttpServer::port() const { return shared_->port; }

} // namespace lodra::platform
