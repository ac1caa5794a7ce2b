// One window of the program: a GtkApplicationWindow holding one web view that
// shows the embedded assets, with the page's bridge installed.
//
// The window owns what makes the page safe to run:
// - the asset protocol "lodra-app://localhost/" serves the embedded table
//   (registered once per web context, see register_asset_protocol);
// - navigation never leaves that origin: a link to an http(s), mailto or tel
//   address that the person clicked goes to the system's default handler
//   (within the opener's scope), anything else is dropped;
// - every bridge call is checked by the command gate with the calling page's
//   origin (from the web view's own URI, which the page cannot forge) and the
//   window's label, then routed to the task pool; its answer comes back to
//   the GTK thread and resolves the page's promise.
//
// The object lives as long as its GtkWindow and deletes itself on "destroy".
#pragma once

#include <expected>
#include <functional>
#include <string>
#include <vector>

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include "bridge/assets.hpp"
#include "bridge/page_calls.hpp"
#include "shell/desktop_host.hpp"

namespace lodra::shell {

using bridge::kAssetScheme; // "lodra-app": see bridge/assets.hpp
inline constexpr char const* kEntryUrl = "lodra-app://localhost/";

// Registers the asset protocol (secure, CORS-enabled) on `context`.
void register_asset_protocol(WebKitWebContext* context, commands::Host& host);

// Opens `url` with the system's default handler through GIO (never a shell).
std::expected<void, std::string> launch_default_handler(std::string const& url);

class WebWindow {
public:
    struct Options {
        std::string label;                 // "main" for the program's window
        bool controlled_by_automation = false;
        bridge::PageCallContext const* calls; // outlives every window
    };

    // Creates the window and its web view (not shown, nothing loaded yet).
    static WebWindow* create(GtkApplication* application, WebKitWebContext* context, Options options);

    GtkWindow* window() const { return window_; }
    WebKitWebView* web_view() const { return web_view_; }
    std::string const& label() const { return options_.label; }

    void load_entry_page();

    // Hands a batch of events to the page (GTK thread). Dropped unless the
    // web view shows a page of the asset origin.
    void deliver(std::vector<PageMessage> const& batch);

    // Called when the window is gone (GTK thread).
    void on_destroyed(std::function<void()> callback) { destroyed_callbacks_.push_back(std::move(callback)); }

private:
    WebWindow(Options options) : options_(std::move(options)) {}

    static gboolean on_message(WebKitUserContentManager*, JSCValue* value, WebKitScriptMessageReply* reply,
                               gpointer self);
    static gboolean on_decide_policy(WebKitWebView*, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type,
                                     gpointer self);
    void handle_message(JSCValue* value, WebKitScriptMessageReply* reply);

    Options options_;
    GtkWindow* window_ = nullptr;
    WebKitWebView* web_view_ = nullptr;
    std::vector<std::function<void()>> destroyed_callbacks_;
};

} // namespace lodra::shell
