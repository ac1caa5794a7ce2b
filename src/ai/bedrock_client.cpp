/*
 * Signs and sends Bedrock requests and retries those that fail in a passing way. Each attempt goes
 * through prepare, which resolves the endpoint and credentials anew and signs with the current
 * time, so a retry never reuses an old signature. When a refusal points to a wrong local clock,
 * adopt_server_clock stores an offset that all later calls on this client share. The streaming
 * call also decodes event frames and passes them to the consumer, and it stops retrying once a 200
 * has arrived.
 */
#include "ai/bedrock_client.hpp"

#include <cmath>
#include <ctime>
#include <random>
#include <thread>

#include <fmt/format.h>

#include "ai/request.hpp"
#include "core/clock.hpp"
#include "platform/service_urls.hpp"

namespace lodra::ai {

namespace {

// Part of the signature's credential scope; a different name here would make the service refuse
// the signature.
constexpr std::string_view kService = "bedrock";
// The largest error answer read into memory; error bodies are short JSON.
constexpr std::size_t kMaxErrorBody = 1u << 20;
// A refused signature is blamed on the clock only when the server's clock
// is this far from ours (the service allows five minutes).
constexpr auto kSkewThreshold = std::chrono::minutes(4);

// Status stays 0 for failures with no HTTP answer behind them.
BedrockError error(BedrockError::Kind kind, std::string message, long status = 0) {
    return BedrockError{kind, std::move(message), status};
}

// "https://host:port/base" -> {"host:port", "/base"}.
std::pair<std::string, std::string> split_endpoint(std::string_view endpoint) {
    // An endpoint without "://" is taken whole, so "host/base" still splits into host and base
    // path.
    auto const scheme_end = endpoint.find("://");
    std::string_view rest = scheme_end == std::string_view::npos ? endpoint : endpoint.substr(scheme_end + 3);
    auto const slash = rest.find('/');
    if (slash == std::string_view::npos) return {std::string(rest), std::string()};
    std::string base(rest.substr(slash));
    while (!base.empty() && base.back() == '/') base.pop_back();
    return {std::string(rest.substr(0, slash)), base};
}

// Throttling and server-side failures that may pass. Other statuses, such as 404, are returned at
// once, as repeating the same request would not help.
bool is_retryable_status(long status) {
    return status == 429 || status == 500 || status == 502 || status == 503 || status == 504;
}

// Only failures to connect or to transfer are tried again; any other kind of transport error ends
// the call.
bool is_retryable_transport(http::Error const& failure) {
    return failure.kind == http::Error::Kind::Connect || failure.kind == http::Error::Kind::Transfer;
}

// The error type of an AWS JSON error answer: the x-amzn-ErrorType header
// (before any ":"), else the body's "__type" (after any "#").
std::string error_type(http::Response const& response) {
    if (auto header = response.header("x-amzn-ErrorType")) return header->substr(0, header->find(':'));
    // A body that does not parse becomes a discarded value, which fails is_object, so the result
    // is an empty type and not an exception.
    auto const body = json::parse_bounded(response.body).value_or(Json(Json::value_t::discarded));
    if (body.is_object() && body.contains("__type") && body["__type"].is_string()) {
        auto const type = body["__type"].get<std::string>();
        auto const hash = type.rfind('#');
        return hash == std::string::npos ? type : type.substr(hash + 1);
    }
    return {};
}

std::string error_message(http::Response const& response) {
    auto const body = json::parse_bounded(response.body).value_or(Json(Json::value_t::discarded));
    // Both spellings are looked up, lower case first; an empty result means the answer gave no
    // message.
    if (body.is_object())
        for (auto const* name : {"message", "Message"})
            if (body.contains(name) && body[name].is_string()) return body[name].get<std::string>();
    return {};
}

// Absent parts leave no stray punctuation: "Bedrock answered HTTP 400 ValidationException: bad
// input" shrinks to "Bedrock answered HTTP 400" when the body and headers explain nothing.
BedrockError service_error(http::Response const& response) {
    auto const type = error_type(response);
    auto const message = error_message(response);
    return error(BedrockError::Kind::Service,
                 fmt::format("Bedrock answered HTTP {}{}{}", response.status, type.empty() ? "" : " " + type,
                             message.empty() ? "" : ": " + message),
                 response.status);
}

std::optional<std::chrono::system_clock::time_point> parse_http_date(std::string const& text) {
    std::tm parts{};
    // For "Sun, 06 Nov 1994 08:49:37 GMT" parsing stops before " GMT", and the leftover is
    // accepted. HTTP dates are in GMT, hence timegm; mktime would shift the result by the local
    // time zone.
    char const* end = strptime(text.c_str(), "%a, %d %b %Y %H:%M:%S", &parts);
    if (end == nullptr) return std::nullopt;
    return std::chrono::system_clock::from_time_t(timegm(&parts));
}

} // namespace

// One signed request, good for a single attempt because its signature carries a timestamp.
struct BedrockClient::Call {
    http::Request request;
};

// http_ is built from options_, so options_ must be declared first in the class. An empty now
// falls back to the real clock, which lets prepare and adopt_server_clock call it unchecked.
BedrockClient::BedrockClient(BedrockClientOptions options) : options_(std::move(options)), http_(options_.http) {
    if (!options_.now) options_.now = [] { return clock::now(); };
}

// Fails before any network use when the region is invalid or no credentials exist. The callers
// return these errors without a retry.
BedrockOutcome<BedrockClient::Call> BedrockClient::prepare(std::string method, std::string path,
                                                           std::string body) const {
    auto const endpoint = platform::bedrock_endpoint(options_.endpoint_pattern, options_.region);
    if (!endpoint)
        return std::unexpected(error(BedrockError::Kind::InvalidRegion, "The AWS region is not a valid region name"));
    // Keys given in the options win; the default chain is consulted only without them, and again
    // for each attempt.
    auto credentials = options_.credentials;
    if (!credentials) credentials = aws::resolve_default_credentials(options_.environment);
    if (!credentials) return std::unexpected(error(BedrockError::Kind::NoCredentials, "No AWS credentials were found"));

    auto const [host, base_path] = split_endpoint(*endpoint);
    // The signature takes path and query separately: "/a?b=1" gives "/a" and "b=1". Without a "?"
    // substr(0, npos) keeps the whole path.
    auto const query_at = path.find('?');
    std::string const wire_path = base_path + path.substr(0, query_at);
    std::string const query = query_at == std::string::npos ? std::string() : path.substr(query_at + 1);

    sigv4::Input input;
    input.method = method;
    input.path = wire_path;
    input.query = query;
    // The headers signed here must be sent with the same values below, or the server computes a
    // different signature. A change to one list needs the same change in the other.
    input.headers = {{"host", host}};
    if (method == "POST") input.headers.emplace_back("content-type", "application/json");
    // A copy, because the original body is moved into the request after signing.
    input.body = body;
    input.region = options_.region;
    input.service = std::string(kService);
    // The offset is zero or what adopt_server_clock learnt, so the timestamp follows the server's
    // clock when ours was found to be wrong.
    input.amz_date = sigv4::amz_date(options_.now() + std::chrono::milliseconds(clock_offset_ms_.load()));
    input.content_sha256_header = true;
    auto const signature = sigv4::sign(input, *credentials);

    Call call;
    call.request.method = method;
    call.request.url = *endpoint + path.substr(0, query_at) + (query.empty() ? "" : "?" + query);
    call.request.headers.push_back({"Host", host});
    if (method == "POST") call.request.headers.push_back({"Content-Type", "application/json"});
    for (auto const& [name, value] : signature.headers) call.request.headers.push_back({name, value});
    if (method == "POST") call.request.body = std::move(body);
    return call;
}

// Picks a random wait between zero and a ceiling that doubles with each attempt, so that clients
// failing together do not return together. With a base of 100 and a cap of 1000, attempt 3 has a
// ceiling of 800, and attempt 4 would have 1600 but is held at 1000.
std::chrono::milliseconds BedrockClient::backoff(int attempt) const {
    // One generator per thread, since the engine is not safe for concurrent use and a const client
    // may be shared between threads.
    thread_local std::mt19937_64 random{std::random_device{}()};
    double const ceiling = std::min<double>(static_cast<double>(options_.retry_cap.count()),
                                            static_cast<double>(options_.retry_base.count()) * std::pow(2.0, attempt));
    std::uniform_real_distribution<double> jitter(0.0, ceiling);
    return std::chrono::milliseconds(static_cast<std::int64_t>(jitter(random)));
}

// Returns true only when a new offset was stored and signing again is worthwhile. Any missing
// clue, such as another status, another error type or an unreadable Date header, gives false, and
// the caller treats the answer as an ordinary error.
bool BedrockClient::adopt_server_clock(http::Response const& response) const {
    if (response.status != 403 && response.status != 400) return false;
    auto const type = error_type(response);
    if (type != "InvalidSignatureException" && type != "SignatureDoesNotMatch" && type != "RequestExpired" &&
        type != "RequestTimeTooSkewed")
        return false;
    auto const date = response.header("Date");
    if (!date) return false;
    auto const server = parse_http_date(*date);
    if (!server) return false;
    // Measured against the uncorrected local clock, so a new offset replaces the old one and does
    // not add to it. Server 12:10 against local 12:00 stores 600000 ms; a difference of two
    // minutes is below the threshold and stores nothing.
    auto const offset = *server - options_.now();
    if (std::chrono::abs(offset) < kSkewThreshold) return false;
    clock_offset_ms_.store(std::chrono::duration_cast<std::chrono::milliseconds>(offset).count());
    return true;
}

// The body is serialised once, while the request is prepared anew in each round. A clock
// correction also advances attempt but is not held to max_attempts: with a limit of 3, a skew
// refusal on the third send still allows a fourth, after which nothing is retried.
BedrockOutcome<Json> BedrockClient::converse(std::string_view model_id, Json const& body,
                                             std::optional<http::CancelToken> const& cancel) const {
    std::string const path = "/model/" + sigv4::uri_encode(model_id, false) + "/converse";
    // Invalid UTF-8 in the body is replaced while dumping; the default handler would throw.
    std::string const text = body.dump(-1, ' ', false, Json::error_handler_t::replace);
    bool clock_retried = false;
    for (int attempt = 1;; ++attempt) {
        auto call = prepare("POST", path, text);
        if (!call) return std::unexpected(call.error());
        call->request.timeout = options_.call_timeout;
        auto const response = http_.send(call->request, cancel);
        if (!response) {
            if (is_retryable_transport(response.error()) && attempt < options_.max_attempts) {
                std::this_thread::sleep_for(backoff(attempt));
                continue;
            }
            return std::unexpected(error(BedrockError::Kind::Transport, response.error().message));
        }
        if (response->status == 200) {
            auto parsed = json::parse_bounded(response->body).value_or(Json(Json::value_t::discarded));
            // A 200 with a broken body is not sent again. Any valid JSON is returned, so the
            // caller has to check its shape.
            if (parsed.is_discarded())
                return std::unexpected(
                    error(BedrockError::Kind::Service, "Bedrock answered with unreadable JSON", 200));
            return parsed;
        }
        // Tested before the general status check because 400 and 403 are not retryable there. The
        // flag limits this to one correction per call, and no wait is needed since only the
        // timestamp was wrong.
        if (!clock_retried && adopt_server_clock(*response)) {
            clock_retried = true;
            continue;
        }
        if (is_retryable_status(response->status) && attempt < options_.max_attempts) {
            std::this_thread::sleep_for(backoff(attempt));
            continue;
        }
        return std::unexpected(service_error(*response));
    }
}

// A signed GET that runs no model, with its own timeout and no way to cancel it. Retries follow
// the same rules as converse.
BedrockOutcome<Json> BedrockClient::list_async_invokes() const {
    bool clock_retried = false;
    for (int attempt = 1;; ++attempt) {
        auto call = prepare("GET", "/async-invoke", "");
        if (!call) return std::unexpected(call.error());
        call->request.timeout = options_.test_timeout;
        auto const response = http_.send(call->request);
        if (!response) {
            if (is_retryable_transport(response.error()) && attempt < options_.max_attempts) {
                std::this_thread::sleep_for(backoff(attempt));
                continue;
            }
            return std::unexpected(error(BedrockError::Kind::Transport, response.error().message));
        }
        if (response->status == 200) {
            auto parsed = json::parse_bounded(response->body).value_or(Json(Json::value_t::discarded));
            // Stricter than converse: valid JSON that is not an object, such as an array, is also
            // an error.
            if (!parsed.is_object())
                return std::unexpected(
                    error(BedrockError::Kind::Service, "Bedrock answered with unreadable JSON", 200));
            return parsed;
        }
        if (!clock_retried && adopt_server_clock(*response)) {
            clock_retried = true;
            continue;
        }
        if (is_retryable_status(response->status) && attempt < options_.max_attempts) {
            std::this_thread::sleep_for(backoff(attempt));
            continue;
        }
        return std::unexpected(service_error(*response));
    }
}

// Retries are possible only until a 200 arrives. After that the consumer may have seen events, and
// a new attempt would deliver the text twice.
BedrockOutcome<void> BedrockClient::converse_stream(std::string_view model_id, Json const& body,
                                                    EventSink const& on_event,
                                                    std::optional<http::CancelToken> const& cancel) const {
    std::string const path = "/model/" + sigv4::uri_encode(model_id, false) + "/converse-stream";
    std::string const text = body.dump(-1, ' ', false, Json::error_handler_t::replace);
    bool clock_retried = false;
    for (int attempt = 1;; ++attempt) {
        auto call = prepare("POST", path, text);
        if (!call) return std::unexpected(call.error());
        call->request.timeout = options_.call_timeout;

        // This state is created anew for each attempt, so a failed one leaves no error body or
        // half a frame behind for the next.
        http::Response answer; // status, headers and (for errors) the body
        bool begun = false;    // a 200 arrived: the stream is under way
        bool consumer_stopped = false;
        std::optional<BedrockError> broken;
        event_stream::Decoder decoder;

        // Returning false stops the decoding; broken or consumer_stopped records which of the two
        // reasons applied. Messages that are neither events nor errors are skipped.
        auto on_message = [&](event_stream::Message&& message) {
            auto const message_type = message.string_header(":message-type").value_or("");
            if (message_type == "exception" || message_type == "error") {
                auto const name =
                    message.string_header(message_type == "exception" ? ":exception-type" : ":error-code");
                broken = error(BedrockError::Kind::Stream,
                               fmt::format("The stream reported {} {}", message_type, name.value_or("(unnamed)")));
                return false;
            }
            if (message_type != "event") return true;
            auto payload = json::parse_bounded(message.payload).value_or(Json(Json::value_t::discarded));
            if (!payload.is_object()) {
                broken = error(BedrockError::Kind::Stream, "The stream carried an unreadable event");
                return false;
            }
            // The consumer may end the stream early by returning false, which counts as success,
            // not as an error.
            if (!on_event(message.string_header(":event-type").value_or(""), payload)) {
                consumer_stopped = true;
                return false;
            }
            return true;
        };
        http::StreamHandlers handlers;
        handlers.cancel = cancel;
        handlers.max_bytes = kMaxReplyStreamBytes;
        handlers.on_response = [&](long status, std::vector<http::Header> const& headers) {
            answer.status = status;
            answer.headers = headers;
            // on_chunk depends on this flag to tell event frames from an error body.
            begun = status == 200;
            return true;
        };
        handlers.on_chunk = [&](std::string_view chunk) {
            if (!begun) {
                // An error body past the limit ends the transfer instead of growing in memory.
                if (answer.body.size() + chunk.size() > kMaxErrorBody) return false;
                answer.body.append(chunk);
                return true;
            }
            // Network chunks do not line up with frames, so the decoder lives across chunks and
            // one feed may yield no message or several.
            auto fed = decoder.feed(chunk, on_message);
            if (!fed) {
                broken = error(BedrockError::Kind::Stream, "The stream is unreadable: " + fed.error());
                return false;
            }
            return !broken && !consumer_stopped;
        };

        auto const result = http_.stream(call->request, handlers);
        // These two come before result because a handler that returned false also cut the transfer
        // short, and the recorded reason says more than the transport's view of it.
        if (broken) return std::unexpected(*broken);
        if (consumer_stopped) return {};
        if (!result) {
            // Kind Stream tells invoke_bedrock that the reply broke off midway, as opposed to a
            // provider that could not be reached.
            if (begun) return std::unexpected(error(BedrockError::Kind::Stream, result.error().message));
            if (is_retryable_transport(result.error()) && attempt < options_.max_attempts) {
                std::this_thread::sleep_for(backoff(attempt));
                continue;
            }
            return std::unexpected(error(BedrockError::Kind::Transport, result.error().message));
        }
        if (begun) {
            // A connection can close cleanly in the middle of a frame; without this test a
            // truncated reply would pass as complete.
            if (!decoder.at_frame_boundary())
                return std::unexpected(error(BedrockError::Kind::Stream, "The stream ended inside a frame"));
            return {};
        }
        // Only complete answers other than 200 get here. The collected status, headers and body
        // serve the same clock and retry checks as in converse.
        if (!clock_retried && adopt_server_clock(answer)) {
            clock_retried = true;
            continue;
        }
        if (is_retryable_status(answer.status) && attempt < options_.max_attempts) {
            std::this_thread::sleep_for(backoff(attempt));
            continue;
        }
        return std::unexpected(service_error(answer));
    }
}

} // namespace lodra::ai
