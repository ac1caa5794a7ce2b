// Cloud-linked profiles: the profiles that belong to one signed-in Lodra
// Cloud account, identified by the account subject (`cognito_sub`). After a
// sign-in the cloud link asks for the account's profile here and then makes
// it active itself; nothing in this file switches profiles.
//
//   ensure_cloud_dataset  finds the account's newest cloud-linked profile or
//                         creates an empty one (a plain sign-in);
//   create_cloud_dataset  creates a new cloud-linked profile as a copy of the
//                         active local profile: its database and its AI
//                         credentials (a sign-in that carries the data over).
//
// Guarantees:
//   1. Both hold REGISTRY_LOCK from before the registry is read until after
//      the write and any clean-up; the DbState lock is only ever taken
//      inside it (lock order: registry first).
//   2. After any failure the registry file is unchanged and no new profile
//      folder remains; a failed copy also leaves no AI credentials under the
//      new id. The folder is built under a temporary name and listed last,
//      as for local profiles (local_datasets.hpp), so a crash leaves nothing
//      that start-up does not remove (credentials included). The source profile is never changed, apart from the
//      checkpoint of its write-ahead log.
//   3. The copied database is a consistent snapshot of the source: it is
//      taken with SQLite's online backup API from the live connection while
//      the DbState lock is held, so no write of this process can land in the
//      middle of it.
#pragma once

#include <chrono>
#include <filesystem>
#include <optional>
#include <string_view>

#include "core/error.hpp"
#include "platform/credential_store.hpp"
#include "storage/datasets.hpp"
#include "storage/db_state.hpp"

namespace lodra::storage::datasets {

inline constexpr char const* kSourceDatasetField = "source_dataset_id";
inline constexpr char const* kSourceNotOpenMessage =
    "The profile you started migrating is no longer open. Please try again.";

// The entry of a new cloud-linked profile: a fresh id, the label as given,
// kind cloud-linked, the account subject, `linked_from` (absent for an empty
// profile), not the default, created now.
Dataset new_cloud_dataset_entry(std::string_view cognito_sub, std::string_view label,
                                std::optional<std::string_view> linked_from);

// Milliseconds since 1970-01-01 UTC of an RFC 3339 time ("T", "t" or a space
// between date and time; "Z", "z" or a numeric offset; any number of fraction
// digits, truncated to whole milliseconds); nothing when the text is not one.
std::optional<std::chrono::milliseconds> parse_rfc3339_millis(std::string_view text);

// The account's cloud-linked profile: among the entries with a usable id,
// kind cloud-linked and exactly this subject, the one created last (an
// unparsable `created_at` counts as earliest; of equal times the later entry
// in the file wins), returned unchanged and without writing anything. With
// no such entry a new empty profile is created (folder, database with every
// migration, registry entry) and returned.
Result<Dataset> ensure_cloud_dataset(std::filesystem::path const& app_dir, std::string_view cognito_sub,
                                     std::string_view label);

// Creates a new cloud-linked profile from the source profile, which must be
// the active one in `db_state`: its database is checkpointed and copied, its
// AI credentials are copied (a source without any is fine), the copy is
// opened once to apply any migration it lacks, and the entry is appended.
// Refusals of the source carry the field "source_dataset_id":
// "Unknown dataset: {}" when no entry has exactly that id, and
// kSourceNotOpenMessage when no profile or another one is active. Further
// failures: the poisoned-lock error, AppError::NotConfigured (source active
// but no connection open), the checkpoint's database error, AppError::File
// "Failed to copy the profile database: {}", and those of
// ai::copy_ai_credentials, ensure_dataset_id_free, folder creation, opening
// the database and the registry writer.
Result<Dataset> create_cloud_dataset(std::filesystem::path const& app_dir, std::string_view source_dataset_id,
                                     std::string_view cognito_sub, std::string_view label, storage::DbState& db_state,
                                     platform::CredentialStore& credentials);

} // namespace lodra::storage::datasets
