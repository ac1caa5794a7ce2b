/*
 * Assembles the program's plug-in table from the registration functions and hands out that one
 * read-only table to every caller.
 */
#include "bridge/plugins/plugins.hpp"

#include "bridge/plugins/updater_plugin.hpp"

namespace lodra::bridge::plugins {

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

PluginTable const& plugin_table() {
    // Built on first use, with threads that arrive meanwhile waiting for it. A duplicate row
    // throws from here and leaves the table unbuilt, so the next call tries again.
    static PluginTable const table = [] {
        PluginTable built;
        register_builtin_plugins(built);
        register_updater_plugin(built);
        return built;
    }();
    return table;
}

} // namespace lodra::bridge::plugins
