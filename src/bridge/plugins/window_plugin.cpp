// window|<query>: read-only state of the main window, answered by the shell,
// and window|get_all_windows.
#include "bridge/plugins/plugins.hpp"

#include "commands/registry.hpp"

namespace lodra::bridge::plugins {

namespace {

// The strings are used twice: after the "window|" prefix as the command name, and unchanged as the
// argument of window_query. An entry must therefore be spelt as the shell expects it.
constexpr std::string_view kWindowQueries[] = {
    "scale_factor",  "inner_position", "outer_position", "inner_size",       "outer_size",
    "is_fullscreen", "is_minimized",   "is_maximized",   "is_focused",       "is_decorated",
    "is_resizable",  "is_maximizable", "is_minimizable", "is_closable",      "is_visible",
    "is_enabled",    "title",          "theme",          "is_always_on_top", "internal_toggle_maximize",
};

} // namespace

void register_window_plugin(PluginTable& table) {
    for (auto const query : kWindowQueries) {
        // The view is captured by value and points into a string literal, so it stays valid after
        // the loop ends.
        table.add("window|" + std::string(query), [query](PluginCall& call) {
            auto answer = call.services.window_query(query);
            // A query without an answer rejects with the not-found text for the full command name.
            if (!answer) return reject(call, commands::not_found_text(call.command));
            resolve_with(call, *answer);
        });
    }
    // The list is fixed to the one label "main"; the shell is not asked.
    table.add("window|get_all_windows", [](PluginCall& call) { resolve_with(call, OrderedJson::array({"main"})); });
}

} // namespace lodra::bridge::plugins
