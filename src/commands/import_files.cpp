/*
 * Checks, stages and reads the files a statement import works on. A chosen file goes through
 * validate_cc_file; a pasted picture is decoded and written to the active profile's staging
 * folder, replacing earlier pastes. The import then calls check_import_path, which keeps it out of
 * application data other than its own profile's staging folder, before read_statement_file loads
 * the bytes. The size limit is applied at each entry, since a file can change between the check
 * and the read.
 */
#include "commands/import_files.hpp"

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <system_error>
#include <vector>

#include <fcntl.h>
#include <unistd.h>

#include "commands/datasets.hpp"
#include "core/base64.hpp"
#include "core/clock.hpp"
#include "core/full_case.hpp"
#include "core/logging.hpp"
#include "core/regular_file.hpp"
#include "core/text.hpp"
#include "storage/datasets.hpp"

namespace lodra::commands::import {

namespace fs = std::filesystem;

namespace {

// A folder is one more thing that is not a regular file: the statement's
// refusal names it so rather than in the system's words.
AppError unreadable_statement(files::FileRefusal const& refusal) {
    if (refusal.error_number == EISDIR)
        return AppError::file(std::string("Cannot read file: ") + files::FileRefusal::kNotRegularText);
    return AppError::file("Cannot read file: " + refusal.text);
}

// Raised once per paste, so two pastes in the same nanosecond get two names.
std::atomic<std::uint64_t> paste_counter{0};

// Compares exactly, so callers pass the extension in lower case and without its dot.
bool is_statement_extension(std::string_view extension) {
    return extension == "png" || extension == "jpg" || extension == "jpeg" || extension == "pdf";
}

// Narrower than the list for chosen files: a paste is a screenshot, so pdf is left out.
bool is_picture_extension(std::string_view extension) {
    return extension == "png" || extension == "jpg" || extension == "jpeg";
}

std::string system_text(int error_number) { return std::error_code(error_number, std::generic_category()).message(); }

// The pasted extension as a file name ends with it: blanks around it and
// leading dots removed, lower case.
std::string normalise_paste_extension(std::string_view extension) {
    // Blanks go first, so that dots behind them are reached: " .PNG " becomes "png".
    auto trimmed = text::trim_white_space(extension);
    while (!trimmed.empty() && trimmed.front() == '.') trimmed.remove_prefix(1);
    return text::to_lower_full(trimmed);
}

std::uint64_t nanoseconds_since_epoch() {
    auto const since = clock::now().time_since_epoch();
    // A clock set before 1970 gives a negative count, which would wrap to a huge unsigned number.
    // The paste counter still keeps names apart within one run when this answers 0.
    if (since.count() < 0) return 0;
    return static_cast<std::uint64_t>(std::chrono::duration_cast<std::chrono::nanoseconds>(since).count());
}

Result<void> write_new_file(fs::path const& path, std::span<std::byte const> bytes) {
    // O_TRUNC empties a file that already has this name, so no old bytes remain behind shorter new
    // content.
    int const fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0) return fail(AppError::file("Failed to write clipboard image: " + system_text(errno)));
    files::OpenFile file(fd);
    std::size_t written = 0;
    // One write may take only part of the bytes, so each round continues at the offset reached:
    // after 4096 of 10000 bytes, the next asks for the remaining 5904. An interrupted call has
    // written nothing and is repeated.
    while (written < bytes.size()) {
        auto const done = ::write(file.fd(), bytes.data() + written, bytes.size() - written);
        if (done < 0) {
            if (errno == EINTR) continue;
            return fail(AppError::file("Failed to write clipboard image: " + system_text(errno)));
        }
        written += static_cast<std::size_t>(done);
    }
    return {};
}

// Whether `inner` is `outer` or lies below it, compared component by
// component, so "/a/bc" is not inside "/a/b".
bool lies_within(fs::path const& inner, fs::path const& outer) {
    // The comparison is on the text of the paths alone and resolves neither ".." nor links, so
    // callers should pass canonical paths. If `inner` ends first, as "/a" does against "/a/b", it
    // is not inside.
    auto inner_part = inner.begin();
    for (auto const& outer_part : outer) {
        if (outer_part.empty()) continue; // a trailing separator
        if (inner_part == inner.end() || *inner_part != outer_part) return false;
        ++inner_part;
    }
    return true;
}

} // namespace

OrderedJson CcFileInfo::to_json() const {
    OrderedJson object = OrderedJson::object();
    object["file_name"] = file_name;
    object["file_path"] = file_path;
    object["file_size"] = file_size;
    return object;
}

OrderedJson SavedClipboardImage::to_json() const {
    OrderedJson object = OrderedJson::object();
    object["file_path"] = file_path;
    return object;
}

std::string lower_extension(fs::path const& path) {
    // A name such as ".pdf" counts as all stem and has no extension, and "scan." yields just the
    // dot; both give an empty result, which validate_cc_file refuses. "Scan.PDF" gives "pdf".
    auto const extension = path.filename().extension().native();
    if (extension.size() < 2 || !text::is_valid_utf8(extension)) return {};
    return text::to_lower_full(std::string_view(extension).substr(1));
}

Result<CcFileInfo> validate_cc_file(std::string file_path) {
    fs::path const path(file_path);
    std::error_code error;
    (void)fs::status(path, error);
    // Every failure of the lookup gets this answer, a folder that may not be searched included.
    if (error) return fail(AppError::file("File not found"));
    if (!is_statement_extension(lower_extension(path))) return fail(AppError::file("Only images and PDFs supported"));

    // The size is read in a second look; a file removed in between is
    // reported as unreadable rather than missing, and a pipe or a device
    // (which has no size to read) as not a regular file, as the import says.
    if (auto const regular = files::check_regular_file(path); !regular)
        return fail(unreadable_statement(regular.error()));
    auto const size = fs::file_size(path, error);
    if (error) return fail(AppError::file("Cannot read file: " + error.message()));
    // The limit itself is allowed; only a larger file is refused, as in read_statement_file.
    if (size > kMaxStatementFileBytes) return fail(AppError::file(kFileTooLargeMessage));

    CcFileInfo info;
    auto const name = path.filename().native();
    // The name is for display, so one that is empty or not valid UTF-8 is replaced instead of
    // failing the check.
    info.file_name = name.empty() || !text::is_valid_utf8(name) ? "unknown" : name;
    info.file_path = std::move(file_path);
    info.file_size = size;
    return info;
}

fs::path staging_folder(fs::path const& app_data_dir, std::string_view profile_id) {
    // save_import_clipboard_image ends its folder with the same constant; if the two differed,
    // check_import_path would refuse pasted pictures.
    return storage::datasets::dataset_dir(app_data_dir, profile_id) / kStagingFolderName;
}

void remove_pasted_images(fs::path const& folder) {
    std::error_code error;
    fs::directory_iterator entries(folder, error);
    // A folder that cannot be listed ends the clean-up quietly, as nothing here may stop a paste.
    if (error) return;
    for (fs::directory_iterator const end; entries != end; entries.increment(error)) {
        if (error) return;
        auto const name = text::to_valid_utf8(entries->path().filename().native());
        // Only names with the paste prefix are removed; anything else in the folder stays.
        if (!name.starts_with(kPastePrefix)) continue;
        std::error_code ignored;
        // A paste that cannot be removed only stays behind; the new one is
        // still written.
        (void)fs::remove(entries->path(), ignored);
    }
}

Result<SavedClipboardImage> save_import_clipboard_image(Host& host, std::string bytes_base64, std::string extension) {
    auto const ext = normalise_paste_extension(extension);
    if (!is_picture_extension(ext)) return fail(AppError::file("Only PNG and JPEG screenshots can be pasted"));

    auto const bytes = base64::decode(text::trim_white_space(bytes_base64));
    if (!bytes) return fail(AppError::file("Invalid clipboard image data"));
    if (bytes->empty()) return fail(AppError::file("Clipboard image is empty"));
    if (bytes->size() > kMaxStatementFileBytes) return fail(AppError::file(kFileTooLargeMessage));

    auto const folder = TRY(datasets::active_dataset_dir(host)) / kStagingFolderName;
    std::error_code error;
    fs::create_directories(folder, error);
    if (error) return fail(AppError::file("Failed to create imports directory: " + error.message()));
    // Runs after the new picture has been decoded and its size checked, so a refused paste leaves
    // the earlier one in place. It must also come before the write, because the new file carries
    // the same prefix and would be removed with the others.
    remove_pasted_images(folder);

    // The prefix has to lead the name, since remove_pasted_images finds old pastes by it. The time
    // separates pastes of different runs, the counter those of one run.
    auto const name = fmt::format("{}{}-{}.{}", kPastePrefix, nanoseconds_since_epoch(),
                                  paste_counter.fetch_add(1, std::memory_order_relaxed), ext);
    auto const path = folder / name;
    TRY(write_new_file(path, *bytes));
    if (!text::is_valid_utf8(path.native())) return fail(AppError::file("Invalid clipboard image path"));

    log::info(kLogTarget, "Saved clipboard import image to the staging directory");
    return SavedClipboardImage{path.native()};
}

Result<void> check_import_path(fs::path const& app_data_dir, std::string_view profile_id, std::string_view file_path) {
    std::error_code error;
    // Both sides are made canonical so that they compare component by component; with a link left
    // in the application folder's path, a file inside it would look as if it lay outside.
    auto app_dir = fs::canonical(app_data_dir, error);
    if (error) app_dir = app_data_dir;
    auto const staging = staging_folder(app_dir, profile_id);

    // Links and ".." are resolved first, so a link in a download folder that points into
    // application data is judged by its target.
    auto const file = fs::canonical(fs::path(file_path), error);
    if (error) return fail(AppError::file("Cannot read file: " + error.message()));
    // A file outside the application folder passes, as does one in this profile's staging folder.
    // Another profile's pasted picture, or any other file under the application folder, is
    // refused.
    if (lies_within(file, app_dir) && !lies_within(file, staging))
        return fail(AppError::file("Import file does not belong to the active profile"));
    return {};
}

Result<std::string> read_statement_file(fs::path const& path) {
    auto file = files::open_regular_file(path);
    if (!file) return fail(unreadable_statement(file.error()));
    // Reading one byte past the limit tells a file of exactly the limit, which is accepted, from a
    // larger one, without loading all of the larger one.
    auto bytes = files::read_up_to(*file, kMaxStatementFileBytes + 1);
    if (!bytes) return fail(AppError::file("Cannot read file: " + bytes.error()));
    if (bytes->size() > kMaxStatementFileBytes) return fail(AppError::file(kFileTooLargeMessage));
    // The length is given explicitly because pictures and PDFs can contain zero bytes, at which a
    // plain C string would end.
    return std::string(reinterpret_cast<char const*>(bytes->data()), bytes->size());
}

} // namespace lodra::commands::import
