// A flood of requests on the sign-in port after a sign-in, under a lowered
// descriptor limit: every request is answered at once with the empty 500
// and closed, the open descriptors come back to where they were, and the
// next attempt is served. LODRA_FLOOD_REQUESTS sets the count (1,000 in CI;
// the long run: LODRA_FLOOD_REQUESTS=100000 tests/support/with-keyring
// build/lodra_tests --gtest_filter='SignInListenerFlood*'). The suite's name
// holds ctest's lock on port 52847.
#include <arpa/inet.h>
#include <dirent.h>
#include <netinet/in.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <iostream>
#include <string>
#include <thread>

#include <gtest/gtest.h>

#include "commands/auth_listener.hpp"
#include "support/recording_host.hpp"
#include "support/temp_dir.hpp"

namespace lodra::commands::auth_listener {
namespace {

int flood_requests() {
    char const* const text = std::getenv("LODRA_FLOOD_REQUESTS");
    if (text == nullptr) return 1000;
    return std::max(1, std::atoi(text));
}

int open_descriptors() {
    int count = 0;
    DIR* const folder = ::opendir("/proc/self/fd");
    if (folder == nullptr) return -1;
    while (dirent const* entry = ::readdir(folder))
        if (entry->d_name[0] != '.') ++count;
    ::closedir(folder);
    return count - 1; // the folder's own
}

// One request to the sign-in port; the whole reply, or "" when none came
// within the give-up time.
std::string request(std::string const& target) {
    int const socket = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (socket < 0) return "";
    timeval give_up{30, 0};
    ::setsockopt(socket, SOL_SOCKET, SO_RCVTIMEO, &give_up, sizeof give_up);
    sockaddr_in where{};
    where.sin_family = AF_INET;
    where.sin_port = htons(kPort);
    where.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    std::string reply;
    if (::connect(socket, reinterpret_cast<sockaddr*>(&where), sizeof where) == 0) {
        std::string const head = "GET " + target + " HTTP/1.1\r\nHost: 127.0.0.1:52847\r\n\r\n";
        if (::send(socket, head.data(), head.size(), MSG_NOSIGNAL) == static_cast<ssize_t>(head.size())) {
            char buffer[4096];
            ssize_t got = 0;
            while ((got = ::recv(socket, buffer, sizeof buffer, 0)) > 0)
                reply.append(buffer, static_cast<std::size_t>(got));
        }
    }
    ::close(socket);
    return reply;
}

bool starts_with_status(std::string const& reply, std::string_view status_line) {
    return reply.starts_with(status_line);
}

// Lowers the soft descriptor limit for the test's life.
class LoweredDescriptorLimit {
public:
    explicit LoweredDescriptorLimit(rlim_t soft) {
        ::getrlimit(RLIMIT_NOFILE, &saved_);
        rlimit lowered = saved_;
        lowered.rlim_cur = std::min(soft, saved_.rlim_cur);
        ::setrlimit(RLIMIT_NOFILE, &lowered);
    }
    ~LoweredDescriptorLimit() { ::setrlimit(RLIMIT_NOFILE, &saved_); }

private:
    rlimit saved_{};
};

TEST(SignInListenerFlood, RequestsAfterASignInAreAnsweredAtOnceAndLeakNoDescriptor) {
    testing::TempDir dir;
    testing::RecordingHost host(dir.path());
    auto const listener = host.manage(std::make_shared<AuthListenerState>());

    // A sign-in's redirect ends the attempt's listener.
    ASSERT_TRUE(start_listener(host, *listener));
    ASSERT_TRUE(starts_with_status(request("/callback?code=c&state=s"), "HTTP/1.1 200 OK\r\n"));
    host.wait_for_tasks();

    int const before = open_descriptors();
    ASSERT_GT(before, 0);
    // Room for the test's own client and a few spare, far less than the
    // flood: a request kept open would run the process out.
    LoweredDescriptorLimit const limit(static_cast<rlim_t>(before + 48));
    int const count = flood_requests();
    int most_open = before;
    auto const started = std::chrono::steady_clock::now();
    for (int i = 0; i < count; ++i) {
        auto const reply = request(i % 2 == 0 ? "/favicon.ico" : "/callback?code=late&state=late");
        ASSERT_TRUE(starts_with_status(reply, "HTTP/1.1 500 Internal Server Error\r\n"))
            << "request " << i << ": " << reply;
        if (i % 100 == 0) most_open = std::max(most_open, open_descriptors());
    }
    auto const took = std::chrono::steady_clock::now() - started;
    // The server closes each connection after its reply: once its threads
    // are done, the count is back where it was.
    // Polled until the count is back, with a give-up deadline, not a fixed wait.
    auto const deadline = std::chrono::steady_clock::now() + std::chrono::seconds(120);
    while (open_descriptors() > before && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    EXPECT_LE(open_descriptors(), before);
    std::cout << count << " requests in " << std::chrono::duration_cast<std::chrono::milliseconds>(took).count()
              << " ms; descriptors open " << before << " before, at most " << most_open << " during\n";

    // The next attempt is served as the first was.
    ASSERT_TRUE(start_listener(host, *listener));
    EXPECT_TRUE(starts_with_status(request("/callback?code=c&state=s"), "HTTP/1.1 200 OK\r\n"));
}

} // namespace
} // namespace lodra::commands::auth_listener
