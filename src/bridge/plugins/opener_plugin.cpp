// opener|open_url: hands a URL within the opener's scope to the system's
// default handler.
#include "bridge/plugins/plugins.hpp"

#include "bridge/command_gate.hpp"

namespace lodra::bridge::plugins {

void register_opener_plugin(PluginTable& table) {
    table.add("opener|open_url", [](PluginCall& call) {
        auto url = required_text(call, "url");
        if (!url) return;
        auto const with = optional_text(call, "with");
        if (auto refusal = opener_refusal(CommandAccessList::main_window(), *url, with)) return reject(call, *refusal);
        if (auto opened = call.services.open_with_default_handler(*url); !opened) return reject(call, opened.error());
        resolve_null(call);
    });
}

} // namespace lodra::bridge::plugins
