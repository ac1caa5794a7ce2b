// The program's one HTTP client: a small, blocking wrapper around libcurl that
// every outside service goes through (update feed, sign-in, hosted AI,
// vehicle database). Call it from worker threads, never the GTK thread.
//
// What it guarantees:
//   - TLS is always verified (peer and host name, TLS 1.2 or newer) against
//     the system's trust store, or against the one CA file the options name.
//   - Plain http is refused unless the host is a loopback literal
//     ("localhost", 127.0.0.0/8 or [::1]): only the tests' loopback peers
//     speak it. The rule holds for every hop of a redirect, which the client
//     follows itself (at most `max_redirects`) so that each hop is checked.
//     An "Authorization" header is dropped when a redirect leaves the host.
//   - A non-2xx status is not an error for send(): callers read the status.
//     download() only writes 2xx bodies to disk; any other status fails it.
//   - Bodies held in memory are capped (`max_body_bytes`); downloads are
//     capped by their own limit, checked against Content-Length up front and
//     against the bytes as they arrive.
//   - Every failure is an http::Error value; nothing throws.
//
// Errors are the client's own type rather than AppError because each caller
// maps them to its own variant and texts (a failed sign-in and a failed AI
// call are reported differently to the page).
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/json.hpp"

namespace lodra::http {

struct Header {
    std::string name;
    std::string value;
    friend bool operator==(Header const&, Header const&) = default;
};

// The value of the first header named `name` (case-insensitive), if any.
std::optional<std::string> find_header(std::vector<Header> const& headers, std::string_view name);

struct Error {
    enum class Kind {
        InvalidUrl,  // not a URL, or a scheme other than http/https
        InsecureUrl, // plain http to a host that is not loopback
        Connect,     // name resolution or connection failed
        Tls,         // handshake or certificate verification failed
        Timeout,     // connect or total time limit, or a stalled download
        Cancelled,   // the caller's CancelToken fired
        TooLarge,    // the body is over the configured limit
        Status,      // download(): the server answered with a non-2xx status
        Redirects,   // more redirects than allowed
        Transfer,    // anything else on the wire (connection cut, truncated body, ...)
        File,        // download(): the destination file could not be written
    };
    Kind kind = Kind::Transfer;
    std::string message; // one line for logs: what failed and for which URL
    long status = 0;     // Kind::Status: the HTTP status

    friend bool operator==(Error const&, Error const&) = default;
};

template <typename T>
using Outcome = std::expected<T, Error>;

// Checks the scheme rule above for one URL (exposed for callers that store
// URLs from untrusted documents and want to refuse them early).
Outcome<void> check_url(std::string_view url);

// Cancels a request from another thread. Copies share one flag.
class CancelToken {
public:
    CancelToken() : flag_(std::make_shared<std::atomic<bool>>(false)) {}
    void cancel() const { flag_->store(true); }
    bool cancelled() const { return flag_->load(); }

private:
    std::shared_ptr<std::atomic<bool>> flag_;
};

struct ClientOptions {
    // Time allowed to establish a connection (TCP and TLS).
    std::chrono::milliseconds connect_timeout{10'000};
    // Whole-request limit of send() (default for Request::timeout).
    std::chrono::milliseconds request_timeout{30'000};
    // download() has no whole-request limit (packages are large); it fails
    // when no byte arrives for this long.
    std::chrono::milliseconds stall_timeout{30'000};
    std::size_t max_body_bytes = 16u << 20; // send(): bodies kept in memory
    int max_redirects = 5;
    std::string user_agent = "Lodra";
    // A PEM bundle trusted instead of the system's store (tests of TLS with a
    // self-signed loopback peer). Verification itself is never turned off.
    std::optional<std::filesystem::path> ca_file = std::nullopt;
};

struct Request {
    std::string method = "GET";
    std::string url;
    std::vector<Header> headers;
    std::optional<std::string> body; // sent as given; set Content-Type in headers
    // Overrides ClientOptions::request_timeout for this request (send() only).
    std::optional<std::chrono::milliseconds> timeout;

    static Request get(std::string url, std::vector<Header> headers = {});
    // POST with a compact JSON body and "Content-Type: application/json".
    static Request post_json(std::string url, Json const& body, std::vector<Header> headers = {});
    // POST with an "application/x-www-form-urlencoded" body.
    static Request post_form(std::string url, std::vector<std::pair<std::string, std::string>> const& fields,
                             std::vector<Header> headers = {});
};

struct Response {
    long status = 0;
    std::vector<Header> headers; // of the final response, in arrival order
    std::string body;
    std::string url; // the final URL after redirects

    bool ok() const { return status >= 200 && status < 300; }
    std::optional<std::string> header(std::string_view name) const { return find_header(headers, name); }
};

struct DownloadProgress {
    std::size_t chunk = 0;              // bytes in this piece
    std::uint64_t received = 0;         // bytes so far, this piece included
    std::optional<std::uint64_t> total; // Content-Length, when the server sent one
};

struct DownloadOptions {
    // Once, when a 2xx response's headers are in and before any body byte.
    std::function<void(std::optional<std::uint64_t> total)> on_start;
    // For every piece written to the file, in order.
    std::function<void(DownloadProgress const&)> on_progress;
    std::optional<CancelToken> cancel;
    std::uint64_t max_bytes = std::uint64_t{1} << 30;
};

// What a streamed send reports while it runs. Both callbacks run on the
// calling thread, inside stream(); returning false from either stops the
// transfer at once (the caller has read enough, or wants to give up), which
// is not an error.
struct StreamHandlers {
    // Once, when the final status and headers are in and before any body byte.
    std::function<bool(long status, std::vector<Header> const& headers)> on_response;
    // For every piece of the body, in arrival order; pieces are split wherever
    // the network split them.
    std::function<bool(std::string_view chunk)> on_chunk;
    std::optional<CancelToken> cancel;
    // The body may not exceed this many bytes (Error::Kind::TooLarge).
    std::uint64_t max_bytes = std::uint64_t{64} << 20;
};

struct StreamResult {
    long status = 0;
    std::vector<Header> headers;
    std::uint64_t received = 0; // body bytes handed to on_chunk
    bool stopped = false;       // a callback returned false
};

struct DownloadResult {
    std::uint64_t bytes = 0;
    std::vector<Header> headers;
    std::string url; // the final URL after redirects
};

class Client {
public:
    explicit Client(ClientOptions options = {});

    ClientOptions const& options() const { return options_; }

    // Sends the request and keeps the body in memory.
    Outcome<Response> send(Request const& request, std::optional<CancelToken> const& cancel = std::nullopt) const;

    // Sends the request and hands the answer over as it arrives: status and
    // headers first, then the body in pieces. Unlike send(), no redirect is
    // followed (a 3xx is reported like any other status): a streamed answer
    // comes from the one host it was sent to. Request::timeout (or
    // ClientOptions::request_timeout) bounds the whole exchange, body included.
    Outcome<StreamResult> stream(Request const& request, StreamHandlers const& handlers) const;

    // Streams a 2xx body into `destination` (created or truncated, mode
    // 0600). On any failure the file is removed, so a caller never finds a
    // partial download under that name.
    Outcome<DownloadResult> download(Request const& request, std::filesystem::path const& destination,
                                     DownloadOptions const& options = {}) const;

private:
    ClientOptions options_;
};

// "application/x-www-form-urlencoded" encoding of one text, as the WHATWG
// URL Standard serializes forms: ASCII letters, digits, "*", "-", "." and
// "_" unchanged, a space as "+", every other byte as "%XX" (upper case).
std::string form_encode(std::string_view text);

} // namespace lodra::http
