// A Bedrock Runtime on 127.0.0.1 for tests: it checks every request's
// signature the way the service does (known key, region and service in the
// scope, "host" and "x-amz-date" signed, the signed body hash equal to the
// hash of the bytes received) and answers 403 otherwise; then it serves
// Converse, ConverseStream (scripted event-stream pieces, split wherever a
// test wants) and ListAsyncInvokes.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "ai/sigv4.hpp"
#include "core/json.hpp"
#include "support/loopback_server.hpp"

namespace lodra::testing {

// Holds a scripted reply at one point of its answer until the test opens
// it, so the test acts while the program waits on the model, with no clock
// deciding the order. Every wait gives up after a generous deadline.
class ReplyGate {
public:
    // The answer has reached the gate and waits there.
    [[nodiscard]] bool wait_until_reached(std::chrono::seconds deadline = std::chrono::seconds(60)) {
        std::unique_lock lock(mutex_);
        return changed_.wait_for(lock, deadline, [&] { return reached_; });
    }
    void open() {
        std::lock_guard lock(mutex_);
        open_ = true;
        changed_.notify_all();
    }
    // The server's side: marks the gate reached and waits for open().
    void pass(std::chrono::seconds deadline = std::chrono::seconds(60)) {
        std::unique_lock lock(mutex_);
        reached_ = true;
        changed_.notify_all();
        changed_.wait_for(lock, deadline, [&] { return open_; });
    }

private:
    std::mutex mutex_;
    std::condition_variable changed_;
    bool reached_ = false;
    bool open_ = false;
};

class FakeBedrock {
public:
    struct Reply {
        int status = 200;
        std::string body;                // Converse and error answers
        std::vector<std::string> pieces; // ConverseStream: written one by one
        std::chrono::milliseconds pause{0};
        bool cut_after_pieces = false; // drop the connection instead of ending the body
        std::string error_type;        // x-amzn-ErrorType of an error answer
        // Held before the piece of this index (before the body of a Converse answer).
        std::shared_ptr<ReplyGate> gate;
        std::size_t gate_before_piece = 0;
    };

    static Reply streamed(std::vector<std::string> pieces, std::chrono::milliseconds pause = {}, bool cut = false) {
        Reply reply;
        reply.pieces = std::move(pieces);
        reply.pause = pause;
        reply.cut_after_pieces = cut;
        return reply;
    }
    static Reply json(std::string body) {
        Reply reply;
        reply.body = std::move(body);
        return reply;
    }
    static Reply failure(int status, std::string error_type = {}) {
        Reply reply;
        reply.status = status;
        reply.error_type = std::move(error_type);
        return reply;
    }

    struct Seen {
        std::string method;
        std::string path;
        std::string body;
        std::string authorization;
    };

    explicit FakeBedrock(std::string region = "us-east-1") : region_(std::move(region)) {
        auto& s = server_.server();
        s.Post(R"(/model/([^/]+)/converse)", [this](auto const& req, auto& res) { answer(req, res, false); });
        s.Post(R"(/model/([^/]+)/converse-stream)", [this](auto const& req, auto& res) { answer(req, res, true); });
        s.Get("/async-invoke", [this](auto const& req, auto& res) {
            if (!verify(req, res)) return;
            if (auto scripted = next_reply(); scripted && scripted->status != 200) return write_error(*scripted, res);
            res.set_content(R"({"asyncInvokeSummaries":[]})", "application/json");
        });
        server_.start();
    }

    // The endpoint pattern to give the client ("{region}" is not used: the
    // fake is one host).
    std::string endpoint_pattern() const { return server_.url(""); }

    void add_key(std::string id, std::string secret) {
        std::lock_guard lock(mutex_);
        keys_[std::move(id)] = std::move(secret);
    }
    // The next answers, in order; when none is left: a plain success.
    void script(Reply reply) {
        std::lock_guard lock(mutex_);
        replies_.push_back(std::move(reply));
    }
    // The fake's clock runs this far ahead of the machine's.
    void set_clock_ahead(std::chrono::seconds ahead) { ahead_ = ahead; }

    int requests() const { return requests_.load(); }
    int refused() const { return refused_.load(); }
    std::vector<Seen> seen() const {
        std::lock_guard lock(mutex_);
        return seen_;
    }

private:
    std::optional<Reply> next_reply() {
        std::lock_guard lock(mutex_);
        if (replies_.empty()) return std::nullopt;
        Reply reply = std::move(replies_.front());
        replies_.pop_front();
        return reply;
    }

    static void write_error(Reply const& reply, httplib::Response& res) {
        res.status = reply.status;
        if (!reply.error_type.empty()) res.set_header("x-amzn-ErrorType", reply.error_type + ":http://internal/");
        res.set_content(reply.body.empty() ? R"({"message":"scripted failure"})" : reply.body, "application/json");
    }

    void refuse(httplib::Response& res, std::string const& why, std::string const& type = "InvalidSignatureException") {
        ++refused_;
        res.status = 403;
        res.set_header("x-amzn-ErrorType", type + ":http://internal/");
        auto const now = std::chrono::system_clock::now() + ahead_.load();
        std::time_t const t = std::chrono::system_clock::to_time_t(now);
        std::tm tm{};
        gmtime_r(&t, &tm);
        char date[64];
        std::strftime(date, sizeof date, "%a, %d %b %Y %H:%M:%S GMT", &tm);
        res.set_header("Date", date);
        res.set_content(Json{{"message", why}}.dump(), "application/json");
    }

    // Rebuilds the signature from what arrived and compares.
    bool verify(httplib::Request const& req, httplib::Response& res) {
        ++requests_;
        {
            std::lock_guard lock(mutex_);
            seen_.push_back({req.method, req.path, req.body, req.get_header_value("Authorization")});
        }
        std::string const authorization = req.get_header_value("Authorization");
        std::string const prefix = "AWS4-HMAC-SHA256 Credential=";
        if (authorization.rfind(prefix, 0) != 0) return refuse(res, "missing authorization"), false;
        auto const credential_end = authorization.find(", SignedHeaders=");
        auto const signed_end = authorization.find(", Signature=");
        if (credential_end == std::string::npos || signed_end == std::string::npos)
            return refuse(res, "malformed authorization"), false;
        std::string const credential = authorization.substr(prefix.size(), credential_end - prefix.size());
        std::string const signed_headers = authorization.substr(credential_end + 16, signed_end - credential_end - 16);
        std::string const signature = authorization.substr(signed_end + 12);
        auto const slash = credential.find('/');
        std::string const key_id = credential.substr(0, slash);
        std::string const date = req.get_header_value("x-amz-date");
        if (credential.substr(slash) != "/" + date.substr(0, 8) + "/" + region_ + "/bedrock/aws4_request")
            return refuse(res, "wrong credential scope"), false;
        std::string secret;
        {
            std::lock_guard lock(mutex_);
            auto const found = keys_.find(key_id);
            if (found == keys_.end()) return refuse(res, "unknown key", "UnrecognizedClientException"), false;
            secret = found->second;
        }
        if (signed_headers.find("host") == std::string::npos || signed_headers.find("x-amz-date") == std::string::npos)
            return refuse(res, "host and x-amz-date must be signed"), false;
        if (req.get_header_value("x-amz-content-sha256") != ai::sigv4::sha256_hex(req.body))
            return refuse(res, "the signed body hash does not match the body"), false;

        // Clock: the service refuses requests signed more than five minutes off.
        std::tm tm{};
        if (strptime(date.c_str(), "%Y%m%dT%H%M%SZ", &tm) == nullptr) return refuse(res, "bad x-amz-date"), false;
        auto const signed_at = std::chrono::system_clock::from_time_t(timegm(&tm));
        auto const server_now = std::chrono::system_clock::now() + ahead_.load();
        if (std::chrono::abs(server_now - signed_at) > std::chrono::minutes(5))
            return refuse(res, "Signature expired"), false;

        ai::sigv4::Input input;
        input.method = req.method;
        input.path = req.path;
        input.region = region_;
        input.service = "bedrock";
        input.amz_date = date;
        input.body = req.body;
        input.content_sha256_header = true;
        std::string names = signed_headers + ";";
        std::optional<std::string> token;
        for (std::size_t at = 0; at < names.size();) {
            auto const end = names.find(';', at);
            std::string const name = names.substr(at, end - at);
            at = end + 1;
            if (name == "x-amz-date" || name == "x-amz-content-sha256") continue;
            if (name == "x-amz-security-token") {
                token = req.get_header_value(name);
                continue;
            }
            input.headers.emplace_back(name, req.get_header_value(name));
        }
        auto const expected = ai::sigv4::sign(input, {key_id, secret, token});
        if (expected.signature != signature || expected.signed_headers != signed_headers)
            return refuse(res, "The request signature we calculated does not match the signature you provided."), false;
        return true;
    }

    void answer(httplib::Request const& req, httplib::Response& res, bool streamed) {
        if (!verify(req, res)) return;
        Reply reply = next_reply().value_or(Reply{});
        if (reply.status != 200) return write_error(reply, res);
        if (!streamed) {
            if (reply.gate) reply.gate->pass();
            res.set_content(reply.body.empty()
                                ? R"({"output":{"message":{"role":"assistant","content":[{"text":"ok"}]}}})"
                                : reply.body,
                            "application/json");
            return;
        }
        auto const state = std::make_shared<Reply>(std::move(reply));
        res.set_chunked_content_provider("application/vnd.amazon.eventstream",
                                         [state, next = std::size_t{0}](std::size_t, httplib::DataSink& sink) mutable {
                                             if (next < state->pieces.size()) {
                                                 if (state->gate && next == state->gate_before_piece)
                                                     std::exchange(state->gate, nullptr)->pass();
                                                 if (state->pause.count() > 0)
                                                     std::this_thread::sleep_for(state->pause);
                                                 auto const& piece = state->pieces[next++];
                                                 sink.write(piece.data(), piece.size());
                                                 return true;
                                             }
                                             if (state->cut_after_pieces) return false;
                                             sink.done();
                                             return true;
                                         });
    }

    std::string region_;
    LoopbackServer server_;
    mutable std::mutex mutex_;
    std::map<std::string, std::string> keys_;
    std::deque<Reply> replies_;
    std::vector<Seen> seen_;
    std::atomic<std::chrono::seconds> ahead_{std::chrono::seconds(0)};
    std::atomic<int> requests_{0};
    std::atomic<int> refused_{0};
};

} // namespace lodra::testing
