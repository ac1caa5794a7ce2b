// The service addresses of the command fuzzer: every one of them names the
// same loopback port, which this process keeps bound but never listens on, so
// a request the fuzzed commands send is refused at once by the kernel. No
// fuzzed input can reach the internet, and no other program can take the port
// and answer in the meantime.
#include "platform/service_urls.hpp"

#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>

namespace lodra::platform {
namespace {

// Binds a TCP socket to an ephemeral port of 127.0.0.1 without listen(): a
// connection to it is refused. The socket stays open for the whole process.
int bind_closed_loopback_port() {
    int const fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    if (fd < 0 || ::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
        ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
        std::perror("closed loopback port");
        std::abort(); // a fuzzer without a safe address must not run at all
    }
    return ntohs(address.sin_port);
}

ServiceUrls closed_port_urls() {
    std::string const origin = "http://127.0.0.1:" + std::to_string(bind_closed_loopback_port());
    return ServiceUrls{
        .sign_in = origin,
        .sign_in_client_id = "lodra-fuzz",
        .hosted_ai = origin + "/hosted-ai",
        .bedrock = origin + "/bedrock/{region}",
        .openai = origin + "/openai/v1",
        .vehicle_database = origin + "/api/vehicles/",
        .update_feed = origin + "/latest.json",
    };
}

} // namespace

ServiceUrls const& service_urls() {
    static ServiceUrls const urls = closed_port_urls();
    return urls;
}

} // namespace lodra::platform
