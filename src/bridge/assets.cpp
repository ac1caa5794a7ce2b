/*
 * Answers a request for an embedded web asset in three steps. A request path is normalised and
 * tried against the sorted table under a few candidate keys, with the entry page as the last
 * resort. The matched Brotli stream is then expanded into a string, and the content type is chosen
 * from the path together with the expanded bytes, so decompression has to come before typing. The
 * lookups hand out pointers into the table's own storage and copy no asset data, and nothing here
 * keeps state between calls.
 */
#include "bridge/assets.hpp"

#include <algorithm>
#include <array>
#include <memory>

#include <brotli/decode.h>

namespace lodra::bridge {

// Binary search, so it relies on the table being sorted by path in plain byte order; an unsorted
// table would make existing keys look missing. The pointer refers to the table's storage, not to a
// copy.
EmbeddedAsset const* AssetTable::find(std::string_view key) const {
    auto const found = std::lower_bound(assets_.begin(), assets_.end(), key,
                                        [](EmbeddedAsset const& asset, std::string_view k) { return asset.path < k; });
    // lower_bound gives the first key not less than the wanted one, which may be a different,
    // later key, so equality is checked as well.
    if (found == assets_.end() || found->path != key) return nullptr;
    return &*found;
}

namespace {

// The value 0 to 15 of a hex digit in either case, or -1 for any other character.
int hex_value(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// Table keys start with "/" while normalised paths do not, so the slash is put back here:
// "index.html" is looked up as "/index.html".
EmbeddedAsset const* find_relative(AssetTable const& table, std::string_view path) {
    std::string key;
    key.reserve(path.size() + 1);
    key += '/';
    key += path;
    return table.find(key);
}

} // namespace

bool is_asset_origin_url(std::string_view url) {
    if (!url.starts_with(kAssetOrigin)) return false;
    if (url.size() == kAssetOrigin.size()) return true;
    char const next = url[kAssetOrigin.size()];
    return next == '/' || next == '?' || next == '#';
}

std::string percent_decode(std::string_view text) {
    std::string decoded;
    decoded.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        // Both digits must lie inside the text. In "%41" i + 2 is 2 and the size is 3, so it
        // decodes to "A"; "%4" is copied unchanged.
        if (text[i] == '%' && i + 2 < text.size()) {
            int const high = hex_value(text[i + 1]);
            int const low = hex_value(text[i + 2]);
            if (high >= 0 && low >= 0) {
                decoded += static_cast<char>(high * 16 + low);
                // Together with the loop's own step this skips the whole escape. Decoded output is
                // not scanned again, so "%2541" becomes "%41" and not "A".
                i += 2;
                continue;
            }
        }
        decoded += text[i];
    }
    return decoded;
}

std::string normalise_asset_path(std::string_view request_path) {
    // Runs before decoding, so only a literal final slash is dropped, and only one; an encoded
    // "%2F" at the end survives as "/". The request "/" becomes empty here and so names the entry
    // page.
    if (request_path.ends_with('/')) request_path.remove_suffix(1);
    std::string path = percent_decode(request_path);
    if (path.empty()) return std::string(kEntryPage);
    if (path.starts_with('/')) path.erase(0, 1);
    return path;
}

std::optional<AssetMatch> match_asset(AssetTable const& table, std::string_view request_path) {
    std::string const path = normalise_asset_path(request_path);
    // The order sets the priority: for "/docs" the keys are "/docs", "/docs.html" and
    // "/docs/index.html", and the first one present wins.
    for (std::string candidate : {path, path + ".html", path + "/index.html"}) {
        if (auto const* asset = find_relative(table, candidate)) return AssetMatch{asset, std::move(candidate), false};
    }
    if (auto const* entry = find_relative(table, kEntryPage)) return AssetMatch{entry, std::string(kEntryPage), true};
    return std::nullopt;
}

Result<std::string> decompress_brotli(std::span<std::uint8_t const> compressed) {
    struct DecoderDeleter {
        void operator()(BrotliDecoderState* state) const { BrotliDecoderDestroyInstance(state); }
    };
    // Owned by the unique_ptr, so the decoder is destroyed on every return path below.
    std::unique_ptr<BrotliDecoderState, DecoderDeleter> decoder(BrotliDecoderCreateInstance(nullptr, nullptr, nullptr));
    if (!decoder) return fail(AppError::file("Failed to start the Brotli decoder"));

    std::string plain;
    std::array<std::uint8_t, 64 * 1024> chunk{};
    std::size_t available_in = compressed.size();
    std::uint8_t const* next_in = compressed.data();
    for (;;) {
        std::size_t available_out = chunk.size();
        std::uint8_t* next_out = chunk.data();
        // Each call advances next_in and lowers available_in, so the next round resumes where this
        // one stopped; only the output window is reset per round.
        auto const status =
            BrotliDecoderDecompressStream(decoder.get(), &available_in, &next_in, &available_out, &next_out, nullptr);
        // Runs before the status is examined, because the final successful call can also have
        // produced output.
        plain.append(reinterpret_cast<char const*>(chunk.data()), chunk.size() - available_out);
        switch (status) {
        case BROTLI_DECODER_RESULT_SUCCESS:
            if (available_in != 0) return fail(AppError::file("Embedded asset has bytes after its Brotli stream"));
            return plain;
        case BROTLI_DECODER_RESULT_NEEDS_MORE_OUTPUT: continue;
        case BROTLI_DECODER_RESULT_NEEDS_MORE_INPUT:
            // The whole input was supplied up front, so a request for more means the stream ends
            // early. Empty input ends here too.
            return fail(AppError::file("Embedded asset is a truncated Brotli stream"));
        case BROTLI_DECODER_RESULT_ERROR:
        default:
            return fail(AppError::file(std::string("Embedded asset is not a valid Brotli stream: ") +
                                       BrotliDecoderErrorString(BrotliDecoderGetErrorCode(decoder.get()))));
        }
    }
}

namespace {

// A match needs `magic` at `offset` in the content. The magic texts use the sv suffix because some
// contain NUL bytes, at which a view built from a plain C string would stop.
struct Signature {
    std::string_view magic;
    std::size_t offset;
    std::string_view content_type;
};

using namespace std::string_view_literals;

// Recognised by their first bytes. Text formats are never recognised this way:
// their type comes from the extension.
constexpr std::array kSignatures{
    Signature{"wOFF"sv, 0, "application/font-woff"sv},
    Signature{"wOF2"sv, 0, "application/font-woff"sv},
    Signature{"OTTO"sv, 0, "application/font-sfnt"sv},
    Signature{"\x00\x01\x00\x00\x00"sv, 0, "application/font-sfnt"sv},
    Signature{"\x89PNG\r\n\x1a\n"sv, 0, "image/png"sv},
    Signature{"\xff\xd8\xff"sv, 0, "image/jpeg"sv},
    Signature{"GIF87a"sv, 0, "image/gif"sv},
    Signature{"GIF89a"sv, 0, "image/gif"sv},
    Signature{"WEBP"sv, 8, "image/webp"sv},
    Signature{"\x00\x00\x01\x00"sv, 0, "image/vnd.microsoft.icon"sv},
    Signature{"%PDF-"sv, 0, "application/pdf"sv},
    Signature{"\x00"
              "asm"sv,
              0, "application/wasm"sv},
};

struct ExtensionType {
    std::string_view extension;
    std::string_view content_type;
};

constexpr std::array kExtensionTypes{
    ExtensionType{"css", "text/css"},
    ExtensionType{"less", "text/css"},
    ExtensionType{"sass", "text/css"},
    ExtensionType{"styl", "text/css"},
    ExtensionType{"csv", "text/csv"},
    ExtensionType{"html", "text/html"},
    ExtensionType{"ico", "image/vnd.microsoft.icon"},
    ExtensionType{"js", "text/javascript"},
    ExtensionType{"mjs", "text/javascript"},
    ExtensionType{"json", "application/json"},
    ExtensionType{"jsonld", "application/ld+json"},
    ExtensionType{"mp4", "video/mp4"},
    ExtensionType{"rtf", "application/rtf"},
    ExtensionType{"svg", "image/svg+xml"},
    ExtensionType{"txt", "text/plain"},
    ExtensionType{"bin", "application/octet-stream"},
};

// Only the last path segment counts, so "/v1.2/app" has no extension, and "/assets/app.min.js"
// gives "js". The result is a view into `path`, and its case is kept.
std::string_view extension_of(std::string_view path) {
    auto const slash = path.rfind('/');
    if (slash != std::string_view::npos) path.remove_prefix(slash + 1);
    auto const dot = path.rfind('.');
    return dot == std::string_view::npos ? std::string_view{} : path.substr(dot + 1);
}

} // namespace

// A signature outranks the extension, so a file named "a.js" that starts with "GIF89a" is served
// as image/gif. Extensions are compared case-sensitively.
std::string_view asset_content_type(std::string_view path, std::string_view bytes) {
    std::string_view const extension = extension_of(path);
    if (extension != "svg") {
        for (auto const& signature : kSignatures) {
            // The size test comes first because substr throws when the offset lies past the end. A
            // signature at a non-zero offset also requires the content to start with "RIFF", since
            // its own letters could occur there by chance.
            if (bytes.size() >= signature.offset + signature.magic.size() &&
                bytes.substr(signature.offset, signature.magic.size()) == signature.magic &&
                (signature.offset == 0 || bytes.starts_with("RIFF")))
                return signature.content_type;
        }
    }
    for (auto const& known : kExtensionTypes)
        if (known.extension == extension) return known.content_type;
    return "text/html";
}

} // namespace lodra::bridge
