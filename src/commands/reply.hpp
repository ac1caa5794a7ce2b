// The reply channel of one command call. It answers exactly once: resolved
// with the compact JSON text of the body's value, or rejected with a JSON
// value (the AppError object, or a bare JSON string for refusals). A second
// answer is a bug and is ignored; a channel released unanswered sends nothing
// (the transport then answers for names the dispatcher did not handle).
#pragma once

#include <atomic>
#include <functional>
#include <memory>
#include <string>

namespace lodra::commands {

enum class ReplyStatus { Resolved, Rejected };

class Reply {
public:
    using Sink = std::function<void(ReplyStatus, std::string json_text)>;

    explicit Reply(Sink sink) : state_(std::make_shared<State>(std::move(sink))) {}

    void resolve(std::string json_text) const { send(ReplyStatus::Resolved, std::move(json_text)); }
    void reject(std::string json_value_text) const { send(ReplyStatus::Rejected, std::move(json_value_text)); }

    bool answered() const { return state_->answered.load(); }

private:
    struct State {
        explicit State(Sink s) : sink(std::move(s)) {}
        Sink sink;
        std::atomic<bool> answered{false};
    };

    void send(ReplyStatus status, std::string text) const {
        if (state_->answered.exchange(true)) return;
        state_->sink(status, std::move(text));
    }

    std::shared_ptr<State> state_;
};

} // namespace lodra::commands
