// The statement file of an import and what surrounds it: checking a picked
// file, staging a pasted screenshot in the active profile's "imports" folder,
// refusing a statement path inside the application-data folder that is not
// the active profile's staging folder, and reading the statement's bytes.
//
// The core never looks inside a statement file: the extension alone decides
// what it is. The staging folder holds at most the last pasted picture; each
// paste removes the earlier "paste-*" files.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>

#include "commands/host.hpp"
#include "core/error.hpp"
#include "core/json.hpp"

namespace lodra::commands::import {

inline constexpr std::string_view kLogTarget = "lodra_lib::commands::import";

// The largest statement file or pasted picture accepted (20 MiB); a file of
// exactly this size passes.
inline constexpr std::uintmax_t kMaxStatementFileBytes = 20ull * 1024 * 1024;
inline constexpr char const* kFileTooLargeMessage = "File exceeds 20MB size limit";
inline constexpr char const* kStagingFolderName = "imports";
inline constexpr std::string_view kPastePrefix = "paste-";

// The reply of "validate_cc_file".
struct CcFileInfo {
    std::string file_name;
    std::string file_path;
    std::uint64_t file_size = 0;
    OrderedJson to_json() const;
};

// The reply of "save_import_clipboard_image".
struct SavedClipboardImage {
    std::string file_path;
    OrderedJson to_json() const;
};

// "validate_cc_file": the file exists (else "File not found"), its extension
// is png, jpg, jpeg or pdf in any letter case (else "Only images and PDFs
// supported"), and it holds at most 20 MiB. Takes no lock.
Result<CcFileInfo> validate_cc_file(std::string file_path);

// "save_import_clipboard_image": checks the extension before decoding, then
// the strict Base64 and the size, then writes the picture as
// "paste-<ns since epoch>-<counter>.<ext>" into the active profile's staging
// folder after removing the earlier pastes. The DbState lock is held only
// while the active profile id is read.
Result<SavedClipboardImage> save_import_clipboard_image(Host& host, std::string bytes_base64, std::string extension);

// The active profile's staging folder under an application-data folder.
std::filesystem::path staging_folder(std::filesystem::path const& app_data_dir, std::string_view profile_id);

// Deletes every entry of `folder` whose name begins with "paste-"; what
// cannot be listed or deleted is skipped.
void remove_pasted_images(std::filesystem::path const& folder);

// Refuses, with AppError::File "Import file does not belong to the active
// profile", a statement whose canonical path lies inside the (canonical)
// application-data folder but outside the active profile's staging folder;
// paths are compared by whole components. A path that cannot be resolved is
// "Cannot read file: <system text>".
Result<void> check_import_path(std::filesystem::path const& app_data_dir, std::string_view profile_id,
                               std::string_view file_path);

// The whole statement file, read only when it is a regular file now (links
// followed) and never past 20 MiB + 1 byte: "Cannot read file: <reason>"
// (the reason "not a regular file" for a pipe, folder or device) or "File
// exceeds 20MB size limit". A pipe or /dev/zero thus never holds a worker.
Result<std::string> read_statement_file(std::filesystem::path const& path);

// The lower-cased extension of the path's final component, without the dot;
// empty when there is none or it is not valid UTF-8.
std::string lower_extension(std::filesystem::path const& path);

} // namespace lodra::commands::import
