/*
 * Takes one call of the page through the command gate and on to a refusal, a command of the
 * program or a plug-in handler. The gate's decision picks the branch. The reply moves along with
 * the call, so whichever branch holds it last has to answer it. Refusals and unknown names are
 * answered right here on the delivering thread, while real work is packed into a closure for a
 * worker.
 */
#include "bridge/page_calls.hpp"

#include "commands/network_calls.hpp"
#include "commands/registry.hpp"

namespace lodra::bridge {

namespace {

constexpr std::string_view kLogTarget = "lodra_lib::shell";

// A sync command waits for every sync command sent before it (one worker,
// never the delivering thread); an async one goes to the worker its row
// names at once. A name nobody registered is refused here.
void route_own_command(commands::Host& host, std::string name, commands::Payload payload, commands::Reply reply) {
    commands::CommandRow const* row = commands::command_registry().find(name);
    if (row == nullptr) {
        reply.reject(refusal_json(commands::not_found_text(name)));
        return;
    }
    if (row->shape != commands::Shape::Sync) {
        commands::dispatch(name, std::move(payload), host, std::move(reply));
        return;
    }
    // The queued closure owns the name, payload and reply but only refers to the host, so the host
    // must outlive the work waiting in the lane.
    commands::spawn_in_arrival_order(
        host, [&host, name = std::move(name), payload = std::move(payload), reply = std::move(reply)]() mutable {
            commands::dispatch(name, std::move(payload), host, reply);
        });
}

} // namespace

void route_page_call(PageCallContext const& context, std::string name, commands::Payload payload, CallSite const& site,
                     commands::Reply reply) {
    GateDecision decision = gate_call(context.access_list, name, site);
    if (decision.kind == GateDecision::Kind::Refused) {
        reply.reject(refusal_json(decision.refusal));
        return;
    }
    commands::Host& host = context.host;
    if (decision.kind == GateDecision::Kind::OwnCommand) {
        route_own_command(host, std::move(name), std::move(payload), std::move(reply));
        return;
    }
    // Plugin "app" with command "version" is looked up as the row "app|version".
    PluginRow const* row = context.plugins.find(decision.plugin, decision.command);
    if (row == nullptr) {
        reply.reject(refusal_json(commands::not_found_text(decision.command)));
        return;
    }
    // The closure keeps the row by pointer and the host and services by reference, so all three,
    // and with them the plug-in table, must stay alive until it has run.
    auto run = [row, &host, &services = context.services, command = std::move(decision.command),
                payload = std::move(payload), reply = std::move(reply)]() mutable {
        // The call is built outside the guarded lambda, so its command and reply still exist if
        // the handler throws.
        PluginCall call{std::move(command), std::move(payload), host, services, std::move(reply)};
        commands::answer_even_if_it_throws(kLogTarget, call.command, call.reply, [&] { row->handler(call); });
    };
    if (row->waits_on_network) {
        commands::spawn_network_wait(host, std::move(run));
    } else {
        host.spawn(std::move(run));
    }
}

} // namespace lodra::bridge
