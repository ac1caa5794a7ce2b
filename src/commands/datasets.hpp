// The active profile and the profile commands: switching profiles (with the
// "dataset:switched" event and the rebuild of the AI state), the profile
// picker's commands, the database status, and listing, creating, renaming
// and deleting local profiles.
//
// Managed states used, all looked up on the host: storage::DbState (the
// active id and connection), ai::AiStateLock, auth::SignInSession and
// platform::CredentialStore (the last two optional: without them the program
// counts as signed out and has no credentials to forget).
//
// Lock rules:
//   - REGISTRY_LOCK may be held while the DbState lock is taken, never the
//     reverse; nothing here takes the registry lock while holding DbState.
//   - The DbState lock and the AI state lock are never held together.
//   - A switch opens the new database without any lock held, and the old
//     connection is closed only after the new one is open; a failed switch
//     leaves the previous profile active and serving.
#pragma once

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "commands/host.hpp"
#include "core/error.hpp"
#include "core/json.hpp"
#include "db/connection.hpp"
#include "storage/datasets.hpp"
#include "storage/db_state.hpp"

namespace lodra::commands {

// The number of applied migrations (db::count_applied_migrations), under the
// name the status query and its tests know.
Result<std::int64_t> count_applied_migrations(db::Connection& connection);

} // namespace lodra::commands

namespace lodra::commands::datasets {

using lodra::storage::datasets::Dataset;
using lodra::storage::datasets::DatasetKind;

inline constexpr std::string_view kLogTarget = "lodra_lib::commands::datasets";
inline constexpr std::string_view kSwitchedEvent = "dataset:switched";
inline constexpr char const* kOtherAccountMessage =
    "This profile belongs to a different Lodra Cloud account. Sign in to that account to open it.";

// Set once the user has passed the profile picker in this process (or a
// cloud sign-in opened its profile); cleared by signing out.
inline std::atomic<bool> PICKER_PASSED{false};

// The payload of "dataset:switched".
struct DatasetSwitched {
    std::string dataset_id;
    DatasetKind kind;
    OrderedJson to_json() const;
};

// The reply of "get_active_profile".
struct ActiveProfile {
    std::string dataset_id;
    DatasetKind kind;
    std::string label;
    bool is_signed_in = false;
    OrderedJson to_json() const;
};

// The reply of "check_picker_gate".
struct PickerGateStatus {
    bool needs_picker = true;
    OrderedJson to_json() const;
};

// The reply of "get_db_status".
struct DbStatus {
    std::string db_path;
    bool wal_mode = false;
    std::int64_t schema_version = 0;
    std::int64_t migrations_applied = 0;
    OrderedJson to_json() const;
};

// ------------------------------------------------------ internal operations

// The profile with exactly this id, or AppError::Validation "Unknown
// dataset: {}" (field "dataset_id").
Result<Dataset> find_dataset(std::span<Dataset const> entries, std::string_view dataset_id);

// The profile's folder under the host's application-data folder.
Result<std::filesystem::path> dataset_dir_for(Host& host, std::string_view dataset_id);

// A copy of the active id; poisoned lock or no active id are errors. Also
// the body of "get_active_dataset_id".
Result<std::string> get_active_dataset_id(storage::DbState& state);

// Stores a new id and connection as the active ones. On a poisoned lock the
// new connection is closed and the previous profile stays active. The
// previous connection is closed after the lock is released.
Result<void> replace_connection(storage::DbState& state, std::string dataset_id, db::Connection connection);

// Makes a profile active (see the file comment). Switching to the active id
// does nothing at all: nothing is opened, logged or sent.
Result<void> switch_dataset(Host& host, std::string_view dataset_id);

// Rebuilds the AI state for the active profile (the empty state when none is
// open). Cannot fail.
void reinit_ai_state(Host& host);

// The active profile's folder; nothing is created.
Result<std::filesystem::path> active_dataset_dir(Host& host);

// ------------------------------------------------------------ command bodies

// "select_dataset": checks that a cloud-linked profile belongs to the
// signed-in account, switches, then always rebuilds the AI state.
Result<void> select_dataset(Host& host, std::string dataset_id);

// "get_active_profile".
Result<ActiveProfile> get_active_profile(Host& host);

// "get_active_dataset_id", looking the state up on the host.
Result<std::string> get_active_dataset_id_of(Host& host);

// "check_picker_gate", "mark_picker_passed"; clear_picker_passed() is for
// signing out.
Result<PickerGateStatus> check_picker_gate();
Result<void> mark_picker_passed();
void clear_picker_passed();

// "get_db_status".
Result<DbStatus> get_db_status(Host& host);

// "list_datasets", "create_dataset", "rename_dataset", "delete_dataset".
Result<std::vector<Dataset>> list_datasets(Host& host);
Result<Dataset> create_dataset(Host& host);
Result<Dataset> rename_dataset(Host& host, std::string dataset_id, std::string label);
Result<void> delete_dataset(Host& host, std::string dataset_id);

} // namespace lodra::commands::datasets
