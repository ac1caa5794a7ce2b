/*
 * Routes each page call through the command gate and runs what it admits as a task of the host,
 * either in commands::dispatch or in a handler found in the plug-in table. A handler reads its
 * arguments through the small helpers at the top and answers through call.reply. required_text,
 * required_event_name and dialog_service have already rejected the call when they come back empty,
 * so the handler must then return without answering again. The table is built once and only read
 * afterwards; the listener counter is the one value here that handlers change between calls.
 */
#include "app/page_calls.hpp"

#include "app/updater_plugin.hpp"

#include <atomic>
#include <cctype>
#include <stdexcept>

#include "commands/args.hpp"
#include "commands/registry.hpp"
#include "core/app_info.hpp"
#include "core/logging.hpp"
#include "platform/dialogs.hpp"

namespace lodra::app {

namespace {

constexpr std::string_view kLogTarget = "lodra_lib::shell";

// A value that cannot be serialised rejects the call with the serialiser's error, so the page is
// not left waiting.
void resolve_with(commands::Reply const& reply, OrderedJson const& value) {
    auto text = json::to_compact(value);
    if (text) {
        reply.resolve(std::move(*text));
    } else {
        reply.reject(refusal_json(text.error()));
    }
}

void resolve_null(commands::Reply const& reply) { reply.resolve(json::kNullReply); }

// The value under `key` of an object payload, or null when absent.
Json const* member(PluginCall const& call, std::string_view key) {
    // The order matters: json() is asked for only once the payload is known not to be raw bytes.
    if (call.payload.is_bytes() || !call.payload.json().is_object()) return nullptr;
    auto const& object = call.payload.json();
    auto const found = object.find(std::string(key));
    // The pointer leads into call.payload and is valid only as long as the call. A member that is
    // present but JSON null gives a pointer to that null, not nullptr, so required_text reports a
    // wrong type instead of a missing key.
    return found == object.end() ? nullptr : &*found;
}

// A required text member; rejects the call and gives nothing when it is not
// there or not a text.
std::optional<std::string> required_text(PluginCall& call, std::string_view key) {
    // member() also gives nullptr for raw bytes, so without this check they would be reported as a
    // missing key.
    if (call.payload.is_bytes()) {
        call.reply.reject(refusal_json(commands::bytes_payload_text(call.command, key)));
        return std::nullopt;
    }
    Json const* value = member(call, key);
    if (value == nullptr) {
        call.reply.reject(refusal_json(commands::missing_key_text(call.command, key)));
        return std::nullopt;
    }
    if (!value->is_string()) {
        call.reply.reject(refusal_json(
            commands::invalid_args_text(call.command, key, commands::invalid_type_text(*value, "a string"))));
        return std::nullopt;
    }
    return value->get<std::string>();
}

// A member of another type counts as absent: {"title": 5} leads to the default title, not to a
// refusal.
std::optional<std::string> optional_text(PluginCall const& call, std::string_view key) {
    Json const* value = member(call, key);
    if (value == nullptr || !value->is_string()) return std::nullopt;
    return value->get<std::string>();
}

// Both failures are answered here, the second with its own text. "sync:done" passes, while "sync
// done" is refused for its space.
std::optional<std::string> required_event_name(PluginCall& call) {
    auto name = required_text(call, "event");
    if (!name) return std::nullopt;
    if (!is_valid_event_name(*name)) {
        call.reply.reject(refusal_json(commands::invalid_args_text(
            call.command, "event", "Event name must include only alphanumeric characters, `-`, `/`, `:` and `_`.")));
        return std::nullopt;
    }
    return name;
}

// ------------------------------------------------------------------ app

void register_app_plugin(PluginTable& table) {
    table.add("app|version", [](PluginCall& call) { resolve_with(call.reply, std::string(app_info::kVersion)); });
    table.add("app|name", [](PluginCall& call) { resolve_with(call.reply, std::string(app_info::kProductName)); });
    table.add("app|identifier",
              [](PluginCall& call) { resolve_with(call.reply, std::string(app_info::kAppIdentifier)); });
    table.add("app|webkitgtk_version",
              [](PluginCall& call) { resolve_with(call.reply, call.services.engine_version()); });
}

// ---------------------------------------------------------------- event

// Listeners live in the page's bridge module, which delivers every event it
// is sent; the ids only let the page pair listen and unlisten.
std::atomic<std::int64_t> next_listener_id{1};

// Serves both emit and emit_to and does not read "target". A missing payload is sent as null, and
// the event is handed to the host before the call is answered.
void emit_from_page(PluginCall& call) {
    auto name = required_event_name(call);
    if (!name) return;
    Json const* payload = member(call, "payload");
    call.host.emit(*name, payload == nullptr ? OrderedJson(nullptr) : OrderedJson(*payload));
    resolve_null(call.reply);
}

void register_event_plugin(PluginTable& table) {
    table.add("event|listen", [](PluginCall& call) {
        if (!required_event_name(call)) return;
        // Handlers can run on several workers at once, and the atomic increment gives each listen
        // call its own number, starting at 1.
        resolve_with(call.reply, next_listener_id.fetch_add(1));
    });
    // No listener is recorded on this side, so there is nothing to remove and "eventId" is not
    // looked at.
    table.add("event|unlisten", [](PluginCall& call) {
        if (!required_event_name(call)) return;
        resolve_null(call.reply);
    });
    table.add("event|emit", emit_from_page);
    table.add("event|emit_to", emit_from_page);
}

// --------------------------------------------------------------- dialog

std::vector<platform::FileFilter> filters_of(Json const* options) {
    // Malformed parts are passed over instead of failing the call. [{"name": "CSV", "extensions":
    // ["csv", 7]}, 3] gives one filter named CSV with the single extension csv. An object without
    // a usable name still yields a filter, with an empty name.
    std::vector<platform::FileFilter> filters;
    if (options == nullptr || !options->is_object()) return filters;
    auto const found = options->find("filters");
    if (found == options->end() || !found->is_array()) return filters;
    for (auto const& entry : *found) {
        if (!entry.is_object()) continue;
        platform::FileFilter filter;
        if (auto name = entry.find("name"); name != entry.end() && name->is_string()) filter.name = *name;
        if (auto extensions = entry.find("extensions"); extensions != entry.end() && extensions->is_array())
            for (auto const& extension : *extensions)
                if (extension.is_string()) filter.extensions.push_back(extension.get<std::string>());
        filters.push_back(std::move(filter));
    }
    return filters;
}

// Only a JSON true sets a flag; 1, "true" and a missing key all read as false.
bool option_flag(Json const* options, char const* key) {
    if (options == nullptr || !options->is_object()) return false;
    auto const found = options->find(key);
    return found != options->end() && found->is_boolean() && found->get<bool>();
}

// The shared pointer keeps the service alive while the handler waits for the user's choice.
std::shared_ptr<platform::DialogService> dialog_service(PluginCall& call) {
    auto dialogs = call.host.states().get<platform::DialogService>();
    if (!dialogs) call.reply.reject(refusal_json("No file dialogs are available"));
    return dialogs;
}

void register_dialog_plugin(PluginTable& table) {
    table.add("dialog|open", [](PluginCall& call) {
        Json const* options = member(call, "options");
        // Refused before the service is looked up, so the page gets this answer even where no
        // dialogs are available.
        if (option_flag(options, "directory")) {
            call.reply.reject(refusal_json("Choosing a folder is not supported"));
            return;
        }
        auto dialogs = dialog_service(call);
        if (!dialogs) return;
        auto chosen = dialogs->pick_file_to_open(filters_of(options));
        if (!chosen) return resolve_null(call.reply);
        OrderedJson path = chosen->string();
        // With "multiple" the page expects a list, but the picker gives one path, so choosing
        // /tmp/a.csv answers ["/tmp/a.csv"]. Without the flag the answer is the bare path.
        resolve_with(call.reply, option_flag(options, "multiple") ? OrderedJson::array({path}) : path);
    });
    table.add("dialog|save", [](PluginCall& call) {
        Json const* options = member(call, "options");
        // Only the last component of "defaultPath" is kept: "/home/me/report.csv" suggests
        // "report.csv", and a path ending in a slash suggests an empty name. The folder part is
        // dropped.
        std::string default_name;
        if (options != nullptr && options->is_object())
            if (auto found = options->find("defaultPath"); found != options->end() && found->is_string())
                default_name = std::filesystem::path(found->get<std::string>()).filename().string();
        auto dialogs = dialog_service(call);
        if (!dialogs) return;
        auto chosen = dialogs->pick_file_to_save(filters_of(options), default_name);
        if (!chosen) return resolve_null(call.reply);
        resolve_with(call.reply, chosen->string());
    });
    table.add("dialog|message", [](PluginCall& call) {
        auto message = required_text(call, "message");
        if (!message) return;
        // Only the message is required. The other texts fall back to the product name, "info" and
        // "Ok", and they are passed on without being checked against the known kinds and button
        // sets.
        MessageBoxRequest request{optional_text(call, "title").value_or(std::string(app_info::kProductName)),
                                  *message, optional_text(call, "kind").value_or("info"),
                                  optional_text(call, "buttons").value_or("Ok")};
        resolve_with(call.reply, call.services.show_message(request));
    });
}

// --------------------------------------------------------------- opener

void register_opener_plugin(PluginTable& table) {
    table.add("opener|open_url", [](PluginCall& call) {
        auto url = required_text(call, "url");
        if (!url) return;
        auto const with = optional_text(call, "with");
        // The gate admits the command by name; this check looks at the URL and the requested
        // program. It has to come first, because open_with_default_handler takes the scope as
        // already checked.
        if (auto refusal = opener_refusal(CommandAccessList::main_window(), *url, with)) {
            call.reply.reject(refusal_json(*refusal));
            return;
        }
        if (auto opened = call.services.open_with_default_handler(*url); !opened) {
            call.reply.reject(refusal_json(opened.error()));
            return;
        }
        resolve_null(call.reply);
    });
}

// ------------------------------------------- process, deep-link, resources

void register_process_plugin(PluginTable& table) {
    table.add("process|restart", [](PluginCall& call) {
        // The answer goes out before the restart is requested, since the restart ends the event
        // loop. The exit handler keeps the same order.
        resolve_null(call.reply);
        call.services.request_restart();
    });
    table.add("process|exit", [](PluginCall& call) {
        Json const* code = member(call, "code");
        // A missing code, a text or a fraction such as 2.5 ends the program with 0.
        int const exit_code = code != nullptr && code->is_number_integer() ? code->get<int>() : 0;
        resolve_null(call.reply);
        call.services.request_exit(exit_code);
    });
}

void register_deep_link_plugin(PluginTable& table) {
    table.add("deep-link|get_current", [](PluginCall& call) {
        auto links = call.services.startup_links();
        // No links are answered as null, not as an empty array, which is the shape the page's
        // bridge module relies on.
        if (links.empty()) return resolve_null(call.reply);
        resolve_with(call.reply, OrderedJson(links));
    });
}

void register_resources_plugin(PluginTable& table) {
    // The shell hands the page no native resources yet, so closing one is a
    // no-op that succeeds.
    table.add("resources|close", [](PluginCall& call) { resolve_null(call.reply); });
}

// ---------------------------------------------------------------- window

constexpr std::string_view kWindowQueries[] = {
    "scale_factor", "inner_position", "outer_position", "inner_size",    "outer_size",
    "is_fullscreen", "is_minimized",  "is_maximized",   "is_focused",    "is_decorated",
    "is_resizable",  "is_maximizable", "is_minimizable", "is_closable",  "is_visible",
    "is_enabled",    "title",          "theme",          "is_always_on_top", "internal_toggle_maximize",
};

// All queries share one handler body that passes its own name on to the shell.
// internal_toggle_maximize takes the same path although it is an action and not a query.
void register_window_plugin(PluginTable& table) {
    for (auto const query : kWindowQueries) {
        // The captured view points at a string literal, so it stays valid for as long as the table
        // holds the handler.
        table.add("window|" + std::string(query), [query](PluginCall& call) {
            auto answer = call.services.window_query(query);
            // A query the shell does not support gets the same answer as a command that has no row
            // in the table.
            if (!answer) {
                call.reply.reject(refusal_json(commands::not_found_text(call.command)));
                return;
            }
            resolve_with(call.reply, *answer);
        });
    }
    // The answer is fixed: the list holds the single label "main", and the shell is not asked.
    table.add("window|get_all_windows",
              [](PluginCall& call) { resolve_with(call.reply, OrderedJson::array({"main"})); });
}

// Keeps an exception from leaving the task and turns it into a rejection. The exception's own text
// goes only to the log, while the page is told just which command failed.
void run_plugin(PluginHandler const& handler, PluginCall& call) {
    try {
        handler(call);
        return;
    } catch (std::exception const& error) {
        log::error(kLogTarget, "Command {} failed unexpectedly: {}", call.command, error.what());
    } catch (...) {
        log::error(kLogTarget, "Command {} failed unexpectedly", call.command);
    }
    call.reply.reject(refusal_json("Command " + call.command + " failed unexpectedly"));
}

} // namespace

void PluginTable::add(std::string plugin_and_command, PluginHandler handler) {
    // The key is copied into the map, not moved, because the exception text still needs it. On a
    // duplicate the first handler stays in place.
    if (!handlers_.emplace(plugin_and_command, std::move(handler)).second)
        throw std::logic_error("plug-in command registered twice: " + plugin_and_command);
}

// Builds the same key that add() was given, so "dialog" and "open" look up "dialog|open". The
// pointer stays valid while the table lives, since adding rows does not move the entries of a
// std::map.
PluginHandler const* PluginTable::find(std::string_view plugin, std::string_view command) const {
    std::string key;
    key.reserve(plugin.size() + command.size() + 1);
    key.append(plugin).append("|").append(command);
    auto const found = handlers_.find(key);
    return found == handlers_.end() ? nullptr : &found->second;
}

void register_builtin_plugins(PluginTable& table) {
    register_app_plugin(table);
    register_event_plugin(table);
    register_dialog_plugin(table);
    register_opener_plugin(table);
    register_process_plugin(table);
    register_deep_link_plugin(table);
    register_resources_plugin(table);
    register_window_plugin(table);
}

// The table is built on the first call, and the language makes other threads wait until that is
// done. It is const from then on, so workers can search it without a lock. A key registered twice
// makes this first call throw.
PluginTable const& plugin_table() {
    static PluginTable const table = [] {
        PluginTable built;
        register_builtin_plugins(built);
        register_updater_plugin(built);
        return built;
    }();
    return table;
}

bool is_valid_event_name(std::string_view name) {
    if (name.empty()) return false;
    // The unsigned type is needed because std::isalnum is undefined for negative values, which a
    // plain char can give for bytes above 127.
    for (unsigned char c : name)
        if (!std::isalnum(c) && c != '-' && c != '/' && c != ':' && c != '_') return false;
    return true;
}

std::string refusal_json(std::string_view text) { return json::quote(text); }

void route_page_call(PageCallContext const& context, std::string name, commands::Payload payload,
                     CallSite const& site, commands::Reply reply) {
    // The gate sees the full name before anything is queued, so a refused call never reaches a
    // worker.
    GateDecision decision = gate_call(context.access_list, name, site);
    if (decision.kind == GateDecision::Kind::Refused) {
        reply.reject(refusal_json(decision.refusal));
        return;
    }
    // The tasks below can outlive both this function and the context struct. They therefore
    // capture references to the host and the services themselves, which must outlive every queued
    // task, and take ownership of the name, payload and reply.
    commands::Host& host = context.host;
    if (decision.kind == GateDecision::Kind::OwnCommand) {
        host.spawn([&host, name = std::move(name), payload = std::move(payload), reply = std::move(reply)]() mutable {
            // A false result means that no command has this name, and the rejection here is then
            // the call's only answer. The reply is passed without being moved so that it can still
            // be used for this.
            if (!commands::dispatch(name, std::move(payload), host, reply))
                reply.reject(refusal_json(commands::not_found_text(name)));
        });
        return;
    }
    // The lookup is done before spawning, so an unknown plug-in command is rejected at once. For
    // "window|foo" the text names only "foo".
    PluginHandler const* handler = context.plugins.find(decision.plugin, decision.command);
    if (handler == nullptr) {
        reply.reject(refusal_json(commands::not_found_text(decision.command)));
        return;
    }
    // The handler is captured as a pointer into the plug-in table, so the table also has to
    // outlive the task.
    host.spawn([handler, &host, &services = context.services, command = std::move(decision.command),
                payload = std::move(payload), reply = std::move(reply)]() mutable {
        PluginCall call{std::move(command), std::move(payload), host, services, std::move(reply)};
        run_plugin(*handler, call);
    });
}

} // namespace lodra::app
