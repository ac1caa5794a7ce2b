// A small Bedrock Runtime client of our own: the three operations the
// program uses (Converse, ConverseStream, ListAsyncInvokes) as signed HTTPS
// requests through http::Client, with the reply stream decoded by
// ai::event_stream.
//
// What it does as users expect of the AWS client:
//   - credentials from the stored or typed keys, or else the default chain
//     (ai/aws_credentials.hpp), resolved for every request;
//   - up to three attempts for throttling, 5xx answers and lost connections,
//     with exponential back-off and full jitter; a streamed call is retried
//     only until its answer has begun;
//   - one retry with the server's clock when a request was refused as signed
//     at the wrong time (the offset is kept for later requests).
// What it leaves out: adaptive retry mode and retry quotas, endpoint
// discovery, FIPS and dual-stack endpoints, proxies configured in AWS files,
// and every credential source beyond the chain's three.
#pragma once

#include <atomic>
#include <chrono>
#include <expected>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "ai/aws_credentials.hpp"
#include "ai/event_stream.hpp"
#include "ai/sigv4.hpp"
#include "core/json.hpp"
#include "platform/http_client.hpp"

namespace lodra::ai {

struct BedrockError {
    enum class Kind {
        InvalidRegion, // the region is not [a-z0-9-]+: nothing was sent
        NoCredentials, // no keys given and the default chain found none
        Transport,     // no answer (connection, time limit, cancelled)
        Service,       // the service answered with an error status
        Stream,        // the streamed answer broke after it had begun
    };
    Kind kind = Kind::Transport;
    std::string message; // for logs of the client's own tests; never shown to people
    long status = 0;     // Kind::Service
};

template <typename T>
using BedrockOutcome = std::expected<T, BedrockError>;

struct BedrockClientOptions {
    // The endpoint pattern with "{region}" (platform::ServiceUrls::bedrock).
    std::string endpoint_pattern;
    std::string region;
    // Fixed keys (stored or typed in); nothing: the default chain.
    std::optional<sigv4::Credentials> credentials;
    // The name the keys are known by ("lodra-keyring", "lodra-user"); kept
    // for diagnostics, never sent.
    std::string credentials_provider;
    aws::Environment environment = aws::process_environment();
    http::ClientOptions http;
    // Whole-exchange limits: model calls may stream for minutes, the
    // connection test must answer quickly.
    std::chrono::milliseconds call_timeout{300'000};
    std::chrono::milliseconds test_timeout{15'000};
    int max_attempts = 3;
    std::chrono::milliseconds retry_base{500};
    std::chrono::milliseconds retry_cap{20'000};
    std::function<std::chrono::system_clock::time_point()> now;
};

class BedrockClient {
public:
    explicit BedrockClient(BedrockClientOptions options);

    BedrockClientOptions const& options() const { return options_; }

    // POST /model/{id}/converse: the parsed answer.
    BedrockOutcome<Json> converse(std::string_view model_id, Json const& body,
                                  std::optional<http::CancelToken> const& cancel = std::nullopt) const;

    // POST /model/{id}/converse-stream: every "event" message to `on_event`
    // in order (false stops reading, which is not an error). An exception or
    // error message in the stream, a broken frame and a stream cut inside a
    // frame fail with Kind::Stream.
    using EventSink = std::function<bool(std::string_view event_type, Json const& payload)>;
    BedrockOutcome<void> converse_stream(std::string_view model_id, Json const& body, EventSink const& on_event,
                                         std::optional<http::CancelToken> const& cancel = std::nullopt) const;

    // GET /async-invoke with no parameters: the cheapest signed call, used to
    // test that the keys and the region work.
    BedrockOutcome<Json> list_async_invokes() const;

private:
    struct Call;
    BedrockOutcome<Call> prepare(std::string method, std::string path, std::string body) const;
    std::chrono::milliseconds backoff(int attempt) const;
    bool adopt_server_clock(http::Response const& response) const;

    BedrockClientOptions options_;
    http::Client http_;
    // Server time minus local time, learnt from a refused request.
    mutable std::atomic<std::int64_t> clock_offset_ms_{0};
};

} // namespace lodra::ai
