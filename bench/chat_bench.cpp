// The assistant chat on the generated profile (bench/profile_generator: 500
// conversations, the first of about 2,000 messages with tool rows). Reads
// through the dispatcher beside their bare SELECT in the same loop (p95 of
// each, "x_bare_median" the ratio of the medians); the financial context held
// beside the sum of its nine bare reads; the history of the long
// conversation; the tool-call block search in 1 MB; one piece of a reply
// forwarded as an event.
// Targets: get_chat_messages and list_conversations p95 <= 20 ms and <= 1.5x
// bare; context p95 <= 20 ms; history <= 10 ms; block search in 1 MB <= 5 ms;
// a piece forwarded <= 50 us.
// Run by hand: build/lodra_bench --benchmark_filter=Chat_
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>

#include "ai/chat.hpp"
#include "ai/chat_blocks.hpp"
#include "bench_profile.hpp"
#include "commands/chat.hpp"
#include "commands/chat_context.hpp"
#include "commands/registry.hpp"
#include "core/dates.hpp"
#include "db/account.hpp"
#include "db/asset.hpp"
#include "db/budget.hpp"
#include "db/dashboard.hpp"
#include "db/income.hpp"
#include "db/maintenance.hpp"
#include "p95.hpp"
#include "profile_template.hpp"

namespace {

using namespace lodra;
using namespace lodra::commands;
using Clock = std::chrono::steady_clock;
using bench::ProfileTemplate;

double ms_since(Clock::time_point start) {
    return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

// A copy of the template with the chat commands.
struct ChatProfile : bench::BenchProfile {
    ChatProfile() : bench::BenchProfile{register_chat_commands} {}
};

// A list read through the dispatcher beside its bare SELECT of one parameter.
void read_beside_bare(benchmark::State& state, char const* name, Json const& arguments, std::string const& sql,
                      Json const& parameter) {
    ChatProfile profile;
    bench::read_beside_bare(state, profile, name, arguments, {{sql, Json::array({parameter})}});
}

void BM_Chat_GetChatMessages2000(benchmark::State& state) {
    auto const id = ProfileTemplate::get().profile.long_conversation_id;
    read_beside_bare(state, "get_chat_messages", Json{{"conversation_id", id}},
                     "SELECT id, conversation_id, role, content, message_type, created_at FROM chat_messages "
                     "WHERE conversation_id = ?1 AND message_type = 'chat' ORDER BY id ASC",
                     id);
}
BENCHMARK(BM_Chat_GetChatMessages2000)->Unit(benchmark::kMillisecond)->Iterations(100);

void BM_Chat_ListConversations500(benchmark::State& state) {
    read_beside_bare(state, "list_conversations", Json{{"agent_id", "budget-helper"}},
                     "SELECT id, title, agent_id, created_at, updated_at FROM chat_conversations "
                     "WHERE agent_id = ?1 ORDER BY updated_at DESC",
                     "budget-helper");
}
BENCHMARK(BM_Chat_ListConversations500)->Unit(benchmark::kMillisecond)->Iterations(100);

// The nine reads alone, on the held connection, as the context makes them.
std::size_t nine_bare_reads(db::Connection& connection, std::int32_t year, std::uint32_t month) {
    std::size_t items = 0;
    items += db::dashboard::budget_summary(connection, year, static_cast<std::int32_t>(month)).has_value();
    items += db::budget::list_groups(connection).value().size();
    items += db::budget::category_status_for_month(connection, year, static_cast<std::int32_t>(month)).value().size();
    items += db::account::list_accounts(connection).value().size();
    items += db::asset::list_assets(connection).value().size();
    items += db::income::entries_between(connection, year, month).value().size();
    items += db::income::total_between(connection, year, month).has_value();
    items += db::maintenance::list_vehicles(connection).value().size();
    items += db::maintenance::alert_summary(connection).has_value();
    return items;
}

void BM_Chat_FinancialContext(benchmark::State& state) {
    ChatProfile profile;
    // The generated profile's last month, where its data is.
    auto const last = ProfileTemplate::get().shape.last_day;
    auto const year = static_cast<std::int32_t>(static_cast<int>(last.year()));
    auto const month = static_cast<std::uint32_t>(static_cast<unsigned>(last.month()));
    std::vector<double> built, bares;
    for (auto _ : state) {
        auto guard = profile.state->lock().value();
        auto const start = Clock::now();
        benchmark::DoNotOptimize(chat::financial_context_for_month(*guard->connection, year, month));
        built.push_back(ms_since(start));
        auto const bare_start = Clock::now();
        benchmark::DoNotOptimize(nine_bare_reads(*guard->connection, year, month));
        bares.push_back(ms_since(bare_start));
    }
    state.counters["p95_ms"] = bench::percentile(built, 0.95);
    state.counters["bare_p95_ms"] = bench::percentile(bares, 0.95);
    state.counters["x_bare_reads"] = bench::percentile(built, 0.5) / std::max(bench::percentile(bares, 0.5), 1e-9);
}
BENCHMARK(BM_Chat_FinancialContext)->Unit(benchmark::kMillisecond)->Iterations(60);

// Each of the nine reads alone, to name the one that dominates.
void BM_Chat_ContextRead(benchmark::State& state) {
    ChatProfile profile;
    auto const last = ProfileTemplate::get().shape.last_day;
    auto const year = static_cast<std::int32_t>(static_cast<int>(last.year()));
    auto const month = static_cast<std::uint32_t>(static_cast<unsigned>(last.month()));
    auto guard = profile.state->lock().value();
    auto& c = *guard->connection;
    auto const read = state.range(0);
    for (auto _ : state) {
        switch (read) {
        case 0:
            benchmark::DoNotOptimize(db::dashboard::budget_summary(c, year, static_cast<std::int32_t>(month)));
            break;
        case 1: benchmark::DoNotOptimize(db::budget::list_groups(c)); break;
        case 2:
            benchmark::DoNotOptimize(db::budget::category_status_for_month(c, year, static_cast<std::int32_t>(month)));
            break;
        case 3: benchmark::DoNotOptimize(db::account::list_accounts(c)); break;
        case 4: benchmark::DoNotOptimize(db::asset::list_assets(c)); break;
        case 5: benchmark::DoNotOptimize(db::income::entries_between(c, year, month)); break;
        case 6: benchmark::DoNotOptimize(db::income::total_between(c, year, month)); break;
        case 7: benchmark::DoNotOptimize(db::maintenance::list_vehicles(c)); break;
        default: benchmark::DoNotOptimize(db::maintenance::alert_summary(c)); break;
        }
    }
}
BENCHMARK(BM_Chat_ContextRead)->DenseRange(0, 8)->Unit(benchmark::kMillisecond);

void BM_Chat_History2000(benchmark::State& state) {
    ChatProfile profile;
    auto const id = ProfileTemplate::get().profile.long_conversation_id;
    for (auto _ : state) benchmark::DoNotOptimize(chat::load_history(*profile.state, id).value());
}
BENCHMARK(BM_Chat_History2000)->Unit(benchmark::kMillisecond);

// 1 MB of prose with fences that never become blocks, and a block at the end.
void BM_Chat_BlockSearch1MB(benchmark::State& state) {
    std::string reply;
    while (reply.size() < 1'000'000) reply += "Some prose with `code` and ```tool_call {\"x\": 1}``` in it. ";
    reply += "\n```tool_call\n{\"tool\": \"query_expenses\", \"params\": {}}\n```";
    for (auto _ : state) {
        benchmark::DoNotOptimize(chat::parse_tool_call(reply));
        benchmark::DoNotOptimize(ai::chat::strip_tool_call_blocks(reply));
    }
}
BENCHMARK(BM_Chat_BlockSearch1MB)->Unit(benchmark::kMillisecond);

void BM_Chat_PieceForwarded(benchmark::State& state) {
    std::size_t delivered = 0;
    ai::chat::EventSink const events = [&](std::string_view, OrderedJson payload) {
        delivered += payload.dump().size();
    };
    std::string const piece = "You spent `$412.17` on groceries in March, which is within your target. ";
    for (auto _ : state) ai::chat::emit_response_chunk(events, piece);
    benchmark::DoNotOptimize(delivered);
}
BENCHMARK(BM_Chat_PieceForwarded)->Unit(benchmark::kMicrosecond);

} // namespace
