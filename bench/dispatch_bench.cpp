// The cost the command layer adds to every call: lookup, decoding one
// argument, running an empty body and writing the reply.
#include <benchmark/benchmark.h>

#include "bench_host.hpp"

#include "commands/registry.hpp"

namespace {

using namespace lodra;
using namespace lodra::commands;

using BenchHost = lodra::bench::InlineHost;

void BM_Dispatch_NoOpSyncCommand(benchmark::State& state) {
    Registry registry;
    registry.sync(
        "noop_command", [](std::int64_t) -> Result<void> { return {}; }, Arg<std::int64_t>{"id"});
    BenchHost host;
    Json const arguments = Json::parse(R"({"id": 42})");
    std::size_t answered = 0;
    for (auto _ : state) {
        Reply reply([&](ReplyStatus, std::string text) { answered += text.size(); });
        dispatch(registry, "noop_command", Payload(arguments), host, std::move(reply));
    }
    benchmark::DoNotOptimize(answered);
}
BENCHMARK(BM_Dispatch_NoOpSyncCommand)->Unit(benchmark::kMicrosecond);

} // namespace
