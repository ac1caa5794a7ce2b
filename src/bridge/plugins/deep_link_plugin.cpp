// deep-link|get_current: the program's links the process was started with.
#include "bridge/plugins/plugins.hpp"

namespace lodra::bridge::plugins {

void register_deep_link_plugin(PluginTable& table) {
    table.add("deep-link|get_current", [](PluginCall& call) {
        auto links = call.services.startup_links();
        if (links.empty()) return resolve_null(call);
        resolve_with(call, OrderedJson(links));
    });
}

} // namespace lodra::bridge::plugins
