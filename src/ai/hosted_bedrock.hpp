// The hosted AI service: the product's own cloud AI for signed-in accounts.
//
//   - Where it is: the build's base URL, which LODRA_CLOUD_AI_API_URL may
//     replace (platform::hosted_ai_base_url); a refused override means no
//     hosted service at all.
//   - Who may use it: the signed-in session's access token and subject, when
//     its scope holds the hosted AI scope (auth::hosted_ai_identity).
//   - What the account may still do: GET "/v1/ai/status", cached per process
//     for one account for 300 seconds; a 503 marks that account unavailable
//     for 60 seconds. Both windows run on the monotonic clock, which tests
//     replace (ScopedStatusClock).
//   - One AI call: POST "/v1/ai/invoke" with the request as compact JSON,
//     answered with newline-delimited JSON frames (meta, delta..., end) that
//     go to the caller's sink as each line completes (ReplyStream).
//
// An attempt never fails with an AppError: it reports a HostedOutcome and
// the dispatch (ai/backend.hpp) decides what the person sees. Every log line
// here is an ERROR under kLogTarget and carries no token, no override value
// and no request or reply text.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

#include "ai/request.hpp"
#include "auth/tokens.hpp"
#include "core/error.hpp"
#include "core/json.hpp"
#include "platform/http_client.hpp"

namespace lodra::auth {
class SessionManager;
}

namespace lodra::ai::hosted_bedrock {

inline constexpr std::string_view kLogTarget = "lodra_lib::ai::hosted_bedrock";
inline constexpr std::chrono::seconds kInvokeTimeout{300};
inline constexpr std::chrono::seconds kStatusTimeout{15};
inline constexpr std::chrono::seconds kStatusFreshFor{300};
inline constexpr std::chrono::seconds kUnavailableFor{60};
inline constexpr std::size_t kMaxPendingBytes = 1'048'576;
inline constexpr char const* kReauthenticateMessage = "Please sign in again to use Lodra Cloud AI.";

// What one process needs to reach the service. The program fills it from
// platform::service_urls() and its session; tests aim it at their fakes.
struct HostedService {
    std::string built_in_base_url;                 // replaced by a valid LODRA_CLOUD_AI_API_URL
    std::shared_ptr<auth::SessionManager> session; // none: nobody can be signed in
    std::chrono::milliseconds invoke_timeout = kInvokeTimeout;
    std::chrono::milliseconds status_timeout = kStatusTimeout;
    std::optional<http::CancelToken> cancel; // fired when the program quits
    // A reply body longer than this ends the call as a broken stream.
    std::uint64_t max_reply_bytes = kMaxReplyStreamBytes;
};

// ------------------------------------------------------------- wire records

struct WireStatus {
    bool premium = false;
    std::int64_t monthly_request_limit = 0;
    std::int64_t charged_count = 0;
    std::string period;
    friend bool operator==(WireStatus const&, WireStatus const&) = default;
};

struct WireError {
    std::string code;
    std::string message; // empty when the service sent none
};

struct WireFrame {
    enum class Kind { Meta, Delta, End, Error };
    Kind kind = Kind::Meta;
    std::string text;    // Delta
    std::string code;    // Error
    std::string message; // Error
};

// The readers: nothing when the bytes are not exactly one such record (a
// member twice, a required one missing or null, a member of the wrong JSON
// type, an integer written with a fraction or exponent). Members they do not
// read are ignored.
std::optional<WireFrame> read_frame(std::string_view line);
std::optional<WireStatus> read_status(std::string_view body);
std::optional<WireError> read_error_body(std::string_view body);

// The body of POST "/v1/ai/invoke": "operation", "system", "messages" (each
// with its text block, the attachment after the text of the last user
// message only) and a new "client_request_id", in this order.
OrderedJson build_hosted_request(AiRequest const& request);

// A random UUID of version 4, lower-case, 36 characters.
std::string new_client_request_id();

// ------------------------------------------------------------------ access

// The base URL to use now, or none when the override is refused.
std::optional<std::string> hosted_base_url(HostedService const& service);

struct Access {
    std::string access_token;
    std::string sub;
};
using AccessOrOutcome = std::variant<Access, HostedOutcome>;

// The account's access: NotApplicable when nobody is signed in (or the
// session expired and could not be refreshed); Declined
// "reauthentication_required" when the session lacks the scope or reading,
// refreshing or saving it failed. force_refresh renews the session first,
// however long it has left (after the service refused its token).
AccessOrOutcome hosted_access(HostedService const& service, bool force_refresh);
AccessOrOutcome session_error_to_hosted(Result<auth::HostedAccess> access);
// Declined "reauthentication_required" with its message.
HostedOutcome declined_reauthentication();

// ------------------------------------------------------------ status cache

// The monotonic clock of the cache windows. While a ScopedStatusClock lives,
// the cache reads its time instead (tests move it across the windows).
using MonotonicTime = std::chrono::steady_clock::time_point;
class ScopedStatusClock {
public:
    explicit ScopedStatusClock(MonotonicTime start);
    ~ScopedStatusClock();
    ScopedStatusClock(ScopedStatusClock const&) = delete;
    ScopedStatusClock& operator=(ScopedStatusClock const&) = delete;
    void advance(std::chrono::steady_clock::duration by);
};

std::optional<WireStatus> cached_status(std::string_view subject);
void cache_status(std::string_view subject, WireStatus status);
bool recently_unavailable(std::string_view subject);
void mark_unavailable(std::string_view subject);
void clear_cached_status();
// Forgets the status and the unavailable mark (sign-out, another account).
void clear_status_cache();
// After the service refused a call: 403 and 429 forget the status, 503
// marks the account unavailable.
void note_rejection_status(long status, std::string_view subject);

// ------------------------------------------------------------- status read

struct StatusRead {
    enum class Kind { Status, Unauthorized, Failed };
    Kind kind = Kind::Failed;
    WireStatus status; // Kind::Status
};
StatusRead read_hosted_status(HostedService const& service, std::string_view base_url, std::string_view access_token,
                              std::string_view subject);

// Whether the signed-in account has premium hosted AI; every failure is
// false. One 401 from the status read is retried with a renewed session.
bool premium_status(HostedService const& service);

// ------------------------------------------------------------- reply stream

HostedOutcome declined_unavailable(std::string message);
// Logs the abnormal end; Failed "hosted_unavailable" once committed,
// otherwise Declined.
HostedOutcome stream_failure_error(bool committed, AiOperation operation);

// Reads one accepted call's body, chunk by chunk, as newline-delimited
// frames. Each completed line is read at once (so reply text reaches the sink
// while the body still arrives); consumed lines are skipped by offset, never
// erased from the front one by one. A chunk that leaves more than 1 MiB not
// yet consumed ends the stream.
class ReplyStream {
public:
    ReplyStream(AiOperation operation, ChunkSink const& sink) : operation_(operation), sink_(sink) {}

    // The outcome when this chunk ended the stream; nothing while it goes on.
    std::optional<HostedOutcome> take(std::string_view chunk);
    // The body has ended (bytes after the last line feed are never read).
    HostedOutcome finish();
    // The body broke off (connection lost, time limit).
    HostedOutcome broken() const { return stream_failure_error(committed_, operation_); }

private:
    std::optional<HostedOutcome> act_on(std::string_view line);

    AiOperation operation_;
    ChunkSink const& sink_;
    std::string pending_;
    std::size_t consumed_ = 0; // bytes of pending_ already taken as lines
    std::string reply_;
    bool committed_ = false;
    bool ended_ = false;
};

// ----------------------------------------------------------------- attempt

// One attempt at the service (see above); never an error by itself.
HostedOutcome invoke_hosted(HostedService const& service, AiRequest const& request, ChunkSink const& sink,
                            bool force_refresh);

} // namespace lodra::ai::hosted_bedrock
