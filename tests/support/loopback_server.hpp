// A real HTTP peer on 127.0.0.1 for tests of code that talks to outside
// services: a cpp-httplib server on an ephemeral port, serving on its own
// thread until the object goes away. Register the routes on server() before
// start(); cpp-httplib does not allow changing them while it serves.
//
// Header-only so that every test file can use it without a build change
// (the tests target links cpp-httplib).
#pragma once

#include <chrono>
#include <memory>
#include <stdexcept>
#include <string>
#include <string_view>
#include <thread>

#include <httplib.h>

namespace lodra::testing {

class LoopbackServer {
public:
    LoopbackServer() : LoopbackServer(std::make_unique<httplib::Server>(), "http") {}
    // An https peer: cpp-httplib's SSLServer with the given PEM files.
    static std::unique_ptr<LoopbackServer> https(std::string const& certificate_file, std::string const& key_file) {
        auto server = std::make_unique<httplib::SSLServer>(certificate_file.c_str(), key_file.c_str());
        if (!server->is_valid()) throw std::runtime_error("the TLS certificate or key did not load");
        return std::unique_ptr<LoopbackServer>(new LoopbackServer(std::move(server), "https"));
    }

    ~LoopbackServer() { stop(); }
    LoopbackServer(LoopbackServer const&) = delete;
    LoopbackServer& operator=(LoopbackServer const&) = delete;

    httplib::Server& server() { return *server_; }

    // Binds an ephemeral port and serves on a thread. The socket listens
    // once bind returns, so requests may be sent right away.
    void start() {
        port_ = server_->bind_to_any_port("127.0.0.1");
        if (port_ <= 0) throw std::runtime_error("could not bind a loopback port");
        thread_ = std::thread([this] { server_->listen_after_bind(); });
        auto const deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
        while (!server_->is_running() && std::chrono::steady_clock::now() < deadline)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }

    // Stops serving and waits for the thread (and so for running handlers).
    void stop() {
        if (!thread_.joinable()) return;
        server_->stop();
        thread_.join();
    }

    int port() const { return port_; }
    std::string url(std::string_view path) const {
        return scheme_ + "://127.0.0.1:" + std::to_string(port_) + std::string(path);
    }

private:
    LoopbackServer(std::unique_ptr<httplib::Server> server, std::string scheme)
        : server_(std::move(server)), scheme_(std::move(scheme)) {
        // Without it every small answer waits for Nagle's delayed ACK (~40 ms).
        server_->set_tcp_nodelay(true);
    }

    std::unique_ptr<httplib::Server> server_;
    std::string scheme_;
    int port_ = 0;
    std::thread thread_;
};

} // namespace lodra::testing
