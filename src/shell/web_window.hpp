// One window of the program: a GtkApplicationWindow holding one web view that
// shows the embedded assets, with the page's bridge installed.
//
// The window owns what makes the page safe to run:
// - the asset protocol "lodra-app://localhost/" serves the embedded table
//   (registered once per web context, see register_asset_protocol);
// - navigation never leaves that origin: a link to an http(s), mailto or tel
//   address that the person clicked goes to the system's default handler
//   (within the opener's scope), anything else is dropped;
// - every bridge call is checked against the message limits, then by the
//   command gate with the calling page's origin (from the web view's own URI,
//   which the page cannot forge) and the window's label, then routed to the
//   task pool; its answer comes back to the GTK thread and resolves the
//   page's promise (the reasoning is written where the handler is registered);
// - when the web process under the page dies, the entry page is loaded again
//   (spaced by bridge::ReloadThrottle), so the window never stays blank.
//
// Lifetime: whoever creates a WebWindow owns it (the desktop shell keeps its
// windows). The WebWindow holds its own references to the GtkWindow and the
// web view, and disconnects everything it connected when it is destroyed, so
// no signal can reach it afterwards. The person closing the window destroys
// the GtkWindow; the owner hears of it through on_destroyed and releases the
// WebWindow later, outside that signal.
#pragma once

#include <expected>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include "bridge/assets.hpp"
#include "bridge/page_calls.hpp"
#include "bridge/page_recovery.hpp"
#include "shell/desktop_host.hpp"
#include "shell/gobject_ptr.hpp"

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
        std::string label; // "main" for the program's window
        bool controlled_by_automation = false;
        bridge::PageCallContext const* calls; // outlives every window
    };

    // Creates the window and its web view (not shown, nothing loaded yet).
    static std::unique_ptr<WebWindow> create(GtkApplication* application, WebKitWebContext* context, Options options);

    WebWindow(WebWindow const&) = delete;
    WebWindow& operator=(WebWindow const&) = delete;
    ~WebWindow();

    GtkWindow* window() const { return window_.get(); }
    WebKitWebView* web_view() const { return web_view_.get(); }
    std::string const& label() const { return options_.label; }

    void load_entry_page();

    // Hands a batch of events to the page (GTK thread). Dropped unless the
    // web view shows a page of the asset origin.
    void deliver(std::vector<PageMessage> const& batch);

    // Called when the GtkWindow is destroyed (GTK thread, inside the signal:
    // the callback must not release this WebWindow there and then).
    void on_destroyed(std::function<void()> callback) { destroyed_callbacks_.push_back(std::move(callback)); }

private:
    explicit WebWindow(Options options) : options_(std::move(options)) {}

    void install_bridge();
    void create_web_view(WebKitWebContext* context);
    void create_window(GtkApplication* application);

    static void on_message(WebKitUserContentManager*, WebKitJavascriptResult* message, gpointer self);
    static gboolean on_decide_policy(WebKitWebView*, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type,
                                     gpointer self);
    static void on_web_process_terminated(WebKitWebView*, WebKitWebProcessTerminationReason reason, gpointer self);
    static void on_window_destroyed(GtkWidget*, gpointer self);
    void handle_message(JSCValue* value);
    // The answer channel of one call: its answer goes back to this window's
    // page on the GTK thread, or nowhere once the window is gone.
    commands::Reply reply_channel(std::string call_id);
    void answer(std::string const& script);
    void recover_page(WebKitWebProcessTerminationReason reason);

    Options options_;
    GObjectPtr<WebKitUserContentManager> content_;
    GObjectPtr<WebKitWebView> web_view_;
    GObjectPtr<GtkWindow> window_;
    bool window_destroyed_ = false;
    bridge::ReloadThrottle reload_throttle_;
    guint pending_reload_ = 0; // the timer of a reload that waits out the spacing
    std::vector<std::function<void()>> destroyed_callbacks_;
    // What answers on their way back hold on to (weakly); read and cleared on
    // the GTK thread only.
    std::shared_ptr<WebWindow*> answer_target_ = std::make_shared<WebWindow*>(this);
};

} // namespace lodra::shell
