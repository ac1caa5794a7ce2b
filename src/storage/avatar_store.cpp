#include "storage/avatar_store.hpp"

#include <system_error>

#include <sys/stat.h>

#include <fmt/format.h>

#include "core/picture_file.hpp"
#include "storage/account_id.hpp"

namespace lodra::storage::avatar_store {

namespace {

constexpr char const* kSelectSql =
    "SELECT image_bytes, mime_type, uploaded_at FROM user_avatars WHERE cognito_sub = ?1";

constexpr char const* kUpsertSql = "INSERT INTO user_avatars (cognito_sub, image_bytes, mime_type, uploaded_at)\n"
                                   "             VALUES (?1, ?2, ?3, datetime('now'))\n"
                                   "             ON CONFLICT(cognito_sub) DO UPDATE SET\n"
                                   "                 image_bytes = excluded.image_bytes,\n"
                                   "                 mime_type = excluded.mime_type,\n"
                                   "                 uploaded_at = excluded.uploaded_at";

} // namespace

std::string create_table_sql() {
    return fmt::format("CREATE TABLE IF NOT EXISTS user_avatars (\n"
                       "    cognito_sub TEXT PRIMARY KEY,\n"
                       "    image_bytes BLOB NOT NULL,\n"
                       "    mime_type TEXT NOT NULL,\n"
                       "    uploaded_at TEXT NOT NULL DEFAULT (datetime('now')),\n"
                       "    CONSTRAINT user_avatars_payload_positive CHECK (length(image_bytes) > 0),\n"
                       "    CONSTRAINT user_avatars_payload_ceiling CHECK (length(image_bytes) <= {}),\n"
                       "    CONSTRAINT user_avatars_mime_allowed CHECK (mime_type IN ('image/png', 'image/jpeg'))\n"
                       ")",
                       kAvatarPayloadCeiling);
}

Result<db::Connection> open_avatar_db(std::filesystem::path const& folder) {
    std::error_code error;
    std::filesystem::create_directories(folder, error);
    if (error) return fail(AppError::file(fmt::format("Failed to create profiles dir: {}", error.message())));

    // Something other than a file under the name (a folder, a named pipe that
    // would block the reading worker for good) is refused as SQLite refuses
    // a file it cannot open, before SQLite touches it.
    auto const file = folder / kAvatarDbFileName;
    auto const kind = std::filesystem::status(file, error).type();
    if (kind != std::filesystem::file_type::not_found && kind != std::filesystem::file_type::regular)
        return fail(AppError::database("unable to open database file"));

    // The file keeps SQLite's default rollback journal: no PRAGMA is set.
    auto connection = TRY(db::Connection::open(file));
    TRY(connection.execute_batch(create_table_sql()));
    return connection;
}

Result<std::optional<StoredAvatar>> get_avatar(std::filesystem::path const& folder, std::string_view account_id) {
    TRY(validate_account_id(account_id));

    // A file whose metadata cannot be read was never created: nothing is
    // stored, and opening it would create it.
    struct stat metadata {};
    if (::stat((folder / kAvatarDbFileName).c_str(), &metadata) != 0) return std::optional<StoredAvatar>();

    auto connection = TRY(open_avatar_db(folder));
    auto statement = TRY(connection.prepare(kSelectSql));
    TRY(statement.bind(1, account_id));
    if (!TRY(statement.step())) return std::optional<StoredAvatar>();
    return std::optional<StoredAvatar>(StoredAvatar{.image_bytes = statement.column_blob(0),
                                                    .mime_type = statement.column_text(1),
                                                    .uploaded_at = statement.column_text(2)});
}

Result<StoredAvatar> save_avatar(std::filesystem::path const& folder, std::string_view account_id,
                                 std::span<std::byte const> image_bytes, std::string_view mime_type) {
    TRY(validate_account_id(account_id));

    auto connection = TRY(open_avatar_db(folder));
    // Autocommit: the one statement is its own transaction.
    TRY(connection.execute(kUpsertSql, account_id, db::Blob(image_bytes), mime_type));

    // Read back on a second connection while the first is still open, so the
    // reply is what the file now holds.
    auto stored = TRY(get_avatar(folder, account_id));
    if (!stored) return fail(AppError::database("The stored profile picture could not be read back"));
    return std::move(*stored);
}

Result<PreparedAvatar> prepare_avatar_image(std::filesystem::path const& picked_file) {
    auto validated = TRY(image::validate_image_file(picked_file));
    auto thumbnail = image::make_thumbnail(validated.bytes, validated.kind);
    if (!thumbnail)
        return fail(AppError::validation("That image could not be prepared as a profile picture.",
                                         "user_avatar_unprocessable"));
    // The picked file's bytes go no further than this function.
    return PreparedAvatar{.image_bytes = std::move(thumbnail->bytes), .mime_type = std::move(thumbnail->mime_type)};
}

} // namespace lodra::storage::avatar_store
