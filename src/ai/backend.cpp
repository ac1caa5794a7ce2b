/*
 * Sends one AI request to a provider and turns the many possible outcomes into a reply or an
 * AppError. Control runs from invoke, which checks the attachment and makes the hosted attempt, to
 * invoke_provider, which returns the outcome, retries once or falls back to invoke_byo. That picks
 * Bedrock or OpenAI, whose functions build the JSON body and dig the text out of the answer.
 * Provider answers are checked for shape at each level before they are read, and details of a
 * provider failure are not passed to the caller.
 */
#include "ai/backend.hpp"

#include <span>

#include "core/base64.hpp"
#include "core/logging.hpp"

namespace lodra::ai::backend {

namespace {

AppError unreachable() { return AppError::ai_service("The AI provider could not be reached.", true); }
AppError no_text() { return AppError::ai_service("No text response from the AI provider.", true); }

// JSON strings cannot carry arbitrary bytes, so attachment contents travel as base64 text.
std::string encoded(std::string const& bytes) {
    return base64::encode(std::as_bytes(std::span(bytes.data(), bytes.size())));
}

// Code 0 is "png", but so is any code above 1; attachment_block rejects those before calling this.
std::string_view image_format(std::uint8_t code) { return code == 1 ? "jpeg" : "png"; }

// Code 0 reaches the default and means "pdf". Codes above 4 would get there too, so the range
// check in attachment_block has to stay in step with this list.
std::string_view document_format(std::uint8_t code) {
    switch (code) {
    case 1: return "csv";
    case 2: return "txt";
    case 3: return "xls";
    case 4: return "xlsx";
    default: return "pdf";
    }
}

// The attachment's block; a format code outside its kind's list is a
// missing part, the way a builder would report it.
Result<Json> attachment_block(AiAttachment const& attachment, AiOperation operation) {
    if (attachment.kind == AttachmentKind::Image) {
        if (attachment.format > 1)
            return fail(AppError::ai_service("Failed to build image block: unknown image format", false));
        return Json{
            {"image",
             {{"format", image_format(attachment.format)}, {"source", {{"bytes", encoded(attachment.bytes)}}}}}};
    }
    if (attachment.format > 4)
        return fail(AppError::ai_service("Failed to build document block: unknown document format", false));
    // A document block needs a name in the Converse format; a fixed word is sent, chosen by the
    // operation alone.
    std::string_view const name = operation == AiOperation::StatementImport ? "statement" : "attachment";
    return Json{{"document",
                 {{"format", document_format(attachment.format)},
                  {"name", name},
                  {"source", {{"bytes", encoded(attachment.bytes)}}}}}};
}

Json converse_body(AiRequest const& request, Json messages) {
    return Json{{"messages", std::move(messages)}, {"system", Json::array({Json{{"text", request.system}}})}};
}

// The text of the first content block of a Converse answer.
std::optional<std::string> first_text(Json const& answer) {
    // Reading a missing key with operator[] on a const Json is undefined behaviour, so each level
    // is tested with contains before it is read. Pointers and references avoid copying the answer.
    auto const* output = answer.is_object() && answer.contains("output") ? &answer["output"] : nullptr;
    if (output == nullptr || !output->is_object() || !output->contains("message")) return std::nullopt;
    auto const& message = (*output)["message"];
    if (!message.is_object() || !message.contains("content") || !message["content"].is_array() ||
        message["content"].empty())
        return std::nullopt;
    auto const& block = message["content"][0];
    // Only block 0 counts: if it holds no text, the result is nullopt even when a later block has
    // some.
    if (!block.is_object() || !block.contains("text") || !block["text"].is_string()) return std::nullopt;
    return block["text"].get<std::string>();
}

} // namespace

// For user, assistant, user with an attachment, carrier is 2, and the third message gets the
// attachment block followed by its text. The other messages hold a single text block.
Result<Json> build_bedrock_messages(AiRequest const& request) {
    auto const carrier = request.attachment ? last_user_message(request) : std::nullopt;
    Json messages = Json::array();
    for (std::size_t i = 0; i < request.messages.size(); ++i) {
        auto const& message = request.messages[i];
        Json content = Json::array();
        // TRY leaves the function with the error, so an unknown format fails the request before
        // anything is sent.
        if (carrier && *carrier == i) content.push_back(TRY(attachment_block(*request.attachment, request.operation)));
        content.push_back(Json{{"text", message.content}});
        messages.push_back(
            Json{{"role", message.role == AiRole::User ? "user" : "assistant"}, {"content", std::move(content)}});
    }
    return messages;
}

// Client errors are narrowed to two messages: interrupted, for a stream that broke after it began,
// and unreachable for everything else, including missing credentials or a bad region.
Result<std::string> invoke_bedrock(AiRequest const& request, ChunkSink const& sink, BedrockClient const& client) {
    auto messages = TRY(build_bedrock_messages(request));
    auto const body = converse_body(request, std::move(messages));
    auto const operation = operation_name(request.operation);

    if (request.operation != AiOperation::Chat) {
        auto const answer = client.converse(kBedrockModel, body);
        if (!answer) {
            log::error(kLogTarget, "BYO Bedrock converse failed (operation={})", operation);
            return fail(unreachable());
        }
        auto text = first_text(*answer);
        if (!text) return fail(no_text());
        return std::move(*text);
    }

    std::string reply;
    // The handler returns true on every path because false would make the client stop reading and
    // report success. Events that carry no text delta are skipped. Pieces "Hel" and "lo" reach the
    // sink separately and come back joined as "Hello".
    auto const streamed = client.converse_stream(kBedrockModel, body, [&](std::string_view type, Json const& event) {
        if (type != "contentBlockDelta") return true;
        if (!event.contains("delta") || !event["delta"].is_object()) return true;
        auto const& delta = event["delta"];
        if (!delta.contains("text") || !delta["text"].is_string()) return true;
        // get_ref borrows the string inside event, so piece is valid only during this callback.
        auto const& piece = delta["text"].get_ref<std::string const&>();
        reply += piece;
        sink(piece);
        return true;
    });
    if (!streamed) {
        // The sink may already have received part of the reply by now. The collected text is
        // discarded and the caller gets only the error.
        if (streamed.error().kind == BedrockError::Kind::Stream) {
            log::error(kLogTarget, "BYO Bedrock stream interrupted");
            return fail(AppError::ai_service("The AI response stream was interrupted.", true));
        }
        log::error(kLogTarget, "BYO Bedrock converse_stream failed (operation={})", operation);
        return fail(unreachable());
    }
    return reply;
}

// The system prompt goes in as the first message, unlike Bedrock, where it is a separate field.
// Attachments are not sent; invoke_byo brings only the two adviser operations here, and
// attachment_accepted allows those none.
Result<std::string> invoke_openai(AiRequest const& request, OpenAiClient const& client) {
    Json messages = Json::array({Json{{"role", "system"}, {"content", request.system}}});
    for (auto const& message : request.messages)
        messages.push_back(
            Json{{"role", message.role == AiRole::User ? "user" : "assistant"}, {"content", message.content}});
    Json const body{{"model", kOpenAiModel}, {"messages", std::move(messages)}};

    auto const answer = client.create_chat_completion(body);
    if (!answer) {
        log::error(kLogTarget, "BYO OpenAI request failed (operation={})", operation_name(request.operation));
        return fail(unreachable());
    }
    if (!answer->is_object() || !answer->contains("choices") || !(*answer)["choices"].is_array() ||
        (*answer)["choices"].empty())
        return fail(no_text());
    auto const& choice = (*answer)["choices"][0];
    if (!choice.is_object() || !choice.contains("message") || !choice["message"].is_object()) return fail(no_text());
    auto const& message = choice["message"];
    // The content may be null or another type in a valid answer, and that counts as no text.
    if (!message.contains("content") || !message["content"].is_string()) return fail(no_text());
    return message["content"].get<std::string>();
}

namespace {

// Shared by classify_declined and hosted_error, so a code that rules out a fallback is also the
// one reported as not recoverable. A code added here changes both.
bool is_final_code(std::string_view code) {
    return code == "validation" || code == "payload_too_large" || code == "unsupported_encoding";
}

// Which attachments each operation accepts: the chat takes any file, the
// statement import pictures and PDFs, the two advisers none.
bool attachment_accepted(AiAttachment const& attachment, AiOperation operation) {
    switch (operation) {
    case AiOperation::Chat: return true;
    case AiOperation::StatementImport:
        return attachment.kind == AttachmentKind::Image ||
               attachment.format == static_cast<std::uint8_t>(DocumentFormat::Pdf);
    case AiOperation::ProjectAdvice:
    case AiOperation::TrendsInsight: return false;
    }
    // Reached only when operation holds a value outside the enum; such a request may carry no
    // attachment.
    return false;
}

} // namespace

HostedOutcome no_hosted_service(AiRequest const&, ChunkSink const&, bool) { return HostedOutcome{}; }

// The closure owns the service, so the attempt can outlive the caller's variable. std::function
// requires it to be copyable.
HostedAttempt hosted_attempt(hosted_bedrock::HostedService service) {
    return [service = std::move(service)](AiRequest const& request, ChunkSink const& sink, bool force_refresh) {
        return hosted_bedrock::invoke_hosted(service, request, sink, force_refresh);
    };
}

// An "unauthorized" decline gives Retry while a retry is left and FallBack after that. Unknown
// codes fall back too.
DeclinedClass classify_declined(std::string_view code, bool retry_allowed) {
    if (is_final_code(code)) return DeclinedClass::Final;
    if (code == "unauthorized" && retry_allowed) return DeclinedClass::Retry;
    return DeclinedClass::FallBack;
}

AppError hosted_error(std::string code, std::string message) {
    // Computed before code is moved from; afterwards the string would no longer hold a dependable
    // value.
    bool const recoverable = !is_final_code(code);
    return AppError::hosted_ai(std::move(code), std::move(message), recoverable);
}

void log_routed(AiOperation operation, std::string_view provider) {
    log::info(kLogTarget, "AI invocation routed (operation={}, provider={})", operation_name(operation), provider);
}

Result<std::string> invoke(AiRequest request, ChunkSink const& sink, std::optional<AiBackend> const& backend,
                           HostedAttempt const& hosted) {
    // The gate comes before the hosted attempt, so a refused attachment reaches no provider at
    // all.
    if (request.attachment && !attachment_accepted(*request.attachment, request.operation))
        return fail(AppError::ai_service(
            "That attachment is not accepted for " + std::string(operation_name(request.operation)) + ".", false));
    auto outcome = hosted(request, sink, false);
    return invoke_provider(std::move(outcome), request, sink, backend, hosted, true);
}

// Calls itself at most once: the inner call passes retry_allowed as false, which makes
// classify_declined unable to answer Retry. Counting the attempt made by invoke, the hosted
// service is therefore tried at most twice per request.
Result<std::string> invoke_provider(HostedOutcome outcome, AiRequest const& request, ChunkSink const& sink,
                                    std::optional<AiBackend> const& backend, HostedAttempt const& hosted,
                                    bool retry_allowed) {
    switch (outcome.kind) {
    case HostedOutcome::Kind::Reply: log_routed(request.operation, "hosted"); return std::move(outcome.text);
    case HostedOutcome::Kind::Failed: return fail(hosted_error(std::move(outcome.code), std::move(outcome.message)));
    case HostedOutcome::Kind::NotApplicable: return invoke_byo(request, sink, backend);
    case HostedOutcome::Kind::Declined: break;
    }
    switch (classify_declined(outcome.code, retry_allowed)) {
    case DeclinedClass::Final: return fail(hosted_error(std::move(outcome.code), std::move(outcome.message)));
    case DeclinedClass::Retry:
        // The second outcome goes through the whole dispatch again, so it may be a reply, a
        // failure, or a decline that now falls back.
        return invoke_provider(hosted(request, sink, true), request, sink, backend, hosted, false);
    case DeclinedClass::FallBack: break;
    }
    auto answer = invoke_byo(request, sink, backend);
    // With no usable provider of its own, the profile gets the hosted service's reason for
    // declining instead of a bare "not configured". Other provider errors are returned unchanged.
    // The code and message are still intact here because every path that moves them returns.
    if (!answer && answer.error().kind() == AppError::Kind::NotConfigured)
        return fail(hosted_error(std::move(outcome.code), std::move(outcome.message)));
    return answer;
}

Result<std::string> invoke_byo(AiRequest const& request, ChunkSink const& sink,
                               std::optional<AiBackend> const& backend) {
    if (!backend) return fail(AppError::not_configured());
    // Bedrock serves every operation, OpenAI only these two. Chat or statement import with an
    // OpenAI client ends as not configured, which invoke_provider relies on to choose the error
    // after a decline.
    bool const openai_only_operation =
        request.operation == AiOperation::ProjectAdvice || request.operation == AiOperation::TrendsInsight;
    if (!backend->is_bedrock() && !openai_only_operation) return fail(AppError::not_configured());
    log_routed(request.operation, backend->is_bedrock() ? "byo_bedrock" : "byo_openai");
    // is_bedrock reports variant index 0, the shared_ptr alternative, so std::get matches in both
    // branches. The pointer itself is not checked and must not be null.
    if (backend->is_bedrock())
        return invoke_bedrock(request, sink, *std::get<std::shared_ptr<BedrockClient const>>(backend->client));
    return invoke_openai(request, std::get<OpenAiClient>(backend->client));
}

} // namespace lodra::ai::backend
