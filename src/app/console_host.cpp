/*
 * Owns the command states and the task pool for running without a window; the data folder is the
 * one given at construction or else is looked up on each call.
 */
#include "app/console_host.hpp"

#include "app/shutdown.hpp"
#include "storage/app_dirs.hpp"

namespace lodra::app {

ConsoleHost::ConsoleHost(std::optional<std::filesystem::path> app_data_dir, std::size_t threads)
    : app_data_dir_(std::move(app_data_dir)), pool_(threads) {}

ConsoleHost::~ConsoleHost() { stop_background_work(states_); }

void ConsoleHost::emit(std::string_view, OrderedJson) {}

Result<std::filesystem::path> ConsoleHost::app_data_dir() {
    if (app_data_dir_) return *app_data_dir_;
    return storage::app_data_dir();
}

} // namespace lodra::app
