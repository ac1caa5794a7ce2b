// The one file a chat message may carry: chosen by its extension (png, jpg,
// jpeg: images; pdf, csv, txt, xls, xlsx: documents), at least 1 byte and at
// most 4 MiB. The page checks a picked file with validate_chat_attachment;
// the turn checks it again and reads it with load_chat_attachment. The file
// is never copied or stored; its bytes travel in that turn's requests only.
//
// Every refusal is a Validation error whose field is the code
// ("attachment_unsupported_type", "attachment_unreadable",
// "attachment_empty", "attachment_too_large") and whose message is the text
// the page shows.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "ai/request.hpp"
#include "core/error.hpp"
#include "core/json.hpp"
#include "core/record.hpp"

namespace lodra::commands::chat {

inline constexpr std::uint64_t kMaxAttachmentBytes = 4ull * 1024 * 1024;

struct AttachmentCheck {
    std::string file_name; // the path's last component, spelled as given

    OrderedJson to_json() const;
};

struct AttachmentType {
    ai::AttachmentKind kind;
    std::uint8_t format; // ai::ImageFormat or ai::DocumentFormat, by kind
};

// The kind and format named by the file name's extension (trimmed, lower
// case), or "attachment_unsupported_type".
Result<AttachmentType> attachment_kind(std::string_view path);

// The command: the extension, then the file's properties (links followed);
// reads no content and needs no profile.
Result<AttachmentCheck> validate_chat_attachment(std::string file_path);

// The same checks, then the content: at most one byte more than the limit is
// read, so a file that grew past it after the check is refused, not held.
Result<ai::AiAttachment> load_chat_attachment(std::string_view path);

} // namespace lodra::commands::chat

namespace lodra {
template <>
struct RecordTraits<commands::chat::AttachmentCheck> {
    using T = commands::chat::AttachmentCheck;
    static constexpr std::string_view name = "AttachmentCheck";
    static constexpr auto fields = std::make_tuple(field("file_name", &T::file_name));
};
} // namespace lodra
