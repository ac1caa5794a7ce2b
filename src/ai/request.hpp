// What an AI feature asks of a model, in one record that every provider turns
// into its own wire format: system text, the conversation, at most one file
// and what the call is for.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace lodra::ai {

// The most a model's streamed reply may send, whichever service streams it;
// a longer body ends the call as a broken stream and nothing of it is kept.
inline constexpr std::uint64_t kMaxReplyStreamBytes = std::uint64_t{64} << 20;

enum class AiRole : std::uint8_t { User = 0, Assistant = 1 };

struct AiMessage {
    std::string content;
    AiRole role = AiRole::User;
};

enum class AttachmentKind : std::uint8_t { Image = 0, Document = 1 };
enum class ImageFormat : std::uint8_t { Png = 0, Jpeg = 1 };
enum class DocumentFormat : std::uint8_t { Pdf = 0, Csv = 1, Txt = 2, Xls = 3, Xlsx = 4 };

struct AiAttachment {
    AttachmentKind kind = AttachmentKind::Document;
    std::uint8_t format = 0; // ImageFormat or DocumentFormat, by kind
    std::string bytes;       // the file's raw content
};

enum class AiOperation : std::uint8_t { Chat = 0, StatementImport = 1, ProjectAdvice = 2, TrendsInsight = 3 };

// The operation's name wherever it is logged, shown or sent.
constexpr std::string_view operation_name(AiOperation operation) {
    switch (operation) {
    case AiOperation::Chat: return "chat";
    case AiOperation::StatementImport: return "statement_import";
    case AiOperation::ProjectAdvice: return "project_advice";
    case AiOperation::TrendsInsight: return "trends_insight";
    }
    return "chat";
}

struct AiRequest {
    std::string system;
    std::vector<AiMessage> messages;
    std::optional<AiAttachment> attachment;
    AiOperation operation = AiOperation::Chat;
};

// Receives the pieces of a streamed reply, in order, on the task that runs
// the call. A provider that answers in one piece never calls it.
using ChunkSink = std::function<void(std::string_view)>;

// What one attempt at the hosted AI service came to; never an error by
// itself (the dispatch decides what each variant means).
struct HostedOutcome {
    enum class Kind {
        Reply,         // the whole reply text
        Declined,      // failed before the reply began: may be retried or fall back
        Failed,        // failed after the reply began: final
        NotApplicable, // the hosted service is not used for this request
    };
    Kind kind = Kind::NotApplicable;
    std::string text; // Reply
    std::string code; // Declined, Failed
    std::string message;
};

// The index of the last user message, which carries the attachment; none
// when the conversation has no user message (the file is then not sent).
inline std::optional<std::size_t> last_user_message(AiRequest const& request) {
    for (std::size_t i = request.messages.size(); i-- > 0;)
        if (request.messages[i].role == AiRole::User) return i;
    return std::nullopt;
}

} // namespace lodra::ai
