// The OpenAI client: two calls of the public API (list the models, create a
// chat completion), never streamed, through http::Client. A copy shares
// nothing that needs a lock (each request opens its own handle), so requests
// may run on copies concurrently.
#pragma once

#include <chrono>
#include <expected>
#include <string>

#include "core/json.hpp"
#include "platform/http_client.hpp"

namespace lodra::ai {

struct OpenAiClientOptions {
    std::string api_base; // platform::ServiceUrls::openai, without a trailing "/"
    std::string api_key;
    http::ClientOptions http;
    // A chat completion may take minutes; the model list is a quick test.
    std::chrono::milliseconds call_timeout{300'000};
    std::chrono::milliseconds test_timeout{15'000};
    // The usual client behaviour: rate limits, 5xx answers and lost
    // connections are tried again, up to this many attempts in all.
    int max_attempts = 3;
    std::chrono::milliseconds retry_base{500};
};

class OpenAiClient {
public:
    explicit OpenAiClient(OpenAiClientOptions options);

    OpenAiClientOptions const& options() const { return options_; }

    // GET /models: the parsed list. Failure: a one-line text that never holds
    // the key.
    std::expected<Json, std::string> list_models() const;

    // POST /chat/completions with `body`: the parsed answer.
    std::expected<Json, std::string> create_chat_completion(Json const& body) const;

private:
    std::expected<Json, std::string> call(http::Request request) const;

    OpenAiClientOptions options_;
    http::Client http_;
};

} // namespace lodra::ai
