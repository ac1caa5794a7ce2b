/*
 * Stores plug-in handlers in one map under "plugin|command" and gives those handlers a common way
 * to read arguments and to answer. Rows are added while the table is built and then looked up for
 * each call. The argument readers differ in strictness: the required one answers the call itself
 * when it fails, the optional one stays silent.
 */
#include "bridge/plugin_table.hpp"

#include <stdexcept>

#include "commands/args.hpp"
#include "core/json.hpp"

namespace lodra::bridge {

void PluginTable::add(std::string plugin_and_command, PluginHandler handler) {
    insert(std::move(plugin_and_command), PluginRow{std::move(handler), false});
}

void PluginTable::add_network(std::string plugin_and_command, PluginHandler handler) {
    insert(std::move(plugin_and_command), PluginRow{std::move(handler), true});
}

void PluginTable::insert(std::string plugin_and_command, PluginRow row) {
    // The key is copied into the map rather than moved, because the error message still needs it
    // when the row exists already.
    if (!rows_.emplace(plugin_and_command, std::move(row)).second)
        throw std::logic_error("plug-in command registered twice: " + plugin_and_command);
}

PluginRow const* PluginTable::find(std::string_view plugin, std::string_view command) const {
    std::string key;
    // The extra 1 is for the "|": "app" and "version" need 3 + 7 + 1 = 11 characters.
    key.reserve(plugin.size() + command.size() + 1);
    key.append(plugin).append("|").append(command);
    auto const found = rows_.find(key);
    return found == rows_.end() ? nullptr : &found->second;
}

std::string refusal_json(std::string_view text) { return json::quote(text); }

void resolve_with(PluginCall& call, OrderedJson const& value) {
    // Writing the JSON can fail, and both outcomes answer the call, so a handler must not answer
    // again after this.
    auto text = json::to_compact(value);
    if (text) {
        call.reply.resolve(std::move(*text));
    } else {
        reject(call, text.error());
    }
}

void resolve_null(PluginCall& call) { call.reply.resolve(json::kNullReply); }

void reject(PluginCall& call, std::string_view text) { call.reply.reject(refusal_json(text)); }

Json const* member(PluginCall const& call, std::string_view key) {
    // Bytes, arrays and plain values count as having no members. The result points into the
    // payload and must not be used after the call is gone.
    if (call.payload.is_bytes() || !call.payload.json().is_object()) return nullptr;
    auto const& object = call.payload.json();
    auto const found = object.find(std::string(key));
    return found == object.end() ? nullptr : &*found;
}

std::optional<std::string> required_text(PluginCall& call, std::string_view key) {
    // Bytes are checked first, since member() gives null for them too and the page would be told
    // of a missing key instead.
    if (call.payload.is_bytes()) {
        reject(call, commands::bytes_payload_text(call.command, key));
        return std::nullopt;
    }
    Json const* value = member(call, key);
    if (value == nullptr) {
        reject(call, commands::missing_key_text(call.command, key));
        return std::nullopt;
    }
    if (!value->is_string()) {
        reject(call, commands::invalid_args_text(call.command, key, commands::invalid_type_text(*value, "a string")));
        return std::nullopt;
    }
    return value->get<std::string>();
}

std::optional<std::string> optional_text(PluginCall const& call, std::string_view key) {
    Json const* value = member(call, key);
    // A value of the wrong type is treated as absent: a title of 5 falls back to the caller's
    // default.
    if (value == nullptr || !value->is_string()) return std::nullopt;
    return value->get<std::string>();
}

} // namespace lodra::bridge
