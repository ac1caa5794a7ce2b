// The sign-in seam for links of the program's "lodra:" scheme (and the
// loopback sign-in callback): every link the program receives goes through
// handle_deep_link, which logs its arrival without any query value.
//
// Until the sign-in flow exists, a recognised callback address is logged and
// nothing else happens; the flow will start completing the sign-in there.
#pragma once

#include <string_view>

#include "commands/host.hpp"

namespace lodra::commands::auth {

enum class DeepLinkSource { Loopback, OnOpenUrl, ColdStart };

// "loopback", "on_open_url" or "cold_start".
std::string_view source_name(DeepLinkSource source);

// Whether the query part of a URL (the text after "?") has the key `key`.
bool query_has_key(std::string_view query, std::string_view key);

// Logs INFO (target lodra_lib::commands::auth)
//   "Deep link received (source=<source>): <url without query> [code=<bool>, state=<bool>, error=<bool>]"
// and, for any link other than the two sign-in callback addresses,
//   "Deep link ignored: <url without query> is not the auth callback".
// Never fails and never blocks.
void handle_deep_link(Host& host, std::string_view url, DeepLinkSource source);

} // namespace lodra::commands::auth
