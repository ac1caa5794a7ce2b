// What start-up does about the files that a process killed in the middle of
// a multi-step change may have left in the application-data folder. Only
// what a crash provably left is removed, each recognised by a name that
// nothing else uses; anything a person may still need is kept and reported.
//
//   removed  "datasets/<id>.creating"  an unfinished creation (never listed)
//            "datasets/<id>.deleting"  a deletion that had already unlisted it
//            "*.json.tmp"              the atomic JSON writer's temporary files,
//                                      at the root and in "profiles"
//            "lodra.db.restoring"      a restore's staged copy, in the folder of
//                                      every listed profile
//   kept,    "datasets/<id>"           a profile folder the registry does not
//   at WARN                            list: it may be a profile the person
//                                      still wants
//            "lodra.db.pre-restore"    the database as it was before an
//            "lodra.db.pre-restore.kept"  interrupted restore (the second
//                                      name is where a later restore set it
//                                      aside), until the next successful
//                                      restore removes it
//            a ".creating" or ".deleting" folder of an id the registry lists,
//            which no crash can leave
//
// Removals are logged at INFO. A removal that fails is logged at WARN and
// tried again at the next start; nothing here stops the program starting.
#pragma once

#include <filesystem>
#include <span>

#include "storage/datasets.hpp"
#include "storage/local_datasets.hpp"

namespace lodra::storage {

// Removes the "*.json.tmp" files that an interrupted json::write_json_atomic
// left in `folder` (not below it). Start-up calls it for every folder that a
// subsystem writes JSON documents into; a missing folder is fine.
void remove_interrupted_json_writes(std::filesystem::path const& folder);

// Runs once at start-up, after the registry is ensured and before any
// command can run. `listed` is the registry as start-up read it; `forget`
// deletes what else a removed profile may have stored (its AI credentials).
void clean_up_crash_leftovers(std::filesystem::path const& app_dir, std::span<datasets::Dataset const> listed,
                              datasets::ForgetDataset const& forget);

} // namespace lodra::storage
