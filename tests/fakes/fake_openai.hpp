// The OpenAI API on 127.0.0.1 for tests: a model list and chat completions
// for one valid key (401 for any other), refusing the request members the
// program must never send ("stream", "max_tokens", "temperature").
#pragma once

#include <atomic>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <string>
#include <vector>

#include "core/json.hpp"
#include "support/loopback_server.hpp"

namespace lodra::testing {

// Answers model-list and chat-completion calls over loopback HTTP, letting a test queue replies
// and freeze calls in flight. Each call is counted first, a chat body is stored, then the call may
// wait in the hold; only after that are the key and the members checked and an answer chosen.
// Handlers run on server threads while the test uses the public methods, so mutex_ guards the
// queue, the bodies and the hold flags. A held call finishes only after release().
class FakeOpenAi {
public:
    explicit FakeOpenAi(std::string valid_key) : valid_key_(std::move(valid_key)) {
        auto& s = server_.server();
        // Enough workers to hold many calls at once.
        s.new_task_queue = [] { return new httplib::ThreadPool(48); };
        s.Get("/v1/models", [this](auto const& req, auto& res) {
            ++requests_;
            hold_here(holding_);
            if (!authorised(req, res)) return;
            res.set_content(R"({"object":"list","data":[{"id":"gpt-4o","object":"model"}]})", "application/json");
        });
        s.Post("/v1/chat/completions", [this](auto const& req, auto& res) {
            ++requests_;
            {
                std::lock_guard lock(mutex_);
                // Stored ahead of the hold and the checks, so bodies() already shows a call that
                // is still held, and also lists calls later answered 401 or 400.
                bodies_.push_back(req.body);
            }
            hold_here(holding_completions_);
            if (!authorised(req, res)) return;
            // Parsing with exceptions off turns malformed JSON into a discarded value, which is
            // not an object, so it gets the same 400 on the first pass of the loop.
            auto const body = Json::parse(req.body, nullptr, false);
            for (auto const* refused : {"stream", "max_tokens", "temperature"})
                if (!body.is_object() || body.contains(refused)) {
                    res.status = 400;
                    res.set_content(R"({"error":{"message":"unexpected member"}})", "application/json");
                    return;
                }
            std::string answer;
            {
                std::lock_guard lock(mutex_);
                // Reached only past the key and member checks, so a refused call does not use up a
                // queued answer.
                if (!answers_.empty()) {
                    answer = std::move(answers_.front());
                    answers_.pop_front();
                }
            }
            // An empty queue and a queued empty string both end in this default reply.
            if (answer.empty()) answer = R"({"choices":[{"index":0,"message":{"role":"assistant","content":"fine"}}]})";
            res.set_content(answer, "application/json");
        });
        server_.start();
    }

    std::string api_base() const { return server_.url("/v1"); }
    void answer_next(std::string json) {
        std::lock_guard lock(mutex_);
        answers_.push_back(std::move(json));
    }
    // Includes held and refused calls, since both handlers count on entry.
    int requests() const { return requests_.load(); }

    // The next model lists wait, once they have arrived, until release().
    void hold() {
        std::lock_guard lock(mutex_);
        holding_ = true;
    }
    // The next chat completions wait the same way, once they have arrived.
    void hold_completions() {
        std::lock_guard lock(mutex_);
        holding_completions_ = true;
    }
    // Blocks until `count` held requests are waiting.
    void wait_until_held(int count = 1) {
        std::unique_lock lock(mutex_);
        // held_ is a running total that release() does not lower: after two held calls and a
        // release, waiting for one more takes a count of 3.
        changed_.wait(lock, [&] { return held_ >= count; });
    }
    void release() {
        std::lock_guard lock(mutex_);
        holding_ = false;
        holding_completions_ = false;
        changed_.notify_all();
    }
    std::vector<std::string> bodies() const {
        std::lock_guard lock(mutex_);
        return bodies_;
    }

private:
    // Takes the flag by reference so that the wait sees release() clear it; the flag is read only
    // under the lock. Announcing held_ before sleeping is what wakes wait_until_held().
    void hold_here(bool& holding) {
        std::unique_lock lock(mutex_);
        if (!holding) return;
        ++held_;
        changed_.notify_all();
        changed_.wait(lock, [&] { return !holding; });
    }

    // On false the 401 is already filled in, and the caller must return without touching the
    // response.
    bool authorised(httplib::Request const& req, httplib::Response& res) {
        if (req.get_header_value("Authorization") == "Bearer " + valid_key_) return true;
        res.status = 401;
        res.set_content(R"({"error":{"message":"Incorrect API key provided","code":"invalid_api_key"}})",
                        "application/json");
        return false;
    }

    std::string valid_key_;
    LoopbackServer server_;
    mutable std::mutex mutex_;
    std::deque<std::string> answers_;
    std::vector<std::string> bodies_;
    std::atomic<int> requests_{0};
    std::condition_variable changed_;
    bool holding_ = false;
    bool holding_completions_ = false;
    int held_ = 0;
};

} // namespace lodra::testing
