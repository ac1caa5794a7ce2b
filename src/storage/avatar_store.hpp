// The profile pictures of signed-in accounts: one row per account in a small
// SQLite file of its own, "avatars.db" in the profiles folder (the
// application-data folder plus "profiles"), so the picture belongs to the
// account whichever profile is active.
//
// Guarantees:
// 1. A read never creates the folder or the file; the first write does.
// 2. No connection lives between calls: every operation opens the file
//    (declaring the table each time), uses it and closes it. Concurrent
//    callers are ordered by SQLite's file lock (5-second busy wait).
// 3. The table's named constraints hold every row to 1..kAvatarPayloadCeiling
//    bytes and the two picture types, whoever writes the file.
// 4. A failure before the upsert leaves the stored picture unchanged.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "core/error.hpp"
#include "db/connection.hpp"

namespace lodra::storage::avatar_store {

inline constexpr char const* kAvatarDbFileName = "avatars.db";
inline constexpr char const* kProfilesFolderName = "profiles";
// 64 KiB exactly: the largest thumbnail the picture routine produces.
inline constexpr std::uint32_t kAvatarPayloadCeiling = 65'536;

// One row as read.
struct StoredAvatar {
    std::vector<std::byte> image_bytes;
    std::string mime_type;   // "image/png" or "image/jpeg"
    std::string uploaded_at; // SQLite's UTC "YYYY-MM-DD HH:MM:SS"
};

// A picture reduced and ready to store.
struct PreparedAvatar {
    std::vector<std::byte> image_bytes;
    std::string mime_type;
};

// The table statement, with the payload ceiling written into it.
std::string create_table_sql();

// Creates the folder (and parents) and opens "avatars.db" in it, creating
// the file, with the table declared. AppError::File "Failed to create
// profiles dir: ..." or AppError::Database (also "unable to open database
// file" when the name is taken by something other than a regular file).
Result<db::Connection> open_avatar_db(std::filesystem::path const& folder);

// The account's picture, or none (also when "avatars.db" does not exist,
// which is then left uncreated).
Result<std::optional<StoredAvatar>> get_avatar(std::filesystem::path const& folder, std::string_view account_id);

// Inserts or replaces the account's picture, stamped with SQLite's current
// UTC time, and gives the row as read back on a second connection.
Result<StoredAvatar> save_avatar(std::filesystem::path const& folder, std::string_view account_id,
                                 std::span<std::byte const> image_bytes, std::string_view mime_type);

// Checks the picked file and reduces it to a thumbnail of at most
// kAvatarPayloadCeiling bytes. The picture checks' errors pass unchanged; a
// picture that does not decode or does not reduce far enough gives
// AppError::Validation "user_avatar_unprocessable".
Result<PreparedAvatar> prepare_avatar_image(std::filesystem::path const& picked_file);

} // namespace lodra::storage::avatar_store
