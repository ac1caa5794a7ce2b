// AppError: the one error type of every command body and of the domain
// operations beneath them. Errors are values: they travel in Result<T> and are
// never thrown across the command boundary.
//
// On the way to the page an AppError becomes a JSON object whose keys are in
// ascending byte order (so "type" comes last); in logs and events it is shown
// by its one-line display text. Both forms are fixed texts the page and the
// log readers rely on.
#pragma once

#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include <nlohmann/json.hpp>

namespace lodra {

class AppError {
public:
    // The nine variants, in their fixed order.
    enum class Kind {
        Validation,
        Database,
        AiService,
        Auth,
        HostedAi,
        File,
        NotConfigured,
        InvalidCredentials,
        Unavailable,
    };

    static AppError validation(std::string message, std::optional<std::string> field = std::nullopt);
    static AppError database(std::string message);
    static AppError ai_service(std::string message, bool recoverable);
    static AppError auth(std::string message, bool recoverable);
    static AppError hosted_ai(std::string code, std::string message, bool recoverable);
    static AppError file(std::string message);
    static AppError not_configured();
    static AppError invalid_credentials();
    static AppError unavailable();

    Kind kind() const { return kind_; }
    // The message as the page shows it; the fixed text for the three variants
    // that carry no message of their own.
    std::string const& message() const { return message_; }
    std::optional<std::string> const& field() const { return field_; }
    std::string const& code() const { return code_; }
    bool recoverable() const { return recoverable_; }

    // The JSON object sent to the page, keys in ascending byte order.
    nlohmann::json to_json() const;
    // The same object as compact JSON text.
    std::string to_json_text() const;
    // The one-line text for log lines and error events.
    std::string display() const;

    // The "type" tag of the JSON object ("validation", "database", ...).
    static std::string_view type_tag(Kind kind);

    friend bool operator==(AppError const&, AppError const&) = default;

private:
    AppError(Kind kind, std::string message) : kind_(kind), message_(std::move(message)) {}

    Kind kind_;
    std::string message_;
    std::optional<std::string> field_;
    std::string code_;
    bool recoverable_ = false;
};

// std::expected with AppError, marked [[nodiscard]]: a call whose Result is
// dropped does not compile (the build turns -Wunused-result into an error),
// so an error cannot vanish silently. Discarding on purpose takes a (void)
// cast and a comment saying why. Everything else is std::expected's own.
template <typename T>
class [[nodiscard]] Result : public std::expected<T, AppError> {
public:
    using std::expected<T, AppError>::expected;

    // What std::expected's monadic members (and_then, transform, ...) give.
    Result(std::expected<T, AppError> outcome) : std::expected<T, AppError>(std::move(outcome)) {}
};

// Shorthand for the failing side of a Result.
inline std::unexpected<AppError> fail(AppError error) { return std::unexpected<AppError>(std::move(error)); }

} // namespace lodra

// Early return on failure, Ladybird style: `auto v = TRY(expr);` evaluates
// expr, returns its error from the enclosing function if it failed, and
// otherwise yields the value (nothing for Result<void>). Uses a GNU statement
// expression, which g++ supports in gnu++23 mode.
#define TRY(expr)                                                                                                      \
    ({                                                                                                                 \
        auto&& try_result_ = (expr);                                                                                   \
        if (!try_result_) [[unlikely]]                                                                                 \
            return std::unexpected(std::move(try_result_).error());                                                    \
        std::move(try_result_).value();                                                                                \
    })
