/*
 * Decides whether a file may be attached to a chat message and loads its bytes. The type is judged
 * from the extension alone, before the disk is touched; the checks on the file itself follow.
 * validate_chat_attachment stops there and returns the file name, while load_chat_attachment runs
 * both checks again and then reads the content under the same size limit.
 */
#include "commands/chat_attachments.hpp"

#include <sys/stat.h>

#include <array>
#include <optional>

#include "core/full_case.hpp"
#include "core/record_json.hpp"
#include "core/regular_file.hpp"
#include "core/text.hpp"

namespace lodra::commands::chat {

namespace {

using ai::AttachmentKind;
using ai::DocumentFormat;
using ai::ImageFormat;

struct ExtensionRow {
    std::string_view extension;
    AttachmentType type;
};

// The format is stored as a bare number that has meaning only together with its kind; building the
// pair here keeps the two matched.
constexpr auto image(ImageFormat format) { return AttachmentType{AttachmentKind::Image, std::uint8_t(format)}; }
constexpr auto document(DocumentFormat format) {
    return AttachmentType{AttachmentKind::Document, std::uint8_t(format)};
}

// Entries are lower case and have no dot, because attachment_kind compares them with trimmed,
// lower-cased text.
constexpr std::array<ExtensionRow, 8> kExtensions = {{
    {"png", image(ImageFormat::Png)},
    {"jpg", image(ImageFormat::Jpeg)},
    {"jpeg", image(ImageFormat::Jpeg)},
    {"pdf", document(DocumentFormat::Pdf)},
    {"csv", document(DocumentFormat::Csv)},
    {"txt", document(DocumentFormat::Txt)},
    {"xls", document(DocumentFormat::Xls)},
    {"xlsx", document(DocumentFormat::Xlsx)},
}};

AppError unsupported_type() {
    return AppError::validation("That file type cannot be attached to a chat message.", "attachment_unsupported_type");
}
AppError unreadable() { return AppError::validation("That file could not be read.", "attachment_unreadable"); }
AppError empty() { return AppError::validation("That file is empty.", "attachment_empty"); }
AppError too_large() { return AppError::validation("That file is larger than 4 MB.", "attachment_too_large"); }

// The last component of the path; a trailing slash does not count as one.
std::optional<std::string_view> file_name_of(std::string_view path) {
    while (path.size() > 1 && path.back() == '/') path.remove_suffix(1);
    // "/tmp/a.pdf/" has lost its last slash by now and gives "a.pdf"; "/" alone leaves an empty
    // name and gives nothing.
    auto const slash = path.rfind('/');
    auto const name = slash == std::string_view::npos ? path : path.substr(slash + 1);
    if (name.empty() || name == "." || name == "..") return std::nullopt;
    return name;
}

// The text after the last dot; none for a name without a dot or whose only
// dot is its first character.
std::optional<std::string_view> extension_of(std::string_view name) {
    // "report.v2.csv" gives "csv" and ".pdf" gives nothing. "report." gives an empty text, which
    // matches no row later.
    auto const dot = name.rfind('.');
    if (dot == std::string_view::npos || dot == 0) return std::nullopt;
    return name.substr(dot + 1);
}

// Both ends matter: 1 byte and exactly kMaxAttachmentBytes pass.
Result<void> check_size(std::uint64_t size) {
    if (size == 0) return fail(empty());
    if (size > kMaxAttachmentBytes) return fail(too_large());
    return {};
}

// Steps 2 to 5 of the check: properties, regular file, size, name.
Result<std::string_view> check_file(std::string_view path) {
    struct stat properties {};
    // stat follows symbolic links, so a link to a regular file passes.
    if (::stat(std::string(path).c_str(), &properties) != 0) return fail(unreadable());
    if (!S_ISREG(properties.st_mode)) return fail(unreadable());
    TRY(check_size(static_cast<std::uint64_t>(properties.st_size)));
    auto const name = file_name_of(path);
    if (!name || !text::is_valid_utf8(*name)) return fail(unreadable());
    // A view into the caller's path, valid only as long as that text lives.
    return *name;
}

Result<std::string> read_bounded(std::string_view path) {
    auto file = files::open_regular_file(std::filesystem::path(std::string(path)));
    if (!file) return fail(unreadable());
    // Grown past the limit since the check: refused before a byte is read.
    struct stat opened {};
    // Asks the open file, not the path, so the answer holds even if the path now leads to another
    // file.
    if (::fstat(file->fd(), &opened) != 0) return fail(unreadable());
    TRY(check_size(static_cast<std::uint64_t>(opened.st_size)));
    // One byte more than allowed is requested, so a file still growing shows up as too large
    // instead of being cut at the limit.
    auto bytes = files::read_up_to(*file, kMaxAttachmentBytes + 1);
    if (!bytes) return fail(unreadable());
    TRY(check_size(bytes->size()));
    return std::string(reinterpret_cast<char const*>(bytes->data()), bytes->size());
}

} // namespace

OrderedJson AttachmentCheck::to_json() const { return record::to_json(*this); }

Result<AttachmentType> attachment_kind(std::string_view path) {
    auto const name = file_name_of(path);
    auto const extension = name ? extension_of(*name) : std::nullopt;
    // Checked before the case conversion, so broken UTF-8 never reaches it.
    if (!extension || !text::is_valid_utf8(*extension)) return fail(unsupported_type());
    auto const normalised = text::to_lower_full(text::trim_white_space(*extension));
    for (auto const& row : kExtensions)
        if (row.extension == normalised) return row.type;
    return fail(unsupported_type());
}

Result<AttachmentCheck> validate_chat_attachment(std::string file_path) {
    // The type goes first: a missing file with an unsupported extension is reported as
    // unsupported, not unreadable.
    TRY(attachment_kind(file_path));
    auto const name = TRY(check_file(file_path));
    // The name is copied because the view points into file_path, which ends with this call.
    return AttachmentCheck{std::string(name)};
}

Result<ai::AiAttachment> load_chat_attachment(std::string_view path) {
    auto const type = TRY(attachment_kind(path));
    TRY(check_file(path));
    auto bytes = TRY(read_bounded(path));
    return ai::AiAttachment{type.kind, type.format, std::move(bytes)};
}

} // namespace lodra::commands::chat
