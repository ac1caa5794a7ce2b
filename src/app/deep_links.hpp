// Links of the program's URL scheme "lodra:": finding them among the
// arguments of a start, handing them to the sign-in seam (those of the first
// start as "cold_start", those a later start forwards as "on_open_url"), and
// the desktop entry that registers the program as the scheme's handler.
#pragma once

#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "commands/host.hpp"
#include "core/json.hpp"

namespace lodra::app {

inline constexpr std::string_view kDeepLinkScheme = "lodra";

// The arguments that are links of the program's scheme, in order (the scheme
// compared without regard to case).
std::vector<std::string> deep_links_in(std::span<std::string const> arguments);

// A text read as an absolute URL the way the URL Standard reads one, as far as
// a link needs: spaces and controls trimmed, tabs and newlines dropped, the
// scheme checked and lower-cased, a special scheme's host lower-cased, "." and
// ".." path segments resolved, and the characters a URL cannot hold
// percent-encoded. Nothing when the text is not an absolute URL.
std::optional<std::string> serialised_absolute_url(std::string_view text);

// A new-URL notification: its payload must be a JSON array of absolute URLs,
// each handed to the sign-in seam as its serialised text with the source
// "on_open_url"; any other payload is ignored without a word.
void deliver_new_urls(commands::Host& host, Json const& payload);

// The links the process was started with, each handed to the sign-in seam
// with the source "cold_start".
void deliver_startup_links(commands::Host& host, std::vector<std::string> const& links);

// The desktop entry's file name: the application identifier + ".desktop".
std::string desktop_file_name();

// The text of the desktop entry that starts `executable` with a link and
// declares it the handler of "x-scheme-handler/lodra".
std::string desktop_entry_text(std::filesystem::path const& executable);

} // namespace lodra::app
