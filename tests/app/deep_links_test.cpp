// Links of the "lodra:" scheme: found among a start's arguments, handed to
// the sign-in seam (which logs them without any query value), and the
// desktop entry that registers the program as the scheme's handler.
#include <gtest/gtest.h>

#include "app/deep_links.hpp"
#include "commands/auth_deep_link.hpp"
#include "core/task_pool.hpp"
#include "support/log_capture.hpp"
#include "support/temp_dir.hpp"

namespace lodra::app {
namespace {

// Feeds the link router with startup links and notification payloads and reads the outcome from
// the log. Each accepted link is logged with flags instead of its query values, and one that is
// not the sign-in callback gets a second line saying it is ignored. QuietHost drops events and
// spawned tasks, so the completion of a sign-in does not run. The desktop-entry tests compare
// generated text and need no host.
class QuietHost final : public commands::Host {
public:
    commands::ManagedStates& states() override { return states_; }
    void emit(std::string_view, OrderedJson) override {}
    Result<std::filesystem::path> app_data_dir() override { return dir_.path(); }
    // The router's logging is under test here; the completions it starts
    // are not run (the sign-in flow has its own tests).
    void spawn(std::function<void()>) override {}

private:
    commands::ManagedStates states_;
    testing::TempDir dir_;
};

TEST(DeepLinks, AreFoundAmongTheArgumentsInOrder) {
    // The scheme matches in either case but needs its colon, so lodra alone and lodra-app: are
    // left out. What follows is not checked: a bare lodra: is taken, and the text is returned as
    // given.
    std::vector<std::string> const arguments{
        "--automation", "lodra://auth/callback?code=1", "https://x.y", "LODRA:other",
        "lodra",        "lodra-app://localhost/",       "lodra:"};
    EXPECT_EQ(deep_links_in(arguments),
              (std::vector<std::string>{"lodra://auth/callback?code=1", "LODRA:other", "lodra:"}));
    EXPECT_TRUE(deep_links_in({}).empty());
}

TEST(DeepLinks, AreLoggedWithoutTheirQueryValues) {
    testing::LogCapture log;
    QuietHost host;
    deliver_startup_links(host, {"lodra://auth/callback?code=SECRET&state=S2"});
    deliver_new_urls(host, Json::array({"lodra://auth/callback/?error=access_denied", "lodra://other/place?code=X"}));
    // A trailing slash still makes it the callback, so only the last link gets an ignored line.
    EXPECT_EQ(
        log.messages(),
        (std::vector<std::string>{
            "Deep link received (source=cold_start): lodra://auth/callback [code=true, state=true, error=false]",
            "Deep link received (source=on_open_url): lodra://auth/callback/ [code=false, state=false, error=true]",
            "Deep link received (source=on_open_url): lodra://other/place [code=true, state=false, error=false]",
            "Deep link ignored: lodra://other/place is not the auth callback",
        }));
    for (auto const& line : log.lines()) {
        EXPECT_EQ(line.find("SECRET"), std::string::npos);
        EXPECT_NE(line.find(" INFO lodra_lib::commands::auth: "), std::string::npos) << line;
    }
}

TEST(DeepLinks, NotificationsThatAreNotArraysOfAbsoluteUrlsAreIgnored) {
    testing::LogCapture log;
    QuietHost host;
    // One bad entry drops the whole array: the good link next to null or next to the relative
    // auth/callback leaves no line either. A scheme must not be empty or start with a digit.
    for (Json const& payload :
         {Json("lodra://auth/callback"), Json::object(), Json::array({1}),
          Json::array({"lodra://auth/callback", nullptr}), Json(),
          Json::array({"lodra://auth/callback", "auth/callback"}), Json::array({"://auth/callback"}),
          Json::array({"1lodra://auth/callback"}), Json::array({"https:///x"})})
        deliver_new_urls(host, payload);
    EXPECT_TRUE(log.messages().empty());
}

// Each entry is routed as its serialised text, so a link written another
// way still reaches the callback.
TEST(DeepLinks, NotificationEntriesAreRoutedAsSerialisedUrls) {
    testing::LogCapture log;
    QuietHost host;
    // The scheme is lowered, outer blanks are cut and dot segments fold, so /./x/../callback
    // becomes /callback. An inner space turns into %20, which makes the last path a different one.
    deliver_new_urls(host, Json::array({"LODRA://auth/callback?code=1", " lodra://auth/./x/../callback\t",
                                        "lodra://auth/call back"}));
    EXPECT_EQ(
        log.messages(),
        (std::vector<std::string>{
            "Deep link received (source=on_open_url): lodra://auth/callback [code=true, state=false, error=false]",
            "Deep link received (source=on_open_url): lodra://auth/callback [code=false, state=false, error=false]",
            "Deep link received (source=on_open_url): lodra://auth/call%20back [code=false, state=false, "
            "error=false]",
            "Deep link ignored: lodra://auth/call%20back is not the auth callback",
        }));
}

TEST(DeepLinks, SerialisedUrlsFollowTheUrlStandardWhereALinkNeedsIt) {
    struct Case {
        char const* text;
        std::optional<std::string> url;
    };
    // The http and https hosts are lowered and an empty path becomes /, while a lodra host keeps
    // its case. %2E%2E counts as two dots and removes the segment before it. Text without a
    // scheme, with a space in the scheme or with < in the host gives no URL.
    for (auto const& [text, url] : {
             Case{"LoDrA:Other", "lodra:Other"},
             Case{"lodra://Auth/Callback", "lodra://Auth/Callback"}, // an opaque host keeps its case
             Case{"HTTP://127.0.0.1:52847/a/%2E%2E/callback", "http://127.0.0.1:52847/callback"},
             Case{"https://EXAMPLE.test", "https://example.test/"},
             Case{"lodra://auth/callback#x y", "lodra://auth/callback#x%20y"},
             Case{"lodra://auth/caf\xc3\xa9", "lodra://auth/caf%C3%A9"},
             Case{"lodra", std::nullopt},
             Case{"", std::nullopt},
             Case{"lo dra://x", std::nullopt},
             Case{"lodra://a<b/", std::nullopt},
         }) {
        SCOPED_TRACE(text);
        EXPECT_EQ(serialised_absolute_url(text), url);
    }
}

TEST(DeepLinks, QueryKeysAreExactAndNeedAnEqualsSign) {
    using commands::auth::query_has_key;
    EXPECT_TRUE(query_has_key("code=1&state=2", "state"));
    // An empty value still counts as present; what matters is the equals sign after the key.
    EXPECT_TRUE(query_has_key("code=", "code"));
    // Keys are compared as written: %63 is an encoded c, yet the key does not match.
    EXPECT_FALSE(query_has_key("%63ode=1", "code"));
    EXPECT_FALSE(query_has_key("code", "code"));
    EXPECT_FALSE(query_has_key("Code=1", "code"));
    EXPECT_FALSE(query_has_key("codes=1", "code"));
    EXPECT_FALSE(query_has_key("x=code", "code"));
    EXPECT_FALSE(query_has_key("", "code"));
}

TEST(DesktopEntry, DeclaresTheSchemeHandler) {
    EXPECT_EQ(desktop_file_name(), "com.lodra.finances.desktop");
    // %u is where the desktop puts the link it opens, and the x-scheme-handler type ties the
    // program to the scheme; both are needed for a clicked link to arrive as an argument.
    EXPECT_EQ(desktop_entry_text("/opt/lodra/bin/lodra"), "[Desktop Entry]\n"
                                                          "Type=Application\n"
                                                          "Name=Lodra\n"
                                                          "Comment=Local-first personal finances\n"
                                                          "Exec=/opt/lodra/bin/lodra %u\n"
                                                          "Icon=com.lodra.finances\n"
                                                          "Terminal=false\n"
                                                          "Categories=Office;Finance;\n"
                                                          "MimeType=x-scheme-handler/lodra;\n"
                                                          "StartupWMClass=com.lodra.finances\n");
}

TEST(DesktopEntry, QuotesPathsWithReservedCharacters) {
    auto exec_line = [](std::string const& path) {
        std::string const text = desktop_entry_text(path);
        auto const start = text.find("Exec=");
        return text.substr(start, text.find('\n', start) - start);
    };
    EXPECT_EQ(exec_line("/home/me/My Apps/lodra"), R"(Exec="/home/me/My Apps/lodra" %u)");
    // A single % would start a field code such as %u, so it is doubled.
    EXPECT_EQ(exec_line("/a/100%/lodra"), R"(Exec="/a/100%%/lodra" %u)");
    // The dollar sign and the quote each get a backslash for the quoting, and that backslash is
    // doubled again for the entry's string value.
    EXPECT_EQ(exec_line("/a/$x\"y/lodra"), R"(Exec="/a/\\$x\\"y/lodra" %u)");
    // The two layers multiply: one backslash becomes two by quoting and four in the file.
    EXPECT_EQ(exec_line(R"(/a\b/lodra)"), R"(Exec="/a\\\\b/lodra" %u)");
}

} // namespace
} // namespace lodra::app
