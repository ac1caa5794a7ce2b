// Which worker runs a call of the page, seen from outside with the real
// start-up: a stalled outside service holds only the workers of the network
// pool, never the screens' commands, and the page's sync commands are
// answered in the order they were sent.
#include <future>
#include <iostream>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "app/startup.hpp"
#include "bridge/page_calls.hpp"
#include "bridge/plugins/plugins.hpp"
#include "commands/network_calls.hpp"
#include "core/json.hpp"
#include "core/logging.hpp"
#include "maintenance/vehicle_catalog.hpp"
#include "platform/dialogs.hpp"
#include "support/held_peer.hpp"
#include "support/recording_host.hpp"
#include "support/temp_dir.hpp"
#include "support/vehicle_database_fake.hpp"

namespace lodra::bridge {
namespace {

using commands::ReplyStatus;

struct Answer {
    ReplyStatus status = ReplyStatus::Rejected;
    std::string text;
};

// A desktop that the commands used here never ask for anything.
class QuietDesktop final : public ShellServices {
public:
    std::vector<std::string> startup_links() override { return {}; }
    std::expected<void, std::string> open_with_default_handler(std::string const&) override { return {}; }
    void request_restart() override {}
    void request_exit(int) override {}
    std::optional<OrderedJson> window_query(std::string_view) override { return std::nullopt; }
    bool show_message(MessageBoxRequest const&) override { return false; }
    std::string engine_version() override { return "2.50.6"; }
    void send_channel_message(std::uint64_t, OrderedJson) override {}
};

constexpr std::size_t kTaskWorkers = 4;
constexpr auto kGiveUp = std::chrono::seconds(30);

// The program after its real start-up, with page calls routed as the
// window routes them. The vehicle database is whatever `vehicle_database`
// names (the start-up's catalog refresh goes there too).
class StartedProgram {
public:
    explicit StartedProgram(std::string const& vehicle_database) : host_(dir_.path() / "app", kTaskWorkers) {
        host_.manage(std::make_shared<maintenance::catalog::VehicleDatabaseAddress>(vehicle_database));
        host_.manage<platform::DialogService>(std::make_shared<platform::ScriptedDialogs>());
        started_ = app::setup(host_).has_value();
    }
    // Start-up installed the process's log destination.
    ~StartedProgram() { log::uninstall(); }

    bool started() const { return started_; }

    // Sends one call without waiting; the future holds its one answer.
    std::shared_future<Answer> send(std::string name, Json args = Json::object()) {
        auto promise = std::make_shared<std::promise<Answer>>();
        std::shared_future<Answer> answer = promise->get_future().share();
        auto answered = std::make_shared<std::atomic<bool>>(false);
        commands::Reply reply([promise, answered](ReplyStatus status, std::string text) {
            if (!answered->exchange(true)) promise->set_value({status, std::move(text)});
        });
        CallSite const site{PageOrigin::Local, "lodra-app://localhost/", "main", "main"};
        route_page_call(context_, std::move(name), commands::Payload(std::move(args)), site, reply);
        return answer;
    }

    Answer call(std::string name, Json args = Json::object()) {
        auto answer = send(std::move(name), std::move(args));
        EXPECT_EQ(answer.wait_for(kGiveUp), std::future_status::ready);
        return answer.get();
    }

private:
    testing::TempDir dir_;
    testing::RecordingHost host_;
    QuietDesktop desktop_;
    PageCallContext context_{CommandAccessList::main_window(), plugins::plugin_table(), host_, desktop_};
    bool started_ = false;
};

bool ready(std::shared_future<Answer> const& answer) {
    return answer.wait_for(std::chrono::seconds(0)) == std::future_status::ready;
}

TEST(PageCallLanes, AStalledOutsideServiceHoldsNoScreensCommand) {
    testing::HeldPeer vehicle_database;
    StartedProgram program(vehicle_database.url("/api/vehicles/"));
    ASSERT_TRUE(program.started());

    // As many model look-ups as both pools have workers, each for a make
    // that no cache holds: every one of them goes to the stalled service.
    std::vector<std::shared_future<Answer>> models;
    for (std::size_t i = 0; i < kTaskWorkers + commands::NetworkCallPool::kDefaultWorkers; ++i)
        models.push_back(program.send("get_vehicle_models", {{"make", "Make" + std::to_string(i)}, {"year", 2020}}));
    // Every worker of the network pool now waits on the service (the
    // start-up's catalog refresh among them).
    ASSERT_TRUE(vehicle_database.wait_for_held(commands::NetworkCallPool::kDefaultWorkers))
        << "held: " << vehicle_database.held();

    auto const sent = std::chrono::steady_clock::now();
    auto const accounts = program.send("get_accounts");
    auto const export_dialog = program.send("export_budget_template"); // asynchronous, waits on no service
    ASSERT_EQ(accounts.wait_for(kGiveUp), std::future_status::ready);
    std::cout << "get_accounts answered in "
              << std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now() - sent).count()
              << " us with " << vehicle_database.held() << " requests held by the stalled service\n";
    ASSERT_EQ(export_dialog.wait_for(kGiveUp), std::future_status::ready);
    EXPECT_EQ(accounts.get().status, ReplyStatus::Resolved) << accounts.get().text;
    EXPECT_EQ(accounts.get().text, "[]");
    // The body ran: the new profile has nothing to export.
    EXPECT_EQ(
        export_dialog.get().text,
        R"({"message":"There is nothing to export yet. Create at least one budget category first.","type":"file"})");
    for (auto const& model : models) EXPECT_FALSE(ready(model)) << "a model look-up ended while the service stalled";

    vehicle_database.release();
    for (auto const& model : models) {
        ASSERT_EQ(model.wait_for(kGiveUp), std::future_status::ready);
        EXPECT_EQ(model.get().status, ReplyStatus::Resolved) << model.get().text;
    }
}

std::int64_t balance_of(std::string const& accounts_reply, std::int64_t account_id) {
    for (auto const& account : Json::parse(accounts_reply))
        if (account.at("id").get<std::int64_t>() == account_id) return account.at("balance_cents").get<std::int64_t>();
    ADD_FAILURE() << "no account " << account_id << " in " << accounts_reply;
    return -1;
}

TEST(PageCallLanes, EachReadSeesTheWriteSentBeforeIt) {
    StartedProgram program(testing::closed_vehicle_database_url());
    ASSERT_TRUE(program.started());
    auto const created = program.call(
        "create_account",
        {{"name", "Chequing"}, {"institution", "Bank"}, {"account_type", "chequing"}, {"currency", "CAD"}});
    ASSERT_EQ(created.status, ReplyStatus::Resolved) << created.text;
    auto const account_id = Json::parse(created.text).at("id").get<std::int64_t>();

    constexpr int kRounds = 300;
    std::vector<std::shared_future<Answer>> reads;
    for (int round = 1; round <= kRounds; ++round) {
        program.send("update_account_balance", {{"id", account_id}, {"balance_cents", round * 100}});
        reads.push_back(program.send("get_accounts"));
    }
    int stale = 0;
    for (int round = 1; round <= kRounds; ++round) {
        auto const& read = reads[static_cast<std::size_t>(round - 1)];
        ASSERT_EQ(read.wait_for(kGiveUp), std::future_status::ready);
        ASSERT_EQ(read.get().status, ReplyStatus::Resolved) << read.get().text;
        if (balance_of(read.get().text, account_id) != round * 100) ++stale;
    }
    EXPECT_EQ(stale, 0) << "reads that did not show the balance written just before them";
}

} // namespace
} // namespace lodra::bridge
