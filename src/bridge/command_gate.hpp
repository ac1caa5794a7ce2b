// The command gate of the main window: which calls from the page may run.
//
// A call named "plugin:<key>|<command>" is a shell (plug-in) call; it runs only
// when the window's access list holds its full name with a grant that fits the
// calling page (its origin is the program's own asset origin) and window
// (label "main"). The program's own commands are not on the list: from the
// program's own pages they pass unchecked, from any other page they are
// refused. The list is fixed data, read-only for the life of the process.
//
// The opener's scope lives here too: which URLs the page may hand to the
// system's default handler. So do the limits on one bridge message, judged
// on its JSON text before anything parses it.
#pragma once

#include <cstddef>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/json.hpp"

namespace lodra::bridge {

// Where a page comes from: one the program serves itself (the embedded
// assets) or anything else.
enum class PageOrigin { Local, Remote };

// Who is calling: the page's origin and URL, and the labels of the window and
// web view that show it.
struct CallSite {
    PageOrigin origin = PageOrigin::Local;
    std::string page_url;
    std::string window_label;
    std::string webview_label;
};

// A case-sensitive wildcard pattern matched against a whole text, "*" standing
// for any run of characters ("/" included).
bool wildcard_match(std::string_view pattern, std::string_view text);

struct CommandGrant {
    PageOrigin origin = PageOrigin::Local;     // only local grants exist
    std::vector<std::string> window_patterns;  // labels of windows
    std::vector<std::string> webview_patterns; // labels of web views
};

class CommandAccessList {
public:
    // The list of the program's main window: 104 shell commands, each granted
    // to the window "main" for local pages.
    static CommandAccessList const& main_window();

    // The grants under `full_name` that admit a call from `site`; empty when
    // the call has no access (not listed, denied, or no grant fits).
    std::vector<CommandGrant const*> resolve(std::string_view full_name, CallSite const& site) const;

    std::map<std::string, std::vector<CommandGrant>, std::less<>> const& allowed() const { return allowed_; }

    // URL patterns the opener may open (its global scope).
    std::vector<std::string> const& opener_url_scope() const { return opener_url_scope_; }

private:
    std::map<std::string, std::vector<CommandGrant>, std::less<>> allowed_;
    std::map<std::string, std::vector<CommandGrant>, std::less<>> denied_;
    std::vector<std::string> opener_url_scope_;
};

inline constexpr std::string_view kPluginPrefix = "plugin:";

// A call as the gate sees it.
struct GateDecision {
    enum class Kind {
        OwnCommand,    // goes to the command dispatcher
        PluginCommand, // goes to the plug-in `plugin` with `command`
        Refused,       // answered at once with `refusal`
    };
    Kind kind = Kind::Refused;
    std::string plugin;  // PluginCommand: the key between "plugin:" and "|"
    std::string command; // PluginCommand: the text after "|"
    std::string refusal; // Refused: the whole rejection text
};

GateDecision gate_call(CommandAccessList const& list, std::string_view name, CallSite const& site);

// "Command <name> not allowed by ACL"
std::string not_allowed_text(std::string_view name);

// Whether the opener may open `url`, optionally with a named program. Empty
// when it may; otherwise the refusal text "Not allowed to open url <url>"
// (and " with <program>" when one was named). A named program is always
// refused: the scope only admits the system's default handler.
std::optional<std::string> opener_refusal(CommandAccessList const& list, std::string_view url,
                                          std::optional<std::string_view> with_program);

// Limits on one bridge message (its whole JSON text, envelope included). No
// command needs more than a few levels; a value nested thousands deep exists
// only to exhaust a recursive parser or serialiser. The size sits well above
// the largest call the page makes: a pasted 20 MiB picture travels as about
// 28 million Base64 characters.
inline constexpr std::size_t kMaximumMessageDepth = json::kMaximumNesting;
inline constexpr std::size_t kMaximumMessageBytes = 48 * 1024 * 1024;

// Empty when the message's JSON text is within both limits; otherwise the
// refusal text the call is rejected with. Reads the text once, without
// parsing it.
std::optional<std::string> message_limit_refusal(std::string_view message_json);

} // namespace lodra::bridge
