// Fixed facts about the program that several layers need.
#pragma once

#include <string_view>

namespace lodra::app_info {

inline constexpr std::string_view kProductName = "Lodra";
inline constexpr std::string_view kVersion = "0.3.20";

// Reverse-domain application identifier. It names every user's data folder
// ($XDG_DATA_HOME/<identifier>), so it must never change between releases.
inline constexpr std::string_view kAppIdentifier = "com.lodra.finances";
static_assert(kAppIdentifier.size() == 18);

// The identifier of the release before the rename; its data folder is
// migrated at start-up.
inline constexpr std::string_view kLegacyAppIdentifier = "com.tamso-finance.personal";
static_assert(kLegacyAppIdentifier.size() == 26);

// The database file name of that release.
inline constexpr std::string_view kLegacyDatabaseFileName = "tamso-finance.db";

// The target prefix of every log line written by the core.
inline constexpr std::string_view kLogTargetRoot = "lodra_lib";

} // namespace lodra::app_info
