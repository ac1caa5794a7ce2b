// Every call the page makes through the bridge, from the moment the shell has
// read it to its one answer: the command gate first, then either the
// program's own command dispatcher or one of the shell's plug-ins
// (bridge/plugins/). No body runs on the thread that delivered the call (the
// GTK thread in the program), so the window never waits for the database:
// sync commands run one at a time in the order they arrived
// (commands::SyncCallLane), commands and plug-ins that wait on an outside
// service on the commands::NetworkCallPool, the rest on the host's task pool.
#pragma once

#include <string>

#include "bridge/command_gate.hpp"
#include "bridge/plugin_table.hpp"
#include "commands/host.hpp"
#include "commands/payload.hpp"
#include "commands/reply.hpp"

namespace lodra::bridge {

struct PageCallContext {
    CommandAccessList const& access_list;
    PluginTable const& plugins;
    commands::Host& host;
    ShellServices& services;
};

// Answers one call of the page exactly once: refused by the gate at once,
// otherwise run on its worker (above); a name nobody handles is rejected
// with "Command <name> not found" (for a plug-in, the command after "|").
void route_page_call(PageCallContext const& context, std::string name, commands::Payload payload, CallSite const& site,
                     commands::Reply reply);

} // namespace lodra::bridge
