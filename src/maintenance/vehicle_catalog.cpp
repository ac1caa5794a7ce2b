/*
 * Keeps car makes, and models per make and year, as JSON files and fills them from a web service.
 * Reads check each document against a field table and give nothing for a file that is absent or
 * does not fit, so callers treat it as not cached. Replies are trimmed, sorted and stripped of
 * duplicates before they are stored. The makes are fetched again when meta.json is missing or
 * stale, while a models file is fetched on its first miss and then served as it is. Writers of one
 * path take turns through a process-wide table of locks; readers take none.
 */
#include "maintenance/vehicle_catalog.hpp"

#include <algorithm>
#include <map>
#include <memory>
#include <mutex>

#include <fmt/format.h>

#include "core/atomic_json.hpp"
#include "core/clock.hpp"
#include "core/full_case.hpp"
#include "core/logging.hpp"
#include "core/regular_file.hpp"
#include "core/strict_json.hpp"
#include "core/text.hpp"
#include "storage/cloud_datasets.hpp"
#include "storage/datasets.hpp"

namespace lodra::maintenance::catalog {

namespace fs = std::filesystem;

namespace {

// Catalog documents are a few hundred kilobytes at most; anything far larger
// is not one of ours.
constexpr std::size_t kMaxDocumentBytes = 64u << 20;
constexpr std::int64_t kSecondsPerDay = 86400;

using json::FieldSpec;
using json::FieldType;

constexpr FieldSpec kNameFields[] = {{"name", FieldType::Text, true}};
constexpr FieldSpec kMakesFields[] = {{"makes", FieldType::RecordArray, true, {}, kNameFields}};
// Values are read back by their position in these tables: read_meta takes cached_at as 0, ttl_days
// as 1 and schema_version as 2. Reordering or inserting an entry means changing the indexes in the
// readers too.
constexpr FieldSpec kMetaFields[] = {{"cached_at", FieldType::Text, true},
                                     {"ttl_days", FieldType::Signed64, true},
                                     {"schema_version", FieldType::Unsigned32, true}};
constexpr FieldSpec kModelsFields[] = {{"make", FieldType::Text, true},
                                       {"year", FieldType::Signed64, true},
                                       {"models", FieldType::RecordArray, true, {}, kNameFields}};
// The service's replies: only the names are read; a missing name is null.
constexpr FieldSpec kMakeResultFields[] = {{"MakeName", FieldType::NullableText, false}};
constexpr FieldSpec kModelResultFields[] = {{"Model_Name", FieldType::NullableText, false}};
constexpr FieldSpec kMakesReplyFields[] = {{"Results", FieldType::RecordArray, false, {}, kMakeResultFields}};
constexpr FieldSpec kModelsReplyFields[] = {{"Results", FieldType::RecordArray, false, {}, kModelResultFields}};

std::optional<std::string> read_document(fs::path const& path) {
    auto file = files::open_regular_file(path);
    if (!file) return std::nullopt;
    // Asking for one byte more than the limit tells a document of exactly the limit, which is
    // accepted, from a larger one, which would otherwise be cut short and look complete.
    auto bytes = files::read_up_to(*file, kMaxDocumentBytes + 1);
    if (!bytes || bytes->size() > kMaxDocumentBytes) return std::nullopt;
    return std::string(reinterpret_cast<char const*>(bytes->data()), bytes->size());
}

// An unopenable file, an oversized one and one that does not match the fields all end as nullopt,
// without a log line, so the callers cannot tell them apart.
std::optional<json::Record> read_strict(fs::path const& path, std::span<FieldSpec const> fields) {
    auto const text = read_document(path);
    if (!text) return std::nullopt;
    auto record = json::read_record(*text, fields);
    if (!record) return std::nullopt;
    return std::move(*record);
}

// The value must be a record array read with kNameFields. The name is required there and is text,
// which is why it is dereferenced and taken as a string without a check.
std::vector<std::string> names_of(json::FieldValue const& value) {
    std::vector<std::string> names;
    for (auto const& element : std::get<json::RecordList>(value).records)
        names.push_back(std::get<std::string>(*element[0]));
    return names;
}

// The stored form of a name list, and also the reply form: {"name": ...} objects in the order
// given. names_of reads the same shape back.
OrderedJson name_objects(std::vector<std::string> const& names) {
    OrderedJson list = OrderedJson::array();
    for (auto const& name : names) {
        OrderedJson one = OrderedJson::object();
        one["name"] = name;
        list.push_back(std::move(one));
    }
    return list;
}

// Two writers of one file would share its temporary file; one lock per path
// keeps their renames whole.
std::mutex& lock_for(fs::path const& target) {
    // Entries are never removed and each mutex has its own allocation, so the returned reference
    // stays valid after table_mutex is released. The key is the path's text, not the file it leads
    // to: two spellings of one path would get two locks, so writers must build their targets the
    // same way.
    static std::mutex table_mutex;
    static std::map<std::string, std::unique_ptr<std::mutex>> locks;
    std::lock_guard guard(table_mutex);
    auto& slot = locks[target.string()];
    if (!slot) slot = std::make_unique<std::mutex>();
    return *slot;
}

// Creates the folder, parents included, before taking the target's lock, which is then held until
// the write has finished. A folder that already exists is no error; any other failure is returned
// with folder_failure in front of the system's message.
Result<void> write_document(fs::path const& folder, fs::path const& target, OrderedJson const& value,
                            std::string_view folder_failure) {
    std::error_code error;
    fs::create_directories(folder, error);
    if (error) return fail(AppError::file(std::string(folder_failure) + error.message()));
    std::lock_guard guard(lock_for(target));
    return json::write_json_atomic(target, value);
}

// Folds only A to Z. Other bytes must match exactly, so "FORD" equals "Ford" but "É" does not
// equal "é".
bool equal_ignoring_ascii_case(std::string_view left, std::string_view right) {
    if (left.size() != right.size()) return false;
    for (std::size_t index = 0; index < left.size(); ++index) {
        auto const fold = [](char letter) {
            return letter >= 'A' && letter <= 'Z' ? char(letter - 'A' + 'a') : letter;
        };
        if (fold(left[index]) != fold(right[index])) return false;
    }
    return true;
}

bool is_ascii_alphanumeric(char letter) {
    return (letter >= 'a' && letter <= 'z') || (letter >= 'A' && letter <= 'Z') || (letter >= '0' && letter <= '9');
}

// Makes the file-name part for a make, with only ASCII letters, digits and inner underscores left:
// " Mercedes-Benz " becomes "mercedes_benz" and "Citroën" becomes "citro_n". Path separators and
// dots turn into "_" as well, so the result is one plain name. Changing this rule orphans the
// models files already stored.
std::string slug_of(std::string_view make) {
    auto const lower = text::to_lower_full(text::trim_white_space(make));
    std::string slug;
    bool after_other = false;
    for (char const letter : lower) {
        // Bytes, not characters: every byte of a non-ASCII character is
        // "other", and a run of them makes one "_" all the same.
        if (is_ascii_alphanumeric(letter)) {
            slug += letter;
            after_other = false;
        } else if (!after_other) {
            slug += '_';
            after_other = true;
        }
    }
    // A leading or trailing run of other bytes has left one "_" at that end, which is cut here. A
    // make without an ASCII letter or digit, the empty one included, has nothing else and becomes
    // "unknown".
    auto const first = slug.find_first_not_of('_');
    if (first == std::string::npos) return "unknown";
    auto const last = slug.find_last_not_of('_');
    return slug.substr(first, last - first + 1);
}

// The names of a reply's "Results" (none when the member is missing).
std::vector<std::optional<std::string>> reply_names(json::Record const& reply) {
    std::vector<std::optional<std::string>> names;
    if (!reply[0]) return names;
    for (auto const& element : std::get<json::RecordList>(*reply[0]).records) {
        // A null or missing name keeps its place as nullopt instead of failing the whole reply;
        // normalize_names drops it later.
        if (element[0] && std::holds_alternative<std::string>(*element[0]))
            names.emplace_back(std::get<std::string>(*element[0]));
        else
            names.emplace_back(std::nullopt);
    }
    return names;
}

// One log writer per stage at which a fetch can fail, so that fetch_names can serve both requests
// while each words its own messages.
struct FetchLines {
    std::function<void(std::string const&)> transport;
    std::function<void(std::string const&)> status;
    std::function<void(std::string const&)> parse;
};

// Sends one GET and returns the cleaned names. A transport failure, a status that is not ok and a
// body that does not parse each call their own log line and then return the same unavailable
// error, so the cause is found in the log only. A reply without "Results" is not a failure: it
// gives an empty list, which the callers handle themselves.
Result<std::vector<std::string>> fetch_names(FetchSettings const& settings, std::string const& url,
                                             std::span<FieldSpec const> reply_fields, FetchLines const& lines) {
    http::Client const client(settings.options);
    auto response = client.send(http::Request::get(url), settings.cancel);
    if (!response) {
        lines.transport(response.error().message);
        return fail(AppError::unavailable());
    }
    if (!response->ok()) {
        lines.status(status_with_reason(response->status));
        return fail(AppError::unavailable());
    }
    auto reply = json::read_record(response->body, reply_fields);
    if (!reply) {
        lines.parse(reply.error());
        return fail(AppError::unavailable());
    }
    return normalize_names(reply_names(*reply));
}

} // namespace

OrderedJson NameList::to_json() const { return name_objects(names); }

OrderedJson CatalogStatus::to_json() const {
    OrderedJson json = OrderedJson::object();
    json["available"] = available;
    // The reply spells this key "cachedAt", while meta.json uses "cached_at"; the value is null
    // when no meta could be read.
    json["cachedAt"] = cached_at ? OrderedJson(*cached_at) : OrderedJson(nullptr);
    json["stale"] = stale;
    return json;
}

fs::path catalog_dir(fs::path const& app_data_dir) { return app_data_dir / "vehicle_catalog"; }

// ------------------------------------------------------------------ store

std::optional<std::vector<std::string>> read_cached_makes(fs::path const& dir) {
    auto const record = read_strict(dir / "makes.json", kMakesFields);
    if (!record) return std::nullopt;
    return names_of(*(*record)[0]);
}

// Gives nothing unless all three fields are present with their types, and callers then treat the
// cache as stale.
std::optional<CatalogMeta> read_meta(fs::path const& dir) {
    auto const record = read_strict(dir / "meta.json", kMetaFields);
    if (!record) return std::nullopt;
    return CatalogMeta{std::get<std::string>(*(*record)[0]), std::get<std::int64_t>(*(*record)[1]),
                       std::get<std::uint32_t>(*(*record)[2])};
}

std::optional<CachedModels> read_cached_models(fs::path const& dir, std::string_view make, std::int32_t year) {
    auto const record = read_strict(models_cache_path(dir, make, year), kModelsFields);
    if (!record) return std::nullopt;
    // The year is stored as a 64-bit number and must be checked before it is narrowed: 4294969320
    // would otherwise wrap to 2024. A year out of range makes the document count as not cached.
    auto const stored_year = std::get<std::int64_t>(*(*record)[1]);
    if (stored_year < std::numeric_limits<std::int32_t>::min() ||
        stored_year > std::numeric_limits<std::int32_t>::max())
        return std::nullopt;
    return CachedModels{std::get<std::string>(*(*record)[0]), static_cast<std::int32_t>(stored_year),
                        names_of(*(*record)[2])};
}

Result<void> write_cached_makes(fs::path const& dir, std::vector<std::string> const& makes) {
    OrderedJson document = OrderedJson::object();
    document["makes"] = name_objects(makes);
    return write_document(dir, dir / "makes.json", document, "Failed to create catalog dir: ");
}

Result<void> write_meta(fs::path const& dir, CatalogMeta const& meta) {
    OrderedJson document = OrderedJson::object();
    document["cached_at"] = meta.cached_at;
    document["ttl_days"] = meta.ttl_days;
    document["schema_version"] = meta.schema_version;
    return write_document(dir, dir / "meta.json", document, "Failed to create catalog dir: ");
}

Result<void> write_cached_models(fs::path const& dir, CachedModels const& models) {
    OrderedJson document = OrderedJson::object();
    document["make"] = models.make;
    document["year"] = models.year;
    document["models"] = name_objects(models.models);
    // The folder to create is the "models" one below dir, where models_cache_path puts the file;
    // naming dir here would leave the write without its parent folder.
    return write_document(dir / "models", models_cache_path(dir, models.make, models.year), document,
                          "Failed to create models dir: ");
}

// Readers and writers both get the path here, so they agree on it: "Land Rover" and 2020 give
// models/land_rover_2020.json.
fs::path models_cache_path(fs::path const& dir, std::string_view make, std::int32_t year) {
    return dir / "models" / fmt::format("{}_{}.json", slug_of(make), year);
}

// The cache is stale once now is strictly later than cached_at plus ttl_days; at that exact moment
// it is still fresh. A time that does not parse, or an expiry that overflows 64 bits, counts as
// stale, so a damaged meta.json leads to a new fetch rather than a cache that never expires.
bool is_stale(CatalogMeta const& meta, std::chrono::system_clock::time_point now) {
    auto const cached = storage::datasets::parse_rfc3339(meta.cached_at);
    if (!cached) return true;
    std::int64_t ttl_seconds = 0;
    std::int64_t expiry_seconds = 0;
    if (__builtin_mul_overflow(meta.ttl_days, kSecondsPerDay, &ttl_seconds) ||
        __builtin_add_overflow(cached->seconds, ttl_seconds, &expiry_seconds))
        return true;
    auto const since_epoch = std::chrono::duration_cast<std::chrono::nanoseconds>(now.time_since_epoch()).count();
    // Rounds down rather than towards zero, so the nanoseconds left over stay within 0 to
    // 999999999 before 1970 too: -1 ns becomes second -1 and 999999999 ns.
    std::int64_t const now_seconds =
        since_epoch >= 0 ? since_epoch / 1'000'000'000 : (since_epoch - 999'999'999) / 1'000'000'000;
    std::int64_t const now_nanoseconds = since_epoch - now_seconds * 1'000'000'000;
    if (now_seconds != expiry_seconds) return now_seconds > expiry_seconds;
    // The lifetime is a whole number of days, so the expiry keeps the fraction of a second of
    // cached_at, and that fraction decides within the same second.
    return now_nanoseconds > cached->nanoseconds;
}

CatalogStatus catalog_status(fs::path const& app_data_dir) {
    auto const dir = catalog_dir(app_data_dir);
    auto const meta = read_meta(dir);
    auto const makes = read_cached_makes(dir);
    CatalogStatus status;
    // Availability and staleness are judged from separate files: makes without a readable
    // meta.json are available, stale and without a date. An empty makes list counts as not
    // available.
    status.available = makes && !makes->empty();
    status.stale = !meta || is_stale(*meta, clock::now());
    if (meta) status.cached_at = meta->cached_at;
    return status;
}

// Drops null and blank names, trims the rest, sorts them by their lower-case form and removes
// repeats. {" Ford", null, "BMW", "FORD", ""} becomes {"BMW", "Ford"}.
std::vector<std::string> normalize_names(std::vector<std::optional<std::string>> const& names) {
    struct Keyed {
        std::string lower;
        std::string name;
    };
    std::vector<Keyed> kept;
    kept.reserve(names.size());
    for (auto const& name : names) {
        if (!name) continue;
        auto const trimmed = text::trim_white_space(*name);
        if (trimmed.empty()) continue;
        kept.push_back({text::to_lower_full(trimmed), std::string(trimmed)});
    }
    // The sort must be stable: spellings with the same lower-case form stay in reply order, and
    // the first of them is the one kept when repeats are removed.
    std::ranges::stable_sort(kept, [](Keyed const& left, Keyed const& right) { return left.lower < right.lower; });
    std::vector<std::string> sorted;
    sorted.reserve(kept.size());
    for (auto& each : kept) sorted.push_back(std::move(each.name));
    return dedup_sorted_names(sorted);
}

// Compares each name with the last one kept only, so equal names must already stand next to each
// other. The first spelling of a run survives.
std::vector<std::string> dedup_sorted_names(std::vector<std::string> const& sorted) {
    std::vector<std::string> unique;
    unique.reserve(sorted.size());
    for (auto const& name : sorted)
        if (unique.empty() || !equal_ignoring_ascii_case(unique.back(), name)) unique.push_back(name);
    return unique;
}

// ----------------------------------------------------------------- client

std::string encode_make(std::string_view make) {
    constexpr char kHex[] = "0123456789ABCDEF";
    std::string encoded;
    for (char const letter : text::trim_white_space(make)) {
        // These characters may stand in a URL as they are. Every other byte is written as % and
        // two hex digits, so "Land Rover" gives "Land%20Rover" and the two UTF-8 bytes of "ë" give
        // "%C3%AB".
        if (is_ascii_alphanumeric(letter) || letter == '-' || letter == '.' || letter == '_' || letter == '~') {
            encoded += letter;
        } else {
            // char may be signed, and a negative value shifted right would index before the start
            // of kHex.
            auto const byte = static_cast<unsigned char>(letter);
            encoded += '%';
            encoded += kHex[byte >> 4];
            encoded += kHex[byte & 0x0F];
        }
    }
    return encoded;
}

std::string status_with_reason(long status) {
    static constexpr std::pair<long, std::string_view> kReasons[] = {
        {300, "Multiple Choices"},
        {301, "Moved Permanently"},
        {302, "Found"},
        {303, "See Other"},
        {304, "Not Modified"},
        {307, "Temporary Redirect"},
        {308, "Permanent Redirect"},
        {400, "Bad Request"},
        {401, "Unauthorized"},
        {403, "Forbidden"},
        {404, "Not Found"},
        {405, "Method Not Allowed"},
        {406, "Not Acceptable"},
        {408, "Request Timeout"},
        {409, "Conflict"},
        {410, "Gone"},
        {413, "Payload Too Large"},
        {415, "Unsupported Media Type"},
        {429, "Too Many Requests"},
        {500, "Internal Server Error"},
        {501, "Not Implemented"},
        {502, "Bad Gateway"},
        {503, "Service Unavailable"},
        {504, "Gateway Timeout"},
    };
    // A code outside the table is shown as its bare number: 404 gives "404 Not Found", 418 gives
    // "418".
    for (auto const& [code, reason] : kReasons)
        if (code == status) return fmt::format("{} {}", status, reason);
    return std::to_string(status);
}

Result<std::vector<std::string>> fetch_makes(FetchSettings const& settings) {
    FetchLines const lines{
        [](std::string const& detail) { log::error(kLogTarget, "NHTSA makes fetch failed: {}", detail); },
        [](std::string const& status) { log::error(kLogTarget, "NHTSA makes fetch returned status {}", status); },
        [](std::string const& detail) { log::error(kLogTarget, "NHTSA makes response parse failed: {}", detail); },
    };
    // The path is appended directly, so base_url must end with a slash.
    return fetch_names(settings, settings.base_url + "GetMakesForVehicleType/car?format=json", kMakesReplyFields,
                       lines);
}

Result<std::vector<std::string>> fetch_models(FetchSettings const& settings, std::string_view make, std::int32_t year) {
    // These lines capture the arguments by reference, which holds because fetch_names calls them
    // before it returns and does not keep them.
    FetchLines const lines{
        [&](std::string const& detail) {
            log::error(kLogTarget, "NHTSA models fetch failed for {} {}: {}", make, year, detail);
        },
        [&](std::string const& status) {
            log::error(kLogTarget, "NHTSA models fetch returned status {} for {} {}", status, make, year);
        },
        [](std::string const& detail) { log::error(kLogTarget, "NHTSA models response parse failed: {}", detail); },
    };
    // The make is one segment of the path, so it is encoded: a slash or question mark in it would
    // otherwise change which address is asked. The log lines show it as it was given.
    auto const url = fmt::format("{}GetModelsForMakeYear/make/{}/modelyear/{}?format=json", settings.base_url,
                                 encode_make(make), year);
    return fetch_names(settings, url, kModelsReplyFields, lines);
}

Result<void> refresh_makes(fs::path const& dir, FetchSettings const& settings) {
    auto const makes = TRY(fetch_makes(settings));
    // An empty reply counts as success but writes nothing. The old makes stay usable, and since
    // meta.json is not renewed either, a stale cache stays stale and is tried again.
    if (makes.empty()) {
        log::warn(kLogTarget, "NHTSA returned no makes; keeping existing cache");
        return {};
    }
    // The makes go first, because meta.json is what declares them fresh. If their write fails, the
    // old meta.json remains and the next refresh tries again; in the reverse order, old makes
    // would pass as new for the whole lifetime.
    TRY(write_cached_makes(dir, makes));
    return write_meta(dir, CatalogMeta{storage::datasets::format_created_at(clock::now()), kTtlDays, kSchemaVersion});
}

// Runs the whole refresh on the calling thread, fetch included, so the caller has to supply the
// background thread. Nothing is returned: a skip, a failure and a success show up in the log only.
void refresh_catalog_in_background(fs::path const& app_data_dir, FetchSettings const& settings) {
    auto const dir = catalog_dir(app_data_dir);
    if (auto const meta = read_meta(dir); meta && !is_stale(*meta, clock::now())) {
        log::info(kLogTarget, "Vehicle catalog cache is fresh; skipping background refresh");
        return;
    }
    log::info(kLogTarget, "Starting background vehicle catalog refresh");
    if (auto refreshed = refresh_makes(dir, settings); !refreshed) {
        // A failed fetch is the page's "unavailable" error, whose text names
        // the AI service; the log names what was actually out of reach.
        auto const& error = refreshed.error();
        log::error(kLogTarget, "Vehicle catalog refresh failed: {}",
                   error.kind() == AppError::Kind::Unavailable ? "vehicle database unreachable" : error.display());
        return;
    }
    log::info(kLogTarget, "Vehicle catalog makes cache refreshed");
}

// Answers from the stored file when there is one, without looking at its age, and asks the service
// otherwise. The caller gets an empty list both when the fetch fails and when the service knows no
// models.
std::vector<std::string> get_models(fs::path const& dir, std::string_view make, std::int32_t year,
                                    FetchSettings const& settings) {
    if (auto cached = read_cached_models(dir, make, year)) return std::move(cached->models);
    auto fetched = fetch_models(settings, make, year);
    if (!fetched) {
        log::error(kLogTarget, "Models fetch failed for {} {}: {}", make, year, fetched.error().display());
        return {};
    }
    // An empty list is not stored, as the lookup above would then serve it on each later call
    // instead of asking again.
    if (fetched->empty()) return {};
    // Stores a copy of the names, since the fetched list itself is moved out as the result below.
    CachedModels const stored{std::string(text::trim_white_space(make)), year, *fetched};
    // A failed write costs only the cache entry: it is logged, the names are still returned, and
    // the next call fetches them again.
    if (auto written = write_cached_models(dir, stored); !written)
        log::error(kLogTarget, "Failed to write models cache: {}", written.error().display());
    return std::move(*fetched);
}

} // namespace lodra::maintenance::catalog
