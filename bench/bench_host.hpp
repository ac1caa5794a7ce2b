// A host for benchmarks: no window, no events, tasks run inline so a
// measured call includes all of its work.
#pragma once

#include "commands/host.hpp"

namespace lodra::bench {

class InlineHost final : public commands::Host {
public:
    explicit InlineHost(std::filesystem::path app_dir = "/tmp") : app_dir_(std::move(app_dir)) {}

    commands::ManagedStates& states() override { return states_; }
    void emit(std::string_view, OrderedJson) override {}
    Result<std::filesystem::path> app_data_dir() override { return app_dir_; }
    void spawn(std::function<void()> task) override { task(); }

private:
    commands::ManagedStates states_;
    std::filesystem::path app_dir_;
};

} // namespace lodra::bench
