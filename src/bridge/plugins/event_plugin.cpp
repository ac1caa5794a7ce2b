// event|listen, event|unlisten, event|emit, event|emit_to.
#include "bridge/plugins/plugins.hpp"

#include <atomic>
#include <cctype>
#include <cstdint>

#include "commands/args.hpp"

namespace lodra::bridge::plugins {

namespace {

// Listeners live in the page's bridge module, which delivers every event it
// is sent; the ids only let the page pair listen and unlisten.
std::atomic<std::int64_t> next_listener_id{1};

// Whenever this gives nothing the call has already been rejected, so callers must return without
// answering.
std::optional<std::string> required_event_name(PluginCall& call) {
    auto name = required_text(call, "event");
    if (!name) return std::nullopt;
    if (!is_valid_event_name(*name)) {
        reject(call, commands::invalid_args_text(
                         call.command, "event",
                         "Event name must include only alphanumeric characters, `-`, `/`, `:` and `_`."));
        return std::nullopt;
    }
    return name;
}

void emit_from_page(PluginCall& call) {
    auto name = required_event_name(call);
    if (!name) return;
    Json const* payload = member(call, "payload");
    // A missing payload is sent as null, so listeners cannot tell it from an explicit null.
    call.host.emit(*name, payload == nullptr ? OrderedJson(nullptr) : OrderedJson(*payload));
    resolve_null(call);
}

} // namespace

bool is_valid_event_name(std::string_view name) {
    if (name.empty()) return false;
    // The bytes are read as unsigned because std::isalnum is undefined for negative values, which
    // a plain char can hold. "app:ready/2" passes, while "app ready" fails at the space.
    for (unsigned char c : name)
        if (!std::isalnum(c) && c != '-' && c != '/' && c != ':' && c != '_') return false;
    return true;
}

void register_event_plugin(PluginTable& table) {
    table.add("event|listen", [](PluginCall& call) {
        if (!required_event_name(call)) return;
        // fetch_add gives the value before the increment, so the first id is 1, and handlers on
        // several workers cannot get the same one.
        resolve_with(call, next_listener_id.fetch_add(1));
    });
    table.add("event|unlisten", [](PluginCall& call) {
        // Only the event name is checked; no listener list is kept here from which an id could be
        // removed.
        if (!required_event_name(call)) return;
        resolve_null(call);
    });
    table.add("event|emit", emit_from_page);
    // Shares the handler of event|emit, which reads just "event" and "payload".
    table.add("event|emit_to", emit_from_page);
}

} // namespace lodra::bridge::plugins
