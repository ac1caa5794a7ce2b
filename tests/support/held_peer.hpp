// A loopback peer that accepts every connection and answers none of them
// until the test releases it: the stalled outside service that a request
// must never be able to freeze the program with. Once released it answers
// every held connection, and every later one at once, with `reply` (raw
// HTTP), then closes it. No clock decides anything here: a test waits for
// `held()` to reach a count, checks what must still work, then releases.
//
// Header-only so that it needs no build change.
#pragma once

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

namespace lodra::testing {

class HeldPeer {
public:
    explicit HeldPeer(std::string reply = "HTTP/1.1 503 Service Unavailable\r\nContent-Length: 0\r\n"
                                          "Connection: close\r\n\r\n")
        : reply_(std::move(reply)) {
        listener_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t length = sizeof address;
        if (listener_ < 0 || ::bind(listener_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
            ::listen(listener_, 256) != 0 ||
            ::getsockname(listener_, reinterpret_cast<sockaddr*>(&address), &length) != 0)
            throw std::runtime_error("could not bind a loopback port");
        port_ = ntohs(address.sin_port);
        acceptor_ = std::thread([this] { accept_loop(); });
    }

    ~HeldPeer() {
        release();
        {
            std::lock_guard lock(mutex_);
            stopping_ = true;
        }
        ::shutdown(listener_, SHUT_RDWR);
        acceptor_.join();
        ::close(listener_);
    }

    HeldPeer(HeldPeer const&) = delete;
    HeldPeer& operator=(HeldPeer const&) = delete;

    std::uint16_t port() const { return port_; }
    std::string url(std::string const& path) const { return "http://127.0.0.1:" + std::to_string(port_) + path; }

    // Connections accepted and not answered yet.
    std::size_t held() const {
        std::lock_guard lock(mutex_);
        return held_.size();
    }

    // Waits until at least `count` connections are held; false when the
    // give-up deadline passed first.
    bool wait_for_held(std::size_t count, std::chrono::seconds give_up = std::chrono::seconds(30)) {
        std::unique_lock lock(mutex_);
        return changed_.wait_for(lock, give_up, [&] { return held_.size() >= count; });
    }

    // Answers every held connection, and from now on every new one at once.
    void release() {
        std::vector<int> answered;
        {
            std::lock_guard lock(mutex_);
            released_ = true;
            answered.swap(held_);
        }
        for (int const socket : answered) answer(socket);
    }

private:
    void answer(int socket) const {
        std::string_view rest = reply_;
        while (!rest.empty()) {
            ssize_t const sent = ::send(socket, rest.data(), rest.size(), MSG_NOSIGNAL);
            if (sent <= 0) break;
            rest.remove_prefix(static_cast<std::size_t>(sent));
        }
        ::shutdown(socket, SHUT_WR);
        ::close(socket);
    }

    void accept_loop() {
        while (true) {
            int const socket = ::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
            std::unique_lock lock(mutex_);
            if (stopping_) {
                if (socket >= 0) ::close(socket);
                return;
            }
            if (socket < 0) continue;
            if (released_) {
                lock.unlock();
                answer(socket);
                continue;
            }
            held_.push_back(socket);
            changed_.notify_all();
        }
    }

    std::string reply_;
    int listener_ = -1;
    std::uint16_t port_ = 0;
    mutable std::mutex mutex_;
    std::condition_variable changed_;
    std::vector<int> held_;
    bool released_ = false;
    bool stopping_ = false;
    std::thread acceptor_;
};

} // namespace lodra::testing
