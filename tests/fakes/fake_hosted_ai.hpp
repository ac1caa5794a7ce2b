// A loopback stand-in for the hosted AI service (cpp-httplib):
//   GET  /v1/ai/status   the scripted status (or a scripted refusal)
//   POST /v1/ai/invoke   the scripted reply: NDJSON sent in the given chunks,
//                        with pauses, a stall, or an abortive close; or a
//                        status with an error body
// Every request is recorded (path, Authorization header, body, the other
// headers) and counted; an invoke body whose members are not "operation",
// "system", "messages", "client_request_id" in this order, or that carries
// no bearer token, is answered 400 and marked refused.
#pragma once

#include <chrono>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <httplib.h>

#include "core/json.hpp"
#include "support/loopback_server.hpp"

namespace lodra::testing {

struct HostedReply {
    int status = 200;
    // Body pieces, each sent (and flushed) on its own; for 200 the NDJSON.
    std::vector<std::string> chunks;
    std::chrono::milliseconds pause_between{0};
    // After the chunks: hold the connection open until the fake is released
    // (the client's time limit ends it).
    bool stall = false;
    // After the chunks: close the connection without ending the body.
    bool abort = false;
};

// The frames of a well-formed reply of these deltas, one line each.
inline std::vector<std::string> ndjson_reply(std::vector<std::string> const& deltas) {
    std::vector<std::string> lines{R"({"type":"meta","model":"m"})"
                                   "\n"};
    for (auto const& delta : deltas) lines.push_back(OrderedJson{{"type", "delta"}, {"text", delta}}.dump() + "\n");
    lines.push_back(R"({"type":"end","stop_reason":"end_turn"})"
                    "\n");
    return lines;
}

inline std::string status_body(bool premium, std::int64_t limit = 100, std::int64_t charged = 0) {
    return OrderedJson{
        {"premium", premium}, {"monthly_request_limit", limit}, {"charged_count", charged}, {"period", "2026-12"}}
        .dump();
}

class FakeHostedAi {
public:
    struct Received {
        std::string path;
        std::string authorization;
        std::string content_type;
        std::string body;
        std::vector<std::string> member_order; // of the invoke body
        std::string refusal;                   // why the fake refused it, empty when accepted
    };

    FakeHostedAi() {
        peer_.server().Get("/v1/ai/status", [this](httplib::Request const& request, httplib::Response& response) {
            std::unique_lock lock(mutex_);
            record(request);
            ScriptedStatus answer = status_;
            if (!status_queue_.empty()) {
                answer = status_queue_.front();
                status_queue_.pop_front();
            }
            response.status = answer.status;
            response.set_content(answer.body, "application/json");
        });
        peer_.server().Post("/v1/ai/invoke", [this](httplib::Request const& request, httplib::Response& response) {
            answer_invoke(request, response);
        });
        peer_.start();
    }

    ~FakeHostedAi() {
        release();
        peer_.stop();
    }

    std::string base_url() const { return peer_.url(""); }

    // The status answer of every later GET, unless queued ones come first.
    void set_status(int status, std::string body) {
        std::lock_guard const lock(mutex_);
        status_ = {status, std::move(body)};
    }
    void queue_status(int status, std::string body) {
        std::lock_guard const lock(mutex_);
        status_queue_.push_back({status, std::move(body)});
    }
    // Invoke answers in order; once they are used up, the last one repeats
    // (a reply of "ok" before any is queued).
    void queue_reply(HostedReply reply) {
        std::lock_guard const lock(mutex_);
        replies_.push_back(std::move(reply));
    }
    // Lets stalled replies end.
    void release() {
        std::lock_guard const lock(mutex_);
        released_ = true;
        wake_.notify_all();
    }

    std::vector<Received> received() const {
        std::lock_guard const lock(mutex_);
        return received_;
    }
    std::size_t count(std::string_view path) const {
        std::lock_guard const lock(mutex_);
        std::size_t n = 0;
        for (auto const& r : received_) n += r.path == path ? 1 : 0;
        return n;
    }

private:
    struct ScriptedStatus {
        int status = 200;
        std::string body;
    };

    Received& record(httplib::Request const& request) {
        Received seen{request.path,
                      request.get_header_value("Authorization"),
                      request.get_header_value("Content-Type"),
                      request.body,
                      {},
                      {}};
        if (!seen.authorization.starts_with("Bearer ") || seen.authorization.size() <= 7)
            seen.refusal = "no bearer token";
        received_.push_back(std::move(seen));
        return received_.back();
    }

    void answer_invoke(httplib::Request const& request, httplib::Response& response) {
        std::unique_lock lock(mutex_);
        auto& seen = record(request);
        if (seen.refusal.empty()) {
            auto const body = OrderedJson::parse(request.body, nullptr, false);
            if (body.is_object())
                for (auto const& [name, value] : body.items()) seen.member_order.push_back(name);
            std::vector<std::string> const expected{"operation", "system", "messages", "client_request_id"};
            if (seen.member_order != expected) seen.refusal = "member order";
            if (seen.content_type != "application/json") seen.refusal = "content type";
        }
        if (!seen.refusal.empty()) {
            response.status = 400;
            response.set_content(R"({"error":{"code":"validation","message":"fake refused"}})", "application/json");
            return;
        }
        if (!replies_.empty()) {
            last_reply_ = std::move(replies_.front());
            replies_.pop_front();
        }
        HostedReply const reply = last_reply_;
        lock.unlock();

        response.status = reply.status;
        if (reply.status != 200) {
            std::string whole;
            for (auto const& chunk : reply.chunks) whole += chunk;
            response.set_content(whole, "application/json");
            return;
        }
        response.set_chunked_content_provider(
            "application/x-ndjson", [this, reply, next = std::size_t{0}](std::size_t, httplib::DataSink& sink) mutable {
                if (next < reply.chunks.size()) {
                    if (next > 0 && reply.pause_between.count() > 0) std::this_thread::sleep_for(reply.pause_between);
                    auto const& chunk = reply.chunks[next++];
                    return sink.write(chunk.data(), chunk.size());
                }
                // Giving up closes the connection without the closing chunk:
                // the body breaks off mid-stream.
                if (reply.abort) return false;
                if (reply.stall) {
                    std::unique_lock wait(mutex_);
                    wake_.wait(wait, [this] { return released_; });
                    return false;
                }
                sink.done();
                return true;
            });
    }

    mutable std::mutex mutex_;
    std::condition_variable wake_;
    bool released_ = false;
    ScriptedStatus status_{200, status_body(true)};
    std::deque<ScriptedStatus> status_queue_;
    std::deque<HostedReply> replies_;
    HostedReply last_reply_{200, ndjson_reply({"ok"}), {}, false, false};
    std::vector<Received> received_;
    LoopbackServer peer_;
};

} // namespace lodra::testing
