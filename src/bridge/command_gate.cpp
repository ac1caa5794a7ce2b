/*
 * Decides whether a call or a URL coming from the page may go ahead, and builds the refusal text
 * when it may not. A fixed access list is built once on first use and then only read. A plug-in
 * call is resolved against it by full name, page origin and window or web view label, while the
 * program's own commands are judged by origin alone. Opener URLs are matched against the same
 * list's patterns. The message limit check is independent of the list and works on raw JSON text.
 */
#include "bridge/command_gate.hpp"

#include <fmt/format.h>

namespace lodra::bridge {

namespace {

// `prefix` already ends in "|", so prefix plus command gives the full call name, such as
// "plugin:event|listen". The views refer to string literals, which live as long as the program.
struct ListedArea {
    std::string_view prefix;
    std::vector<std::string_view> commands;
};

// The shell commands granted to the main window, by area, in the order of
// each area's default permission set.
constexpr std::string_view kShellVersionCommand = "webkitgtk_version";

// Adding a name here grants it to the main window; a plug-in command missing from this table is
// refused even to local pages.
std::vector<ListedArea> const& listed_areas() {
    static std::vector<ListedArea> const areas{
        {"plugin:app|",
         {"version", "name", kShellVersionCommand, "identifier", "bundle_type", "register_listener", "remove_listener",
          "supports_multiple_windows"}},
        {"plugin:event|", {"listen", "unlisten", "emit", "emit_to"}},
        {"plugin:image|", {"new", "from_bytes", "from_path", "rgba", "size"}},
        {"plugin:menu|",
         {"new",
          "append",
          "prepend",
          "insert",
          "remove",
          "remove_at",
          "items",
          "get",
          "popup",
          "create_default",
          "set_as_app_menu",
          "set_as_window_menu",
          "text",
          "set_text",
          "is_enabled",
          "set_enabled",
          "set_accelerator",
          "set_as_windows_menu_for_nsapp",
          "set_as_help_menu_for_nsapp",
          "is_checked",
          "set_checked",
          "set_icon"}},
        {"plugin:path|",
         {"resolve_directory", "resolve", "normalize", "join", "dirname", "extname", "basename", "is_absolute"}},
        {"plugin:resources|", {"close"}},
        {"plugin:tray|",
         {"new", "get_by_id", "remove_by_id", "set_icon", "set_menu", "set_tooltip", "set_title", "set_visible",
          "set_temp_dir_path", "set_icon_as_template", "set_icon_with_as_template", "set_show_menu_on_left_click"}},
        {"plugin:webview|", {"get_all_webviews", "webview_position", "webview_size", "internal_toggle_devtools"}},
        {"plugin:window|", {"get_all_windows",    "scale_factor",
                            "inner_position",     "outer_position",
                            "inner_size",         "outer_size",
                            "is_fullscreen",      "is_minimized",
                            "is_maximized",       "is_focused",
                            "is_decorated",       "is_resizable",
                            "is_maximizable",     "is_minimizable",
                            "is_closable",        "is_visible",
                            "is_enabled",         "title",
                            "current_monitor",    "primary_monitor",
                            "monitor_from_point", "available_monitors",
                            "cursor_position",    "theme",
                            "is_always_on_top",   "activity_name",
                            "scene_identifier",   "internal_toggle_maximize"}},
        {"plugin:deep-link|", {"get_current"}},
        {"plugin:dialog|", {"message", "save", "open"}},
        {"plugin:opener|", {"open_url", "reveal_item_in_dir"}},
        {"plugin:process|", {"exit", "restart"}},
        {"plugin:updater|", {"check", "download", "install", "download_and_install"}},
    };
    return areas;
}

// An empty pattern list matches nothing, so a grant without web view patterns can be met only
// through its window patterns.
bool matches_any(std::vector<std::string> const& patterns, std::string_view label) {
    for (auto const& pattern : patterns)
        if (wildcard_match(pattern, label)) return true;
    return false;
}

} // namespace

// For "a*bc" against "abbc", the star first takes nothing and "b" matches, but "c" then meets the
// second "b". The search returns to just after the star, lets it take one character, and matches
// "bc" to the end.
bool wildcard_match(std::string_view pattern, std::string_view text) {
    // Greedy matching with backtracking to the last "*": linear in practice
    // and never recursive.
    std::size_t p = 0, t = 0;
    std::size_t star = std::string_view::npos, star_text = 0;
    while (t < text.size()) {
        // Tested before the literal comparison, so a "*" in the pattern is a wildcard even where
        // the text holds a "*" itself.
        if (p < pattern.size() && pattern[p] == '*') {
            // Remembers only the latest star. Earlier ones need no retry, because the latest star
            // can absorb whatever a longer earlier run would have taken.
            star = p++;
            star_text = t;
        } else if (p < pattern.size() && pattern[p] == text[t]) {
            ++p;
            ++t;
        } else if (star != std::string_view::npos) {
            // Mismatch after a star: resume the pattern just behind it and let the star take one
            // more character of the text.
            p = star + 1;
            t = ++star_text;
        } else {
            return false;
        }
    }
    while (p < pattern.size() && pattern[p] == '*') ++p;
    // The text is used up, and trailing stars may stand for nothing, so "main*" matches "main".
    // Any other leftover pattern character means no match.
    return p == pattern.size();
}

CommandAccessList const& CommandAccessList::main_window() {
    // A function-local static: built once, on the first call, even when several threads arrive
    // together. Callers may keep references to it.
    static CommandAccessList const list = [] {
        CommandAccessList built;
        // The window patterns hold "main" and the web view patterns stay empty, so the window
        // label alone decides.
        CommandGrant const main_window_grant{PageOrigin::Local, {"main"}, {}};
        for (auto const& area : listed_areas())
            for (auto const command : area.commands)
                built.allowed_[std::string(area.prefix) + std::string(command)].push_back(main_window_grant);
        built.opener_url_scope_ = {"mailto:*", "tel:*", "http://*", "https://*"};
        return built;
    }();
    return list;
}

// A denied name wins over any grant. The returned pointers refer to grants inside this list, so
// they must not outlive it.
std::vector<CommandGrant const*> CommandAccessList::resolve(std::string_view full_name, CallSite const& site) const {
    std::vector<CommandGrant const*> admitted;
    if (denied_.contains(full_name)) return admitted;
    auto const found = allowed_.find(full_name);
    if (found == allowed_.end()) return admitted;
    for (auto const& grant : found->second) {
        if (grant.origin != site.origin) continue; // no remote grant exists
        // Either label is enough: a grant admits the call when its web view patterns or its window
        // patterns match.
        if (matches_any(grant.webview_patterns, site.webview_label) ||
            matches_any(grant.window_patterns, site.window_label))
            admitted.push_back(&grant);
    }
    return admitted;
}

std::string not_allowed_text(std::string_view name) { return "Command " + std::string(name) + " not allowed by ACL"; }

// The decision starts as Refused, so a branch that only fills in `refusal` stays refused; a
// passing branch must set `kind` explicitly.
GateDecision gate_call(CommandAccessList const& list, std::string_view name, CallSite const& site) {
    GateDecision decision;
    if (!name.starts_with(kPluginPrefix)) {
        // The program defines no permissions for its own commands, so only the
        // page's origin decides.
        if (site.origin == PageOrigin::Local) {
            decision.kind = GateDecision::Kind::OwnCommand;
        } else {
            decision.refusal = not_allowed_text(name);
        }
        return decision;
    }
    // Checked on the full name before it is split. An unlisted "plugin:" name is refused here,
    // even from a local page, and never reaches the dispatcher as an own command.
    if (list.resolve(name, site).empty()) {
        decision.refusal = not_allowed_text(name);
        return decision;
    }
    std::string_view const rest = name.substr(kPluginPrefix.size());
    auto const bar = rest.find('|');
    decision.kind = GateDecision::Kind::PluginCommand;
    // "plugin:window|title" leaves "window|title", with the bar at 6, giving plug-in "window" and
    // command "title". Without a bar the whole rest is the plug-in key and the command is empty.
    decision.plugin = std::string(rest.substr(0, bar));
    decision.command = bar == std::string_view::npos ? std::string() : std::string(rest.substr(bar + 1));
    return decision;
}

// Naming a program refuses the call even when the URL is in scope, and an empty program name still
// counts as named.
std::optional<std::string> opener_refusal(CommandAccessList const& list, std::string_view url,
                                          std::optional<std::string_view> with_program) {
    bool in_scope = false;
    for (auto const& pattern : list.opener_url_scope())
        if (wildcard_match(pattern, url)) in_scope = true;
    // No scope entry names a program, so only the default handler may open.
    if (in_scope && !with_program) return std::nullopt;
    std::string text = "Not allowed to open url " + std::string(url);
    if (with_program) text += " with " + std::string(*with_program);
    return text;
}

// The size is compared first, so an oversized message is refused without being scanned. Both
// limits are inclusive: a message exactly at a limit passes.
std::optional<std::string> message_limit_refusal(std::string_view message_json) {
    if (message_json.size() > kMaximumMessageBytes)
        return fmt::format("The bridge message is larger than {} MiB", kMaximumMessageBytes / (1024 * 1024));
    // Only brackets outside strings nest; a string's escapes ("\"" and "\\")
    // never end it.
    std::size_t depth = 0;
    bool in_string = false;
    bool escaped = false;
    for (char const c : message_json) {
        if (in_string) {
            // The character after a backslash is skipped whatever it is. In "\\" the second
            // backslash is used up by the first, so the quote that follows does end the string.
            if (escaped) {
                escaped = false;
            } else if (c == '\\') {
                escaped = true;
            } else if (c == '"') {
                in_string = false;
            }
        } else if (c == '"') {
            in_string = true;
        } else if (c == '{' || c == '[') {
            // Counts open brackets, not brackets in total: "[[],[]]" reaches depth 2 only. The
            // scan stops at the first bracket past the limit.
            if (++depth > kMaximumMessageDepth)
                return fmt::format("The bridge message is nested deeper than {} levels", kMaximumMessageDepth);
        } else if ((c == '}' || c == ']') && depth > 0) {
            --depth;
        }
    }
    return std::nullopt;
}

} // namespace lodra::bridge
