/*
 * Builds application errors and renders them as JSON for the page or as one line for logs. Each
 * factory fixes the kind and fills only the details that kind carries; the rest keep their
 * defaults. Both renderings then switch on the kind to decide which details appear, so a new kind
 * needs a factory, a tag and a case in each of them.
 */
#include "core/error.hpp"

#include "core/json.hpp"

namespace lodra {

namespace {
// These three texts are complete sentences for the user, so display() returns them without a
// prefix.
constexpr std::string_view kNotConfiguredMessage = "AI provider not configured";
constexpr std::string_view kInvalidCredentialsMessage = "AI credentials are invalid";
constexpr std::string_view kUnavailableMessage = "AI service unreachable";
constexpr std::string_view kSetupUrl = "/settings";
} // namespace

// The private constructor takes only kind and message, so details are set afterwards. Equality
// compares every member, so two validation errors with the same message but different fields are
// not equal.
AppError AppError::validation(std::string message, std::optional<std::string> field) {
    AppError error(Kind::Validation, std::move(message));
    error.field_ = std::move(field);
    return error;
}

AppError AppError::database(std::string message) { return AppError(Kind::Database, std::move(message)); }

AppError AppError::ai_service(std::string message, bool recoverable) {
    AppError error(Kind::AiService, std::move(message));
    error.recoverable_ = recoverable;
    return error;
}

AppError AppError::auth(std::string message, bool recoverable) {
    AppError error(Kind::Auth, std::move(message));
    error.recoverable_ = recoverable;
    return error;
}

AppError AppError::hosted_ai(std::string code, std::string message, bool recoverable) {
    AppError error(Kind::HostedAi, std::move(message));
    error.code_ = std::move(code);
    error.recoverable_ = recoverable;
    return error;
}

AppError AppError::file(std::string message) { return AppError(Kind::File, std::move(message)); }

AppError AppError::not_configured() { return AppError(Kind::NotConfigured, std::string(kNotConfiguredMessage)); }

AppError AppError::invalid_credentials() {
    return AppError(Kind::InvalidCredentials, std::string(kInvalidCredentialsMessage));
}

AppError AppError::unavailable() { return AppError(Kind::Unavailable, std::string(kUnavailableMessage)); }

// The switch has no default, which lets the compiler warn when a new kind lacks a tag; "unknown"
// is reached only by a value outside the enumeration.
std::string_view AppError::type_tag(Kind kind) {
    switch (kind) {
    case Kind::Validation: return "validation";
    case Kind::Database: return "database";
    case Kind::AiService: return "ai_service";
    case Kind::Auth: return "auth";
    case Kind::HostedAi: return "hosted_ai";
    case Kind::File: return "file";
    case Kind::NotConfigured: return "not_configured";
    case Kind::InvalidCredentials: return "invalid_credentials";
    case Kind::Unavailable: return "unavailable";
    }
    return "unknown";
}

nlohmann::json AppError::to_json() const {
    // nlohmann::json keeps object members in a std::map, which orders keys by
    // byte value: exactly the order the page expects.
    nlohmann::json object = nlohmann::json::object();
    object["type"] = type_tag(kind_);
    object["message"] = message_;
    // Keys that do not apply are left out, not sent as null: a validation error without a field
    // has just "message" and "type", while a hosted one has "code", "message", "recoverable" and
    // "type".
    switch (kind_) {
    case Kind::Validation:
        if (field_) object["field"] = *field_;
        break;
    case Kind::AiService:
    case Kind::Auth: object["recoverable"] = recoverable_; break;
    case Kind::HostedAi:
        object["code"] = code_;
        object["recoverable"] = recoverable_;
        break;
    case Kind::NotConfigured:
    case Kind::InvalidCredentials: object["setup_url"] = kSetupUrl; break;
    case Kind::Database:
    case Kind::File:
    case Kind::Unavailable: break;
    }
    return object;
}

// The indent of -1 gives a single line, and `false` leaves non-ASCII characters unescaped.
// Replacement happens only in this output; message() and to_json() still hold the original bytes,
// and a plain dump() of that object would throw on them.
std::string AppError::to_json_text() const {
    // A message that is not valid UTF-8 must still produce a reply, so the
    // bad bytes are replaced rather than failing the conversion.
    return to_json().dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

// Field, recoverable flag and setup address do not show up here, only the code does: code "quota"
// with message "Try later" reads "Hosted AI error (quota): Try later".
std::string AppError::display() const {
    switch (kind_) {
    case Kind::Validation: return "Validation error: " + message_;
    case Kind::Database: return "Database error: " + message_;
    case Kind::AiService: return "AI service error: " + message_;
    case Kind::Auth: return "Authentication error: " + message_;
    case Kind::HostedAi: return "Hosted AI error (" + code_ + "): " + message_;
    case Kind::File: return "File error: " + message_;
    case Kind::NotConfigured:
    case Kind::InvalidCredentials:
    case Kind::Unavailable: return message_;
    }
    return message_;
}

} // namespace lodra
