// The country lists: the first `get_countries` of a process (parsing the
// built-in document, then the reply) and the later calls that only copy the
// parsed list into a reply, as the dispatcher runs them.
#include <benchmark/benchmark.h>

#include "bench_host.hpp"

#include "commands/countries.hpp"
#include "commands/registry.hpp"
#include "storage/iso3166_data.hpp"

namespace {

using namespace lodra;
using namespace lodra::commands;

using BenchHost = lodra::bench::InlineHost;

// What the first call costs: a fresh catalogue parses the document.
void BM_Countries_FirstGetCountries(benchmark::State& state) {
    std::size_t written = 0;
    for (auto _ : state) {
        storage::countries::CountryCatalog const catalog(storage::countries::embedded_iso3166_json());
        auto const reply = json::to_compact(detail::to_reply_json(country_summaries(catalog)));
        written += reply->size();
    }
    benchmark::DoNotOptimize(written);
}
BENCHMARK(BM_Countries_FirstGetCountries)->Unit(benchmark::kMillisecond);

void dispatch_repeatedly(benchmark::State& state, char const* name, Json const& arguments) {
    Registry registry;
    register_country_commands(registry);
    BenchHost host;
    std::size_t answered = 0;
    auto const run = [&] {
        Reply reply([&](ReplyStatus, std::string text) { answered += text.size(); });
        dispatch(registry, name, Payload(arguments), host, std::move(reply));
    };
    run(); // the one-time parse happens before the measured calls
    for (auto _ : state) run();
    benchmark::DoNotOptimize(answered);
}

void BM_Countries_LaterGetCountries(benchmark::State& state) {
    dispatch_repeatedly(state, "get_countries", Json::object());
}
BENCHMARK(BM_Countries_LaterGetCountries)->Unit(benchmark::kMillisecond);

void BM_Countries_GetSubdivisionsOfFrance(benchmark::State& state) {
    dispatch_repeatedly(state, "get_subdivisions", Json{{"country_code", "FR"}});
}
BENCHMARK(BM_Countries_GetSubdivisionsOfFrance)->Unit(benchmark::kMillisecond);

} // namespace
