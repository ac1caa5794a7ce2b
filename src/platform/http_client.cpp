// libcurl behind http::Client. One easy handle per hop: redirects are
// followed here, not by curl, so that every hop passes check_url() and the
// Authorization header never follows a redirect to another host.
#include "platform/http_client.hpp"

#include <arpa/inet.h>
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <charconv>
#include <cstring>
#include <mutex>
#include <system_error>

#include <curl/curl.h>
#include <fmt/format.h>

namespace lodra::http {

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

// Ties the easy handle to its scope, so that each early return in perform_hop() closes it along
// with its connection.
struct CurlCleanup {
    void operator()(CURL* handle) const { curl_easy_cleanup(handle); }
};
using CurlHandle = std::unique_ptr<CURL, CurlCleanup>;

// Frees the whole list, not just one node. curl reads the list during the transfer without copying
// it, so its owner must outlive curl_easy_perform().
struct HeaderListFree {
    void operator()(curl_slist* list) const { curl_slist_free_all(list); }
};
using HeaderList = std::unique_ptr<curl_slist, HeaderListFree>;

struct UrlCleanup {
    void operator()(CURLU* url) const { curl_url_cleanup(url); }
};
using UrlHandle = std::unique_ptr<CURLU, UrlCleanup>;

// curl_global_init is not thread-safe on every build; doing it once before
// the first handle is.
void ensure_curl_initialised() {
    // Function-local, so all Clients in the process share one flag. run_chain() and stream() come
    // here before perform_hop() creates a handle, because curl_easy_init() would otherwise do the
    // global set-up itself, outside this lock.
    static std::once_flag once;
    std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

std::string lower(std::string_view text) {
    // The lambda takes unsigned char because std::tolower is undefined for negative values, which
    // a plain char holds for bytes above 0x7F.
    std::string out(text);
    std::ranges::transform(out, out.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return out;
}

bool equals_ignoring_case(std::string_view a, std::string_view b) {
    return a.size() == b.size() && lower(a) == lower(b);
}

Error make_error(Error::Kind kind, std::string message, long status = 0) {
    return Error{kind, std::move(message), status};
}

struct UrlParts {
    std::string scheme;
    std::string host; // IPv6 literals keep their brackets
    std::string port; // empty for the scheme's default
};

// Splits a URL with curl's own parser, so the host judged here is the host curl will connect to.
// No scheme is guessed: "example.com/x" is an error. Scheme and host come back in lower case,
// which the plain comparisons in checked_url(), is_loopback_host() and same_origin() rely on.
Outcome<UrlParts> parse_url(std::string_view url) {
    UrlHandle handle(curl_url());
    if (!handle) return std::unexpected(make_error(Error::Kind::InvalidUrl, "out of memory parsing a URL"));
    std::string const text(url);
    if (curl_url_set(handle.get(), CURLUPART_URL, text.c_str(), 0) != CURLUE_OK)
        return std::unexpected(make_error(Error::Kind::InvalidUrl, fmt::format("Not a valid URL: {}", url)));
    // Yields an empty string for a part the URL lacks, such as an unwritten port. curl allocates
    // each value, so it is copied and then released with curl_free(), which accepts null.
    auto part = [&](CURLUPart which) {
        char* value = nullptr;
        std::string out;
        if (curl_url_get(handle.get(), which, &value, 0) == CURLUE_OK && value != nullptr) out = value;
        curl_free(value);
        return out;
    };
    return UrlParts{lower(part(CURLUPART_SCHEME)), lower(part(CURLUPART_HOST)), part(CURLUPART_PORT)};
}

// Only literal loopback names count: a DNS name that happens to resolve to
// 127.0.0.1 does not, since its resolution could change under us.
bool is_loopback_host(std::string const& host) {
    // The comparison is exact, so the host must already be in lower case, as parse_url() leaves
    // it.
    if (host == "localhost") return true;
    in_addr v4{};
    if (inet_pton(AF_INET, host.c_str(), &v4) == 1) return (ntohl(v4.s_addr) >> 24) == 127;
    // inet_pton() does not take the brackets that parse_url() keeps, so "[::1]" is tested as
    // "::1". The size check leaves at least one character between them.
    if (host.size() > 2 && host.front() == '[' && host.back() == ']') {
        std::string const inner = host.substr(1, host.size() - 2);
        in6_addr v6{};
        return inet_pton(AF_INET6, inner.c_str(), &v6) == 1 && IN6_IS_ADDR_LOOPBACK(&v6);
    }
    return false;
}

// The gate for outgoing URLs: https to any host, http to loopback, anything else refused.
// run_chain() applies it to the first URL and again to each redirect target, so an https server
// cannot send a request on to plain http on a remote host.
Outcome<UrlParts> checked_url(std::string_view url) {
    auto parts = parse_url(url);
    if (!parts) return parts;
    if (parts->scheme == "https") return parts;
    if (parts->scheme == "http") {
        if (is_loopback_host(parts->host)) return parts;
        return std::unexpected(make_error(Error::Kind::InsecureUrl,
                                          fmt::format("Refusing plain http to a host that is not loopback: {}", url)));
    }
    return std::unexpected(
        make_error(Error::Kind::InvalidUrl, fmt::format("Unsupported URL scheme \"{}\": {}", parts->scheme, url)));
}

// Sorts curl's codes into the kinds callers can act on. Codes not listed become Transfer. When one
// of our callbacks stopped the transfer, perform_hop() returns the error stored in Hop::abort
// before it gets here.
Error::Kind kind_of(CURLcode code) {
    switch (code) {
    case CURLE_UNSUPPORTED_PROTOCOL:
    case CURLE_URL_MALFORMAT: return Error::Kind::InvalidUrl;
    case CURLE_COULDNT_RESOLVE_PROXY:
    case CURLE_COULDNT_RESOLVE_HOST:
    case CURLE_COULDNT_CONNECT: return Error::Kind::Connect;
    case CURLE_OPERATION_TIMEDOUT: return Error::Kind::Timeout;
    case CURLE_ABORTED_BY_CALLBACK: return Error::Kind::Cancelled;
    case CURLE_SSL_CONNECT_ERROR:
    case CURLE_PEER_FAILED_VERIFICATION:
    case CURLE_SSL_CERTPROBLEM:
    case CURLE_SSL_CIPHER:
    case CURLE_SSL_CACERT_BADFILE:
    case CURLE_SSL_ISSUER_ERROR:
    case CURLE_SSL_PINNEDPUBKEYNOTMATCH:
    case CURLE_SSL_INVALIDCERTSTATUS: return Error::Kind::Tls;
    default: return Error::Kind::Transfer;
    }
}

bool is_redirect(long status) {
    return status == 301 || status == 302 || status == 303 || status == 307 || status == 308;
}

// Where the body of one hop goes, decided once its status is known.
enum class BodyTarget {
    Memory,  // send(): the whole body, capped
    File,    // download(), 2xx: the destination file
    Discard, // redirects and download() failures: read and dropped
    Stream,  // stream(): every piece to the caller's callback
};

// The state curl's callbacks fill in for one hop.
struct Hop {
    // Set up by the caller.
    std::string url;
    // Polled from both write_callback() and progress_callback(), so a cancel takes effect while
    // data flows and while the connection is idle.
    std::optional<CancelToken> cancel;
    bool download = false;
    // Largest body send() will gather; a body of exactly this size is still accepted.
    std::size_t memory_cap = 0;
    // Borrowed descriptor: download() opens and closes it, and copies of a Hop share it.
    int file = -1;
    std::uint64_t max_file_bytes = 0;
    // Borrowed, like `stream` below: both point at the caller's argument, which must outlive the
    // transfer. A non-null `stream` selects streaming before `download` is even looked at.
    DownloadOptions const* events = nullptr;
    StreamHandlers const* stream = nullptr;

    // Filled in while the hop runs.
    long status = 0;
    std::vector<Header> headers;
    // Guards on_final_headers() against a second run, which would repeat the caller's on_response
    // or on_start.
    bool final_headers_seen = false;
    BodyTarget target = BodyTarget::Discard;
    std::string body;
    // Empty when the size is not announced, as with chunked answers, so progress reports cannot
    // count on it.
    std::optional<std::uint64_t> total;
    // Counted for File and Stream bodies. Memory bodies are measured by body.size(), and this
    // stays 0.
    std::uint64_t received = 0;
    std::optional<Error> abort; // why a callback stopped the transfer
    bool stopped = false;       // stream(): the caller's callback asked to stop

    // Records why the transfer ends and returns false, so on_final_headers() can fail in one
    // expression. The write callback ignores the result and returns 0 to curl instead.
    bool stop(Error error) {
        abort = std::move(error);
        return false;
    }
};

// Reads the announced size strictly: an empty value, a sign, trailing text such as "12, 12" or a
// number too big for 64 bits all count as unknown rather than as an error.
std::optional<std::uint64_t> content_length(std::vector<Header> const& headers) {
    auto const value = find_header(headers, "Content-Length");
    if (!value) return std::nullopt;
    std::uint64_t length = 0;
    auto const* begin = value->data();
    auto const* end = value->data() + value->size();
    auto const [ptr, ec] = std::from_chars(begin, end, length);
    if (ec != std::errc() || ptr != end) return std::nullopt;
    return length;
}

// Called when the headers of a final (non-1xx) response are complete.
bool on_final_headers(Hop& hop) {
    hop.final_headers_seen = true;
    if (hop.stream != nullptr) {
        hop.target = BodyTarget::Stream;
        // Runs before any on_chunk, so the caller can turn down an answer by its status or headers
        // without reading the body.
        if (hop.stream->on_response && !hop.stream->on_response(hop.status, hop.headers)) {
            hop.stopped = true;
            return false;
        }
        return true;
    }
    if (!hop.download) {
        // Holds for every status. A redirect's body is gathered under the same cap too, and goes
        // away with its Hop when run_chain() moves on.
        hop.target = BodyTarget::Memory;
        return true;
    }
    // Error pages and redirect bodies must not reach the destination file. Since they are dropped,
    // the file is still empty when the final 2xx hop starts writing.
    if (hop.status < 200 || hop.status >= 300) {
        hop.target = BodyTarget::Discard;
        return true;
    }
    hop.target = BodyTarget::File;
    hop.total = content_length(hop.headers);
    // Fails before anything is written when the announced size is already over the limit. Answers
    // without a size are caught by the running count in write_callback().
    if (hop.total && *hop.total > hop.max_file_bytes)
        return hop.stop(make_error(Error::Kind::TooLarge, fmt::format("{} is {} bytes, more than the limit of {}",
                                                                      hop.url, *hop.total, hop.max_file_bytes)));
    if (hop.events != nullptr && hop.events->on_start) hop.events->on_start(hop.total);
    return true;
}

std::string trim(std::string_view text) {
    while (!text.empty() && (text.back() == '\r' || text.back() == '\n' || text.back() == ' ' || text.back() == '\t'))
        text.remove_suffix(1);
    while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
    return std::string(text);
}

// curl passes one complete header line per call, without a terminating NUL, so the length must be
// honoured. Returning anything other than that length makes curl abort the transfer.
std::size_t header_callback(char* data, std::size_t size, std::size_t count, void* user) {
    auto& hop = *static_cast<Hop*>(user);
    std::size_t const length = size * count;
    std::string_view const line(data, length);
    if (line.starts_with("HTTP/")) {
        // A new response begins (after a 1xx, or the only one): start over.
        hop.headers.clear();
        hop.final_headers_seen = false;
        auto const space = line.find(' ');
        // Takes the three characters after the first space: "HTTP/1.1 404 Not Found" gives 404. A
        // line without a space gives 0, which never counts as a final status.
        hop.status = space == std::string_view::npos ? 0 : std::atol(std::string(line.substr(space + 1, 3)).c_str());
        return length;
    }
    if (trim(line).empty()) {
        // The blank line after chunked trailers must not start the body twice.
        if (hop.status >= 200 && !hop.final_headers_seen && !on_final_headers(hop)) return 0;
        return length;
    }
    auto const colon = line.find(':');
    if (colon != std::string_view::npos)
        hop.headers.push_back({trim(line.substr(0, colon)), trim(line.substr(colon + 1))});
    return length;
}

// write() may take fewer bytes than asked or be interrupted by a signal, so the loop goes on from
// where it stopped. On failure errno is left for the caller's message.
bool write_all(int fd, char const* data, std::size_t length) {
    while (length > 0) {
        ssize_t const written = ::write(fd, data, length);
        if (written < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        data += written;
        length -= static_cast<std::size_t>(written);
    }
    return true;
}

// Receives body data in pieces of whatever size curl has at hand. Returning fewer bytes than
// offered aborts the transfer, so each refusal first stores its reason in the Hop and then returns
// 0.
std::size_t write_callback(char* data, std::size_t size, std::size_t count, void* user) {
    auto& hop = *static_cast<Hop*>(user);
    std::size_t const length = size * count;
    if (hop.cancel && hop.cancel->cancelled()) {
        hop.stop(make_error(Error::Kind::Cancelled, fmt::format("Request to {} was cancelled", hop.url)));
        return 0;
    }
    switch (hop.target) {
    case BodyTarget::Discard: return length;
    case BodyTarget::Memory:
        // Checked before appending, so the buffer never exceeds the cap. With a cap of 10 and 8
        // bytes held, 2 more fit and 3 more fail.
        if (hop.body.size() + length > hop.memory_cap) {
            hop.stop(make_error(Error::Kind::TooLarge,
                                fmt::format("The answer of {} is larger than {} bytes", hop.url, hop.memory_cap)));
            return 0;
        }
        hop.body.append(data, length);
        return length;
    case BodyTarget::Stream:
        // A piece that would cross the limit is not handed over, even in part; earlier pieces have
        // already reached the caller.
        if (hop.received + length > hop.stream->max_bytes) {
            hop.stop(make_error(Error::Kind::TooLarge, fmt::format("The answer of {} is larger than {} bytes", hop.url,
                                                                   hop.stream->max_bytes)));
            return 0;
        }
        // Counted before the callback runs, so the total includes the piece at which the caller
        // asked to stop.
        hop.received += length;
        if (hop.stream->on_chunk && !hop.stream->on_chunk(std::string_view(data, length))) {
            hop.stopped = true;
            return 0;
        }
        return length;
    case BodyTarget::File:
        if (hop.received + length > hop.max_file_bytes) {
            hop.stop(make_error(Error::Kind::TooLarge,
                                fmt::format("{} is larger than the limit of {} bytes", hop.url, hop.max_file_bytes)));
            return 0;
        }
        if (!write_all(hop.file, data, length)) {
            hop.stop(make_error(Error::Kind::File,
                                fmt::format("Could not write the download of {}: {}", hop.url, std::strerror(errno))));
            return 0;
        }
        // Counted after the write succeeded, so on_progress reports bytes that have been handed to
        // the file.
        hop.received += length;
        if (hop.events != nullptr && hop.events->on_progress)
            hop.events->on_progress(DownloadProgress{length, hop.received, hop.total});
        return length;
    }
    return 0;
}

// curl also calls this while no data moves, which is what lets a cancel end a stalled connect or a
// silent server. Any non-zero result aborts the transfer.
int progress_callback(void* user, curl_off_t, curl_off_t, curl_off_t, curl_off_t) {
    auto& hop = *static_cast<Hop*>(user);
    if (hop.cancel && hop.cancel->cancelled()) {
        hop.abort = make_error(Error::Kind::Cancelled, fmt::format("Request to {} was cancelled", hop.url));
        return 1;
    }
    return 0;
}

// What a hop sends: the request as it stands at this point of the redirect
// chain.
struct HopRequest {
    std::string method;
    std::string url;
    std::vector<Header> headers;
    std::optional<std::string> body;
};

// Each caller sets one of the two: send() and stream() bound the whole time, download() bounds
// only the time without progress.
struct HopLimits {
    std::optional<std::chrono::milliseconds> total; // send(): time left
    std::optional<std::chrono::milliseconds> stall; // download(): no-progress limit
};

// Runs one hop; the error, when there is one, says what went wrong.
Outcome<std::optional<std::string>> perform_hop(ClientOptions const& options, HopRequest const& request,
                                                UrlParts const& parts, HopLimits const& limits, Hop& hop) {
    // Runs one request and fills in `hop`. The result is an error, an empty optional when this
    // answer is the final one, or the absolute URL of the redirect to follow. A fresh handle per
    // hop means no option set for one host carries over to the next.
    CurlHandle handle(curl_easy_init());
    if (!handle) return std::unexpected(make_error(Error::Kind::Transfer, "Could not create an HTTP handle"));
    CURL* curl = handle.get();
    char error_text[CURL_ERROR_SIZE] = {};

    HeaderList header_list;
    auto add_header = [&](std::string const& line) {
        // Append returns the head of the list, usually the pointer already owned. Ownership is
        // released before reset(), since resetting to the same pointer would free the list still
        // in use. On failure it returns null and the old list stays owned.
        curl_slist* grown = curl_slist_append(header_list.get(), line.c_str());
        if (grown != nullptr) {
            (void)header_list.release();
            header_list.reset(grown);
        }
    };
    for (auto const& header : request.headers) add_header(header.name + ": " + header.value);
    add_header("Expect:"); // no 100-continue round trip for bodies

    curl_easy_setopt(curl, CURLOPT_URL, request.url.c_str());
    curl_easy_setopt(curl, CURLOPT_ERRORBUFFER, error_text);
    // Keeps curl from using signals for its timeouts, which is not workable when transfers run on
    // several threads.
    curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(curl, CURLOPT_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(curl, CURLOPT_FOLLOWLOCATION, 0L);
    // A proxy's answer to CONNECT is not the server's response.
    curl_easy_setopt(curl, CURLOPT_SUPPRESS_CONNECT_HEADERS, 1L);
    // The certificate must chain to a known authority, and the 2 below also requires it to name
    // the host. A custom ca_file changes which authorities are accepted, not whether checking
    // happens.
    curl_easy_setopt(curl, CURLOPT_SSL_VERIFYPEER, 1L);
    curl_easy_setopt(curl, CURLOPT_SSL_VERIFYHOST, 2L);
    // Sets the lowest version allowed; newer TLS versions are still negotiated.
    curl_easy_setopt(curl, CURLOPT_SSLVERSION, static_cast<long>(CURL_SSLVERSION_TLSv1_2));
    if (options.ca_file) curl_easy_setopt(curl, CURLOPT_CAINFO, options.ca_file->c_str());
    // Loopback peers are reached directly, whatever proxy the environment names.
    if (is_loopback_host(parts.host)) curl_easy_setopt(curl, CURLOPT_PROXY, "");
    curl_easy_setopt(curl, CURLOPT_USERAGENT, options.user_agent.c_str());
    curl_easy_setopt(curl, CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(options.connect_timeout.count()));
    // curl reads a timeout of 0 as no limit at all, so the value is kept at 1 ms or more.
    if (limits.total)
        curl_easy_setopt(curl, CURLOPT_TIMEOUT_MS, static_cast<long>(std::max<std::int64_t>(1, limits.total->count())));
    if (limits.stall) {
        // curl measures stalls in whole seconds, so the limit is rounded up: 1500 ms gives 2499 /
        // 1000 = 2 seconds. The floor of 1 below matters because 0 would switch the check off.
        long const seconds = static_cast<long>((limits.stall->count() + 999) / 1000);
        curl_easy_setopt(curl, CURLOPT_LOW_SPEED_LIMIT, 1L);
        curl_easy_setopt(curl, CURLOPT_LOW_SPEED_TIME, std::max(1L, seconds));
    }
    curl_easy_setopt(curl, CURLOPT_HTTPHEADER, header_list.get());
    curl_easy_setopt(curl, CURLOPT_HEADERFUNCTION, header_callback);
    curl_easy_setopt(curl, CURLOPT_HEADERDATA, &hop);
    curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, write_callback);
    curl_easy_setopt(curl, CURLOPT_WRITEDATA, &hop);
    // Progress reporting is off by default; without this line progress_callback() would not run.
    curl_easy_setopt(curl, CURLOPT_NOPROGRESS, 0L);
    curl_easy_setopt(curl, CURLOPT_XFERINFOFUNCTION, progress_callback);
    curl_easy_setopt(curl, CURLOPT_XFERINFODATA, &hop);

    if (request.method == "GET") {
        curl_easy_setopt(curl, CURLOPT_HTTPGET, 1L);
    } else if (request.method == "HEAD") {
        // HEAD needs its own option: sent as a custom method, curl would wait for the body that
        // Content-Length announces.
        curl_easy_setopt(curl, CURLOPT_NOBODY, 1L);
    } else {
        curl_easy_setopt(curl, CURLOPT_CUSTOMREQUEST, request.method.c_str());
    }
    if (request.body) {
        // curl keeps this pointer without copying, so `request` must stay unchanged until the
        // transfer ends. The explicit size lets the body contain NUL bytes.
        curl_easy_setopt(curl, CURLOPT_POSTFIELDS, request.body->data());
        curl_easy_setopt(curl, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(request.body->size()));
    }

    CURLcode const code = curl_easy_perform(curl);
    // Both flags come before the curl code, because a callback's refusal shows up there as a
    // general failure. `abort` holds the real reason, while `stopped` is a normal end asked for by
    // the caller.
    if (hop.abort) return std::unexpected(*hop.abort);
    if (hop.stopped) return std::optional<std::string>();
    if (code != CURLE_OK) {
        // The error buffer usually says more than the generic text, but curl may leave it empty.
        std::string detail = error_text[0] != '\0' ? std::string(error_text) : std::string(curl_easy_strerror(code));
        return std::unexpected(
            make_error(kind_of(code), fmt::format("{} {}: {}", request.method, request.url, detail)));
    }
    curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &hop.status);
    // A body-less answer ends without the blank line reaching us in every
    // case (HEAD); make sure the final-headers step ran once.
    if (!hop.final_headers_seen && !on_final_headers(hop)) return std::unexpected(*hop.abort);
    if (!is_redirect(hop.status)) return std::optional<std::string>();
    char* location = nullptr;
    curl_easy_getinfo(curl, CURLINFO_REDIRECT_URL, &location);
    if (location == nullptr) return std::optional<std::string>();
    return std::optional<std::string>(std::string(location));
}

bool same_origin(UrlParts const& a, UrlParts const& b) {
    return a.scheme == b.scheme && a.host == b.host && a.port == b.port;
}

struct ChainResult {
    Hop hop;
    std::string final_url;
};

// Follows the redirect chain of `request`, hop by hop.
Outcome<ChainResult> run_chain(ClientOptions const& options, Request const& request, HopLimits limits,
                               std::optional<CancelToken> const& cancel, Hop const& prototype) {
    ensure_curl_initialised();
    HopRequest current{request.method, request.url, request.headers, request.body};
    auto parts = checked_url(current.url);
    if (!parts) return std::unexpected(parts.error());
    // One deadline covers the whole chain. With 30 s in total and a first hop of 12 s, the second
    // hop gets at most 18 s, so a row of redirects cannot stretch the caller's timeout.
    std::optional<Clock::time_point> const deadline =
        limits.total ? std::optional(Clock::now() + *limits.total) : std::nullopt;

    for (int redirects = 0;; ++redirects) {
        if (cancel && cancel->cancelled())
            return std::unexpected(
                make_error(Error::Kind::Cancelled, fmt::format("Request to {} was cancelled", current.url)));
        HopLimits hop_limits = limits;
        if (deadline) {
            auto const left = std::chrono::duration_cast<std::chrono::milliseconds>(*deadline - Clock::now());
            if (left.count() <= 0)
                return std::unexpected(
                    make_error(Error::Kind::Timeout, fmt::format("{} {}: timed out", current.method, current.url)));
            hop_limits.total = left;
        }
        // A fresh copy for each hop, so the status, headers and body of a redirect do not leak
        // into the final answer. Pointers and the file descriptor are shared with the prototype.
        Hop hop = prototype;
        hop.url = current.url;
        hop.cancel = cancel;
        auto next = perform_hop(options, current, *parts, hop_limits, hop);
        if (!next) return std::unexpected(next.error());
        if (!*next) return ChainResult{std::move(hop), current.url};

        // With a limit of 5, five redirects are followed and a sixth is an error. A limit of 0
        // refuses the first one.
        if (redirects >= options.max_redirects)
            return std::unexpected(make_error(Error::Kind::Redirects, fmt::format("More than {} redirects from {}",
                                                                                  options.max_redirects, request.url)));
        // Checked before anything in `current` changes, and before any connection to the new host.
        auto next_parts = checked_url(**next);
        if (!next_parts) return std::unexpected(next_parts.error());
        // A 303, and a 301/302 after POST, turn into a GET without body (what
        // browsers and curl do); 307/308 repeat the request as it was.
        if (hop.status == 303 || ((hop.status == 301 || hop.status == 302) && current.method == "POST")) {
            // HEAD stays HEAD, since turning it into GET would fetch a body nobody asked for.
            if (current.method != "HEAD") current.method = "GET";
            current.body.reset();
            // With the body gone, its type must go too, or the GET would describe content it does
            // not carry.
            std::erase_if(current.headers,
                          [](Header const& h) { return equals_ignoring_case(h.name, "Content-Type"); });
        }
        // Compares with the previous hop, not the first one. Once removed, the header is not put
        // back, so a chain from a to b and back to a ends without it.
        if (!same_origin(*parts, *next_parts))
            std::erase_if(current.headers,
                          [](Header const& h) { return equals_ignoring_case(h.name, "Authorization"); });
        // `parts` must move along with the URL: perform_hop() uses it for the proxy decision, and
        // the next round compares origins against it.
        current.url = std::move(**next);
        parts = std::move(next_parts);
    }
}

} // namespace

// The first match wins when a header occurs more than once. The value is returned as a copy, so it
// does not depend on the list.
std::optional<std::string> find_header(std::vector<Header> const& headers, std::string_view name) {
    for (auto const& header : headers)
        if (equals_ignoring_case(header.name, name)) return header.value;
    return std::nullopt;
}

// Applies the same rules as a real request but opens no connection, so a URL can be refused early.
Outcome<void> check_url(std::string_view url) {
    auto parts = checked_url(url);
    if (!parts) return std::unexpected(parts.error());
    return {};
}

std::string form_encode(std::string_view text) {
    static constexpr char kHex[] = "0123456789ABCDEF";
    std::string out;
    // Works byte by byte, so a UTF-8 character becomes one escape per byte: "é" gives %C3%A9, and
    // "a b~" gives a+b%7E. The unsigned type keeps the shift and the table index below within 0 to
    // 15.
    for (unsigned char c : text) {
        // The WHATWG form serializer: "*" stays, "~" is escaped.
        if (std::isalnum(c) || c == '*' || c == '-' || c == '.' || c == '_') {
            out.push_back(static_cast<char>(c));
        } else if (c == ' ') {
            out.push_back('+');
        } else {
            out.push_back('%');
            out.push_back(kHex[c >> 4]);
            out.push_back(kHex[c & 0x0F]);
        }
    }
    return out;
}

Request Request::get(std::string url, std::vector<Header> headers) {
    Request request;
    request.url = std::move(url);
    request.headers = std::move(headers);
    return request;
}

Request Request::post_json(std::string url, Json const& body, std::vector<Header> headers) {
    Request request;
    request.method = "POST";
    request.url = std::move(url);
    request.headers = std::move(headers);
    request.headers.push_back({"Content-Type", "application/json"});
    // Compact output; invalid UTF-8 in a string is replaced with U+FFFD, where the default handler
    // would throw.
    request.body = body.dump(-1, ' ', false, Json::error_handler_t::replace);
    return request;
}

Request Request::post_form(std::string url, std::vector<std::pair<std::string, std::string>> const& fields,
                           std::vector<Header> headers) {
    Request request;
    request.method = "POST";
    request.url = std::move(url);
    request.headers = std::move(headers);
    request.headers.push_back({"Content-Type", "application/x-www-form-urlencoded"});
    std::string body;
    for (auto const& [name, value] : fields) {
        // Every field adds at least "=", so a non-empty body reliably means that a field came
        // before. Fields a=1 and b="x y" give a=1&b=x+y; order and repeated names are kept.
        if (!body.empty()) body.push_back('&');
        body += form_encode(name) + "=" + form_encode(value);
    }
    request.body = std::move(body);
    return request;
}

Client::Client(ClientOptions options) : options_(std::move(options)) {}

// Any HTTP status that ends the chain is a success here, 404 and 500 included; errors mean that no
// complete answer was obtained. The caller has to look at the status.
Outcome<Response> Client::send(Request const& request, std::optional<CancelToken> const& cancel) const {
    Hop prototype;
    prototype.memory_cap = options_.max_body_bytes;
    HopLimits const limits{request.timeout.value_or(options_.request_timeout), std::nullopt};
    auto chain = run_chain(options_, request, limits, cancel, prototype);
    if (!chain) return std::unexpected(chain.error());
    return Response{chain->hop.status, std::move(chain->hop.headers), std::move(chain->hop.body),
                    std::move(chain->final_url)};
}

// Runs a single hop and ignores the redirect URL it may return, so a 3xx answer reaches the caller
// like any other. The timeout spans the whole stream, not the gaps between pieces. A stop asked
// for by a handler is reported in the result, not as an error.
Outcome<StreamResult> Client::stream(Request const& request, StreamHandlers const& handlers) const {
    ensure_curl_initialised();
    auto parts = checked_url(request.url);
    if (!parts) return std::unexpected(parts.error());
    if (handlers.cancel && handlers.cancel->cancelled())
        return std::unexpected(
            make_error(Error::Kind::Cancelled, fmt::format("Request to {} was cancelled", request.url)));
    Hop hop;
    hop.url = request.url;
    hop.cancel = handlers.cancel;
    hop.stream = &handlers;
    HopRequest const single{request.method, request.url, request.headers, request.body};
    HopLimits const limits{request.timeout.value_or(options_.request_timeout), std::nullopt};
    auto done = perform_hop(options_, single, *parts, limits, hop);
    if (!done) return std::unexpected(done.error());
    return StreamResult{hop.status, std::move(hop.headers), hop.received, hop.stopped};
}

Outcome<DownloadResult> Client::download(Request const& request, fs::path const& destination,
                                         DownloadOptions const& options) const {
    // Opened before the request, so an unwritable destination costs no network traffic. An
    // existing file is emptied at once and removed if the download then fails, so the path must
    // not name something worth keeping. Mode 0600 applies to a newly created file, and O_CLOEXEC
    // keeps the descriptor out of child processes.
    int const fd = ::open(destination.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (fd < 0)
        return std::unexpected(make_error(
            Error::Kind::File, fmt::format("Could not create {}: {}", destination.string(), std::strerror(errno))));
    Hop prototype;
    prototype.download = true;
    prototype.file = fd;
    prototype.max_file_bytes = options.max_bytes;
    prototype.events = &options;
    // No total limit: a large download may take as long as it needs, provided data keeps arriving.
    HopLimits const limits{std::nullopt, options_.stall_timeout};
    auto chain = run_chain(options_, request, limits, options.cancel, prototype);

    Outcome<DownloadResult> outcome;
    if (!chain) {
        outcome = std::unexpected(chain.error());
    } else if (chain->hop.target != BodyTarget::File) {
        // The target is File only after a 2xx status, so anything else ends here, for example a
        // 404 or a redirect without a Location. The status travels in the error for the caller to
        // inspect.
        long const status = chain->hop.status;
        outcome = std::unexpected(make_error(
            Error::Kind::Status, fmt::format("GET {} answered with HTTP status {}", chain->final_url, status), status));
    } else {
        outcome = DownloadResult{chain->hop.received, std::move(chain->hop.headers), std::move(chain->final_url)};
    }
    // close() comes first in the condition so that it runs on every path. Some file systems report
    // a failed write only at this point, which turns a success into an error; an earlier error is
    // kept instead of being replaced.
    if (::close(fd) != 0 && outcome)
        outcome = std::unexpected(make_error(
            Error::Kind::File, fmt::format("Could not write {}: {}", destination.string(), std::strerror(errno))));
    // Comes after the close check so that a failure there also removes the partial file. An error
    // from the removal itself is dropped, and the caller sees the original cause.
    if (!outcome) {
        std::error_code ignored;
        fs::remove(destination, ignored);
    }
    return outcome;
}

} // namespace lodra::http
