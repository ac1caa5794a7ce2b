#include "shell/web_window.hpp"

#include <algorithm>
#include <cctype>
#include <chrono>
#include <expected>

#include <glib.h>
#include <libsoup/soup.h>

#include "bridge/assets.hpp"
#include "bridge/command_gate.hpp"
#include "core/app_info.hpp"
#include "core/logging.hpp"
#include "shell/bridge_script.hpp"
#include "shell/main_thread.hpp"
#include "shell/window_icon.hpp"

namespace lodra::shell {

namespace {

constexpr std::string_view kLogTarget = "lodra_lib::shell";
constexpr char const* kMessageHandlerName = "lodra";

constexpr int kDefaultWidth = 1280;
constexpr int kDefaultHeight = 800;
constexpr int kMinimumWidth = 1024;
constexpr int kMinimumHeight = 680;

// ------------------------------------------------------------ asset protocol

std::string host_of(std::string_view uri) {
    auto const start = uri.find("://");
    if (start == std::string_view::npos) return {};
    std::string_view rest = uri.substr(start + 3);
    return std::string(rest.substr(0, rest.find_first_of("/?#")));
}

void fail_request(WebKitURISchemeRequest* request, std::string const& message) {
    g_autoptr(GError) error = g_error_new_literal(G_IO_ERROR, G_IO_ERROR_NOT_FOUND, message.c_str());
    webkit_uri_scheme_request_finish_error(request, error);
}

struct ServedAsset {
    std::string bytes;
    std::string content_type;
};

// Looks the path up and decompresses it (worker thread).
Result<ServedAsset> serve_asset(std::string const& request_path) {
    auto match = bridge::match_asset(bridge::embedded_assets(), request_path);
    if (!match) return fail(AppError::file("The entry page is missing from the embedded assets"));
    if (match->fell_back_to_entry) log::debug(kLogTarget, "Asset `{}` not found; fallback to index.html", request_path);
    auto bytes = TRY(bridge::decompress_brotli(match->asset->compressed));
    std::string content_type(bridge::asset_content_type(match->path, bytes));
    return ServedAsset{std::move(bytes), std::move(content_type)};
}

void finish_with_asset(WebKitURISchemeRequest* request, ServedAsset asset) {
    gsize const size = asset.bytes.size();
    auto* kept = new std::string(std::move(asset.bytes));
    g_autoptr(GBytes) bytes = g_bytes_new_with_free_func(
        kept->data(), kept->size(), [](gpointer data) { delete static_cast<std::string*>(data); }, kept);
    g_autoptr(GInputStream) stream = g_memory_input_stream_new_from_bytes(bytes);
    g_autoptr(WebKitURISchemeResponse) response = webkit_uri_scheme_response_new(stream, static_cast<gint64>(size));
    webkit_uri_scheme_response_set_status(response, 200, "OK");
    webkit_uri_scheme_response_set_content_type(response, asset.content_type.c_str());
    SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
    soup_message_headers_append(headers, "Content-Security-Policy",
                                std::string(bridge::kContentSecurityPolicy).c_str());
    soup_message_headers_append(headers, "Content-Type", asset.content_type.c_str());
    webkit_uri_scheme_response_set_http_headers(response, headers); // takes the headers
    webkit_uri_scheme_request_finish_with_response(request, response);
}

void on_asset_request(WebKitURISchemeRequest* request, gpointer host_pointer) {
    auto* host = static_cast<commands::Host*>(host_pointer);
    char const* uri = webkit_uri_scheme_request_get_uri(request);
    if (host_of(uri) != "localhost") {
        fail_request(request, "Unknown asset host");
        return;
    }
    std::string path = webkit_uri_scheme_request_get_path(request);
    // Decompressing the bundle takes milliseconds: done on the pool so the
    // window keeps painting; the answer is given back on the GTK thread.
    auto held = share_released_on_main(WEBKIT_URI_SCHEME_REQUEST(g_object_ref(request)),
                                       [](WebKitURISchemeRequest* released) { g_object_unref(released); });
    host->spawn([held, path = std::move(path)] {
        auto served = serve_asset(path);
        post_to_main([held, path, served = std::move(served)]() mutable {
            if (served) {
                finish_with_asset(held.get(), std::move(*served));
            } else {
                log::error(kLogTarget, "Failed to serve asset {}: {}", path, served.error().display());
                fail_request(held.get(), served.error().message());
            }
        });
    });
}

// ------------------------------------------------------------ page messages

// The page names each call with an id of its own making; only a short run of
// letters, digits and '-' is taken, so the id can go back into the page as a
// plain literal.
constexpr std::size_t kMaximumCallIdLength = 64;

bool is_call_id(std::string_view id) {
    if (id.empty() || id.size() > kMaximumCallIdLength) return false;
    return std::ranges::all_of(id, [](char c) { return std::isalnum(static_cast<unsigned char>(c)) || c == '-'; });
}

// The call id of a message, read before its text is checked against the
// limits (a refused message is answered too).
std::optional<std::string> call_id_of(JSCValue* message) {
    if (!jsc_value_is_object(message)) return std::nullopt;
    g_autoptr(JSCValue) id = jsc_value_object_get_property(message, "id");
    if (!jsc_value_is_string(id)) return std::nullopt;
    g_autofree char* text = jsc_value_to_string(id);
    if (text == nullptr || !is_call_id(text)) return std::nullopt;
    return std::string(text);
}

// The script that hands one answer to the page: the call id and the answer
// text ("1"/"0" followed by the JSON) as string literals.
std::string answer_script(std::string_view call_id, commands::ReplyStatus status, std::string_view json_text) {
    std::string envelope;
    envelope.reserve(json_text.size() + 1);
    envelope += status == commands::ReplyStatus::Resolved ? '1' : '0';
    envelope += json_text;
    std::string script = "window.__LODRA_IPC__&&window.__LODRA_IPC__.__answer(";
    script += json::quote(call_id);
    script += ',';
    script += json::quote(envelope);
    script += ");";
    return script;
}

bool is_about_page(std::string_view url) { return url == "about:blank" || url == "about:srcdoc"; }

std::string_view termination_reason_text(WebKitWebProcessTerminationReason reason) {
    switch (reason) {
    case WEBKIT_WEB_PROCESS_CRASHED: return "crashed";
    case WEBKIT_WEB_PROCESS_EXCEEDED_MEMORY_LIMIT: return "exceeded its memory limit";
    case WEBKIT_WEB_PROCESS_TERMINATED_BY_API: return "was terminated by the program";
    }
    return "ended";
}

} // namespace

std::expected<void, std::string> launch_default_handler(std::string const& url) {
    g_autoptr(GError) error = nullptr;
    if (!g_app_info_launch_default_for_uri(url.c_str(), nullptr, &error))
        return std::unexpected(error != nullptr ? std::string(error->message) : "Failed to open " + url);
    return {};
}

void register_asset_protocol(WebKitWebContext* context, commands::Host& host) {
    webkit_web_context_register_uri_scheme(context, kAssetScheme.data(), on_asset_request, &host, nullptr);
    WebKitSecurityManager* security = webkit_web_context_get_security_manager(context);
    webkit_security_manager_register_uri_scheme_as_secure(security, kAssetScheme.data());
    webkit_security_manager_register_uri_scheme_as_cors_enabled(security, kAssetScheme.data());
}

std::unique_ptr<WebWindow> WebWindow::create(GtkApplication* application, WebKitWebContext* context, Options options) {
    std::unique_ptr<WebWindow> self(new WebWindow(std::move(options)));
    self->install_bridge();
    self->create_web_view(context);
    self->create_window(application);
    return self;
}

WebWindow::~WebWindow() {
    *answer_target_ = nullptr; // answers still out are dropped
    if (pending_reload_ != 0) g_source_remove(pending_reload_);
    // Nothing may call into this object once it is gone.
    if (content_) g_signal_handlers_disconnect_by_data(content_.get(), this);
    if (web_view_) g_signal_handlers_disconnect_by_data(web_view_.get(), this);
    if (window_) {
        g_signal_handlers_disconnect_by_data(window_.get(), this);
        if (!window_destroyed_) gtk_widget_destroy(GTK_WIDGET(window_.get()));
    }
}

// Why the bridge is safe to offer, although any script of the page can post
// to it:
// - The handler lives in the page's main world (world name null), where the
//   bridge script and the bundled UI run: the UI is the bridge's one client,
//   and an isolated world would hide the bridge from it. Being in the main
//   world means the handler cannot tell scripts apart, so no message is
//   trusted for what it says about itself.
// - Each window has its own content manager and handler, so a message is
//   judged by the web view that delivered it: its origin comes from that web
//   view's current URI (which the page cannot forge), its labels from this
//   window, and the command gate then admits or refuses it.
// - Only the program's own pages are there to post: the bridge script is
//   injected into the top frame only; on_decide_policy lets a frame (top or
//   inner) navigate only within the asset origin or to about:blank and
//   about:srcdoc, and opens no new windows; the assets' security policy
//   (bridge::kContentSecurityPolicy) allows scripts from the asset origin
//   only (no inline script, no eval) and frames of that origin only
//   (frame-src 'self', frame-ancestors 'self').
// - Every message is checked against the size and nesting limits before it
//   is parsed (bridge::message_limit_refusal).
void WebWindow::install_bridge() {
    content_ = GObjectPtr<WebKitUserContentManager>(webkit_user_content_manager_new());
    g_autoptr(WebKitUserScript) script =
        webkit_user_script_new(kBridgeScript, WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                               WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr);
    webkit_user_content_manager_add_script(content_.get(), script);
    g_signal_connect(content_.get(), "script-message-received::lodra", G_CALLBACK(on_message), this);
    webkit_user_content_manager_register_script_message_handler(content_.get(), kMessageHandlerName);
}

void WebWindow::create_web_view(WebKitWebContext* context) {
    g_autoptr(WebKitSettings) settings = webkit_settings_new();
    webkit_settings_set_enable_developer_extras(settings, FALSE);
    webkit_settings_set_javascript_can_access_clipboard(settings, FALSE);
    webkit_settings_set_enable_back_forward_navigation_gestures(settings, FALSE);
    webkit_settings_set_enable_write_console_messages_to_stdout(settings, FALSE);

    web_view_ = GObjectPtr<WebKitWebView>(WEBKIT_WEB_VIEW(g_object_new(
        WEBKIT_TYPE_WEB_VIEW, "web-context", context, "user-content-manager", content_.get(), "settings", settings,
        "is-controlled-by-automation", options_.controlled_by_automation ? TRUE : FALSE, nullptr)));
    g_signal_connect(web_view_.get(), "decide-policy", G_CALLBACK(on_decide_policy), this);
    g_signal_connect(web_view_.get(), "web-process-terminated", G_CALLBACK(on_web_process_terminated), this);
}

void WebWindow::create_window(GtkApplication* application) {
    // GTK keeps its own reference to a toplevel until it is destroyed; this
    // one keeps the object valid for as long as the WebWindow exists.
    window_ = GObjectPtr<GtkWindow>::take_ref(GTK_WINDOW(gtk_application_window_new(application)));
    GtkWindow* window = window_.get();
    // The page (or an automation client) closing the view closes the window;
    // the connection ends with the window.
    g_signal_connect_object(web_view_.get(), "close", G_CALLBACK(gtk_widget_destroy), window, G_CONNECT_SWAPPED);
    gtk_window_set_title(window, std::string(app_info::kProductName).c_str());
    gtk_window_set_default_size(window, kDefaultWidth, kDefaultHeight);
    GdkGeometry minimum{};
    minimum.min_width = kMinimumWidth;
    minimum.min_height = kMinimumHeight;
    gtk_window_set_geometry_hints(window, nullptr, &minimum, GDK_HINT_MIN_SIZE);
    g_autoptr(GdkPixbuf) icon = window_icon_pixbuf();
    gtk_window_set_icon(window, icon);
    gtk_container_add(GTK_CONTAINER(window), GTK_WIDGET(web_view_.get()));
    g_object_set_data_full(G_OBJECT(window), "lodra-window-label", g_strdup(options_.label.c_str()), g_free);
    g_signal_connect(window, "destroy", G_CALLBACK(on_window_destroyed), this);
}

void WebWindow::on_window_destroyed(GtkWidget*, gpointer self) {
    auto* window = static_cast<WebWindow*>(self);
    window->window_destroyed_ = true;
    for (auto& callback : window->destroyed_callbacks_) callback();
}

void WebWindow::load_entry_page() { webkit_web_view_load_uri(web_view_.get(), kEntryUrl); }

void WebWindow::deliver(std::vector<PageMessage> const& batch) {
    char const* uri = webkit_web_view_get_uri(web_view_.get());
    if (uri == nullptr || !bridge::is_asset_origin_url(uri)) return;
    std::string script = "window.__LODRA_IPC__&&window.__LODRA_IPC__.__deliver([";
    bool first = true;
    for (auto const& message : batch) {
        if (!first) script += ',';
        first = false;
        script += message.kind == PageMessage::Kind::Event ? "[0," : "[1,";
        script += json::quote(message.target);
        script += ',';
        script += message.payload_json;
        script += ']';
    }
    script += "]);";
    webkit_web_view_evaluate_javascript(web_view_.get(), script.c_str(), static_cast<gssize>(script.size()), nullptr,
                                        nullptr, nullptr, nullptr, nullptr);
}

void WebWindow::on_message(WebKitUserContentManager*, WebKitJavascriptResult* message, gpointer self) {
    static_cast<WebWindow*>(self)->handle_message(webkit_javascript_result_get_js_value(message));
}

// Why answers travel as scripts rather than as the message's own reply: a
// reply value has to be a JavaScriptCore value made in the UI process, and a
// JavaScriptCore context of the program's own beside the one the web engine
// keeps for its messages corrupted the engine's allocator under a burst of
// large replies (a trap inside JavaScriptCore). An evaluated script is plain
// text to the UI process, and it keeps answers and events in one order.
commands::Reply WebWindow::reply_channel(std::string call_id) {
    std::weak_ptr<WebWindow*> target = answer_target_;
    return commands::Reply([target, call_id = std::move(call_id)](commands::ReplyStatus status, std::string text) {
        // Made where the answer is given (mostly a worker): a large answer
        // costs the GTK thread no copying.
        auto hand_over = [target, script = answer_script(call_id, status, text)] {
            if (auto window = target.lock(); window && *window != nullptr) (*window)->answer(script);
        };
        if (on_main_thread()) {
            hand_over();
        } else {
            post_to_main(std::move(hand_over));
        }
    });
}

void WebWindow::answer(std::string const& script) {
    // A call still out when the person closed the window has no page left.
    if (window_destroyed_) return;
    webkit_web_view_evaluate_javascript(web_view_.get(), script.c_str(), static_cast<gssize>(script.size()), nullptr,
                                        nullptr, nullptr, nullptr, nullptr);
}

void WebWindow::handle_message(JSCValue* value) {
    // A message without an id has nobody waiting for its answer: only a
    // script other than the bridge's can send one.
    auto call_id = call_id_of(value);
    if (!call_id) {
        log::warn(kLogTarget, "Dropped a bridge message without a call id");
        return;
    }
    commands::Reply channel = reply_channel(std::move(*call_id));

    g_autofree char* text = jsc_value_to_json(value, 0);
    std::string_view const message_json = text != nullptr ? text : "";
    if (auto refusal = bridge::message_limit_refusal(message_json)) {
        channel.reject(bridge::refusal_json(*refusal));
        return;
    }
    Json message = json::parse_bounded(message_json).value_or(Json(Json::value_t::discarded));
    if (!message.is_object() || !message.contains("cmd") || !message["cmd"].is_string()) {
        channel.reject(bridge::refusal_json("The bridge message is not a command call"));
        return;
    }

    bridge::CallSite site;
    char const* uri = webkit_web_view_get_uri(web_view_.get());
    site.page_url = uri != nullptr ? uri : "";
    site.origin = bridge::is_asset_origin_url(site.page_url) ? bridge::PageOrigin::Local : bridge::PageOrigin::Remote;
    site.window_label = options_.label;
    site.webview_label = options_.label;

    commands::Payload payload;
    if (auto bytes = message.find("bytes"); bytes != message.end() && bytes->is_array()) {
        std::vector<std::byte> raw;
        raw.reserve(bytes->size());
        for (auto const& byte : *bytes)
            raw.push_back(static_cast<std::byte>(byte.is_number_unsigned() ? byte.get<unsigned>() : 0));
        payload = commands::Payload::bytes(std::move(raw));
    } else if (auto args = message.find("args"); args != message.end()) {
        payload = commands::Payload(std::move(*args));
    }
    bridge::route_page_call(*options_.calls, message["cmd"].get<std::string>(), std::move(payload), site,
                            std::move(channel));
}

void WebWindow::on_web_process_terminated(WebKitWebView*, WebKitWebProcessTerminationReason reason, gpointer self) {
    static_cast<WebWindow*>(self)->recover_page(reason);
}

// The web view stays blank once its web process is gone; loading the entry
// page starts a new one. Calls in flight when it died are answered into the
// new page, where their ids match no call, so the answers are dropped.
void WebWindow::recover_page(WebKitWebProcessTerminationReason reason) {
    auto const delay = reload_throttle_.schedule_reload(std::chrono::steady_clock::now());
    log::error(kLogTarget, "The web process of window {} {}; {}", options_.label, termination_reason_text(reason),
               delay ? "reloading the entry page" : "a reload is already waiting");
    if (!delay) return;
    auto const milliseconds = std::chrono::ceil<std::chrono::milliseconds>(*delay).count();
    pending_reload_ = g_timeout_add(
        static_cast<guint>(milliseconds),
        [](gpointer self) -> gboolean {
            auto* window = static_cast<WebWindow*>(self);
            window->pending_reload_ = 0;
            window->reload_throttle_.reload_started();
            window->load_entry_page();
            return G_SOURCE_REMOVE;
        },
        this);
}

gboolean WebWindow::on_decide_policy(WebKitWebView*, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type,
                                     gpointer) {
    if (type == WEBKIT_POLICY_DECISION_TYPE_RESPONSE) return FALSE; // the default: show it
    auto* navigation = WEBKIT_NAVIGATION_POLICY_DECISION(decision);
    WebKitNavigationAction* action = webkit_navigation_policy_decision_get_navigation_action(navigation);
    char const* target = webkit_uri_request_get_uri(webkit_navigation_action_get_request(action));
    std::string const url = target != nullptr ? target : "";

    if (type == WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION &&
        (bridge::is_asset_origin_url(url) || is_about_page(url))) {
        webkit_policy_decision_use(decision);
        return TRUE;
    }
    // Leaving the asset origin (or opening a new window) never happens inside
    // the program. A link the person clicked goes to the default handler when
    // the opener's scope admits it; anything else is dropped.
    webkit_policy_decision_ignore(decision);
    bool const clicked = webkit_navigation_action_is_user_gesture(action) != 0;
    if (clicked && !bridge::opener_refusal(bridge::CommandAccessList::main_window(), url, std::nullopt)) {
        if (auto opened = launch_default_handler(url); !opened)
            log::warn(kLogTarget, "Failed to open a link with the default handler: {}", opened.error());
        return TRUE;
    }
    // The program's own page never tries this, so it is worth a line: it is
    // either a bug of the page or something that got into it. A data: URL may
    // carry a whole document, hence only its start.
    constexpr std::size_t kLoggedUrlLength = 120;
    log::warn(kLogTarget, "Blocked a navigation to {}{}", std::string_view(url).substr(0, kLoggedUrlLength),
              url.size() > kLoggedUrlLength ? "..." : "");
    return TRUE;
}

} // namespace lodra::shell
