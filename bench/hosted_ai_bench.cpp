// The hosted AI service's premium flag as the page asks for it:
// "get_cloud_ai_premium" through the dispatcher (on the network pool) while
// the account's status is fresh in the cache. Reports the p95 ("p95_us")
// and the requests the loopback hosted AI service received meanwhile
// ("requests", expected 0).
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <future>
#include <vector>

#include "ai/hosted_bedrock.hpp"
#include "auth/session_manager.hpp"
#include "commands/network_calls.hpp"
#include "commands/registry.hpp"
#include "fakes/fake_hosted_ai.hpp"
#include "fakes/fake_sign_in_service.hpp"
#include "p95.hpp"
#include "support/failing_credential_store.hpp"
#include "support/recording_host.hpp"
#include "support/temp_dir.hpp"

namespace {

using namespace lodra;
using Clock = std::chrono::steady_clock;

using bench::p95_us;

std::string call_premium(commands::Host& host) {
    auto promise = std::make_shared<std::promise<std::string>>();
    auto answer = promise->get_future();
    commands::Reply reply([promise](commands::ReplyStatus, std::string text) { promise->set_value(std::move(text)); });
    (void)commands::dispatch("get_cloud_ai_premium", commands::Payload(Json::object()), host, std::move(reply));
    return answer.get();
}

void BM_HostedAi_GetCloudAiPremiumOnAFreshStatus(benchmark::State& state) {
    testing::TempDir app;
    testing::RecordingHost host{app.path()};
    testing::FakeSignInService sign_in;
    testing::FakeHostedAi hosted;
    host.manage(std::make_shared<commands::NetworkCallPool>());
    auto manager = std::make_shared<auth::SessionManager>(
        std::make_shared<testing::FailingCredentialStore>(),
        auth::SignInService{.base_url = sign_in.base_url(), .client_id = testing::FakeSignInService::kClientId});
    (void)manager->save_signed_in_session(
        {.access_token = testing::mint_jwt(OrderedJson{{"sub", "sub-123"}, {"scope", "lodra-api/ai.invoke"}}),
         .id_token = sign_in.id_token_for({}),
         .refresh_token = "r",
         .expires_at = auth::unix_now() + 3600});
    auth::install_process_session(manager);
    ::setenv("LODRA_CLOUD_AI_API_URL", hosted.base_url().c_str(), 1);
    ai::hosted_bedrock::clear_status_cache();

    if (call_premium(host) != "true") state.SkipWithError("the first read did not answer true");
    auto const requests_before = hosted.received().size();
    std::vector<Clock::duration> samples;
    for (auto _ : state) {
        auto const started = Clock::now();
        auto answer = call_premium(host);
        samples.push_back(Clock::now() - started);
        benchmark::DoNotOptimize(answer);
    }
    state.counters["p95_us"] = p95_us(samples);
    state.counters["requests"] = static_cast<double>(hosted.received().size() - requests_before);

    ::unsetenv("LODRA_CLOUD_AI_API_URL");
    auth::install_process_session(nullptr);
    ai::hosted_bedrock::clear_status_cache();
}
BENCHMARK(BM_HostedAi_GetCloudAiPremiumOnAFreshStatus)->Unit(benchmark::kMicrosecond);

// A hosted reply read by the stream reader: `lines` delta frames of
// `text`, fed in chunks of `chunk` bytes (0: all in one chunk).
void read_reply(benchmark::State& state, std::size_t lines, std::string const& text, std::size_t chunk) {
    std::string body = R"({"type":"meta"})"
                       "\n";
    std::string const line = OrderedJson{{"type", "delta"}, {"text", text}}.dump() + "\n";
    for (std::size_t i = 0; i < lines; ++i) body += line;
    body += R"({"type":"end","stop_reason":"end_turn"})"
            "\n";
    std::size_t const step = chunk == 0 ? body.size() : chunk;
    ai::ChunkSink const sink = [](std::string_view piece) { benchmark::DoNotOptimize(piece.data()); };
    for (auto _ : state) {
        ai::hosted_bedrock::ReplyStream stream(ai::AiOperation::Chat, sink);
        std::optional<ai::HostedOutcome> ended;
        for (std::size_t at = 0; at < body.size() && !ended; at += step)
            ended = stream.take(std::string_view(body).substr(at, step));
        auto const outcome = ended ? std::move(*ended) : stream.finish();
        if (outcome.kind != ai::HostedOutcome::Kind::Reply) state.SkipWithError("the reply did not complete");
        benchmark::DoNotOptimize(outcome);
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * body.size()));
}

// Just under 1 MiB in one chunk: 38,000 of the shortest delta lines (27 bytes).
void BM_HostedAi_ReplyStreamOneMiBChunkOfShortLines(benchmark::State& state) { read_reply(state, 38'000, "", 0); }
BENCHMARK(BM_HostedAi_ReplyStreamOneMiBChunkOfShortLines)->Unit(benchmark::kMillisecond);

// About 10 MiB of ordinary deltas in 4 KiB chunks.
void BM_HostedAi_ReplyStream10MiBIn4KiBChunks(benchmark::State& state) {
    read_reply(state, 10 * 1024 * 1024 / 140, std::string(100, 'w'), 4096);
}
BENCHMARK(BM_HostedAi_ReplyStream10MiBIn4KiBChunks)->Unit(benchmark::kMillisecond);

} // namespace
