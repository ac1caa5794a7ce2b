// The one router of sign-in callbacks: every link of the program's "lodra:"
// scheme and every request the loopback listener receives goes through
// handle_deep_link, which logs its arrival without any query value and
// starts the completion of the sign-in for the two callback addresses.
#pragma once

#include <string>
#include <string_view>

#include "auth/callback_query.hpp"
#include "commands/host.hpp"
#include "core/error.hpp"

namespace lodra::commands::auth {

using lodra::auth::query_has_key;

// Where a callback came from. Command is only the page's
// "handle_auth_callback"; the router never passes it.
enum class DeepLinkSource { Loopback, OnOpenUrl, ColdStart, Command };

// "loopback", "on_open_url", "cold_start" or "command".
std::string_view source_name(DeepLinkSource source);

// Logs INFO (target lodra_lib::commands::auth)
//   "Deep link received (source=<source>): <url without query> [code=<bool>, state=<bool>, error=<bool>]"
// and, for any link other than the two sign-in callback addresses (trailing
// "/" of the path ignored),
//   "Deep link ignored: <url without query> is not the auth callback";
// a callback is completed by a task of its own (on_deep_link_callback).
// Never fails and never blocks.
void handle_deep_link(Host& host, std::string_view url, DeepLinkSource source);

// Finishes a sign-in from its callback URL: takes the pending attempt,
// checks the state, exchanges the code, saves the session and activates the
// account's cloud profile (undoing the save when that fails), then sends
// "auth:callback-received".
Result<void> complete_sign_in(Host& host, std::string_view url, DeepLinkSource source);

// Empties the pending sign-in attempt (nothing when no slot is registered).
void clear_pending_attempt(Host& host);

// The task the router starts: a failed completion is logged and reported to
// the page as "auth:cloud-link-failed".
void on_deep_link_callback(Host& host, std::string url, DeepLinkSource source);

} // namespace lodra::commands::auth
