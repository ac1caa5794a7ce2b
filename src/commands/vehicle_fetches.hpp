// The vehicle database as this host reaches it: the address (a host may carry
// its own, as tests aim it at a loopback peer), the token that quitting fires
// so no fetch holds the program open, and the start-up refresh of the makes
// on the network pool. The catalog itself (maintenance/vehicle_catalog) knows
// nothing of hosts.
#pragma once

#include <filesystem>

#include "commands/host.hpp"
#include "maintenance/vehicle_catalog.hpp"
#include "platform/http_client.hpp"

namespace lodra::commands {

// The settings of this host's fetches: its address and its shutdown token.
::lodra::maintenance::catalog::FetchSettings vehicle_fetch_settings(Host& host);

// The token the host's outside fetches carry (the vehicle database's and the
// hosted AI's), made on first use and fired when the program quits.
http::CancelToken shutdown_token(Host& host);

// Starts the catalog's start-up refresh on the network pool and returns at
// once, with the host's fetch settings.
void spawn_vehicle_catalog_refresh(Host& host, std::filesystem::path const& app_data_dir);

} // namespace lodra::commands
