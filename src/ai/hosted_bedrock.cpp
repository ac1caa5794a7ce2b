/*
 * Sends an AI request to the hosted service and reports how it went as a HostedOutcome.
 * invoke_hosted resolves the base URL, obtains an access token, consults the cached status or
 * reads it anew, and only then posts; the answer passes through ReplyStream, which cuts it into
 * lines, reads each with read_frame and hands delta texts to the sink. premium_status takes the
 * same path up to the status and stops there. Both share one process-wide cache tied to the
 * account's subject. An empty HostedOutcome leaves the call to the person's own provider.
 */
#include "ai/hosted_bedrock.hpp"

#include <algorithm>
#include <array>
#include <limits>
#include <mutex>
#include <span>

#include <openssl/rand.h>

#include "auth/session_manager.hpp"
#include "core/base64.hpp"
#include "core/logging.hpp"
#include "core/strict_json.hpp"
#include "platform/service_urls.hpp"

namespace lodra::ai::hosted_bedrock {

// ================================================================ wire

namespace {

// A member read under the wire rules: absent is allowed only when optional,
// null never. The outer nullopt means the record is unreadable.
template <typename T>
using Member = std::optional<std::optional<T>>;

// The pointer leads into `object` and lasts only as long as it does; nullptr means absent, while a
// JSON null is found like other values.
Json const* find(Json const& object, std::string_view name) {
    auto const found = object.find(name);
    return found == object.end() ? nullptr : &*found;
}

// Gives three answers: outer nullopt for a missing required member or a value that is not a string
// (null included), inner nullopt for a missing optional one, else the text. With `required` set, a
// filled outer optional therefore has a filled inner one, which callers dereference unchecked.
Member<std::string> text_member(Json const& object, std::string_view name, bool required) {
    Json const* member = find(object, name);
    if (member == nullptr) return required ? Member<std::string>() : Member<std::string>(std::optional<std::string>());
    if (!member->is_string()) return std::nullopt;
    return std::optional(member->get<std::string>());
}

// Integers only (no fraction, no exponent), within the signed 64-bit range.
std::optional<std::int64_t> integer_member(Json const& object, std::string_view name) {
    // The parser stores non-negative integers as unsigned and negative ones as signed, so both
    // forms need a branch. 9223372036854775807 passes, one more is refused instead of wrapping to
    // a negative number.
    Json const* member = find(object, name);
    if (member == nullptr) return std::nullopt;
    if (member->is_number_integer() && !member->is_number_unsigned()) return member->get<std::int64_t>();
    if (member->is_number_unsigned() &&
        member->get<std::uint64_t>() <= static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max()))
        return static_cast<std::int64_t>(member->get<std::uint64_t>());
    return std::nullopt;
}

// One JSON object, no member given twice, nothing but white space around it.
std::optional<Json> read_object(std::string_view text) {
    auto tree = json::read_tree(text);
    if (!tree || !tree->is_object()) return std::nullopt;
    return std::move(*tree);
}

std::string_view image_format(std::uint8_t code) { return code == 1 ? "jpeg" : "png"; }

// A code past the end of the table falls back to "pdf" rather than reading outside it.
std::string_view document_format(std::uint8_t code) {
    static constexpr std::array<std::string_view, 5> kNames = {"pdf", "csv", "txt", "xls", "xlsx"};
    return code < kNames.size() ? kNames[code] : kNames[0];
}

// `format` is read through a different table for each kind, so code 1 means "jpeg" for an image
// and "csv" for a document.
OrderedJson attachment_block(AiAttachment const& attachment) {
    OrderedJson block;
    bool const image = attachment.kind == AttachmentKind::Image;
    block["type"] = image ? "image" : "document";
    block["format"] = image ? image_format(attachment.format) : document_format(attachment.format);
    block["data_base64"] = base64::encode(std::as_bytes(std::span(attachment.bytes.data(), attachment.bytes.size())));
    return block;
}

} // namespace

namespace {

// Reads the top-level members of one frame straight from the parser's
// events, without building a tree: a reply may hold tens of thousands of
// frames. Keeps the texts of the members a frame may carry and notes any of
// them whose value is not a string; every other member is skipped whatever
// its value. A member given twice, a top level that is not an object, or
// anything after it but white space fails the read.
class FrameMembers {
public:
    // The order must match kNames in slot_of. kSlots is both the number of slots and the index
    // that stands for a member nobody asked for.
    enum Slot : std::size_t { Type, Text, StopReason, Code, Message, kSlots };

    bool null() { return scalar(); }
    bool boolean(bool) { return scalar(); }
    bool number_integer(Json::number_integer_t) { return scalar(); }
    bool number_unsigned(Json::number_unsigned_t) { return scalar(); }
    bool number_float(Json::number_float_t, Json::string_t const&) { return scalar(); }
    bool binary(Json::binary_t&) { return scalar(); }
    // Strings bypass scalar() because they are the one type a slot accepts. At depth 0 the string
    // would be the whole document, which is refused; below depth 1 it belongs to a skipped value.
    bool string(Json::string_t& value) {
        if (depth_ == 0) return false;
        if (depth_ == 1 && current_ < kSlots) texts_[current_] = std::move(value);
        return true;
    }
    bool start_object(std::size_t) {
        if (depth_ >= kDeepest) return false;
        // At depth 1 the object that opens is the value of the top-level member last named, so
        // that member is not a string.
        if (depth_ == 1) mark_wrong_type();
        ++depth_;
        return true;
    }
    bool end_object() {
        --depth_;
        return true;
    }
    bool start_array(std::size_t) {
        // Unlike start_object this also refuses depth 0, since the top level must be an object.
        if (depth_ == 0 || depth_ >= kDeepest) return false;
        if (depth_ == 1) mark_wrong_type();
        ++depth_;
        return true;
    }
    bool end_array() {
        --depth_;
        return true;
    }
    bool key(Json::string_t& name) {
        // Keys inside nested values are ignored, which also leaves current_ on the top-level
        // member and exempts nested duplicates from the check below.
        if (depth_ != 1) return true;
        if (std::find(keys_.begin(), keys_.end(), name) != keys_.end()) return false;
        // Names without a slot are remembered too, so a repeated unknown member also fails the
        // read.
        keys_.push_back(name);
        current_ = slot_of(name);
        return true;
    }
    bool parse_error(std::size_t, std::string const&, nlohmann::detail::exception const&) { return false; }

    // The text of a member; outer nullopt when it is present with another
    // type, inner nullopt when it is absent.
    std::optional<std::optional<std::string>> text(Slot slot) {
        // In {"type":"delta","text":5} the Text slot gives outer nullopt, and with no "text" at
        // all it gives inner nullopt. The text is moved out, so each slot is to be read once.
        if (wrong_type_[slot]) return std::nullopt;
        return std::optional<std::optional<std::string>>(std::move(texts_[slot]));
    }

private:
    // An unknown name makes std::find return the end, whose distance from the start is kSlots, the
    // index the writers skip.
    static std::size_t slot_of(std::string_view name) {
        static constexpr std::array<std::string_view, kSlots> kNames = {"type", "text", "stop_reason", "code",
                                                                        "message"};
        return static_cast<std::size_t>(std::find(kNames.begin(), kNames.end(), name) - kNames.begin());
    }
    bool scalar() {
        if (depth_ == 0) return false;
        if (depth_ == 1) mark_wrong_type();
        return true;
    }
    void mark_wrong_type() {
        if (current_ < kSlots) wrong_type_[current_] = true;
    }

    // Skipped values build nothing here, but a frame keeps the nesting
    // limit of every other reader of outside JSON.
    static constexpr int kDeepest = static_cast<int>(json::kMaximumNesting);

    int depth_ = 0;
    std::size_t current_ = kSlots;
    std::vector<std::string> keys_;
    std::array<std::optional<std::string>, kSlots> texts_;
    std::array<bool, kSlots> wrong_type_{};
};

} // namespace

// The final `true` makes the parser reject anything but white space after the object. An unknown
// type or a missing member makes the line unreadable as a whole; there is no partly filled frame.
// {"type":"delta","text":"Hi"} gives a Delta with "Hi", while the same line without "text" gives
// nullopt.
std::optional<WireFrame> read_frame(std::string_view line) {
    FrameMembers members;
    if (!Json::sax_parse(line.begin(), line.end(), &members, Json::input_format_t::json, true)) return std::nullopt;
    auto type = members.text(FrameMembers::Type);
    if (!type || !*type) return std::nullopt;
    WireFrame frame;
    if (**type == "meta") {
        frame.kind = WireFrame::Kind::Meta;
    } else if (**type == "delta") {
        auto text = members.text(FrameMembers::Text);
        if (!text || !*text) return std::nullopt;
        frame.kind = WireFrame::Kind::Delta;
        frame.text = std::move(**text);
    } else if (**type == "end") {
        // The reason must be present as a string for the frame to count, but its value is not
        // passed on.
        auto const stop_reason = members.text(FrameMembers::StopReason);
        if (!stop_reason || !*stop_reason) return std::nullopt;
        frame.kind = WireFrame::Kind::End;
    } else if (**type == "error") {
        auto code = members.text(FrameMembers::Code);
        auto message = members.text(FrameMembers::Message);
        // `message` is tested only on the outer level: absent is allowed and becomes an empty
        // text, a value of another type is not.
        if (!code || !*code || !message) return std::nullopt;
        frame.kind = WireFrame::Kind::Error;
        frame.code = std::move(**code);
        frame.message = message->value_or(std::string());
    } else {
        return std::nullopt;
    }
    return frame;
}

// All four members are required with their exact types; one that is missing or mistyped voids the
// whole status, so no default can pass for an allowance.
std::optional<WireStatus> read_status(std::string_view body) {
    auto const object = read_object(body);
    if (!object) return std::nullopt;
    Json const* premium = find(*object, "premium");
    auto const limit = integer_member(*object, "monthly_request_limit");
    auto const charged = integer_member(*object, "charged_count");
    auto period = text_member(*object, "period", true);
    if (premium == nullptr || !premium->is_boolean() || !limit || !charged || !period) return std::nullopt;
    return WireStatus{premium->get<bool>(), *limit, *charged, std::move(**period)};
}

// Expects the form {"error":{"code":"...","message":"..."}}, where only the message may be left
// out. Anything else gives nullopt, and rejected() then keeps the text it derived from the HTTP
// status.
std::optional<WireError> read_error_body(std::string_view body) {
    auto const object = read_object(body);
    if (!object) return std::nullopt;
    Json const* error = find(*object, "error");
    if (error == nullptr || !error->is_object()) return std::nullopt;
    auto code = text_member(*error, "code", true);
    auto message = text_member(*error, "message", false);
    if (!code || !message) return std::nullopt;
    return WireError{std::move(**code), message->value_or(std::string())};
}

// Builds a random version 4 UUID in lower-case hex. If the random source fails the process aborts,
// since continuing would send an all-zero or predictable id.
std::string new_client_request_id() {
    std::array<unsigned char, 16> bytes{};
    if (RAND_bytes(bytes.data(), static_cast<int>(bytes.size())) != 1) std::abort();
    // Keeps the low four bits and sets the high four to 4: 0xAB becomes 0x4B.
    bytes[6] = static_cast<unsigned char>((bytes[6] & 0x0F) | 0x40); // version 4
    // Keeps the low six bits and sets the top two to 10: 0xFF becomes 0xBF, so this digit is 8, 9,
    // a or b.
    bytes[8] = static_cast<unsigned char>((bytes[8] & 0x3F) | 0x80); // variant 10
    static constexpr char kHex[] = "0123456789abcdef";
    std::string id;
    id.reserve(36);
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        // Dashes before bytes 4, 6, 8 and 10 give the 8-4-4-4-12 grouping, 36 characters in all.
        if (i == 4 || i == 6 || i == 8 || i == 10) id += '-';
        id += kHex[bytes[i] >> 4];
        id += kHex[bytes[i] & 0x0F];
    }
    return id;
}

// Each call draws a new client_request_id, so a request built a second time goes out under a
// different id.
OrderedJson build_hosted_request(AiRequest const& request) {
    // Index of the message that carries the attachment. If there is none, the loop matches nothing
    // and the attachment is left out of the body.
    auto const carrier = request.attachment ? last_user_message(request) : std::nullopt;
    OrderedJson messages = OrderedJson::array();
    for (std::size_t i = 0; i < request.messages.size(); ++i) {
        auto const& message = request.messages[i];
        OrderedJson text;
        text["type"] = "text";
        text["text"] = message.content;
        OrderedJson content = OrderedJson::array({std::move(text)});
        if (carrier && *carrier == i) content.push_back(attachment_block(*request.attachment));
        OrderedJson wire;
        wire["role"] = message.role == AiRole::User ? "user" : "assistant";
        wire["content"] = std::move(content);
        messages.push_back(std::move(wire));
    }
    OrderedJson body;
    body["operation"] = operation_name(request.operation);
    body["system"] = request.system;
    body["messages"] = std::move(messages);
    body["client_request_id"] = new_client_request_id();
    return body;
}

// ================================================================ status cache

namespace {

struct StatusEntry {
    std::string subject;
    WireStatus status;
    MonotonicTime stored_at;
};
struct UnavailableMark {
    std::string subject;
    MonotonicTime marked_at;
};

// The process's one hosted status cache: one account's status and one
// account's unavailable mark. Held only for single operations, never across
// a request.
struct StatusCache {
    std::mutex mutex;
    std::optional<StatusEntry> status;
    std::optional<UnavailableMark> unavailable;
};
// A function-local static is built on first use, and the language makes that initialization
// thread-safe.
StatusCache& status_cache() {
    static StatusCache cache;
    return cache;
}

// Guards test_clock_now, which replaces the steady clock for the whole process while it is set.
std::mutex test_clock_mutex;
std::optional<MonotonicTime> test_clock_now;

// The functions below call this before locking the cache, so the two mutexes are never held
// together.
MonotonicTime monotonic_now() {
    std::lock_guard const lock(test_clock_mutex);
    return test_clock_now ? *test_clock_now : std::chrono::steady_clock::now();
}

} // namespace

ScopedStatusClock::ScopedStatusClock(MonotonicTime start) {
    std::lock_guard const lock(test_clock_mutex);
    test_clock_now = start;
}
// Goes back to the steady clock, not to an earlier test time, so these scopes do not nest.
ScopedStatusClock::~ScopedStatusClock() {
    std::lock_guard const lock(test_clock_mutex);
    test_clock_now.reset();
}
void ScopedStatusClock::advance(std::chrono::steady_clock::duration by) {
    // Relies on the value the constructor set; it stays there until a scope ends.
    std::lock_guard const lock(test_clock_mutex);
    *test_clock_now += by;
}

// Reading also tidies up: a status that has reached kStatusFreshFor is dropped, and a different
// subject drops the mark along with the status. The caller gets a copy, so nothing refers into the
// cache once the lock is released.
std::optional<WireStatus> cached_status(std::string_view subject) {
    auto const now = monotonic_now();
    auto& cache = status_cache();
    std::lock_guard const lock(cache.mutex);
    if (!cache.status) return std::nullopt;
    if (cache.status->subject != subject) {
        // Another account signed in: nothing of the last one applies.
        cache.status.reset();
        cache.unavailable.reset();
        return std::nullopt;
    }
    // The limit is exclusive: at exactly kStatusFreshFor the entry is already stale.
    if (now - cache.status->stored_at < kStatusFreshFor) return cache.status->status;
    cache.status.reset();
    return std::nullopt;
}

// Replaces whatever status is held, whichever account it belonged to, and leaves the unavailable
// mark alone.
void cache_status(std::string_view subject, WireStatus status) {
    auto const now = monotonic_now();
    auto& cache = status_cache();
    std::lock_guard const lock(cache.mutex);
    cache.status = StatusEntry{std::string(subject), std::move(status), now};
}

// A mark counts only for its own subject and for less than kUnavailableFor. One that fails either
// test is erased on the spot, so asking about another account removes it.
bool recently_unavailable(std::string_view subject) {
    auto const now = monotonic_now();
    auto& cache = status_cache();
    std::lock_guard const lock(cache.mutex);
    if (!cache.unavailable) return false;
    if (cache.unavailable->subject == subject && now - cache.unavailable->marked_at < kUnavailableFor) return true;
    cache.unavailable.reset();
    return false;
}

void mark_unavailable(std::string_view subject) {
    auto const now = monotonic_now();
    auto& cache = status_cache();
    std::lock_guard const lock(cache.mutex);
    // The status goes too, so once the mark runs out the next call reads a new one instead of
    // relying on figures from before the outage.
    cache.status.reset();
    cache.unavailable = UnavailableMark{std::string(subject), now};
}

// Drops only the status and keeps the unavailable mark, so an account marked after a 503 stays
// marked; clear_status_cache forgets both.
void clear_cached_status() {
    auto& cache = status_cache();
    std::lock_guard const lock(cache.mutex);
    cache.status.reset();
}

void clear_status_cache() {
    auto& cache = status_cache();
    std::lock_guard const lock(cache.mutex);
    cache.status.reset();
    cache.unavailable.reset();
}

// A 403 or 429 contradicts the cached status that let the request through, so the next call must
// read it again. A 503 starts the unavailable period. Other statuses leave the cache as it is.
void note_rejection_status(long status, std::string_view subject) {
    if (status == 403 || status == 429) clear_cached_status();
    if (status == 503) mark_unavailable(subject);
}

// ================================================================ access

std::optional<std::string> hosted_base_url(HostedService const& service) {
    return platform::hosted_ai_base_url(service.built_in_base_url);
}

// Separates two refusals: no session gives an empty outcome, so the person's own provider can
// serve the call, while a failed check or an account that is not entitled gives Declined with a
// request to sign in again.
AccessOrOutcome session_error_to_hosted(Result<auth::HostedAccess> access) {
    if (!access) return declined_reauthentication();
    switch (access->kind) {
    case auth::HostedAccess::Kind::Granted: return Access{std::move(access->access_token), std::move(access->sub)};
    case auth::HostedAccess::Kind::NoSession: return HostedOutcome{};
    // Leaves the switch for the shared return below, the same answer a failed check gets.
    case auth::HostedAccess::Kind::NotEntitled: break;
    }
    return declined_reauthentication();
}

namespace {

// The identity of a checked session; the cache is forgotten whenever the
// answer is not an account that may use the service.
Result<auth::HostedAccess> identity_forgetting_cache(auth::SessionCheck check) {
    // A failed check leaves the cache untouched, since it says nothing about which account is
    // signed in.
    auto access = auth::hosted_ai_identity(std::move(check));
    if (access && access->kind != auth::HostedAccess::Kind::Granted) clear_status_cache();
    return access;
}

} // namespace

HostedOutcome declined_reauthentication() {
    return HostedOutcome{HostedOutcome::Kind::Declined, {}, "reauthentication_required", kReauthenticateMessage};
}

// Gives either an Access or the outcome the caller should return. Without force_refresh the
// session manager's valid session is used; with it the token is renewed first, and a session found
// expired then counts as no session and empties the cache.
AccessOrOutcome hosted_access(HostedService const& service, bool force_refresh) {
    if (!service.session) return HostedOutcome{};
    if (!force_refresh) {
        auto check = service.session->valid_session();
        if (!check) return session_error_to_hosted(fail(std::move(check.error())));
        return session_error_to_hosted(identity_forgetting_cache(std::move(*check)));
    }
    // The service refused the token: renew it whatever its expiry (one
    // refresh at a time, never saved over a newer sign-in or a sign-out).
    auto check = service.session->refresh_now();
    if (!check) return session_error_to_hosted(fail(std::move(check.error())));
    if (check->kind == auth::SessionCheck::Kind::NoSession) return HostedOutcome{};
    if (check->kind == auth::SessionCheck::Kind::Expired) {
        clear_status_cache();
        return HostedOutcome{};
    }
    return session_error_to_hosted(identity_forgetting_cache(std::move(*check)));
}

// ================================================================ status read

namespace {

// Connecting may take at most ten seconds and never longer than the whole request: a limit of 4 s
// gives 4 s for both, a limit of 60 s gives 10 s and 60 s. Redirects are off, so the bearer token
// goes only to the address given.
http::Client client_with_limit(std::chrono::milliseconds limit) {
    return http::Client(http::ClientOptions{.connect_timeout = std::min(limit, std::chrono::milliseconds(10'000)),
                                            .request_timeout = limit,
                                            .max_redirects = 0});
}

http::Header bearer(std::string_view access_token) {
    return http::Header{"Authorization", "Bearer " + std::string(access_token)};
}

} // namespace

// Separates 401 from other failures so that premium_status can renew the token and try again. A
// transport error, another status or an unreadable body gives a default StatusRead. Only a
// readable 200 is cached, and a 503 marks the account unavailable.
StatusRead read_hosted_status(HostedService const& service, std::string_view base_url, std::string_view access_token,
                              std::string_view subject) {
    auto const client = client_with_limit(service.status_timeout);
    auto const response = client.send(
        http::Request::get(std::string(base_url) + "/v1/ai/status", {bearer(access_token)}), service.cancel);
    if (!response) return {};
    if (response->status != 200) {
        log::error(kLogTarget, "Hosted AI status read returned {}", response->status);
        if (response->status == 401) return {StatusRead::Kind::Unauthorized, {}};
        if (response->status == 503) mark_unavailable(subject);
        return {};
    }
    auto status = read_status(response->body);
    if (!status) return {};
    // The cache takes a copy first, because the next line moves the status out.
    cache_status(subject, *status);
    return {StatusRead::Kind::Status, std::move(*status)};
}

// Answers false whenever premium cannot be confirmed, be it for a missing URL, no access, a recent
// outage or a failed read. A fresh cached status avoids the request. Only a 401 leads to a second
// attempt, and a 401 on that one is final.
bool premium_status(HostedService const& service) {
    auto const base_url = hosted_base_url(service);
    if (!base_url) return false;
    auto const access = hosted_access(service, false);
    auto const* granted = std::get_if<Access>(&access);
    if (granted == nullptr) return false;
    if (recently_unavailable(granted->sub)) return false;
    if (auto const cached = cached_status(granted->sub)) return cached->premium;
    auto const read = read_hosted_status(service, *base_url, granted->access_token, granted->sub);
    if (read.kind != StatusRead::Kind::Unauthorized)
        return read.kind == StatusRead::Kind::Status && read.status.premium;

    // Once more with a renewed session, the cache and the mark left aside.
    auto const again_url = hosted_base_url(service);
    if (!again_url) return false;
    auto const renewed = hosted_access(service, true);
    auto const* renewed_access = std::get_if<Access>(&renewed);
    if (renewed_access == nullptr) return false;
    auto const second = read_hosted_status(service, *again_url, renewed_access->access_token, renewed_access->sub);
    return second.kind == StatusRead::Kind::Status && second.status.premium;
}

// ================================================================ reply stream

HostedOutcome declined_unavailable(std::string message) {
    return HostedOutcome{HostedOutcome::Kind::Declined, {}, "hosted_unavailable", std::move(message)};
}

// The meta frame decides the kind: after it the outcome is Failed, because part of the reply may
// already have reached the sink; before it nothing has, so Declined is enough.
HostedOutcome stream_failure_error(bool committed, AiOperation operation) {
    log::error(kLogTarget, "Hosted AI stream ended abnormally (operation={}, committed={})", operation_name(operation),
               committed);
    if (committed)
        return HostedOutcome{
            HostedOutcome::Kind::Failed, {}, "hosted_unavailable", "The hosted AI response was interrupted."};
    return declined_unavailable("Hosted AI could not complete the request.");
}

// Returns an outcome when the stream must stop and nullopt when more chunks are wanted. A line may
// span several chunks: its start waits in pending_ past consumed_ until its line feed arrives.
std::optional<HostedOutcome> ReplyStream::take(std::string_view chunk) {
    // Counts the unread tail plus the whole new chunk: with 100 bytes held, 80 of them consumed,
    // and a chunk of 50, that is 70. The test comes before the append, so an oversized chunk is
    // never copied.
    if (pending_.size() - consumed_ + chunk.size() > kMaxPendingBytes) {
        log::error(kLogTarget, "Hosted AI sent an oversized NDJSON line (operation={}, bytes={})",
                   operation_name(operation_), pending_.size() - consumed_ + chunk.size());
        return stream_failure_error(committed_, operation_);
    }
    // Drop what earlier chunks consumed before appending, so the buffer
    // never grows past the limit plus one chunk.
    pending_.erase(0, consumed_);
    consumed_ = 0;
    pending_.append(chunk);
    while (true) {
        auto const line_feed = pending_.find('\n', consumed_);
        if (line_feed == std::string::npos) return std::nullopt;
        std::string_view const line(pending_.data() + consumed_, line_feed - consumed_);
        // Moved past the line before acting on it, so each line is handled once even when act_on
        // ends the stream.
        consumed_ = line_feed + 1;
        // An empty line is not JSON and would otherwise fail the whole reply in read_frame.
        if (line.empty()) continue;
        if (auto outcome = act_on(line)) return outcome;
    }
}

// Enforces the frame order: meta must come before delta or end. nullopt means keep reading; an
// outcome ends the stream.
std::optional<HostedOutcome> ReplyStream::act_on(std::string_view line) {
    auto const name = operation_name(operation_);
    auto frame = read_frame(line);
    if (!frame) {
        log::error(kLogTarget, "Hosted AI emitted an unparseable frame (operation={})", name);
        return stream_failure_error(committed_, operation_);
    }
    switch (frame->kind) {
    case WireFrame::Kind::Meta: committed_ = true; return std::nullopt;
    case WireFrame::Kind::Delta:
        if (!committed_) {
            log::error(kLogTarget, "Hosted AI sent a delta before meta (operation={})", name);
            return stream_failure_error(false, operation_);
        }
        // The full reply is collected alongside the live pieces because finish() returns it whole.
        reply_ += frame->text;
        sink_(frame->text);
        return std::nullopt;
    case WireFrame::Kind::End:
        if (!committed_) {
            log::error(kLogTarget, "Hosted AI sent end before meta (operation={})", name);
            return stream_failure_error(false, operation_);
        }
        // Only noted here; the reply is handed over by finish() once the transfer itself has ended
        // cleanly.
        ended_ = true;
        return std::nullopt;
    case WireFrame::Kind::Error:
        // The service's error may mean the account's allowance has changed, so the next call reads
        // the status again.
        clear_cached_status();
        return HostedOutcome{committed_ ? HostedOutcome::Kind::Failed : HostedOutcome::Kind::Declined,
                             {},
                             std::move(frame->code),
                             std::move(frame->message)};
    }
    return std::nullopt;
}

// Both flags are needed: a connection that closes without an end frame may have lost text, so it
// is reported as a failure even when deltas arrived.
HostedOutcome ReplyStream::finish() {
    if (committed_ && ended_) return HostedOutcome{HostedOutcome::Kind::Reply, std::move(reply_), {}, {}};
    return stream_failure_error(committed_, operation_);
}

// ================================================================ attempt

namespace {

// Codes for a refusal whose body holds no readable error record; an unlisted status counts as the
// service being unavailable.
std::string_view code_of_status(long status) {
    switch (status) {
    case 400: return "validation";
    case 401: return "unauthorized";
    case 403: return "premium_required";
    case 413: return "payload_too_large";
    case 415: return "unsupported_encoding";
    case 429: return "quota_exhausted";
    default: return "hosted_unavailable";
    }
}

// Updates the cache before building the outcome, so the next call already sees the refusal. A 429
// with an empty body gives the code "quota_exhausted" and the general text; a readable error
// record replaces both.
HostedOutcome rejected(long status, std::string const& body, std::string_view subject, AiOperation operation) {
    note_rejection_status(status, subject);
    WireError error{std::string(code_of_status(status)), "Hosted AI rejected the request."};
    if (auto const sent = read_error_body(body)) error = *sent;
    log::error(kLogTarget, "Hosted AI invoke rejected (operation={}, status={}, code={})", operation_name(operation),
               status, error.code);
    return HostedOutcome{HostedOutcome::Kind::Declined, {}, std::move(error.code), std::move(error.message)};
}

// An error body is read whole, but never more of it than this.
constexpr std::size_t kMaxErrorBodyBytes = 1u << 20;

// POST "/v1/ai/invoke" and its answer: the streamed frames of a 200, or the
// refusal of any other status.
HostedOutcome post_invoke(HostedService const& service, std::string const& base_url, Access const& access,
                          AiRequest const& request, ChunkSink const& sink) {
    auto const client = client_with_limit(service.invoke_timeout);
    // Text that is not valid UTF-8 (a pasted statement, say) is sent with
    // U+FFFD in place of the bad bytes rather than not at all.
    auto const body = build_hosted_request(request).dump(-1, ' ', false, OrderedJson::error_handler_t::replace);
    http::Request post{.method = "POST",
                       .url = base_url + "/v1/ai/invoke",
                       .headers = {bearer(access.access_token), {"Content-Type", "application/json"}},
                       .body = body,
                       .timeout = service.invoke_timeout};

    // Stays 0 until a response arrives, which later tells a service that was never reached from
    // one that answered.
    long status = 0;
    std::string error_body;
    bool error_body_whole = true;
    ReplyStream reader(request.operation, sink);
    std::optional<HostedOutcome> ended;
    http::StreamHandlers handlers{
        .on_response =
            [&](long answered, std::vector<http::Header> const&) {
                status = answered;
                return true;
            },
        .on_chunk =
            [&](std::string_view chunk) {
                // The same handler serves both kinds of answer: a body that is not a 200 is
                // collected as an error record and never reaches the reader, so none of it can
                // show up as reply text.
                if (status != 200) {
                    if (error_body.size() + chunk.size() > kMaxErrorBodyBytes) {
                        // Recorded separately because returning false only stops the transfer; the
                        // flag tells the code below that the collected part is not the whole body.
                        error_body_whole = false;
                        return false;
                    }
                    error_body.append(chunk);
                    return true;
                }
                ended = reader.take(chunk);
                return !ended.has_value();
            },
        .cancel = service.cancel,
        .max_bytes = service.max_reply_bytes,
    };
    auto const streamed = client.stream(post, handlers);

    // The order of these checks matters: no answer at all, then a refusal, then an outcome the
    // frames produced, then a broken transfer, and a finished reply last.
    if (status == 0) {
        bool const timed_out = !streamed && streamed.error().kind == http::Error::Kind::Timeout;
        log::error(kLogTarget, "Hosted AI invoke transport failure (operation={}, timeout={})",
                   operation_name(request.operation), timed_out);
        return declined_unavailable("Hosted AI could not be reached.");
    }
    if (status != 200) {
        // A body cut short or over the cap is not the service's error record.
        if (!streamed || !error_body_whole) error_body.clear();
        return rejected(status, error_body, access.sub, request.operation);
    }
    // Looked at before `streamed`, because the handler stopped the transfer itself and the outcome
    // it found must win over whatever stream() reports for that.
    if (ended) return std::move(*ended);
    // A transfer that failed does not reach finish(), even if its end frame had already been read.
    if (!streamed) return reader.broken();
    return reader.finish();
}

} // namespace

// Posts only after the token, the outage mark and the allowance have been checked, so a call that
// cannot succeed costs no invoke request. With a limit of 100, 99 charged requests still let this
// one through and 100 give the empty outcome. force_refresh renews the token first, for a caller
// whose last one was refused.
HostedOutcome invoke_hosted(HostedService const& service, AiRequest const& request, ChunkSink const& sink,
                            bool force_refresh) {
    auto const base_url = hosted_base_url(service);
    if (!base_url) return HostedOutcome{};
    auto access = hosted_access(service, force_refresh);
    if (auto* outcome = std::get_if<HostedOutcome>(&access)) return std::move(*outcome);
    auto const& granted = std::get<Access>(access);

    // Tested before the status, so during the unavailable period neither a status read nor an
    // invoke is sent.
    if (recently_unavailable(granted.sub)) return declined_unavailable("Hosted AI is temporarily unavailable.");
    auto status = cached_status(granted.sub);
    if (!status) {
        auto const read = read_hosted_status(service, *base_url, granted.access_token, granted.sub);
        if (read.kind != StatusRead::Kind::Status) return declined_unavailable("Hosted AI status could not be read.");
        status = read.status;
    }
    // Not premium, or nothing left this period: the person's own provider
    // serves the call.
    if (!status->premium || status->charged_count >= status->monthly_request_limit) return HostedOutcome{};
    return post_invoke(service, *base_url, granted, request, sink);
}

} // namespace lodra::ai::hosted_bedrock
