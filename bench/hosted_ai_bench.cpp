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

} // namespace
