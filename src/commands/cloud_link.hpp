// The cloud link: the signed-in account's cloud-linked profile found (or
// created, empty or as a copy of a local profile) and made the active one.
#pragma once

#include <optional>
#include <string_view>

#include "commands/host.hpp"
#include "core/error.hpp"

namespace lodra::commands::cloud_link {

inline constexpr std::string_view kLogTarget = "lodra_lib::commands::cloud_link";

// Reads the account from `id_token`, finds or creates its profile (a copy
// of `migration_source` when given), switches to it, rebuilds the AI state
// and marks the picker passed. Nothing done before a failing step is undone.
Result<void> activate_cloud_profile(Host& host, std::optional<std::string_view> migration_source,
                                    std::string_view id_token);

} // namespace lodra::commands::cloud_link
