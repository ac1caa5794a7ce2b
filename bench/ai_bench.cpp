// The AI back ends' local costs: decoding Bedrock's event stream, reading the
// AI settings of a 100k-row profile, rebuilding the AI state from stored
// keys, and the start-up move of legacy credentials when nothing is left to
// move. The credential-store cases use the Secret Service: run the
// benchmarks under tests/support/with-keyring.
#include <benchmark/benchmark.h>

#include "bench_host.hpp"

#include <filesystem>

#include "ai/ai_state.hpp"
#include "ai/event_stream.hpp"
#include "commands/registry.hpp"
#include "commands/settings.hpp"
#include "commands/states.hpp"
#include "db/config.hpp"
#include "db/database.hpp"
#include "profile_generator.hpp"
#include "support/event_stream_frames.hpp"
#include "support/temp_dir.hpp"

namespace {

using namespace lodra;
using namespace lodra::commands;

// About 10 MiB of text-delta frames, as a long streamed answer arrives.
std::string const& ten_mib_stream() {
    // Built on the first call and kept for the process, so the benchmark can take its reference
    // before the timed loop and the building is never measured.
    static std::string const stream = [] {
        std::string out;
        // Whole frames are appended until the text reaches 10 << 20 = 10,485,760 bytes, so it ends
        // on a frame boundary and overshoots by less than one frame.
        std::string const frame = testing::bedrock_text_delta(R"("a piece of a longer answer, as it streams in")");
        while (out.size() < (10u << 20)) out += frame;
        return out;
    }();
    return stream;
}

void BM_Ai_EventStreamDecode10MiBIn4KiBChunks(benchmark::State& state) {
    auto const& stream = ten_mib_stream();
    std::size_t messages = 0;
    for (auto _ : state) {
        ai::event_stream::Decoder decoder;
        // Chunks are cut by byte count, not by frame, so a frame can be split between two feeds
        // and the decoder has to carry its first part over. substr shortens the last chunk when
        // fewer than 4096 bytes remain.
        for (std::size_t at = 0; at < stream.size(); at += 4096)
            (void)decoder.feed(std::string_view(stream).substr(at, 4096), [&](ai::event_stream::Message&& m) {
                messages += m.payload.size() > 0;
                return true;
            });
    }
    benchmark::DoNotOptimize(messages);
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * stream.size()));
}
BENCHMARK(BM_Ai_EventStreamDecode10MiBIn4KiBChunks)->Unit(benchmark::kMillisecond);

// A 100k-row profile with its AI settings saved.
struct AiProfile {
    // Members are destroyed in reverse order, so the folder, declared first, outlives the state
    // and the host that hold the database opened inside it.
    testing::TempDir dir;
    std::shared_ptr<storage::DbState> state = std::make_shared<storage::DbState>();
    bench::InlineHost host;
    Registry registry;

    AiProfile() {
        auto connection = db::open_database(dir / "lodra.db").value();
        (void)bench::generate_profile(connection).value();
        (void)db::config::set_config(connection, "ai_provider", "bedrock").value();
        (void)db::config::set_config(connection, "aws_region", "eu-west-1").value();
        (void)db::config::set_config(connection, "ai_configured", "true").value();
        // The settings are written through the local connection first; from here on the database
        // is reached through the state. The guard is a temporary, so the lock is free again when
        // this statement ends.
        state->lock().value()->connection = std::move(connection);
        host.states().manage(state);
        register_ai_settings_commands(registry);
    }
    // Both config benchmarks share this one profile. Each asks for it before its loop, which keeps
    // the generation out of the measured time.
    static AiProfile& get() {
        static AiProfile instance;
        return instance;
    }
};

void BM_Ai_GetAiConfig_Dispatch(benchmark::State& state) {
    auto& profile = AiProfile::get();
    std::size_t size = 0;
    for (auto _ : state) {
        Reply reply([&](ReplyStatus, std::string text) { size += text.size(); });
        dispatch(profile.registry, "get_ai_config", Payload(Json::object()), profile.host, std::move(reply));
    }
    benchmark::DoNotOptimize(size);
}
BENCHMARK(BM_Ai_GetAiConfig_Dispatch)->Unit(benchmark::kMicrosecond);

// The three bare reads get_ai_config is made of, for comparison.
void BM_Ai_GetAiConfig_ThreeBareSelects(benchmark::State& state) {
    auto& profile = AiProfile::get();
    std::size_t size = 0;
    for (auto _ : state) {
        // Taken anew in each pass, so the bare time includes the lock. The stored values
        // "bedrock", "true" and "eu-west-1" add 7 + 4 + 9 = 20 bytes a pass.
        auto guard = profile.state->lock().value();
        for (auto const* key : {"ai_provider", "ai_configured", "aws_region"})
            size += db::config::get_config(*guard->connection, key).value_or("").size();
    }
    benchmark::DoNotOptimize(size);
}
BENCHMARK(BM_Ai_GetAiConfig_ThreeBareSelects)->Unit(benchmark::kMicrosecond);

void BM_Ai_RebuildStateWithStoredAwsKeys(benchmark::State& state) {
    auto store = platform::make_secret_service_store();
    // The rebuild needs keys to find, so they are saved before the loop; a failed save ends the
    // run with nothing timed.
    if (!ai::save_aws_credentials_to_store(*store, "bench-profile", "AKIDBENCH", "secret", "eu-west-1")) {
        state.SkipWithError("no Secret Service: run under tests/support/with-keyring");
        return;
    }
    // Only the Bedrock address matters here; every other one stays empty.
    platform::ServiceUrls urls{};
    urls.bedrock = "https://bedrock.{region}.example";
    auto const settings = std::make_shared<ai::ClientSettings const>(ai::ClientSettings::from(urls));
    std::size_t built = 0;
    for (auto _ : state)
        built += ai::initialize_clients("bench-profile", {"bedrock", true}, store, settings).has_backend();
    // Stays after the loop because the passes before it rely on the stored keys.
    ai::delete_ai_credentials(*store, "bench-profile");
    benchmark::DoNotOptimize(built);
}
BENCHMARK(BM_Ai_RebuildStateWithStoredAwsKeys)->Unit(benchmark::kMillisecond);

void BM_Ai_LegacyMoveOver100ProfilesNothingToMove(benchmark::State& state) {
    auto store = platform::make_secret_service_store();
    if (!platform::check_secret_service()) {
        state.SkipWithError("no Secret Service: run under tests/support/with-keyring");
        return;
    }
    // "default" plus "profile-1" to "profile-99" makes the 100 ids.
    std::vector<std::string> ids{"default"};
    for (int i = 1; i < 100; ++i) ids.push_back("profile-" + std::to_string(i));
    std::size_t moved = 0;
    for (auto _ : state) moved += ai::migrate_legacy_ai_credentials(*store, ids).moved;
    benchmark::DoNotOptimize(moved);
}
BENCHMARK(BM_Ai_LegacyMoveOver100ProfilesNothingToMove)->Unit(benchmark::kMillisecond);

} // namespace
