// The signed-in account as the rest of the core sees it. The sign-in flow
// itself (browser, tokens, refresh) lives behind this seam; until it exists
// the program is always signed out.
#pragma once

#include <string>

#include "core/error.hpp"

namespace lodra::auth {

inline constexpr char const* kSignedOutMessage = "You need to be signed in to view your profile.";
inline constexpr char const* kUnreadableSessionMessage = "Your saved session could not be read. Please sign in again.";

struct Identity {
    std::string sub; // the account identifier
    std::string email;
    std::string name;
};

// Registered as a managed state (by its base type).
class SignInSession {
public:
    virtual ~SignInSession() = default;

    // The identity of the valid session (refreshed first when it is about to
    // expire). No session: AppError::Auth kSignedOutMessage (recoverable);
    // an unreadable one or an empty `sub`: AppError::Auth
    // kUnreadableSessionMessage (recoverable); other failures pass through.
    virtual Result<Identity> require_signed_in_identity() = 0;
};

// The session of a program that nobody has signed in to.
class SignedOutSession final : public SignInSession {
public:
    Result<Identity> require_signed_in_identity() override { return fail(AppError::auth(kSignedOutMessage, true)); }
};

} // namespace lodra::auth
