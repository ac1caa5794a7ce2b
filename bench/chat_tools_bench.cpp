// The chat's expense tool and confirmed actions on the generated profile
// (bench/profile_generator: 100,000 expenses, 600 merchants).
// Targets: query_expenses, a merchant search at limit 100 with its result
// text, <= 50 ms and <= 1.2x the bare query it runs ("x_bare_query");
// execute_chat_action create_expense <= 5 ms; a 200-item batch <= 1 s.
// Run by hand: build/lodra_bench --benchmark_filter=ChatTools
#include <benchmark/benchmark.h>

#include <chrono>
#include <filesystem>

#include "commands/chat_actions.hpp"
#include "commands/chat_tools.hpp"
#include "db/database.hpp"
#include "profile_template.hpp"
#include "support/temp_dir.hpp"

namespace {

using namespace lodra;
using Clock = std::chrono::steady_clock;

using bench::ProfileTemplate;

// Each benchmark below builds its own profile: a temporary copy of the shared template database,
// opened into a DbState, plus one new conversation and the name of an existing category. Working
// on a copy keeps the expenses and the conversation written here out of the template that other
// benchmarks read. The action benchmarks go through act with parameters from expense_params, while
// the search benchmark hands the state to the tool and to the bare query in turn. The directory is
// declared before the state, so the state is destroyed first, while its database's folder still
// exists.
struct ChatProfile {
    testing::TempDir dir;
    storage::DbState state;
    std::int64_t conversation_id = 0;
    std::string category_name;

    ChatProfile() {
        std::filesystem::copy_file(ProfileTemplate::get().path, dir / "lodra.db");
        // Held to the end of the constructor and released there, before a benchmark calls code
        // that takes the lock for itself.
        auto guard = state.lock().value();
        guard->connection = db::open_database(dir / "lodra.db").value();
        auto& connection = *guard->connection;
        connection.execute("INSERT INTO chat_conversations (title, agent_id) VALUES ('Bench', 'default')").value();
        // Read straight after the insert, since a later insert on this connection would change the
        // value.
        conversation_id = connection.last_insert_rowid();
        auto statement = connection.prepare("SELECT name FROM budget_categories WHERE id = ?1").value();
        // The action parameters name their category by text, so the name is looked up from an id
        // the generator recorded instead of being assumed.
        statement.bind(1, ProfileTemplate::get().profile.category_ids.front()).value();
        statement.step().value();
        category_name = statement.column_text(0);
    }

    Json expense_params() const {
        return {{"category_name", category_name},
                {"merchant", "Bench Shop"},
                {"amount_cents", 1234},
                {"date", "2026-03-14"}};
    }

    // Runs one action against this profile's conversation; a failed action marks the benchmark as
    // skipped with the error text, so its time is not reported as a result.
    void act(benchmark::State& bench_state, std::string const& action_type, Json const& params) {
        auto const result = commands::chat::execute_chat_action(state, action_type, params, conversation_id);
        if (!result) bench_state.SkipWithError(result.error().display().c_str());
        benchmark::DoNotOptimize(result);
    }
};

// The statement query_expenses runs for a merchant search, stepped and read
// column by column, under the lock as the tool takes it.
std::size_t bare_merchant_query(storage::DbState& state, std::string const& pattern) {
    auto guard = state.lock_open().value();
    auto statement = guard->connection
                         ->prepare("SELECT e.id, e.merchant, e.amount_cents, bc.name, e.date, e.source\n"
                                   "FROM expenses e\n"
                                   "JOIN budget_categories bc ON e.budget_category_id = bc.id\n"
                                   "WHERE 1=1 AND e.merchant LIKE ?1 ESCAPE '\\' "
                                   "ORDER BY e.date DESC, e.created_at DESC LIMIT 100")
                         .value();
    // The pattern is bound as given, so the caller supplies the % wildcards.
    statement.bind(1, pattern).value();
    std::size_t rows = 0;
    while (statement.step().value()) {
        // Every column is fetched as text, the integer ones included, and handed to DoNotOptimize
        // so the reads stay part of the measured cost.
        for (int column = 0; column < statement.column_count(); ++column)
            benchmark::DoNotOptimize(statement.column_text(column));
        ++rows;
    }
    return rows;
}

void BM_ChatTools_QueryExpensesMerchantLimit100(benchmark::State& state) {
    ChatProfile profile;
    // The limit equals the LIMIT 100 in the bare statement, so both sides fetch the same number of
    // rows.
    ai::ToolCallRequest const request{"query_expenses", Json{{"merchant", "grocer"}, {"limit", 100}}};
    std::chrono::nanoseconds tool_time{0}, bare_time{0};
    for (auto _ : state) {
        auto const start = Clock::now();
        auto const text = commands::chat::execute_tool(profile.state, request);
        auto const middle = Clock::now();
        benchmark::DoNotOptimize(bare_merchant_query(profile.state, "%grocer%"));
        auto const end = Clock::now();
        // Checked after the last clock reading, so scanning the text counts in neither total. A
        // search with fewer matches would make the ratio describe a smaller job.
        if (!text || text->find("100 expense(s) found") == std::string::npos)
            state.SkipWithError("the search did not fill its limit");
        tool_time += middle - start;
        bare_time += end - middle;
    }
    // A ratio of summed times, not of medians: 120 ms in the tool against 100 ms bare gives 1.2.
    // The benchmark's own time per iteration covers both queries together.
    state.counters["x_bare_query"] = static_cast<double>(tool_time.count()) / static_cast<double>(bare_time.count());
}
BENCHMARK(BM_ChatTools_QueryExpensesMerchantLimit100)->Unit(benchmark::kMillisecond);

void BM_ChatTools_ExecuteChatActionCreateExpense(benchmark::State& state) {
    ChatProfile profile;
    Json const params = profile.expense_params();
    for (auto _ : state) profile.act(state, "create_expense", params);
}
BENCHMARK(BM_ChatTools_ExecuteChatActionCreateExpense)->Unit(benchmark::kMillisecond);

void BM_ChatTools_ExecuteChatActionBatch200(benchmark::State& state) {
    ChatProfile profile;
    Json items = Json::array();
    // The size follows the command's batch limit, so the largest accepted batch is measured even
    // if that constant changes.
    for (std::size_t index = 0; index < commands::chat::kMaxBatchActions; ++index)
        items.push_back({{"action_type", "create_expense"}, {"params", profile.expense_params()}});
    Json const params = {{"actions", items}};
    // One iteration is a whole batch, so the reported time is per batch, not per item.
    for (auto _ : state) profile.act(state, "batch_actions", params);
}
BENCHMARK(BM_ChatTools_ExecuteChatActionBatch200)->Unit(benchmark::kMillisecond);

} // namespace
