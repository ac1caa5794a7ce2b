// A real profile database opened as the active profile "default" of a
// RecordingHost whose application-data folder is a temp folder (so the
// profile's folder is that folder), an AI state aimed at a fake provider, a
// second connection for arranging rows, and dispatch that waits for the
// asynchronous commands of the AI assistants. Header-only.
#pragma once

#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include <gtest/gtest.h>

#include "ai/ai_state.hpp"
#include "commands/registry.hpp"
#include "commands/states.hpp"
#include "db/database.hpp"
#include "storage/db_state.hpp"
#include "support/recording_host.hpp"
#include "support/temp_dir.hpp"

namespace lodra::testing {

struct AssistantAnswer {
    commands::ReplyStatus status = commands::ReplyStatus::Rejected;
    std::string text;
};

class AssistantProfile {
public:
    AssistantProfile() : host_(dir_.path()) {
        state_ = host_.manage(std::make_shared<storage::DbState>());
        {
            auto guard = state_->lock().value();
            guard->dataset_id = "default";
            guard->connection = db::open_database(dir_ / "lodra.db").value();
        }
        inspect_ = std::make_unique<db::Connection>(db::Connection::open(dir_ / "lodra.db").value());
        ai_state_ = host_.manage(std::make_shared<ai::AiStateLock>());
    }

    std::filesystem::path const& dir() const { return dir_.path(); }
    RecordingHost& host() { return host_; }
    storage::DbState& state() { return *state_; }
    ai::AiStateLock& ai_state() { return *ai_state_; }

    // The provider every request of the commands goes to (none: not set up).
    void use_backend(std::optional<ai::AiBackend> backend) {
        ai::ai_state_lock_error(*ai_state_).value()->backend = std::move(backend);
    }

    void exec(std::string const& sql) { ASSERT_TRUE(inspect_->execute_batch(sql)) << sql; }

    // Dispatches and waits for the one answer, also of an asynchronous row.
    AssistantAnswer call(commands::Registry const& registry, std::string_view name, Json arguments) {
        std::vector<AssistantAnswer> answers;
        std::mutex mutex;
        commands::Reply reply([&](commands::ReplyStatus status, std::string text) {
            std::lock_guard lock(mutex);
            answers.push_back({status, std::move(text)});
        });
        EXPECT_TRUE(commands::dispatch(registry, name, commands::Payload(std::move(arguments)), host_, reply));
        host_.wait_for_tasks();
        std::lock_guard lock(mutex);
        EXPECT_EQ(answers.size(), 1u) << name;
        return answers.empty() ? AssistantAnswer{} : answers.front();
    }

private:
    TempDir dir_;
    RecordingHost host_;
    std::shared_ptr<storage::DbState> state_;
    std::shared_ptr<ai::AiStateLock> ai_state_;
    std::unique_ptr<db::Connection> inspect_;
};

} // namespace lodra::testing
