// The command gate of the main window: the list of granted shell commands,
// the origin and window checks with their exact refusal texts, the wildcard
// patterns, the opener's scope and the limits on one bridge message.
#include <cctype>
#include <map>
#include <optional>
#include <string>

#include <gtest/gtest.h>

#include "bridge/command_gate.hpp"

namespace lodra::bridge {
namespace {

// Feeds tables of inputs to the gate and its helpers and compares each verdict, with refusal texts
// checked to the letter. The call sites defined first supply an origin and labels; gate_call
// combines one of them with a command name and the list from CommandAccessList::main_window(), and
// the kind of the returned decision tells which of its fields matter. The opener check takes its
// URL patterns from that same list, while the wildcard and message limit checks work on plain
// text. The tests only read the list, so they can run in any order.
CallSite local_main() { return {PageOrigin::Local, "lodra-app://localhost/", "main", "main"}; }
// Keeps both labels at "main" and changes the origin and page address, so a refusal of this site
// cannot come from the window pattern.
CallSite remote_main() { return {PageOrigin::Remote, "https://example.com/", "main", "main"}; }
// Same origin and page as local_main() with other labels, so a refusal of this site comes down to
// the window check.
CallSite local_other_window() { return {PageOrigin::Local, "lodra-app://localhost/", "settings", "settings"}; }

// The counts per area add up to 104 too. Swapping a command of one plug-in for a command of
// another keeps the total but changes two entries of the map, which the second comparison catches.
TEST(CommandAccessList, GrantsExactly104ShellCommandsByArea) {
    auto const& allowed = CommandAccessList::main_window().allowed();
    EXPECT_EQ(allowed.size(), 104u);
    std::map<std::string, int> per_prefix;
    for (auto const& [name, grants] : allowed) {
        // Fatal on purpose: the lines below index grants[0], which would be out of range for an
        // empty list.
        ASSERT_EQ(grants.size(), 1u) << name;
        EXPECT_EQ(grants[0].origin, PageOrigin::Local);
        EXPECT_EQ(grants[0].window_patterns, std::vector<std::string>{"main"});
        EXPECT_TRUE(grants[0].webview_patterns.empty());
        // The key keeps the bar: in "plugin:app|version" the bar is at index 10, so the first 11
        // characters, "plugin:app|", are counted. For a name without a bar, npos + 1 wraps to 0
        // and the empty key makes the map comparison fail.
        ++per_prefix[name.substr(0, name.find('|') + 1)];
    }
    std::map<std::string, int> const expected{
        {"plugin:app|", 8},     {"plugin:event|", 4},     {"plugin:image|", 5},  {"plugin:menu|", 22},
        {"plugin:path|", 8},    {"plugin:resources|", 1}, {"plugin:tray|", 12},  {"plugin:webview|", 4},
        {"plugin:window|", 28}, {"plugin:deep-link|", 1}, {"plugin:dialog|", 3}, {"plugin:opener|", 2},
        {"plugin:process|", 2}, {"plugin:updater|", 4}};
    EXPECT_EQ(per_prefix, expected);
    // Vectors compare element by element, so the order of the patterns counts as well as their
    // text.
    EXPECT_EQ(CommandAccessList::main_window().opener_url_scope(),
              (std::vector<std::string>{"mailto:*", "tel:*", "http://*", "https://*"}));
}

// The views point at string literals, which last as long as the program. A row built from a
// temporary string would dangle by the time its test runs.
struct GateCase {
    std::string_view name;
    CallSite site;
    GateDecision::Kind kind;
    std::string_view plugin_or_refusal; // the plug-in key, or the refusal text
    std::string_view command;
};

class GateCall : public ::testing::TestWithParam<GateCase> {};

TEST_P(GateCall, MatchesTable) {
    auto const& c = GetParam();
    auto const decision = gate_call(CommandAccessList::main_window(), c.name, c.site);
    EXPECT_EQ(decision.kind, c.kind) << c.name;
    // Branches on the expected kind, so a wrong decision also shows how its texts differ, since
    // the check above does not end the test. The command column is read for plug-in commands
    // alone; rows of the other kinds leave it empty.
    switch (c.kind) {
    case GateDecision::Kind::Refused: EXPECT_EQ(decision.refusal, c.plugin_or_refusal); break;
    case GateDecision::Kind::PluginCommand:
        EXPECT_EQ(decision.plugin, c.plugin_or_refusal);
        EXPECT_EQ(decision.command, c.command);
        break;
    case GateDecision::Kind::OwnCommand: break;
    }
}

using Kind = GateDecision::Kind;

// The lowercase prefix "plugin:" decides which rule applies. "Plugin:app|version" lacks it, counts
// as one of the program's own commands and passes from a local page, whereas a bare "plugin:" has
// it and is refused because no grant bears that name. Passing the gate does not mean that a
// command exists: "no_such_command" comes out as OwnCommand, and its absence is found later, when
// the call is routed.
INSTANTIATE_TEST_SUITE_P(
    Cases, GateCall,
    ::testing::Values(
        // Granted shell commands from the main window's own page.
        GateCase{"plugin:dialog|open", local_main(), Kind::PluginCommand, "dialog", "open"},
        GateCase{"plugin:updater|download_and_install", local_main(), Kind::PluginCommand, "updater",
                 "download_and_install"},
        GateCase{"plugin:opener|open_url", local_main(), Kind::PluginCommand, "opener", "open_url"},
        GateCase{"plugin:deep-link|get_current", local_main(), Kind::PluginCommand, "deep-link", "get_current"},
        GateCase{"plugin:app|version", local_main(), Kind::PluginCommand, "app", "version"},
        GateCase{"plugin:window|internal_toggle_maximize", local_main(), Kind::PluginCommand, "window",
                 "internal_toggle_maximize"},
        GateCase{"plugin:resources|close", local_main(), Kind::PluginCommand, "resources", "close"},
        // Shell commands that are not on the list.
        GateCase{"plugin:window|set_title", local_main(), Kind::Refused,
                 "Command plugin:window|set_title not allowed by ACL", ""},
        GateCase{"plugin:opener|open_path", local_main(), Kind::Refused,
                 "Command plugin:opener|open_path not allowed by ACL", ""},
        GateCase{"plugin:deep-link|register", local_main(), Kind::Refused,
                 "Command plugin:deep-link|register not allowed by ACL", ""},
        GateCase{"plugin:app|app_hide", local_main(), Kind::Refused, "Command plugin:app|app_hide not allowed by ACL",
                 ""},
        GateCase{"plugin:webview|clear_all_browsing_data", local_main(), Kind::Refused,
                 "Command plugin:webview|clear_all_browsing_data not allowed by ACL", ""},
        GateCase{"plugin:dialog", local_main(), Kind::Refused, "Command plugin:dialog not allowed by ACL", ""},
        GateCase{"plugin:", local_main(), Kind::Refused, "Command plugin: not allowed by ACL", ""},
        GateCase{"plugin:Dialog|open", local_main(), Kind::Refused, "Command plugin:Dialog|open not allowed by ACL",
                 ""},
        GateCase{"plugin:dialog|OPEN", local_main(), Kind::Refused, "Command plugin:dialog|OPEN not allowed by ACL",
                 ""},
        GateCase{"plugin:nothing|at_all", local_main(), Kind::Refused,
                 "Command plugin:nothing|at_all not allowed by ACL", ""},
        // Another window, another origin.
        GateCase{"plugin:app|version", local_other_window(), Kind::Refused,
                 "Command plugin:app|version not allowed by ACL", ""},
        GateCase{"plugin:app|version", remote_main(), Kind::Refused, "Command plugin:app|version not allowed by ACL",
                 ""},
        // The program's own commands: unchecked from local pages (any window),
        // refused from any other origin.
        GateCase{"get_db_status", local_main(), Kind::OwnCommand, "", ""},
        GateCase{"get_db_status", local_other_window(), Kind::OwnCommand, "", ""},
        GateCase{"no_such_command", local_main(), Kind::OwnCommand, "", ""},
        GateCase{"get_db_status", remote_main(), Kind::Refused, "Command get_db_status not allowed by ACL", ""},
        GateCase{"Plugin:app|version", local_main(), Kind::OwnCommand, "", ""}));

// Asks the list directly, without the gate's decision around it. The result holds the grants that
// fit the call site, so an empty result means refusal; a listed name yields one grant here because
// the list keeps one per command.
TEST(CommandAccessList, ResolvesTheGrantsThatAdmitACall) {
    auto const& list = CommandAccessList::main_window();
    EXPECT_EQ(list.resolve("plugin:dialog|open", local_main()).size(), 1u);
    EXPECT_TRUE(list.resolve("plugin:dialog|open", remote_main()).empty());
    EXPECT_TRUE(list.resolve("plugin:dialog|open", local_other_window()).empty());
    // A web view labelled "main" inside another window is not granted: only
    // window patterns exist.
    CallSite view_main_in_other_window = local_other_window();
    view_main_in_other_window.webview_label = "main";
    EXPECT_TRUE(list.resolve("plugin:dialog|open", view_main_in_other_window).empty());
}

// The pattern comes first and the text second, the same order as the arguments of wildcard_match.
// Swapped, a row such as "*" against "" would test something else.
struct PatternCase {
    std::string_view pattern;
    std::string_view text;
    bool matches;
};

class WildcardMatch : public ::testing::TestWithParam<PatternCase> {};

TEST_P(WildcardMatch, MatchesTheWholeText) {
    EXPECT_EQ(wildcard_match(GetParam().pattern, GetParam().text), GetParam().matches)
        << GetParam().pattern << " vs " << GetParam().text;
}

INSTANTIATE_TEST_SUITE_P(Cases, WildcardMatch,
                         ::testing::Values(PatternCase{"main", "main", true}, PatternCase{"main", "Main", false},
                                           PatternCase{"main", "main2", false}, PatternCase{"main", "", false},
                                           PatternCase{"*", "", true}, PatternCase{"*", "any/thing", true},
                                           PatternCase{"https://*", "https://a.b/c?d", true},
                                           PatternCase{"https://*", "https:/", false},
                                           PatternCase{"https://*", "xhttps://a", false},
                                           PatternCase{"a*b*c", "aXXbYYc", true}, PatternCase{"a*b*c", "aXXbYY", false},
                                           PatternCase{"*.js", "a.js.map", false}, PatternCase{"a?c", "abc", false},
                                           PatternCase{"a?c", "a?c", true}));

// Without a value, `with` means the default handler and `refusal` means that the link may be
// opened.
struct OpenerCase {
    std::string_view url;
    std::optional<std::string_view> with;
    std::optional<std::string_view> refusal;
};

class OpenerScope : public ::testing::TestWithParam<OpenerCase> {};

// Comparing the optionals checks both whether there is a refusal and its wording; an admitted link
// must give no value at all, not an empty text.
TEST_P(OpenerScope, AdmitsOnlyMailPhoneAndWebLinksWithTheDefaultHandler) {
    auto const refusal = opener_refusal(CommandAccessList::main_window(), GetParam().url, GetParam().with);
    EXPECT_EQ(refusal, GetParam().refusal);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, OpenerScope,
    ::testing::Values(
        OpenerCase{"https://lodra.example/support", std::nullopt, std::nullopt},
        OpenerCase{"http://example.com", std::nullopt, std::nullopt},
        OpenerCase{"mailto:help@example.com", std::nullopt, std::nullopt},
        OpenerCase{"tel:+15551234567", std::nullopt, std::nullopt},
        OpenerCase{"file:///etc/passwd", std::nullopt, "Not allowed to open url file:///etc/passwd"},
        OpenerCase{"ftp://example.com", std::nullopt, "Not allowed to open url ftp://example.com"},
        OpenerCase{"HTTPS://example.com", std::nullopt, "Not allowed to open url HTTPS://example.com"},
        OpenerCase{"lodra://auth/callback", std::nullopt, "Not allowed to open url lodra://auth/callback"},
        OpenerCase{"javascript:alert(1)", std::nullopt, "Not allowed to open url javascript:alert(1)"},
        OpenerCase{"https://example.com", "firefox", "Not allowed to open url https://example.com with firefox"},
        OpenerCase{"ftp://x", "sh", "Not allowed to open url ftp://x with sh"}));

// ------------------------------------------------------ message limits

std::string nested_arrays(std::size_t depth) { return std::string(depth, '[') + std::string(depth, ']'); }

// Builds nesting from a piece of several characters, such as the opening of an object with its
// key, which the fill constructor of std::string cannot repeat. Zero times gives an empty text.
std::string repeated(std::string const& piece, std::size_t times) {
    std::string text;
    for (std::size_t i = 0; i < times; ++i) text += piece;
    return text;
}

// A call whose arguments are `args`: the envelope object is one level itself.
std::string message_with(std::string const& args) { return R"({"cmd":"create_expense","args":)" + args + "}"; }

// Owns its strings, unlike the rows above, because the messages are put together at run time and
// views of them would dangle.
struct LimitCase {
    std::string label;
    std::string message;
    std::optional<std::string> refusal;
};

class MessageLimits : public ::testing::TestWithParam<LimitCase> {};

// The raw text goes in without a parse, so rows need not be valid JSON: the one with the stray
// closing brackets and the one made of spaces are not.
TEST_P(MessageLimits, AreJudgedOnTheTextBeforeParsing) {
    EXPECT_EQ(message_limit_refusal(GetParam().message), GetParam().refusal);
}

// The numbers are written out in these texts, while the rows take their sizes from the constants.
// Whoever changes a limit has to keep the two in step.
std::string const kTooDeep = "The bridge message is nested deeper than 64 levels";
std::string const kTooLarge = "The bridge message is larger than 48 MiB";

// The envelope uses one level, so with a limit of 64, arrays 63 deep just fit and 64 deep make 65.
// In the stray bracket row a counter allowed to go negative would stand at 1 - 100 + 65 = -34 and
// miss the depth, so closing brackets must not build up credit. The picture row stays far below 48
// MiB, which is 50,331,648 bytes. The last row holds no brackets, so its size alone can refuse it.
INSTANTIATE_TEST_SUITE_P(
    Cases, MessageLimits,
    ::testing::Values(
        LimitCase{"a plain call", message_with(R"({"input":{"amount":1250,"tags":["a","b"]}})"), std::nullopt},
        LimitCase{"exactly the deepest allowed", message_with(nested_arrays(kMaximumMessageDepth - 1)), std::nullopt},
        LimitCase{"one level deeper", message_with(nested_arrays(kMaximumMessageDepth)), kTooDeep},
        LimitCase{
            "objects count as levels too",
            message_with(repeated(R"({"a":)", kMaximumMessageDepth) + "1" + std::string(kMaximumMessageDepth, '}')),
            kTooDeep},
        LimitCase{"thirty thousand deep", message_with(nested_arrays(30'000)), kTooDeep},
        LimitCase{"brackets inside a text do not nest", message_with(R"({"note":")" + std::string(500, '[') + R"("})"),
                  std::nullopt},
        LimitCase{"an escaped quote does not end the text",
                  message_with(R"({"note":"\"\\\")" + std::string(500, '{') + R"("})"), std::nullopt},
        LimitCase{"closing brackets before opening ones do not hide depth",
                  message_with(R"({"note":"x"},)" + std::string(100, ']') + nested_arrays(kMaximumMessageDepth + 1)),
                  kTooDeep},
        // A pasted 20 MiB statement picture as Base64: about 28 million characters.
        LimitCase{"the largest picture the page sends",
                  message_with(R"({"base64":")" + std::string(28'000'000, 'A') + R"("})"), std::nullopt},
        LimitCase{"one byte over the size limit", std::string(kMaximumMessageBytes + 1, ' '), kTooLarge}),
    [](auto const& info) {
        // GoogleTest accepts only letters, digits and underscores in a test name, and names must
        // differ within the suite. "one level deeper" becomes "one_level_deeper", so two labels
        // that differ in punctuation alone would collide.
        std::string name;
        // The cast matters where char is signed: passing a negative value other than EOF to
        // isalnum is undefined.
        for (char c : info.param.label) name += std::isalnum(static_cast<unsigned char>(c)) ? c : '_';
        return name;
    });

} // namespace
} // namespace lodra::bridge
