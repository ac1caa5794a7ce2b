#include "app/shutdown.hpp"

#include "commands/auth_listener.hpp"
#include "maintenance/vehicle_catalog.hpp"

namespace lodra::app {

void stop_background_work(commands::ManagedStates& states) {
    if (auto const listener = states.get<commands::auth_listener::AuthListenerState>())
        commands::auth_listener::close_listener(*listener);
    if (auto const shutdown = states.get<maintenance::catalog::ShutdownToken>()) shutdown->token.cancel();
}

} // namespace lodra::app
