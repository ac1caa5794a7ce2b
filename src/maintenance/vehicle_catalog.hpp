// The vehicle make and model catalog: a folder of small JSON documents in the
// application-data folder ("vehicle_catalog": makes.json, meta.json and one
// models/<slug>_<year>.json per make and year), the client of the public
// vehicle database that fills it, and the start-up refresh of the makes.
//
// One catalog serves every profile: nothing here touches a profile database,
// and profile switches, backups and the data wipe leave the folder alone.
// Documents are read strictly (core/strict_json.hpp): any flaw makes the
// whole document absent, never half-read. They are replaced by rename
// (json::write_json_atomic), so a reader sees the old or the new document.
// Two writers of one document share its temporary file, so writes of one
// path are serialised by an in-process lock per path.
//
// Service failures never reach the page: the refresh logs them, a models
// request logs them and answers an empty list. Log target:
// "lodra_lib::maintenance::catalog".
#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/error.hpp"
#include "core/json.hpp"
#include "platform/http_client.hpp"

namespace lodra::maintenance::catalog {

inline constexpr char const* kLogTarget = "lodra_lib::maintenance::catalog";
inline constexpr std::int64_t kTtlDays = 180;
inline constexpr std::uint32_t kSchemaVersion = 1;

struct CatalogMeta {
    std::string cached_at; // RFC 3339, as stored
    std::int64_t ttl_days = kTtlDays;
    std::uint32_t schema_version = kSchemaVersion;
};

struct CachedModels {
    std::string make; // trimmed, case as requested
    std::int32_t year = 0;
    std::vector<std::string> models;
};

// A list of {"name": ...} objects: the reply of get_vehicle_makes and
// get_vehicle_models.
struct NameList {
    std::vector<std::string> names;
    OrderedJson to_json() const;
};

struct CatalogStatus {
    bool available = false;
    std::optional<std::string> cached_at;
    bool stale = true;
    // camelCase keys: "available", "cachedAt", "stale".
    OrderedJson to_json() const;
};

std::filesystem::path catalog_dir(std::filesystem::path const& app_data_dir);

// ------------------------------------------------------------------ store

std::optional<std::vector<std::string>> read_cached_makes(std::filesystem::path const& dir);
std::optional<CatalogMeta> read_meta(std::filesystem::path const& dir);
// From the file models_cache_path names; the stored make and year are not
// compared with the request.
std::optional<CachedModels> read_cached_models(std::filesystem::path const& dir, std::string_view make,
                                               std::int32_t year);

Result<void> write_cached_makes(std::filesystem::path const& dir, std::vector<std::string> const& makes);
Result<void> write_meta(std::filesystem::path const& dir, CatalogMeta const& meta);
Result<void> write_cached_models(std::filesystem::path const& dir, CachedModels const& models);

// models/<slug>_<year>.json: the make trimmed, fully lower-cased, every run
// of characters other than ASCII letters and digits made one "_", "_"
// trimmed from both ends, "unknown" when nothing is left.
std::filesystem::path models_cache_path(std::filesystem::path const& dir, std::string_view make, std::int32_t year);

// Stale when cached_at does not parse, or `now` is strictly after cached_at +
// ttl_days days; an expiry outside the representable range counts as stale.
bool is_stale(CatalogMeta const& meta, std::chrono::system_clock::time_point now);

CatalogStatus catalog_status(std::filesystem::path const& app_data_dir);

// Trimmed, blanks and nulls dropped, stably sorted by the full lower-case
// form (bytes), neighbours equal under ASCII case folding reduced to the first.
std::vector<std::string> normalize_names(std::vector<std::optional<std::string>> const& names);
std::vector<std::string> dedup_sorted_names(std::vector<std::string> const& sorted);

// ----------------------------------------------------------------- client

// Where and how a fetch goes. Each fetch builds its own client with
// `options` (the defaults' connect and total limits are how long a slow
// service may hold a fetch); `cancel` ends it early at shutdown.
struct FetchSettings {
    std::string base_url; // ends in "/"
    http::ClientOptions options = {};
    std::optional<http::CancelToken> cancel = std::nullopt;
};

// A host may carry its own address of the vehicle database as a managed
// state (tests aim start-up at a loopback peer this way); without one the
// address is that of platform::service_urls().
struct VehicleDatabaseAddress {
    std::string base_url;
};

// Percent-encoding of the trimmed make (RFC 3986 unreserved bytes stay).
std::string encode_make(std::string_view make);

// "404 Not Found"; the number alone for a code without a known phrase.
std::string status_with_reason(long status);

// Every failure is AppError::Unavailable; its detail goes to the log only.
Result<std::vector<std::string>> fetch_makes(FetchSettings const& settings);
Result<std::vector<std::string>> fetch_models(FetchSettings const& settings, std::string_view make, std::int32_t year);

// Fetches the makes and stores makes.json, then meta.json; an empty list
// writes nothing.
Result<void> refresh_makes(std::filesystem::path const& dir, FetchSettings const& settings);
// The start-up task: refreshes unless meta.json is present and fresh.
void refresh_catalog_in_background(std::filesystem::path const& app_data_dir, FetchSettings const& settings);

// The models file when present (as stored, no request), else a fetch whose
// non-empty answer is stored; failures give an empty list.
std::vector<std::string> get_models(std::filesystem::path const& dir, std::string_view make, std::int32_t year,
                                    FetchSettings const& settings);

// The token the catalog's fetches carry, managed as a state of the host so
// that the host can fire it when the program quits (commands/vehicle_fetches.hpp).
struct ShutdownToken {
    http::CancelToken token;
};

} // namespace lodra::maintenance::catalog
