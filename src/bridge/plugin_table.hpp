// The shell's plug-ins: commands the page reaches as "plugin:<plugin>|<command>"
// once the command gate has let them through. They are rows of a table keyed
// "<plugin>|<command>", like the program's own commands; each row lives with
// its plug-in under bridge/plugins/.
//
// What the plug-ins need of the desktop (window state, the default URL
// handler, restart, message boxes) is the ShellServices interface: the GTK
// shell implements it, tests use a recording fake.
#pragma once

#include <cstdint>
#include <expected>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "commands/host.hpp"
#include "commands/payload.hpp"
#include "commands/reply.hpp"
#include "core/json.hpp"

namespace lodra::bridge {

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

struct PluginRow {
    PluginHandler handler;
    bool waits_on_network = false; // runs on the commands::NetworkCallPool
};

class PluginTable {
public:
    // Adds the handler of "<plugin>|<command>". A duplicate is a programming
    // error and throws std::logic_error.
    void add(std::string plugin_and_command, PluginHandler handler);
    // The same for a handler that waits on an outside service.
    void add_network(std::string plugin_and_command, PluginHandler handler);
    PluginRow const* find(std::string_view plugin, std::string_view command) const;

private:
    void insert(std::string plugin_and_command, PluginRow row);

    std::map<std::string, PluginRow, std::less<>> rows_;
};

// A refusal text as the bare JSON string the page is rejected with.
std::string refusal_json(std::string_view text);

// ----------------------------------------------- what every handler uses

// Answers with the compact JSON of `value` (a text that is not UTF-8 rejects
// the call with the writer's error instead).
void resolve_with(PluginCall& call, OrderedJson const& value);
void resolve_null(PluginCall& call);
void reject(PluginCall& call, std::string_view text);

// The value under `key` of an object payload, or null when absent.
Json const* member(PluginCall const& call, std::string_view key);

// A required text member; rejects the call with the argument decoder's own
// texts and gives nothing when it is not there or not a text.
std::optional<std::string> required_text(PluginCall& call, std::string_view key);

// An optional text member; nothing when absent or not a text.
std::optional<std::string> optional_text(PluginCall const& call, std::string_view key);

} // namespace lodra::bridge
