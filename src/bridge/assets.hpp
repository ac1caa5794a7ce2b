// The embedded web assets: a read-only table of Brotli-compressed files keyed
// by URL path (generated at build time), and how a request of the asset
// protocol is answered from it: path normalisation, the fallbacks that send
// every route of the single-page UI to the entry page, decompression and the
// content type. Nothing here touches GTK or WebKit; the desktop shell wraps it.
//
// The table is searched by exact key, so a request path can never reach
// anything but the table: "..", "%2e%2e" or "%2F" in a path simply do not
// match a key and end at the entry page.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "core/error.hpp"

namespace lodra::bridge {

// One file of the table: its key ("/index.html", "/assets/app.js") and its
// bytes as one complete Brotli stream.
struct EmbeddedAsset {
    std::string_view path;
    std::span<std::uint8_t const> compressed;
};

// A table of assets sorted by path (the generator writes them sorted).
class AssetTable {
public:
    constexpr AssetTable() = default;
    explicit constexpr AssetTable(std::span<EmbeddedAsset const> sorted_assets) : assets_(sorted_assets) {}

    // The asset stored under exactly this key ("/" included), or null.
    EmbeddedAsset const* find(std::string_view key) const;

    std::span<EmbeddedAsset const> assets() const { return assets_; }

private:
    std::span<EmbeddedAsset const> assets_;
};

// The program's own table, generated from the web build at build time.
AssetTable const& embedded_assets();

// The origin the assets are served from. Its scheme and host never change
// between releases: the page's local storage belongs to this origin.
inline constexpr std::string_view kAssetScheme = "lodra-app";
inline constexpr std::string_view kAssetOrigin = "lodra-app://localhost";

// Whether `url` belongs to the asset origin (exactly; no other port or host).
bool is_asset_origin_url(std::string_view url);

// The entry page every unknown path falls back to.
inline constexpr std::string_view kEntryPage = "index.html";

// Percent-decodes `text`. A "%" not followed by two hex digits stays as it is.
std::string percent_decode(std::string_view text);

// The lookup path of a request path: a trailing "/" dropped, percent-decoded,
// "" becomes "index.html", otherwise the leading "/" is dropped.
std::string normalise_asset_path(std::string_view request_path);

struct AssetMatch {
    EmbeddedAsset const* asset; // never null
    std::string path;           // the key that matched, without its leading "/"
    bool fell_back_to_entry;    // nothing matched; this is the entry page
};

// Looks a request path up: the normalised path, then with ".html", then with
// "/index.html", then the entry page. Empty only when even the entry page is
// missing from the table.
std::optional<AssetMatch> match_asset(AssetTable const& table, std::string_view request_path);

// Decompresses one Brotli stream. Fails with AppError::File when the stream
// is damaged or truncated.
Result<std::string> decompress_brotli(std::span<std::uint8_t const> compressed);

// The content type of a served file: recognised from its first bytes where
// that works (fonts and images; never for "svg"), otherwise by the path's
// extension, and "text/html" for anything unknown.
std::string_view asset_content_type(std::string_view path, std::string_view bytes);

// The Content-Security-Policy header of every asset response: scripts, styles,
// fonts, frames and connections from the program's own origin only (inline
// styles allowed for component libraries; images also from data: and blob:
// URLs, which the page makes itself from command replies).
inline constexpr std::string_view kContentSecurityPolicy =
    "default-src 'self'; script-src 'self'; style-src 'self' 'unsafe-inline'; "
    "img-src 'self' data: blob:; font-src 'self' data:; connect-src 'self'; media-src 'self' blob:; "
    "object-src 'none'; base-uri 'self'; form-action 'self'; frame-src 'self'; frame-ancestors 'self'";

} // namespace lodra::bridge
