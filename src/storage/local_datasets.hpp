// Creating, relabelling and deleting local profiles in the registry. Each
// operation holds REGISTRY_LOCK from before it reads the registry until after
// its last write and clean-up, so two of them never interleave and every
// label number below 4294967295 is issued at most once.
//
// The label counter only ever rises: creation raises it before anything else
// is created, deletion raises it (to the highest number still in use) before
// anything is removed. A failure after that point leaves it raised, so a
// number is never issued twice.
#pragma once

#include <filesystem>
#include <functional>
#include <optional>
#include <string_view>

#include "core/error.hpp"
#include "storage/datasets.hpp"

namespace lodra::storage::datasets {

inline constexpr std::size_t kMaxLabelLength = 80;

// Creates a local profile: number N, its folder and database (all migrations
// applied, then closed), then its registry entry. On a failure after the
// folder exists, the folder is removed again.
Result<Dataset> create_local_dataset(std::filesystem::path const& app_dir);

// The last steps of creating any profile, local or cloud-linked: creates its
// folder, its database (every migration applied, then closed) and appends
// its entry to `entries` and the registry. On a failure after the folder
// exists, the folder is removed again. The caller holds REGISTRY_LOCK.
Result<void> add_new_profile(std::filesystem::path const& app_dir, std::vector<Dataset>& entries,
                             Dataset const& dataset);

// Gives a profile a new label (trimmed of Unicode white space, 1 to 80
// scalar values). Cloud-linked profiles keep the label of their account.
Result<Dataset> rename_dataset(std::filesystem::path const& app_dir, std::string_view dataset_id,
                               std::string_view label);

// Forgets whatever else a deleted profile left behind (its AI credentials).
// Called under REGISTRY_LOCK after the entry is gone; it must not fail.
using ForgetDataset = std::function<void(std::string_view dataset_id)>;

// Deletes a local profile that is not the default and not the active one:
// raises the counter, removes its folder, removes its entry, then calls
// `forget`. Refusals are AppError::Validation with field "dataset_id".
Result<void> delete_dataset(std::filesystem::path const& app_dir, std::string_view dataset_id,
                            std::optional<std::string_view> active_id, ForgetDataset const& forget);

} // namespace lodra::storage::datasets
