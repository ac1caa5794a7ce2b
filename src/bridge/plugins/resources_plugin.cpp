// resources|close.
#include "bridge/plugins/plugins.hpp"

namespace lodra::bridge::plugins {

void register_resources_plugin(PluginTable& table) {
    // The shell hands the page no native resources yet, so closing one is a
    // no-op that succeeds.
    table.add("resources|close", [](PluginCall& call) { resolve_null(call); });
}

} // namespace lodra::bridge::plugins
