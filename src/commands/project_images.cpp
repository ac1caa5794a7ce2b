// The project pictures of commands/projects.hpp.
#include <filesystem>

#include "commands/projects.hpp"
#include "commands/side_records.hpp"
#include "core/base64.hpp"
#include "core/picture_file.hpp"

namespace lodra::commands::projects {

// The picture checks and thumbnails are the codec's, shared with profile pictures.
using namespace ::lodra::image;

namespace {

constexpr char const* kImageEntity = "project_image";

std::optional<db::projects::Thumbnail> stored_form(std::optional<ThumbnailImage> thumbnail) {
    if (!thumbnail) return std::nullopt;
    return db::projects::Thumbnail{std::move(thumbnail->bytes), std::move(thumbnail->mime_type)};
}

void write_audit(db::Connection& connection, db::audit::Change change) {
    SideRecords records(connection, kLogTarget);
    records.audit(std::move(change));
    records.write();
}

} // namespace

Result<std::string> read_image_file(std::string file_path) {
    return validate_project_image(std::filesystem::path(file_path));
}

Result<db::projects::ProjectImageMeta> set_project_image(storage::DbState& state, std::int64_t project_id,
                                                         std::string file_path) {
    std::filesystem::path const path(file_path);
    auto const picture = TRY(validate_image_file(path));
    auto const file_name = TRY(validate_project_image(path));
    // Decoding may take long; every other database command waits while the
    // lock is held, so the thumbnail is made before it is taken.
    auto thumbnail = stored_form(make_thumbnail(picture.bytes, picture.kind));
    return state.with_database([&](db::Connection& connection) -> Result<db::projects::ProjectImageMeta> {
        auto meta = TRY(db::projects::set_project_image(connection, project_id, image::mime_text(picture.kind),
                                                        file_name, picture.bytes, std::move(thumbnail)));
        write_audit(connection, {kImageEntity, project_id, "set", std::nullopt, meta.audit_text()});
        return meta;
    });
}

Result<std::optional<db::projects::ProjectImage>> get_project_image(storage::DbState& state, std::int64_t project_id) {
    auto stored = TRY(state.with_database(
        [&](db::Connection& connection) { return db::projects::get_project_image(connection, project_id); }));
    if (!stored) return std::nullopt;
    // A stored picture that fails the checks of a picked file (one from a
    // restored backup, say) is shown as missing rather than handed to the
    // page to decode.
    if (!stored_picture_is_usable(stored->bytes, stored->meta.mime_type)) return std::nullopt;
    return db::projects::ProjectImage{std::move(stored->meta), base64::encode(stored->bytes)};
}

Result<void> remove_project_image(storage::DbState& state, std::int64_t project_id) {
    return state.with_database([&](db::Connection& connection) -> Result<void> {
        auto const stored = TRY(db::projects::get_project_image(connection, project_id));
        if (!stored) return {};
        TRY(db::projects::delete_project_image(connection, project_id));
        write_audit(connection, {kImageEntity, project_id, "remove", stored->meta.audit_text(), std::nullopt});
        return {};
    });
}

Result<std::vector<db::projects::ProjectThumbnail>> get_project_thumbnails(storage::DbState& state) {
    // Each picture is read under the lock, decoded without it, and its
    // thumbnail stored under the lock again, one picture at a time.
    auto const missing = TRY(state.with_database(db::projects::list_images_missing_thumbnail));
    for (auto const project_id : missing) {
        auto const stored = TRY(state.with_database(
            [&](db::Connection& connection) { return db::projects::get_project_image(connection, project_id); }));
        if (!stored) continue;
        auto const kind = kind_of_stored(stored->meta.mime_type);
        if (!kind) continue;
        auto thumbnail = stored_form(make_thumbnail(stored->bytes, *kind));
        if (!thumbnail) continue;
        TRY(state.with_database([&](db::Connection& connection) {
            return db::projects::store_thumbnail(connection, project_id, stored->bytes, std::move(*thumbnail));
        }));
    }
    return state.with_database(db::projects::list_thumbnails);
}

} // namespace lodra::commands::projects
