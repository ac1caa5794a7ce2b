// The plug-ins the shell itself provides, one file each beside this header,
// and the program's table of them. Their argument and reply shapes (the
// page's bridge module relies on them):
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
//   updater|...                               -> see updater_plugin.hpp
// Any other listed shell command answers "Command <command> not found".
#pragma once

#include <string_view>

#include "bridge/plugin_table.hpp"

namespace lodra::bridge::plugins {

void register_app_plugin(PluginTable& table);
void register_event_plugin(PluginTable& table);
void register_dialog_plugin(PluginTable& table);
void register_opener_plugin(PluginTable& table);
void register_process_plugin(PluginTable& table);
void register_deep_link_plugin(PluginTable& table);
void register_resources_plugin(PluginTable& table);
void register_window_plugin(PluginTable& table);

// All of the above: app, event, dialog, opener, process, deep-link,
// resources and the window queries.
void register_builtin_plugins(PluginTable& table);

// The program's table: the built-in plug-ins and the updater's rows.
PluginTable const& plugin_table();

// Whether an event name is acceptable: letters, digits, "-", "/", ":" and "_".
bool is_valid_event_name(std::string_view name);

} // namespace lodra::bridge::plugins
