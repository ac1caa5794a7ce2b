#include "app/shutdown.hpp"

#include "commands/auth_listener.hpp"
#include "commands/network_calls.hpp"
#include "maintenance/vehicle_catalog.hpp"

namespace lodra::app {

void stop_background_work(commands::ManagedStates& states) {
    if (auto const listener = states.get<commands::auth_listener::AuthListenerState>())
        commands::auth_listener::close_listener(*listener);
    if (auto const shutdown = states.get<maintenance::catalog::ShutdownToken>()) shutdown->token.cancel();
    // Sync commands still queued read the states: they finish while the
    // states are whole (they wait on nothing outside).
    if (auto const sync_calls = states.get<commands::SyncCallLane>()) sync_calls->wait_idle();
}

} // namespace lodra::app
