// app|version, app|name, app|identifier, app|webkitgtk_version: the program's
// facts and the web engine's version.
#include "bridge/plugins/plugins.hpp"

#include "core/app_info.hpp"

namespace lodra::bridge::plugins {

void register_app_plugin(PluginTable& table) {
    table.add("app|version", [](PluginCall& call) { resolve_with(call, std::string(app_info::kVersion)); });
    table.add("app|name", [](PluginCall& call) { resolve_with(call, std::string(app_info::kProductName)); });
    table.add("app|identifier", [](PluginCall& call) { resolve_with(call, std::string(app_info::kAppIdentifier)); });
    table.add("app|webkitgtk_version", [](PluginCall& call) { resolve_with(call, call.services.engine_version()); });
}

} // namespace lodra::bridge::plugins
