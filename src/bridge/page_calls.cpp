#include "bridge/page_calls.hpp"

#include "commands/registry.hpp"

namespace lodra::bridge {

namespace {

constexpr std::string_view kLogTarget = "lodra_lib::shell";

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
        host.spawn([&host, name = std::move(name), payload = std::move(payload), reply = std::move(reply)]() mutable {
            if (!commands::dispatch(name, std::move(payload), host, reply))
                reply.reject(refusal_json(commands::not_found_text(name)));
        });
        return;
    }
    PluginHandler const* handler = context.plugins.find(decision.plugin, decision.command);
    if (handler == nullptr) {
        reply.reject(refusal_json(commands::not_found_text(decision.command)));
        return;
    }
    host.spawn([handler, &host, &services = context.services, command = std::move(decision.command),
                payload = std::move(payload), reply = std::move(reply)]() mutable {
        PluginCall call{std::move(command), std::move(payload), host, services, std::move(reply)};
        commands::answer_even_if_it_throws(kLogTarget, call.command, call.reply, [&] { (*handler)(call); });
    });
}

} // namespace lodra::bridge
