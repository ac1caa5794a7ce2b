// The loopback HTTP server under hostile use, on an ephemeral port: it
// answers at once when it holds no requests, keeps only a few connections
// at once, and pauses between failed accepts instead of spinning.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <future>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include <gtest/gtest.h>
#include <httplib.h>

#include "platform/loopback_http_server.hpp"

namespace lodra::platform {
namespace {

using std::chrono::milliseconds;

int connect_to(std::uint16_t port) {
    int const socket = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in where{};
    where.sin_family = AF_INET;
    where.sin_port = htons(port);
    where.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::connect(socket, reinterpret_cast<sockaddr*>(&where), sizeof where) != 0) {
        ::close(socket);
        return -1;
    }
    return socket;
}

// Whether the server has closed this connection: readable, and nothing (or
// a reset) to read.
bool closed_by_server(int socket) {
    pollfd ready{socket, POLLIN, 0};
    if (::poll(&ready, 1, 0) != 1) return false;
    char byte = 0;
    return ::recv(socket, &byte, 1, MSG_DONTWAIT | MSG_PEEK) <= 0;
}

template <typename Predicate>
bool wait_until(Predicate done, std::chrono::seconds give_up = std::chrono::seconds(120)) {
    auto const deadline = std::chrono::steady_clock::now() + give_up;
    while (!done()) {
        if (std::chrono::steady_clock::now() > deadline) return false;
        std::this_thread::sleep_for(milliseconds(2));
    }
    return true;
}

TEST(LoopbackHttpServer, WhileNotHoldingEveryRequestGetsTheEmpty500AtOnce) {
    auto server = LoopbackHttpServer::bind("127.0.0.1", 0).value();
    EXPECT_TRUE(server->stop_holding().empty());
    httplib::Client client("127.0.0.1", server->port());
    client.set_read_timeout(std::chrono::seconds(30));
    for (auto const* path : {"/callback?code=x&state=y", "/favicon.ico"}) {
        auto const reply = client.Get(path);
        ASSERT_TRUE(reply) << path;
        EXPECT_EQ(reply->status, 500) << path;
        EXPECT_EQ(reply->body, "") << path;
    }
    EXPECT_FALSE(server->try_receive().value());

    // Holding again: the next request waits for the caller.
    server->hold_requests();
    auto reply = std::async(std::launch::async, [&] { return client.Get("/callback?code=x"); });
    auto received = server->receive(std::chrono::seconds(30)).value();
    ASSERT_TRUE(received);
    EXPECT_EQ(received->target(), "/callback?code=x");
    ASSERT_TRUE(received->respond(200, {}, "ok"));
    EXPECT_EQ(reply.get()->body, "ok");
}

TEST(LoopbackHttpServer, ConnectionsHeldAtOnceAreCapped) {
    // Idle connections would be held for a minute: only the cap closes any.
    LoopbackLimits limits;
    limits.read_timeout = std::chrono::seconds(60);
    limits.max_connections = 4;
    auto server = LoopbackHttpServer::bind("127.0.0.1", 0, limits).value();

    std::vector<int> clients;
    for (int i = 0; i < 12; ++i) {
        int const socket = connect_to(server->port());
        ASSERT_GE(socket, 0);
        clients.push_back(socket);
    }
    auto count_closed = [&] {
        std::size_t closed = 0;
        for (int const socket : clients) closed += closed_by_server(socket) ? 1 : 0;
        return closed;
    };
    EXPECT_TRUE(wait_until([&] { return count_closed() >= clients.size() - 4; })) << count_closed();
    EXPECT_EQ(count_closed(), clients.size() - 4); // four are still being read
    for (int const socket : clients) ::close(socket);
}

TEST(LoopbackHttpServer, AcceptFailuresPauseLongerEachTimeInsteadOfSpinning) {
    struct Seam {
        std::mutex mutex;
        int failures_left = 6;
        int accept_calls = 0;
        std::vector<milliseconds> pauses;
    };
    auto seam = std::make_shared<Seam>();
    LoopbackLimits limits;
    limits.accept_retry_first = milliseconds(1);
    limits.accept_retry_longest = milliseconds(4);
    limits.accept = [seam](int listener) {
        {
            std::lock_guard lock(seam->mutex);
            ++seam->accept_calls;
            if (seam->failures_left > 0) {
                --seam->failures_left;
                errno = EMFILE;
                return -1;
            }
        }
        return ::accept4(listener, nullptr, nullptr, SOCK_CLOEXEC);
    };
    limits.on_accept_retry = [seam](milliseconds pause) {
        std::lock_guard lock(seam->mutex);
        seam->pauses.push_back(pause);
    };
    auto server = LoopbackHttpServer::bind("127.0.0.1", 0, limits).value();

    // Out of descriptors six times over, then a request: still served.
    httplib::Client client("127.0.0.1", server->port());
    client.set_read_timeout(std::chrono::seconds(30));
    auto reply = std::async(std::launch::async, [&] { return client.Get("/callback"); });
    auto received = server->receive(std::chrono::seconds(30)).value();
    ASSERT_TRUE(received);
    ASSERT_TRUE(received->respond(200, {}, "ok"));
    EXPECT_EQ(reply.get()->status, 200);

    std::lock_guard lock(seam->mutex);
    EXPECT_EQ(seam->pauses, (std::vector<milliseconds>{milliseconds(1), milliseconds(2), milliseconds(4),
                                                       milliseconds(4), milliseconds(4), milliseconds(4)}));
    // One try after each pause, the one that accepted, and perhaps the next
    // one, waiting now.
    EXPECT_GE(seam->accept_calls, 7);
    EXPECT_LE(seam->accept_calls, 8);
}

} // namespace
} // namespace lodra::platform
