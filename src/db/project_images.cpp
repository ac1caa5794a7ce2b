// The project pictures of db/projects.hpp (`project_images`).
#include "core/base64.hpp"
#include "core/record_json.hpp"
#include "db/aggregates.hpp"
#include "db/projects.hpp"

namespace lodra::db::projects {

namespace {

// The order is tied to read_meta, which reads these columns by position; change both together.
constexpr char const* kMetaColumns = "project_id, mime_type, original_filename, byte_size, uploaded_at";

// `first` is the index of project_id in the row; the other four columns must follow it directly.
ProjectImageMeta read_meta(Statement const& row, int first) {
    return {row.column_int64(first), row.column_text(first + 1), row.column_text(first + 2),
            row.column_int64(first + 3), row.column_text(first + 4)};
}

// The mime type first, then the size.
Result<void> check_thumbnail(Thumbnail const& thumbnail) {
    // Failures are database errors, not validation errors: they concern what the table may hold,
    // not a field the user filled in.
    if (thumbnail.mime_type != "image/png" && thumbnail.mime_type != "image/jpeg")
        return fail(AppError::database("Thumbnail mime type is not a stored image type"));
    // A thumbnail of exactly the ceiling size passes.
    if (thumbnail.bytes.size() > kMaxStoredThumbnailBytes)
        return fail(AppError::database("Thumbnail is larger than the stored ceiling"));
    return {};
}

} // namespace

OrderedJson ProjectImageMeta::to_json() const { return record::to_json(*this); }
void ProjectImageMeta::write_json(json::Writer& writer) const { record::write_json(*this, writer); }

// Leaves out the picture bytes and the project id. The keys are added in alphabetical order, which
// OrderedJson keeps, so equal metadata gives equal text.
std::optional<std::string> ProjectImageMeta::audit_text() const {
    OrderedJson value;
    value["byte_size"] = byte_size;
    value["mime_type"] = mime_type;
    value["original_filename"] = original_filename;
    value["uploaded_at"] = uploaded_at;
    auto text = json::to_compact(value);
    if (!text) return std::nullopt; // a file name that is not UTF-8
    return std::move(*text);
}

// The picture goes beside the metadata keys in one flat object, not in a nested one.
OrderedJson ProjectImage::to_json() const {
    auto json = meta.to_json();
    json["image_base64"] = image_base64;
    return json;
}

OrderedJson ProjectThumbnail::to_json() const { return record::to_json(*this); }
void ProjectThumbnail::write_json(json::Writer& writer) const { record::write_json(*this, writer); }

// A project without a picture is a normal answer here, an empty optional; get_project_image_meta
// treats the same case as an error.
Result<std::optional<StoredProjectImage>> get_project_image(Connection& connection, std::int64_t project_id) {
    auto statement = TRY(connection.prepare("SELECT project_id, image_bytes, mime_type, original_filename, byte_size, "
                                            "uploaded_at FROM project_images WHERE project_id = ?1"));
    TRY(statement.bind(1, project_id));
    if (!TRY(statement.step())) return std::optional<StoredProjectImage>{};
    StoredProjectImage image;
    // Filled by hand because the bytes sit in column 1, between the metadata columns, where
    // read_meta expects an unbroken run.
    image.meta = {statement.column_int64(0), statement.column_text(2), statement.column_text(3),
                  statement.column_int64(4), statement.column_text(5)};
    image.bytes = statement.column_blob(1);
    return std::optional<StoredProjectImage>(std::move(image));
}

Result<ProjectImageMeta> get_project_image_meta(Connection& connection, std::int64_t project_id) {
    auto statement =
        TRY(connection.prepare(std::string("SELECT ") + kMetaColumns + " FROM project_images WHERE project_id = ?1"));
    TRY(statement.bind(1, project_id));
    if (!TRY(statement.step())) return fail(AppError::database("Query returned no rows"));
    return read_meta(statement, 0);
}

// No thumbnail is valid and passes through; only one that is present gets checked.
Result<std::optional<Thumbnail>> validated_thumbnail(std::optional<Thumbnail> thumbnail) {
    if (thumbnail) TRY(check_thumbnail(*thumbnail));
    return thumbnail;
}

// Inserts or replaces the project's single picture, then returns the metadata as stored. The
// project and the thumbnail are checked first, so a refusal leaves the old picture in place.
Result<ProjectImageMeta> set_project_image(Connection& connection, std::int64_t project_id, std::string_view mime_type,
                                           std::string_view original_filename, std::span<std::byte const> bytes,
                                           std::optional<Thumbnail> thumbnail) {
    if (!TRY(project_is_active(connection, project_id)))
        return fail(AppError::validation("Project not found", "project_id"));
    auto const checked = TRY(validated_thumbnail(std::move(thumbnail)));
    std::optional<Blob> thumbnail_bytes;
    std::optional<std::string_view> thumbnail_mime;
    if (checked) {
        thumbnail_bytes = Blob(checked->bytes);
        // A view into `checked`, which must therefore stay alive until the statement below has
        // run.
        thumbnail_mime = checked->mime_type;
    }
    // On conflict each column is overwritten, the thumbnail ones too: without a new thumbnail they
    // become NULL, so the old picture's thumbnail cannot outlive it and
    // list_images_missing_thumbnail reports the project. Arguments bind in order, which makes the
    // time ?8 although it stands before ?6 in the VALUES list.
    TRY(connection.execute(
        "INSERT INTO project_images (project_id, image_bytes, mime_type, original_filename, byte_size, uploaded_at, "
        "thumbnail_bytes, thumbnail_mime) VALUES (?1, ?2, ?3, ?4, ?5, datetime(?8, 'unixepoch'), ?6, ?7) "
        "ON CONFLICT(project_id) DO UPDATE SET image_bytes = excluded.image_bytes, mime_type = excluded.mime_type, "
        "original_filename = excluded.original_filename, byte_size = excluded.byte_size, "
        "uploaded_at = excluded.uploaded_at, thumbnail_bytes = excluded.thumbnail_bytes, "
        "thumbnail_mime = excluded.thumbnail_mime",
        project_id, Blob(bytes), mime_type, original_filename, static_cast<std::int64_t>(bytes.size()), thumbnail_bytes,
        thumbnail_mime, aggregates::now_unix_seconds()));
    return get_project_image_meta(connection, project_id);
}

// Succeeds as well when there is no picture to delete, since the number of deleted rows is not
// looked at.
Result<void> delete_project_image(Connection& connection, std::int64_t project_id) {
    TRY(connection.execute("DELETE FROM project_images WHERE project_id = ?1", project_id));
    return {};
}

// Adds a thumbnail later to a picture already stored. `made_from` must be the exact bytes it was
// made from.
Result<void> store_thumbnail(Connection& connection, std::int64_t project_id, std::span<std::byte const> made_from,
                             Thumbnail thumbnail) {
    TRY(check_thumbnail(thumbnail));
    // Comparing the image bytes guards against a picture replaced in the meantime: the UPDATE then
    // matches no row, the new picture does not get the old one's thumbnail, and the call still
    // succeeds.
    TRY(connection.execute("UPDATE project_images SET thumbnail_bytes = ?2, thumbnail_mime = ?3 "
                           "WHERE project_id = ?1 AND image_bytes = ?4",
                           project_id, Blob(thumbnail.bytes), thumbnail.mime_type, Blob(made_from)));
    return {};
}

// The work list for store_thumbnail: read these ids, load each picture with get_project_image, and
// store what was made from it. Archived projects are left out.
Result<std::vector<std::int64_t>> list_images_missing_thumbnail(Connection& connection) {
    auto statement =
        TRY(connection.prepare("SELECT pi.project_id FROM project_images pi JOIN projects p ON p.id = pi.project_id "
                               "WHERE p.archived_at IS NULL AND pi.thumbnail_bytes IS NULL ORDER BY pi.project_id"));
    std::vector<std::int64_t> ids;
    while (TRY(statement.step())) ids.push_back(statement.column_int64(0));
    return ids;
}

// Pictures without a thumbnail are skipped, so the list can be shorter than the number of projects
// with pictures.
Result<std::vector<ProjectThumbnail>> list_thumbnails(Connection& connection) {
    auto statement = TRY(connection.prepare(
        "SELECT pi.project_id, pi.thumbnail_bytes, pi.thumbnail_mime FROM project_images pi "
        "JOIN projects p ON p.id = pi.project_id WHERE p.archived_at IS NULL AND pi.thumbnail_bytes IS NOT NULL "
        "AND pi.thumbnail_mime IS NOT NULL ORDER BY pi.project_id"));
    std::vector<ProjectThumbnail> thumbnails;
    while (TRY(statement.step()))
        thumbnails.push_back(
            {statement.column_int64(0), statement.column_text(2), base64::encode(statement.column_blob(1))});
    return thumbnails;
}

} // namespace lodra::db::projects
