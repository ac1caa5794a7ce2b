// Creating, relabelling and deleting local profiles in the registry. Each
// operation holds REGISTRY_LOCK from before it reads the registry until after
// its last write and clean-up, so two of them never interleave and every
// label number below 4294967295 is issued at most once.
//
// The label counter only ever rises: creation raises it before anything else
// is created, deletion raises it (to the highest number still in use) before
// anything is removed. A failure after that point leaves it raised, so a
// number is never issued twice.
//
// Crash order. The registry write is the moment a creation or a deletion
// takes effect, and every other step is placed so that a process killed
// between any two of them leaves the old state or the new one, plus at most
// a leftover that start-up can recognise by its name alone
// (storage/crash_leftovers.hpp):
//   create: raise the counter; build the folder and its database under the
//           temporary name "datasets/<id>.creating"; rename it to
//           "datasets/<id>" once complete; list the profile.
//   delete: raise the counter; unlist the profile; rename its folder to
//           "datasets/<id>.deleting"; forget its credentials; remove that
//           folder.
// A usable id has no '.', so neither temporary name can be a profile's.
// The one window left is between the rename into place and the registry
// write of a creation: it leaves a complete, empty profile folder that no
// entry lists, which start-up reports and leaves alone.
#pragma once

#include <filesystem>
#include <functional>
#include <optional>
#include <string_view>

#include "core/error.hpp"
#include "storage/datasets.hpp"

namespace lodra::storage::datasets {

inline constexpr std::size_t kMaxLabelLength = 80;
inline constexpr std::string_view kCreatingSuffix = ".creating";
inline constexpr std::string_view kDeletingSuffix = ".deleting";

// "datasets/<id>.creating" and "datasets/<id>.deleting".
std::filesystem::path creating_dir(std::filesystem::path const& app_dir, std::string_view dataset_id);
std::filesystem::path deleting_dir(std::filesystem::path const& app_dir, std::string_view dataset_id);

// The moments of creating and deleting a profile. A test hook is called just
// before each one; an error it returns is taken as that step's failure.
enum class ProfileStep {
    RaiseCounter,    // the label counter is about to be written
    BuildFolder,     // create: the temporary folder is about to be made
    MigrateDatabase, // create: its database is about to be created and migrated
    MoveIntoPlace,   // create: the complete folder is about to get its name
    ListProfile,     // create: the registry with the new entry is about to be written
    UnlistProfile,   // delete: the registry without the entry is about to be written
    SetFolderAside,  // delete: the folder is about to be renamed to its ".deleting" name
    RemoveFolder,    // delete: the set-aside folder is about to be removed
};

std::string_view step_name(ProfileStep step);

using ProfileHook = std::function<Result<void>(ProfileStep)>;

// Creates a local profile: number N, its folder and database (all migrations
// applied, then closed), then its registry entry. On a failure the folder is
// removed again.
Result<Dataset> create_local_dataset(std::filesystem::path const& app_dir, ProfileHook const& hook = {});

// Fills a new profile's folder; given the folder (under its temporary name).
using FillFolder = std::function<Result<void>(std::filesystem::path const& folder)>;

// The last steps of creating any profile, local or cloud-linked: builds its
// folder under the temporary name, lets `fill` put the database in (by
// default a new empty one), opens the database once so every migration is
// applied, moves the folder into place and appends the entry to `entries`
// and the registry. On a failure the folder (under either name) is removed
// again and `entries` is as it was. The caller holds REGISTRY_LOCK and has
// checked the id with ensure_dataset_id_free.
Result<void> add_new_profile(std::filesystem::path const& app_dir, std::vector<Dataset>& entries,
                             Dataset const& dataset, FillFolder const& fill = {}, ProfileHook const& hook = {});

// Gives a profile a new label (trimmed of Unicode white space, 1 to 80
// scalar values). Cloud-linked profiles keep the label of their account.
Result<Dataset> rename_dataset(std::filesystem::path const& app_dir, std::string_view dataset_id,
                               std::string_view label);

// Forgets whatever else a deleted profile left behind (its AI credentials).
// Called under REGISTRY_LOCK after the entry is gone; it must not fail.
using ForgetDataset = std::function<void(std::string_view dataset_id)>;

// Deletes a local profile that is not the default and not the active one:
// raises the counter, unlists it, sets its folder aside, calls `forget` and
// removes the folder (see "Crash order"). Refusals are AppError::Validation with field
// "dataset_id" and change nothing. Once the profile is unlisted the deletion
// stands: when its folder cannot then be set aside or removed, `forget` is
// still called and the reply is AppError::File "Failed to remove the profile
// directory: {}", telling the person that the data is still on disk; a
// folder that was set aside is removed at the next start.
Result<void> delete_dataset(std::filesystem::path const& app_dir, std::string_view dataset_id,
                            std::optional<std::string_view> active_id, ForgetDataset const& forget,
                            ProfileHook const& hook = {});

} // namespace lodra::storage::datasets
