// The dispatcher end to end on a registry of small test bodies and on the
// program's own rows: lookup, argument order, the three kinds of answers, and
// exactly one answer per call whatever the body does.
#include <atomic>
#include <future>
#include <thread>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "commands/registry.hpp"
#include "commands/states.hpp"
#include "core/task_pool.hpp"
#include "db/database.hpp"
#include "support/temp_dir.hpp"

namespace lodra::commands {
namespace {

// A host without a window: states, recorded events, a real task pool.
class PoolHost final : public Host {
public:
    ManagedStates& states() override { return states_; }
    // Events are dropped here, so no test on this host can check what a command body emits.
    void emit(std::string_view, OrderedJson) override {}
    Result<std::filesystem::path> app_data_dir() override { return dir_.path(); }
    // Work handed over here runs on one of the pool's threads. That is why answers to async
    // commands can arrive concurrently and on a thread other than the test's.
    void spawn(std::function<void()> task) override { pool_.post(std::move(task)); }
    // Blocks until the posted tasks have finished. Tests call it before they read an answer log,
    // because an async answer may not exist yet when dispatch returns.
    void wait_for_tasks() { pool_.wait_idle(); }

private:
    ManagedStates states_;
    testing::TempDir dir_;
    // Members are destroyed in reverse order, so the pool goes before the states and the directory
    // that its tasks may be using. Keep it last.
    TaskPool pool_{4};
};

struct Answer {
    ReplyStatus status;
    std::string text;
    // Taken inside the reply callback, so it names the thread that delivered the answer, not the
    // one that made the call.
    std::thread::id thread;
};

// Collects every answer a call gets (there must be exactly one).
struct AnswerLog {
    // Guards the list, since replies may come from several pool threads while the test thread
    // reads.
    std::mutex mutex;
    std::vector<Answer> answers;

    // The callback keeps a pointer to this log, so the log must stay alive and at the same address
    // until the call has been answered.
    Reply reply() {
        return Reply([this](ReplyStatus status, std::string text) {
            std::lock_guard lock(mutex);
            answers.push_back({status, std::move(text), std::this_thread::get_id()});
        });
    }
    // The size check is non-fatal, so the test goes on after a wrong count. With no answer a
    // default value is returned, because front() on an empty vector is undefined; with two or more
    // the first one is returned.
    Answer only() {
        std::lock_guard lock(mutex);
        EXPECT_EQ(answers.size(), 1u);
        return answers.empty() ? Answer{} : answers.front();
    }
};

Payload payload(char const* json) { return Payload(Json::parse(json)); }

class Dispatcher : public ::testing::Test {
protected:
    void SetUp() override {
        // The descriptors stand in the order of the lambda's parameters. They are also checked in
        // that order, so a problem with "a" is reported before one with "b".
        registry_.sync(
            "sum_pair", [](std::int64_t a, std::int64_t b) -> Result<std::int64_t> { return a + b; },
            Arg<std::int64_t>{"a"}, Arg<std::int64_t>{"b"});
        registry_.sync(
            "needs_state", [](storage::DbState&, std::int64_t) -> Result<void> { return {}; },
            State<storage::DbState>{"state"}, Arg<std::int64_t>{"id"});
        registry_.sync("fails_validation",
                       []() -> Result<void> { return fail(AppError::validation("Name is required", "name")); });
        // The byte 0xFF cannot occur in UTF-8. The body itself succeeds, and the failure comes
        // later, when its value is written as JSON.
        registry_.sync("gives_bad_text", []() -> Result<std::string> { return std::string("\xff"); });
        registry_.sync("throws_inside", []() -> Result<void> { throw std::runtime_error("bug"); });
        // The exception starts inside with_database, so it unwinds through the held lock before it
        // reaches the dispatcher. That is what separates this body from throws_inside.
        registry_.sync(
            "throws_holding_db",
            [](storage::DbState& state) -> Result<void> {
                return state.with_database(
                    [](db::Connection&) -> Result<void> { throw std::runtime_error("bug under the lock"); });
            },
            State<storage::DbState>{"state"});
        // A probe for the lock: its callback ignores the connection and returns 1, so any other
        // answer means that with_database refused to run it.
        registry_.sync(
            "uses_db",
            [](storage::DbState& state) -> Result<std::int64_t> {
                return state.with_database([](db::Connection&) -> Result<std::int64_t> { return 1; });
            },
            State<storage::DbState>{"state"});
        registry_.async(
            "sum_later", [](std::int64_t a, std::int64_t b) -> Result<std::int64_t> { return a + b; },
            Arg<std::int64_t>{"a"}, Arg<std::int64_t>{"b"});
    }

    // The log is a local that the reply points to, so the wait must come before the return;
    // otherwise a worker could write to a dead object.
    Answer call(std::string_view name, Payload arguments) {
        AnswerLog log;
        // The result tells whether the name was found, not whether the command succeeded. A
        // rejected call also gives true.
        EXPECT_TRUE(dispatch(registry_, name, std::move(arguments), host_, log.reply()));
        host_.wait_for_tasks();
        return log.only();
    }

    // Kept out of SetUp, because the test of an unregistered state needs a host without one. The
    // temporary returned by lock() ends with its statement, so the lock is released before the
    // state is registered.
    void open_database() {
        auto state = std::make_shared<storage::DbState>();
        state->lock().value()->connection = db::open_database(dir_ / "lodra.db").value();
        host_.states().manage(state);
    }

    Registry registry_;
    PoolHost host_;
    testing::TempDir dir_;
};

TEST_F(Dispatcher, NamesMatchOnlyByteForByte) {
    // Each name is a near miss: other case, a space before or after, one letter more, another
    // spelling, or nothing at all.
    for (std::string_view name : {"Sum_pair", " sum_pair", "sum_pair ", "sum_pairs", "sumPair", ""}) {
        AnswerLog log;
        EXPECT_FALSE(dispatch(registry_, name, payload(R"({"a":1,"b":2})"), host_, log.reply())) << name;
        EXPECT_TRUE(log.answers.empty()) << "an unknown name is never answered by the dispatcher";
    }
    // The caller has to produce this text itself after dispatch returns false.
    EXPECT_EQ(not_found_text("sumPair"), "Command sumPair not found");
}

TEST_F(Dispatcher, ResolvesWithCompactJsonOfTheValue) {
    // Values are found by key, so neither the order in the payload nor the unknown key matters: 40
    // + 2 gives 42.
    auto const answer = call("sum_pair", payload(R"({"b":2,"a":40,"extra":"ignored"})"));
    EXPECT_EQ(answer.status, ReplyStatus::Resolved);
    EXPECT_EQ(answer.text, "42");
}

TEST_F(Dispatcher, OnlyTheFirstFailingArgumentIsReported) {
    // Both arguments are bad: "a" is missing and "b" is a string. The answer is a JSON string, so
    // the outer quotes belong to the expected text.
    auto const answer = call("sum_pair", payload(R"({"b":"two"})"));
    EXPECT_EQ(answer.status, ReplyStatus::Rejected);
    EXPECT_EQ(answer.text, R"("command sum_pair missing required key a")");
}

TEST_F(Dispatcher, UnregisteredStateIsRefusedBeforeAnyArgument) {
    // The empty payload lacks "id" as well, so an error about the state shows that the state was
    // looked up first.
    auto const answer = call("needs_state", payload(R"({})"));
    EXPECT_EQ(answer.status, ReplyStatus::Rejected);
    EXPECT_EQ(answer.text, "\"state not managed for field `state` on command `needs_state`. "
                           "You must call `.manage()` before using this command\"");
}

TEST_F(Dispatcher, BodyErrorIsTheAppErrorObject) {
    auto const answer = call("fails_validation", payload("{}"));
    EXPECT_EQ(answer.status, ReplyStatus::Rejected);
    EXPECT_EQ(answer.text, R"({"field":"name","message":"Name is required","type":"validation"})");
}

TEST_F(Dispatcher, ValueThatCannotBeWrittenIsTheWritersErrorText) {
    auto const answer = call("gives_bad_text", payload("{}"));
    EXPECT_EQ(answer.status, ReplyStatus::Rejected);
    EXPECT_THAT(answer.text, ::testing::HasSubstr("invalid UTF-8"));
    EXPECT_EQ(answer.text.front(), '"');
}

TEST_F(Dispatcher, CommandWithoutParametersIgnoresEvenABytesPayload) {
    // The command declares no arguments, so the payload is not decoded and the body's own error
    // comes back.
    auto const answer = call("fails_validation", Payload::bytes({std::byte{1}}));
    EXPECT_EQ(answer.text, R"({"field":"name","message":"Name is required","type":"validation"})");
}

TEST_F(Dispatcher, BodyThatThrowsStillGetsExactlyOneAnswer) {
    auto const answer = call("throws_inside", payload("{}"));
    EXPECT_EQ(answer.status, ReplyStatus::Rejected);
    // The exception's text, "bug", does not reach the caller; the answer names just the command.
    EXPECT_EQ(answer.text, R"("Command throws_inside failed unexpectedly")");
}

TEST_F(Dispatcher, BodyThatThrowsUnderTheDatabaseLockPoisonsIt) {
    open_database();
    // This first success shows that the database is open and usable, so the refusal after the
    // throw can be put down to the poisoned lock.
    EXPECT_EQ(call("uses_db", payload("{}")).text, "1");
    EXPECT_EQ(call("throws_holding_db", payload("{}")).status, ReplyStatus::Rejected);
    auto const after = call("uses_db", payload("{}"));
    EXPECT_EQ(after.status, ReplyStatus::Rejected);
    EXPECT_EQ(after.text, R"({"message":"poisoned lock: another task failed inside","type":"database"})");
}

TEST_F(Dispatcher, AsyncCommandIsHandledAtOnceAndAnsweredFromTheTaskPool) {
    auto const answer = call("sum_later", payload(R"({"a":1,"b":2})"));
    EXPECT_EQ(answer.text, "3");
    EXPECT_NE(answer.thread, std::this_thread::get_id());

    // In JSON 2.0 is a floating point number, so it is refused as an i64 even though its value is
    // whole.
    auto const refused = call("sum_later", payload(R"({"a":1,"b":2.0})"));
    EXPECT_EQ(refused.status, ReplyStatus::Rejected);
    EXPECT_EQ(refused.text, "\"invalid args `b` for command `sum_later`: invalid type: floating point `2.0`, "
                            "expected i64\"");
}

TEST_F(Dispatcher, ConcurrentAsyncCallsEachGetTheirOwnAnswer) {
    // Held by pointer because a log contains a mutex and cannot be moved, and because each reply
    // keeps its log's address while the vector grows.
    std::vector<std::unique_ptr<AnswerLog>> logs;
    for (int i = 0; i < 50; ++i) {
        logs.push_back(std::make_unique<AnswerLog>());
        ASSERT_TRUE(dispatch(registry_, "sum_later", Payload(Json{{"a", i}, {"b", 1}}), host_, logs.back()->reply()));
    }
    host_.wait_for_tasks();
    // Every call has a different sum, from 1 for i = 0 to 50 for i = 49, so an answer delivered to
    // the wrong log shows up as a wrong text.
    for (int i = 0; i < 50; ++i) EXPECT_EQ(logs[i]->only().text, std::to_string(i + 1));
}

// The program's own rows.
class ProgramCommands : public ::testing::Test {
protected:
    // This overload of dispatch takes no registry and so looks the name up in the program's own
    // commands.
    Answer call(std::string_view name, Payload arguments = Payload()) {
        AnswerLog log;
        EXPECT_TRUE(dispatch(name, std::move(arguments), host_, log.reply()));
        host_.wait_for_tasks();
        return log.only();
    }

    PoolHost host_;
    testing::TempDir dir_;
};

TEST_F(ProgramCommands, OnboardingThroughTheDispatcher) {
    auto state = std::make_shared<storage::DbState>();
    host_.states().manage(state);
    EXPECT_EQ(call("check_onboarding_status").text,
              R"({"message":"AI provider not configured","setup_url":"/settings","type":"not_configured"})");

    // The host shares ownership of this state, so opening the connection now takes effect without
    // registering it again.
    state->lock().value()->connection = db::open_database(dir_ / "lodra.db").value();
    EXPECT_EQ(call("check_onboarding_status").text, R"({"needs_onboarding":true,"setup_incomplete":false})");
    EXPECT_EQ(call("complete_onboarding").text, "null");
    // Repeating the command is allowed and gives the same answer as the first time.
    EXPECT_EQ(call("complete_onboarding").text, "null");
    EXPECT_EQ(call("check_onboarding_status").text, R"({"needs_onboarding":false,"setup_incomplete":true})");
}

} // namespace
} // namespace lodra::commands
