/*
 * Gathers address and shutdown token into the fetch settings and hands the catalog refresh to the
 * network pool.
 */
#include "commands/vehicle_fetches.hpp"

#include <memory>

#include "commands/network_calls.hpp"
#include "platform/service_urls.hpp"

namespace lodra::commands {

namespace catalog = ::lodra::maintenance::catalog;

catalog::FetchSettings vehicle_fetch_settings(Host& host) {
    // An address managed by the host wins over the platform's.
    auto const address = host.states().get<catalog::VehicleDatabaseAddress>();
    return catalog::FetchSettings{
        address ? address->base_url : platform::service_urls().vehicle_database, {}, shutdown_token(host)};
}

http::CancelToken shutdown_token(Host& host) {
    host.states().manage(std::make_shared<catalog::ShutdownToken>());
    return host.states().get<catalog::ShutdownToken>()->token;
}

void spawn_vehicle_catalog_refresh(Host& host, std::filesystem::path const& app_data_dir) {
    // Path and settings are captured by value before the task starts, so it uses neither the host
    // nor the caller's path.
    spawn_network_wait(host, [app_data_dir, settings = vehicle_fetch_settings(host)] {
        catalog::refresh_catalog_in_background(app_data_dir, settings);
    });
}

} // namespace lodra::commands
