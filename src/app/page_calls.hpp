// Every call the page makes through the bridge, from the moment the shell has
// read it to its one answer: the command gate first, then either the
// program's own command dispatcher or one of the shell's plug-ins. The bodies
// of both always run on the host's task pool, never on the thread that
// delivered the call (the GTK thread in the program), so the window never
// waits for the database.
//
// The plug-ins are rows of a table keyed "<plugin>|<command>", like the
// program's own commands. What they need of the desktop (window state, the
// default URL handler, restart, message boxes) is the ShellServices
// interface: the GTK shell implements it, tests use a recording fake.
//
// Plug-in argument and reply shapes (the page's bridge module relies on them):
//   app|version, app|name, app|identifier, app|webkitgtk_version  {} -> text
//   event|listen    {event, handler?}         -> listener id (number)
//   event|unlisten  {event, eventId}          -> null
//   event|emit      {event, payload?}         -> null (the event reaches every listener)
//   event|emit_to   {target, event, payload?} -> null
//   dialog|open     {options: {filters: [{name, extensions}], multiple?}} -> path | [path] | null
//   dialog|save     {options: {filters, defaultPath?}}                    -> path | null
//   dialog|message  {message, title?, kind?, buttons?}                     -> true when confirmed
//   opener|open_url {url, with?}              -> null
//   process|restart {} ; process|exit {code?} -> null (the process then restarts or ends)
//   deep-link|get_current {}                  -> [url] | null
//   resources|close {rid}                     -> null
//   window|<query> {label?}                   -> the window's state (see ShellServices)
// Any other listed shell command answers "Command <command> not found".
#pragma once

#include <cstdint>
#include <expected>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app/command_gate.hpp"
#include "commands/host.hpp"
#include "commands/payload.hpp"
#include "commands/reply.hpp"
#include "core/json.hpp"

namespace lodra::app {

struct MessageBoxRequest {
    std::string title;
    std::string message;
    std::string kind;    // "info", "warning" or "error"
    std::string buttons; // "Ok", "OkCancel" or "YesNo"
};

// What the plug-ins need of the desktop. Every method may be called from any
// worker thread; implementations marshal to the GUI thread themselves.
class ShellServices {
public:
    virtual ~ShellServices() = default;

    // The links of the program's scheme that the process was started with.
    virtual std::vector<std::string> startup_links() = 0;

    // Opens `url` with the system's default handler (the scope is already
    // checked). The error is the system's own text.
    virtual std::expected<void, std::string> open_with_default_handler(std::string const& url) = 0;

    // Ends the event loop and starts the program again / ends it.
    virtual void request_restart() = 0;
    virtual void request_exit(int exit_code) = 0;

    // A read-only query of the main window ("inner_size", "title", ...) or
    // "internal_toggle_maximize"; nothing when the query is not supported.
    virtual std::optional<OrderedJson> window_query(std::string_view command) = 0;

    // Shows a native message box and waits for it; true when confirmed.
    virtual bool show_message(MessageBoxRequest const& request) = 0;

    // The version text of the web engine under the shell.
    virtual std::string engine_version() = 0;

    // Sends a message on a channel the page opened for a long call (the
    // updater's download progress); delivered in order with the events.
    virtual void send_channel_message(std::uint64_t channel_id, OrderedJson message) = 0;
};

// One plug-in call, as its handler receives it.
struct PluginCall {
    std::string command; // the text after "|"
    commands::Payload payload;
    commands::Host& host;
    ShellServices& services;
    commands::Reply reply;
};

using PluginHandler = std::function<void(PluginCall&)>;

class PluginTable {
public:
    // Adds the handler of "<plugin>|<command>". A duplicate is a programming
    // error and throws std::logic_error.
    void add(std::string plugin_and_command, PluginHandler handler);
    PluginHandler const* find(std::string_view plugin, std::string_view command) const;

private:
    std::map<std::string, PluginHandler, std::less<>> handlers_;
};

// The plug-ins the shell itself provides: app, event, dialog, opener,
// process, deep-link, resources and the window queries.
void register_builtin_plugins(PluginTable& table);

// The program's table: the built-in plug-ins, plus the updater's rows once
// register_updater_plugin(table) is added next to them.
PluginTable const& plugin_table();

// Whether an event name is acceptable: letters, digits, "-", "/", ":" and "_".
bool is_valid_event_name(std::string_view name);

struct PageCallContext {
    CommandAccessList const& access_list;
    PluginTable const& plugins;
    commands::Host& host;
    ShellServices& services;
};

// Answers one call of the page exactly once: refused by the gate at once,
// otherwise run on the host's task pool; a name nobody handles is rejected
// with "Command <name> not found" (for a plug-in, the command after "|").
void route_page_call(PageCallContext const& context, std::string name, commands::Payload payload,
                     CallSite const& site, commands::Reply reply);

// A refusal text as the bare JSON string the page is rejected with.
std::string refusal_json(std::string_view text);

} // namespace lodra::app
