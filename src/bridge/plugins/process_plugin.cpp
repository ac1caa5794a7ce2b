// process|restart and process|exit.
#include "bridge/plugins/plugins.hpp"

namespace lodra::bridge::plugins {

void register_process_plugin(PluginTable& table) {
    // The page gets its answer first: the shell ends the event loop on its
    // next turn, and the answer is already queued ahead of that.
    table.add("process|restart", [](PluginCall& call) {
        resolve_null(call);
        call.services.request_restart();
    });
    table.add("process|exit", [](PluginCall& call) {
        Json const* code = member(call, "code");
        int const exit_code = code != nullptr && code->is_number_integer() ? code->get<int>() : 0;
        resolve_null(call);
        call.services.request_exit(exit_code);
    });
}

} // namespace lodra::bridge::plugins
