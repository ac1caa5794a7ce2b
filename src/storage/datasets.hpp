// The profile registry: where profiles live on disk and the small files that
// list and number them. (A profile is called a dataset in code.)
//
// Inside the application-data folder:
//   datasets.json              the registry, a JSON array of Dataset records
//   local-label-sequence.json  {"highest_issued": N}, the highest local
//                              profile number ever issued
//   lodra.db                   the database of the profile "default", whose
//                              folder is the application-data folder itself
//   datasets/<id>/lodra.db     the database of every other profile
//
// Invariants:
//   - Entries keep their file order; new ones are appended.
//   - Entries whose id is not usable (is_usable_id) are never listed,
//     switched to, relabelled or deleted, but every rewrite keeps them: the
//     writers read the file unfiltered and write every entry back.
//   - Reading never rewrites a file. Every write goes through the atomic JSON
//     writer, so readers take no lock and see a whole file.
//   - REGISTRY_LOCK serialises every read-modify-write of the two JSON files.
//     Lock order: REGISTRY_LOCK may be held while the DbState lock is taken,
//     never the reverse.
//
// Every function that needs the application-data folder takes it as a
// parameter; only app_data_dir() resolves the real one.
#pragma once

#include <cstdint>
#include <filesystem>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "core/atomic_json.hpp"
#include "core/clock.hpp"
#include "core/error.hpp"
#include "core/json.hpp"

namespace lodra::storage::datasets {

inline constexpr std::string_view kDefaultDatasetId = "default";
inline constexpr std::string_view kDefaultLabel = "Default";
inline constexpr char const* kRegistryFileName = "datasets.json";
inline constexpr char const* kLabelSequenceFileName = "local-label-sequence.json";
inline constexpr char const* kDatasetsFolderName = "datasets";
inline constexpr std::string_view kLocalLabelPrefix = "Local Profile ";
inline constexpr std::size_t kMaxIdLength = 128;
inline constexpr std::string_view kLogTarget = "lodra_lib::datasets";

// Serialises every read-modify-write of the registry and the label counter.
// A plain mutex taken through RAII guards: a holder that fails, even by an
// exception, releases it on the way out, so later callers are never blocked.
inline std::mutex REGISTRY_LOCK;

using json::write_json_atomic;

enum class DatasetKind { Local, CloudLinked };

// "local" or "cloud-linked".
std::string_view kind_text(DatasetKind kind);

// One registry entry. Its JSON form always has the seven members in this
// order, absent texts written as null.
struct Dataset {
    std::string id = {};
    std::string label = {};
    DatasetKind kind = DatasetKind::Local;
    std::optional<std::string> cognito_sub = std::nullopt; // owner account of a cloud-linked profile
    std::optional<std::string> linked_from = std::nullopt; // local profile a cloud-linked one was made from
    bool is_default = false;
    std::string created_at = {}; // RFC 3339, UTC, "+00:00"

    OrderedJson to_json() const;

    friend bool operator==(Dataset const&, Dataset const&) = default;
};

// ---------------------------------------------------------- folders and paths

// The desktop's application-data folder ($XDG_DATA_HOME/<app id>); the same
// resolution as storage::app_data_dir(). Fails with AppError::File
// "Failed to resolve app data dir: {}".
Result<std::filesystem::path> app_data_dir();

// The application-data folder itself for exactly "default", otherwise
// <app_dir>/datasets/<id>. The id is not checked.
std::filesystem::path dataset_dir(std::filesystem::path const& app_dir, std::string_view dataset_id);

// dataset_dir joined with "lodra.db".
std::filesystem::path dataset_database_path(std::filesystem::path const& app_dir, std::string_view dataset_id);

std::filesystem::path registry_path(std::filesystem::path const& app_dir);
std::filesystem::path label_sequence_path(std::filesystem::path const& app_dir);

// --------------------------------------------------------------------- ids

// 1 to 128 characters, each an ASCII letter, digit or '-'. Usable ids cannot
// climb out of the "datasets" folder or name anything but one folder.
bool is_usable_id(std::string_view dataset_id);

// A new UUID version 4 in lower-case hex from the kernel's CSPRNG.
std::string new_dataset_id();

// RFC 3339 in UTC with "+00:00" and 0, 3, 6 or 9 fraction digits, the fewest
// that give the time exactly.
std::string format_created_at(clock::TimePoint time);

// ---------------------------------------------------------------- registry

// Parses registry text (all entries, unusable ids included). Fails with the
// reader's message, which names the line and column of the fault.
std::expected<std::vector<Dataset>, std::string> parse_registry(std::string_view text);

// Reads and parses the registry file. Failures (AppError::File):
// "Failed to read dataset registry: {}", "Failed to parse dataset registry: {}".
Result<std::vector<Dataset>> read_registry(std::filesystem::path const& file);

// The entries with a usable id, in order; one WARN per dropped entry.
std::vector<Dataset> validate_registry_ids(std::vector<Dataset> entries);

OrderedJson registry_to_json(std::span<Dataset const> entries);

// Writes every given entry through the atomic writer.
Result<void> write_registry(std::filesystem::path const& app_dir, std::span<Dataset const> entries);

// The usable entries in file order. Takes no lock.
Result<std::vector<Dataset>> list_datasets(std::filesystem::path const& app_dir);

// At start-up: creates the registry with the single default entry when the
// file does not exist, otherwise reads it (never rewriting it). Returns the
// usable entries. Holds REGISTRY_LOCK throughout.
Result<std::vector<Dataset>> ensure_registry(std::filesystem::path const& app_dir);

// Removes every entry with exactly this id, keeping the order of the rest.
void remove_dataset_entry(std::vector<Dataset>& entries, std::string_view dataset_id);

// "Dataset {} already exists" when any entry (usable or not) has exactly this
// id or anything exists at `folder`.
Result<void> ensure_dataset_id_free(std::span<Dataset const> entries, std::string_view dataset_id,
                                    std::filesystem::path const& folder);

// ------------------------------------------------------------ label numbers

// N for a label that is exactly "Local Profile " and the decimal digits of N
// (no sign, no leading zero unless N is 0, N below 2^32); nothing otherwise.
std::optional<std::uint32_t> parse_local_label_number(std::string_view label);

// The highest N among entries with a usable id, kind local, is_default false
// and a numbered local label; 0 when there is none.
std::uint32_t highest_local_label_number(std::span<Dataset const> entries);

// highest_issued of the counter file; 0 when it is missing, unreadable or
// malformed. Never fails.
std::uint32_t read_label_sequence(std::filesystem::path const& app_dir);

Result<void> write_label_sequence(std::filesystem::path const& app_dir, std::uint32_t highest_issued);

// The number a new local profile gets: one above both the counter and the
// registry's highest numbered label, saturating at 4294967295.
std::uint32_t next_local_label_number(std::uint32_t highest_issued, std::uint32_t highest_in_registry);

std::string local_label(std::uint32_t number);

} // namespace lodra::storage::datasets
