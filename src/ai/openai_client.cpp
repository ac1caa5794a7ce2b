/*
 * Makes the two OpenAI calls through http::Client and returns parsed JSON or a short error text.
 * The public methods only build a request and pick its timeout; call() then adds the key, retries
 * and parses. A refused status is reported by its number alone, without the answer's body.
 */
#include "ai/openai_client.hpp"

#include <thread>

#include <fmt/format.h>

namespace lodra::ai {

OpenAiClient::OpenAiClient(OpenAiClientOptions options) : options_(std::move(options)), http_(options_.http) {}

std::expected<Json, std::string> OpenAiClient::list_models() const {
    auto request = http::Request::get(options_.api_base + "/models");
    request.timeout = options_.test_timeout;
    auto models = call(std::move(request));
    if (!models) return models;
    if (!models->is_object() || !models->contains("data") || !(*models)["data"].is_array())
        return std::unexpected(std::string("The model list is not in the expected form"));
    return models;
}

std::expected<Json, std::string> OpenAiClient::create_chat_completion(Json const& body) const {
    auto request = http::Request::post_json(options_.api_base + "/chat/completions", body);
    request.timeout = options_.call_timeout;
    return call(std::move(request));
}

std::expected<Json, std::string> OpenAiClient::call(http::Request request) const {
    request.headers.push_back({"Authorization", "Bearer " + options_.api_key});
    for (int attempt = 1;; ++attempt) {
        auto const response = http_.send(request);
        // Any other outcome, such as a 401, leaves the loop at once. On the last attempt a
        // retryable one falls through as well and is reported below.
        bool const retryable = response ? response->status == 429 || response->status >= 500
                                        : response.error().kind == http::Error::Kind::Connect ||
                                              response.error().kind == http::Error::Kind::Transfer;
        if (retryable && attempt < options_.max_attempts) {
            // The wait doubles each time and blocks the calling thread: with the defaults, 500 ms
            // after the first attempt and 1000 ms after the second.
            std::this_thread::sleep_for(options_.retry_base * (1 << (attempt - 1)));
            continue;
        }
        if (!response) return std::unexpected(response.error().message);
        if (!response->ok()) return std::unexpected(fmt::format("OpenAI answered HTTP {}", response->status));
        auto parsed = json::parse_bounded(response->body).value_or(Json(Json::value_t::discarded));
        if (parsed.is_discarded()) return std::unexpected(std::string("OpenAI answered with unreadable JSON"));
        return parsed;
    }
}

} // namespace lodra::ai
