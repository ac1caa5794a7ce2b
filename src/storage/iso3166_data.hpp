// The built-in country and subdivision document "iso3166.json", compiled into
// the program as read-only data. Its source file is generated at build time
// by tools/generate_iso3166.py from the iso-codes data set, so no file and no
// network is needed to offer the lists.
#pragma once

#include <string_view>

namespace lodra::storage::countries {

// The whole document: UTF-8 JSON with CRLF line ends.
std::string_view embedded_iso3166_json();

} // namespace lodra::storage::countries
