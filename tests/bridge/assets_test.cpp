// The asset protocol's pure parts: path normalisation, the fallbacks to the
// entry page, content types, Brotli decoding, the asset origin, and the real
// embedded table against the folder it was generated from.
#include <array>
#include <filesystem>
#include <fstream>
#include <iterator>

#include <gtest/gtest.h>

#include "bridge/assets.hpp"

namespace lodra::bridge {
namespace {

// ------------------------------------------------------------ normalisation

struct NormaliseCase {
    // The path as it stands in the URL, still percent-encoded.
    std::string_view request;
    std::string_view expected;
};

// Empty on purpose: the fixture only gives the table below a parameter type and a suite name.
class NormaliseAssetPath : public ::testing::TestWithParam<NormaliseCase> {};

TEST_P(NormaliseAssetPath, MatchesTable) { EXPECT_EQ(normalise_asset_path(GetParam().request), GetParam().expected); }

// One slash is dropped at either end and valid escapes are decoded; broken ones such as %zz, % and
// %4 stay as they are. Dot segments are kept, not resolved, so /%2e%2e/secret gives ../secret and
// it is left to the lookup to find no such key. The entry page stands in for "" and "/", but "//"
// gives an empty key.
INSTANTIATE_TEST_SUITE_P(Cases, NormaliseAssetPath,
                         ::testing::Values(NormaliseCase{"/", "index.html"}, NormaliseCase{"", "index.html"},
                                           NormaliseCase{"/assets/app.js", "assets/app.js"},
                                           NormaliseCase{"/spending/budget/", "spending/budget"},
                                           NormaliseCase{"/a%20b.js", "a b.js"},
                                           NormaliseCase{"/%2e%2e/secret", "../secret"},
                                           NormaliseCase{"/assets%2Fapp.js", "assets/app.js"},
                                           NormaliseCase{"/bad%zz", "bad%zz"}, NormaliseCase{"/end%", "end%"},
                                           NormaliseCase{"/end%4", "end%4"}, NormaliseCase{"//", ""}));

// ------------------------------------------------------------------ lookup

constexpr std::array<std::uint8_t, 1> kNoBytes{0};
// Keys begin with a slash here, while the normalised paths do not; the lookup has to bridge the
// two. The rows share one dummy byte because these tests look at names and do not decompress
// anything.
constexpr std::array kTable{
    EmbeddedAsset{"/about.html", kNoBytes},
    EmbeddedAsset{"/assets/app.js", kNoBytes},
    EmbeddedAsset{"/docs/index.html", kNoBytes},
    EmbeddedAsset{"/index.html", kNoBytes},
};

struct MatchCase {
    std::string_view request;
    // Written without the leading slash that the table's own keys have.
    std::string_view key;
    // Needed beside the key, because "/" and an unknown route both end at index.html and only this
    // flag tells them apart.
    bool fell_back;
};

class MatchAsset : public ::testing::TestWithParam<MatchCase> {};

TEST_P(MatchAsset, FindsTheKeyOrFallsBackToTheEntryPage) {
    AssetTable const table{kTable};
    auto const match = match_asset(table, GetParam().request);
    // ASSERT ends the test on a failed match, so the lines below do not dereference an empty
    // result.
    ASSERT_TRUE(match);
    EXPECT_EQ(match->path, GetParam().key);
    EXPECT_EQ(match->asset->path, "/" + std::string(GetParam().key));
    EXPECT_EQ(match->fell_back_to_entry, GetParam().fell_back);
}

// The exact key is tried, then the key with ".html", then with "/index.html", and last the entry
// page. For /assets/../index.html the flag must be true: the dots are not resolved, so the page is
// reached by falling back and not by its own key. An encoded zero byte stays part of the key; if
// the key were cut there, /assets/app.js%00.html would wrongly match the script.
INSTANTIATE_TEST_SUITE_P(Cases, MatchAsset,
                         ::testing::Values(MatchCase{"/", "index.html", false},
                                           MatchCase{"/index.html", "index.html", false},
                                           MatchCase{"/assets/app.js", "assets/app.js", false},
                                           MatchCase{"/assets/app%2Ejs", "assets/app.js", false}, // percent-encoded
                                           MatchCase{"/about", "about.html", false},              // + ".html"
                                           MatchCase{"/docs", "docs/index.html", false},          // + "/index.html"
                                           MatchCase{"/docs/", "docs/index.html", false},
                                           MatchCase{"/wealth/projects", "index.html", true}, // a route of the page
                                           MatchCase{"/ASSETS/app.js", "index.html", true},   // keys are case-sensitive
                                           MatchCase{"/assets/../index.html", "index.html", true},
                                           MatchCase{"/%2e%2e/%2e%2e/etc/passwd", "index.html", true},
                                           MatchCase{"/assets/..%2F..%2Fetc%2Fpasswd", "index.html", true},
                                           MatchCase{"/assets/app.js%00.html", "index.html", true}));

TEST(MatchAsset, FailsOnlyWhenTheEntryPageIsMissing) {
    // Without an entry page an exact match still works, but "/" and unknown paths have nothing to
    // fall back to.
    constexpr std::array kWithoutEntry{EmbeddedAsset{"/assets/app.js", kNoBytes}};
    AssetTable const table{kWithoutEntry};
    EXPECT_TRUE(match_asset(table, "/assets/app.js"));
    EXPECT_FALSE(match_asset(table, "/"));
    EXPECT_FALSE(match_asset(table, "/missing"));
}

// ------------------------------------------------------------ content types

using namespace std::string_view_literals;

struct TypeCase {
    std::string_view path;
    // Cases with zero bytes need the sv suffix. From a plain literal the view would end at the
    // first zero: the WebP case would keep 5 bytes and lose the WEBP mark at offset 8.
    std::string_view bytes;
    std::string_view expected;
};

class AssetContentType : public ::testing::TestWithParam<TypeCase> {};

TEST_P(AssetContentType, SniffsThenUsesTheExtension) {
    EXPECT_EQ(asset_content_type(GetParam().path, GetParam().bytes), GetParam().expected);
}

// Content is checked before the extension, so x.bin with a WOFF2 signature is a font, while an
// empty a.bin is an octet stream. Both font formats share one type. Extensions are case-sensitive
// and are taken from the last path component, so a.JS and dir.js/file end up as HTML.
INSTANTIATE_TEST_SUITE_P(
    Cases, AssetContentType,
    ::testing::Values(
        // Recognised by content, whatever the extension says.
        TypeCase{"assets/Inter-latin-a1b2c3d4.woff2", "wOF2\x00\x01"sv, "application/font-woff"},
        TypeCase{"assets/font.woff", "wOFF\x00\x01"sv, "application/font-woff"},
        TypeCase{"fonts/x.bin", "wOF2rest"sv, "application/font-woff"},
        TypeCase{"logo.png", "\x89PNG\r\n\x1a\n...."sv, "image/png"},
        TypeCase{"photo.jpg", "\xff\xd8\xff\xe0"sv, "image/jpeg"}, TypeCase{"anim.gif", "GIF89a.."sv, "image/gif"},
        TypeCase{"pic.webp", "RIFF\x10\x00\x00\x00WEBPVP8 "sv, "image/webp"},
        // SVG is never sniffed.
        TypeCase{"vite.svg", "wOF2 but svg"sv, "image/svg+xml"},
        // By extension.
        TypeCase{"assets/index-abc.css", "body{}", "text/css"}, TypeCase{"a.less", "", "text/css"},
        TypeCase{"a.sass", "", "text/css"}, TypeCase{"a.styl", "", "text/css"}, TypeCase{"a.csv", "a,b", "text/csv"},
        TypeCase{"index.html", "<!doctype html>", "text/html"},
        TypeCase{"favicon.ico", "text", "image/vnd.microsoft.icon"},
        TypeCase{"assets/index-abc.js", "export{}", "text/javascript"}, TypeCase{"a.mjs", "", "text/javascript"},
        TypeCase{"a.json", "{}", "application/json"}, TypeCase{"a.jsonld", "{}", "application/ld+json"},
        TypeCase{"a.mp4", "", "video/mp4"}, TypeCase{"a.rtf", "", "application/rtf"},
        TypeCase{"a.txt", "hello", "text/plain"}, TypeCase{"a.bin", "", "application/octet-stream"},
        // Anything else is HTML.
        TypeCase{"a.unknown", "", "text/html"}, TypeCase{"no-extension", "", "text/html"},
        TypeCase{"dir.js/file", "", "text/html"}, TypeCase{"a.JS", "", "text/html"}));

// ------------------------------------------------------------------ origin

TEST(AssetOrigin, MatchesOnlyTheExactOrigin) {
    // After the host the URL may end or go on with '/' or '#'.
    EXPECT_TRUE(is_asset_origin_url("lodra-app://localhost"));
    EXPECT_TRUE(is_asset_origin_url("lodra-app://localhost/"));
    EXPECT_TRUE(is_asset_origin_url("lodra-app://localhost/spending/budget?x=1"));
    EXPECT_TRUE(is_asset_origin_url("lodra-app://localhost#top"));
    // A plain prefix test would accept this host and the port below, since both begin with the
    // full origin.
    EXPECT_FALSE(is_asset_origin_url("lodra-app://localhost.example.com/"));
    EXPECT_FALSE(is_asset_origin_url("lodra-app://localhost:8080/"));
    EXPECT_FALSE(is_asset_origin_url("lodra-app://other/"));
    // The scheme of the sign-in callback is not the scheme of the assets.
    EXPECT_FALSE(is_asset_origin_url("lodra://localhost/"));
    EXPECT_FALSE(is_asset_origin_url("https://localhost/"));
    EXPECT_FALSE(is_asset_origin_url("about:blank"));
    EXPECT_FALSE(is_asset_origin_url(""));
}

// ------------------------------------------------------------------ Brotli

TEST(DecompressBrotli, DecodesAStream) {
    // "hello hello hello\n" as written by `brotli -c`.
    constexpr std::array<std::uint8_t, 22> stream{0x8f, 0x08, 0x80, 0x68, 0x65, 0x6c, 0x6c, 0x6f, 0x20, 0x68, 0x65,
                                                  0x6c, 0x6c, 0x6f, 0x20, 0x68, 0x65, 0x6c, 0x6c, 0x6f, 0x0a, 0x03};
    auto const plain = decompress_brotli(stream);
    // The message after << is evaluated only when the assertion fails, so error() is not called on
    // a successful result.
    ASSERT_TRUE(plain) << plain.error().message();
    EXPECT_EQ(*plain, "hello hello hello\n");
}

TEST(DecompressBrotli, RefusesDamagedAndTruncatedStreams) {
    constexpr std::array<std::uint8_t, 6> garbage{0xff, 0xff, 0xff, 0xff, 0xff, 0xff};
    auto const damaged = decompress_brotli(garbage);
    ASSERT_FALSE(damaged);
    EXPECT_EQ(damaged.error().kind(), AppError::Kind::File);
    // Only the beginning is compared, which leaves room for detail after it; the message for a
    // truncated stream is compared whole.
    EXPECT_TRUE(damaged.error().message().starts_with("Embedded asset is not a valid Brotli stream"))
        << damaged.error().message();

    // The first five bytes of the stream decoded above. What is there is well formed but stops
    // early, which must give an error of its own and not a partial text.
    constexpr std::array<std::uint8_t, 5> truncated{0x8f, 0x08, 0x80, 0x68, 0x65};
    auto const cut = decompress_brotli(truncated);
    ASSERT_FALSE(cut);
    EXPECT_EQ(cut.error().message(), "Embedded asset is a truncated Brotli stream");
}

// --------------------------------------------------- the real embedded table

std::string read_file(std::filesystem::path const& path) {
    // Binary mode keeps line endings untouched on Windows, as a byte comparison needs. A file that
    // cannot be opened reads as an empty string.
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

TEST(EmbeddedAssets, HoldEveryFileOfTheWebBuildByteForByte) {
    namespace fs = std::filesystem;
    // The folder must exist when the test runs, not only at build time; otherwise the iterator
    // below throws.
    fs::path const folder = LODRA_WEB_ASSETS_DIR;
    AssetTable const& table = embedded_assets();
    std::size_t files = 0;
    for (auto const& entry : fs::recursive_directory_iterator(folder)) {
        // Skips directories and files whose own name starts with a dot. A visible file inside a
        // dotted folder still counts.
        if (!entry.is_regular_file() || entry.path().filename().string().starts_with('.')) continue;
        ++files;
        // generic_string writes forward slashes on every platform, so assets/app.js below the
        // folder becomes the key /assets/app.js.
        std::string const key = "/" + fs::relative(entry.path(), folder).generic_string();
        auto const* asset = table.find(key);
        ASSERT_NE(asset, nullptr) << key;
        auto const plain = decompress_brotli(asset->compressed);
        ASSERT_TRUE(plain) << key;
        EXPECT_EQ(*plain, read_file(entry.path())) << key;
    }
    // The loop proves that each file has an entry; the equal count proves the reverse. An entry
    // left over from a deleted file would make the table one larger.
    EXPECT_EQ(table.assets().size(), files);
    ASSERT_NE(table.find("/index.html"), nullptr);
    auto const entry = match_asset(table, "/");
    ASSERT_TRUE(entry);
    auto const page = decompress_brotli(entry->asset->compressed);
    ASSERT_TRUE(page);
    // The type is taken from the decompressed page, because signatures are looked for in the plain
    // content.
    EXPECT_EQ(asset_content_type(entry->path, *page), "text/html");
}

} // namespace
} // namespace lodra::bridge
