// The sign-in choices as the commands name them; they are defined with the
// sign-in attempt that carries them (auth/login_choice.hpp).
#pragma once

#include "auth/login_choice.hpp"

namespace lodra::commands {

using ::lodra::auth::AuthorizeEntry;
using ::lodra::auth::LoginIntent;

} // namespace lodra::commands
