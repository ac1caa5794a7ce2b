// Sign-in: the session status answered from memory, a whole loopback
// sign-in in the core (start_login to the cloud profile active, against a
// loopback sign-in service), and a start_login that supersedes a waiting
// listener. Each reports its p95 (counter "p95_us") besides the mean.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <thread>
#include <vector>

#include <httplib.h>

#include "ai/ai_state.hpp"
#include "commands/auth_commands.hpp"
#include "commands/datasets.hpp"
#include "fakes/fake_sign_in_service.hpp"
#include "p95.hpp"
#include "platform/url_opener.hpp"
#include "storage/datasets.hpp"
#include "storage/db_state.hpp"
#include "support/failing_credential_store.hpp"
#include "support/recording_host.hpp"
#include "support/temp_dir.hpp"

namespace {

using namespace lodra;
using Clock = std::chrono::steady_clock;

using bench::p95_us;

// Follows the sign-in page's redirect to the listener, as a browser does.
class FollowingBrowser final : public platform::UrlOpener {
public:
    // When false, open reports success without sending a request, so the listener is left waiting.
    bool follow = true;
    // Makes both requests on the calling thread and returns after the listener has answered or the
    // request has failed. The result of the last request is dropped, because a benchmark learns of
    // a finished sign-in from the host's events.
    std::expected<void, std::string> open(std::string const& url) override {
        if (!follow) return {};
        auto const split = [](std::string const& text) {
            auto const slash = text.find('/', text.find("://") + 3);
            return std::pair{text.substr(0, slash), text.substr(slash)};
        };
        auto const [origin, path] = split(url);
        // httplib does not follow redirects by default, so the Location header is still there to
        // read.
        auto const authorize = httplib::Client(origin).Get(path);
        if (!authorize) return std::unexpected(std::string("no sign-in page"));
        auto const [listener, target] = split(authorize->get_header_value("Location"));
        (void)httplib::Client(listener).Get(target);
        return {};
    }
};

struct Installation {
    testing::TempDir app;
    testing::RecordingHost host{app.path()};
    testing::FakeSignInService service;
    std::shared_ptr<testing::FailingCredentialStore> keyring = std::make_shared<testing::FailingCredentialStore>();
    std::shared_ptr<FollowingBrowser> browser = std::make_shared<FollowingBrowser>();

    Installation() {
        // The states are handed to the host before switch_dataset runs with it.
        host.manage(std::make_shared<storage::DbState>());
        host.manage(std::make_shared<ai::AiStateLock>());
        // Registered under the interface type, so code that looks up a CredentialStore or
        // UrlOpener gets these objects.
        host.states().manage<platform::CredentialStore>(keyring);
        host.states().manage<platform::UrlOpener>(browser);
        (void)storage::datasets::ensure_registry(app.path());
        (void)commands::datasets::switch_dataset(host, "default");
        // Pointing base_url at the fake service keeps the whole exchange on this machine.
        commands::auth::register_sign_in_states(host, keyring,
                                                auth::SignInService{.base_url = service.base_url(),
                                                                    .client_id = testing::FakeSignInService::kClientId,
                                                                    .request_timeout = std::chrono::seconds(5)});
    }

    // Each call passes the listener state held by the host, so a second start meets the listener
    // that the first one left.
    Result<void> start() {
        auto listener = host.states().get<commands::auth_listener::AuthListenerState>();
        return commands::auth::start_login(host, std::nullopt, commands::AuthorizeEntry::SignIn, *listener);
    }
};

// The saved session expires an hour ahead, so it stays valid throughout the run.
void BM_SignIn_GetAuthSessionFromMemory(benchmark::State& state) {
    Installation installation;
    auto manager = installation.host.states().get<auth::SessionManager>();
    (void)manager->save_signed_in_session({.access_token = "a",
                                           .id_token = installation.service.id_token_for({}),
                                           .refresh_token = "r",
                                           .expires_at = auth::unix_now() + 3600});
    (void)commands::auth::get_auth_session(); // the first load
    // Read after the first load, so store_calls covers the loop alone. A value of 0 shows that no
    // answer in the loop went to the credential store.
    auto const calls_before = installation.keyring->calls();
    std::vector<Clock::duration> samples;
    for (auto _ : state) {
        auto const started = Clock::now();
        auto status = commands::auth::get_auth_session();
        // Sampled before the result is checked, so the check is not part of the p95.
        samples.push_back(Clock::now() - started);
        if (!status) state.SkipWithError("get_auth_session failed");
        benchmark::DoNotOptimize(status);
    }
    state.counters["p95_us"] = p95_us(samples);
    state.counters["store_calls"] = static_cast<double>(installation.keyring->calls() - calls_before);
}
BENCHMARK(BM_SignIn_GetAuthSessionFromMemory)->Unit(benchmark::kMicrosecond);

// The active profile of a signed-in person: the cloud profile's owner is
// checked against the session, answered from memory.
void BM_SignIn_GetActiveProfileOfASignedInCloudProfile(benchmark::State& state) {
    Installation installation;
    auto manager = installation.host.states().get<auth::SessionManager>();
    (void)manager->save_signed_in_session({.access_token = "a",
                                           .id_token = installation.service.id_token_for({}),
                                           .refresh_token = "r",
                                           .expires_at = auth::unix_now() + 3600});
    // Entering the cloud profile is set-up and stays outside the timed loop.
    if (!commands::auth::continue_cloud_session(installation.host)) state.SkipWithError("no cloud profile");
    std::vector<Clock::duration> samples;
    for (auto _ : state) {
        auto const started = Clock::now();
        auto active = commands::datasets::get_active_profile(installation.host);
        samples.push_back(Clock::now() - started);
        // Guards against timing the answer for a local or signed-out profile, which would be a
        // different path.
        if (!active || !active->is_signed_in) state.SkipWithError("not the signed-in cloud profile");
        benchmark::DoNotOptimize(active);
    }
    state.counters["p95_us"] = p95_us(samples);
}
BENCHMARK(BM_SignIn_GetActiveProfileOfASignedInCloudProfile)->Unit(benchmark::kMicrosecond);

// Times a sign-in from start_login until the callback event shows up at the host. Each round first
// goes back to the default dataset with the timer paused, so the reset counts neither in the mean
// nor in the samples.
void BM_SignIn_LoopbackSignInToCloudProfile(benchmark::State& state) {
    Installation installation;
    std::vector<Clock::duration> samples;
    for (auto _ : state) {
        state.PauseTiming();
        (void)commands::datasets::switch_dataset(installation.host, "default");
        // Without this the event of the previous round would end the wait below at once.
        installation.host.clear_events();
        state.ResumeTiming();
        auto const started = Clock::now();
        if (!installation.start()) state.SkipWithError("start_login failed");
        while (installation.host.events_named("auth:callback-received").empty()) {
            // Bounds the wait, so a sign-in that never completes is reported as an error instead
            // of hanging the run.
            if (Clock::now() - started > std::chrono::seconds(10)) {
                state.SkipWithError("no sign-in within 10 s");
                break;
            }
            std::this_thread::yield();
        }
        samples.push_back(Clock::now() - started);
    }
    state.counters["p95_us"] = p95_us(samples);
}
// A fixed count gives the p95 the same 30 samples on each run.
BENCHMARK(BM_SignIn_LoopbackSignInToCloudProfile)->Unit(benchmark::kMillisecond)->Iterations(30);

void BM_SignIn_SupersedingStartLogin(benchmark::State& state) {
    Installation installation;
    // Set before the first start, so no callback arrives and a listener is still waiting when the
    // loop begins.
    installation.browser->follow = false;
    (void)installation.start();
    std::vector<Clock::duration> samples;
    for (auto _ : state) {
        auto const started = Clock::now();
        // Replaces the listener left by the round before, or by the start above in the first
        // round, and leaves a new one for the next.
        if (!installation.start()) state.SkipWithError("start_login failed");
        samples.push_back(Clock::now() - started);
    }
    state.counters["p95_us"] = p95_us(samples);
}
BENCHMARK(BM_SignIn_SupersedingStartLogin)->Unit(benchmark::kMillisecond)->Iterations(50);

} // namespace
