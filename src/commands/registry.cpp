/*
 * Finds a command row by exact name and runs it, on the caller's thread or through the host. The
 * Call built for it owns the name, payload and reply, so it can outlive the dispatch that made it.
 * Sync and async paths meet in run_row, where an exception becomes a rejection.
 */
#include "commands/registry.hpp"

#include <stdexcept>

#include "commands/all_commands.hpp"
#include "commands/network_calls.hpp"
#include "core/json.hpp"
#include "core/logging.hpp"

namespace lodra::commands {

namespace {

constexpr std::string_view kLogTarget = "lodra_lib::commands";

void run_row(CommandRow const& row, Call& call) {
    answer_even_if_it_throws(kLogTarget, call.name, call.reply, [&] { row.run(call); });
}

} // namespace

namespace detail {

void answer_unexpected_failure(std::string_view log_target, std::string_view name, Reply const& reply,
                               char const* what) {
    if (what != nullptr) {
        log::error(log_target, "Command {} failed unexpectedly: {}", name, what);
    } else {
        log::error(log_target, "Command {} failed unexpectedly", name);
    }
    // The page learns just the command name; the exception text stays in the log.
    reply.reject(json::quote("Command " + std::string(name) + " failed unexpectedly"));
}

} // namespace detail

CommandRow const* Registry::find(std::string_view name) const {
    auto const found = rows_.find(name);
    return found == rows_.end() ? nullptr : &found->second;
}

// Rows come out sorted by name, not in order of registration, because the map is ordered.
std::vector<CommandRow const*> Registry::rows() const {
    std::vector<CommandRow const*> result;
    result.reserve(rows_.size());
    for (auto const& [name, row] : rows_) result.push_back(&row);
    return result;
}

void Registry::insert(CommandRow row) {
    // Copied first because row is moved from below, and the error text still needs the name.
    auto name = row.name;
    // Names are the contract with the page: a duplicate is a programming
    // error that must fail loudly at start-up, not shadow a command.
    if (!rows_.emplace(name, std::move(row)).second) throw std::logic_error("command registered twice: " + name);
}

bool dispatch(Registry const& registry, std::string_view name, Payload payload, Host& host, Reply reply) {
    CommandRow const* row = registry.find(name);
    if (row == nullptr) return false;

    Call call{std::string(name), std::move(payload), &host, std::move(reply)};
    if (row->shape == Shape::Sync) {
        run_row(*row, call);
    } else if (row->network) {
        // The task keeps a bare row pointer, so the registry must outlive it and keep the row in
        // place.
        spawn_network_wait(host, [row, call = std::move(call)]() mutable { run_row(*row, call); });
    } else {
        host.spawn([row, call = std::move(call)]() mutable { run_row(*row, call); });
    }
    return true;
}

Registry const& command_registry() {
    // Initialised once even when threads race here; a duplicate name throws out of the first call.
    static Registry const registry = [] {
        Registry built;
        register_all_commands(built);
        return built;
    }();
    return registry;
}

bool dispatch(std::string_view name, Payload payload, Host& host, Reply reply) {
    return dispatch(command_registry(), name, std::move(payload), host, std::move(reply));
}

std::string not_found_text(std::string_view name) { return "Command " + std::string(name) + " not found"; }

} // namespace lodra::commands
