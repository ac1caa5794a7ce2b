#include "shell/web_window.hpp"

#include <expected>

#include <glib.h>
#include <libsoup/soup.h>

#include "app/assets.hpp"
#include "app/command_gate.hpp"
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
    GError* error = g_error_new_literal(G_IO_ERROR, G_IO_ERROR_NOT_FOUND, message.c_str());
    webkit_uri_scheme_request_finish_error(request, error);
    g_error_free(error);
}

struct ServedAsset {
    std::string bytes;
    std::string content_type;
};

// Looks the path up and decompresses it (worker thread).
Result<ServedAsset> serve_asset(std::string const& request_path) {
    auto match = app::match_asset(app::embedded_assets(), request_path);
    if (!match) return fail(AppError::file("The entry page is missing from the embedded assets"));
    if (match->fell_back_to_entry) log::debug(kLogTarget, "Asset `{}` not found; fallback to index.html", request_path);
    auto bytes = TRY(app::decompress_brotli(match->asset->compressed));
    std::string content_type(app::asset_content_type(match->path, bytes));
    return ServedAsset{std::move(bytes), std::move(content_type)};
}

void finish_with_asset(WebKitURISchemeRequest* request, ServedAsset asset) {
    gsize const size = asset.bytes.size();
    auto* kept = new std::string(std::move(asset.bytes));
    GBytes* bytes = g_bytes_new_with_free_func(kept->data(), kept->size(),
                                               [](gpointer data) { delete static_cast<std::string*>(data); }, kept);
    GInputStream* stream = g_memory_input_stream_new_from_bytes(bytes);
    WebKitURISchemeResponse* response = webkit_uri_scheme_response_new(stream, static_cast<gint64>(size));
    webkit_uri_scheme_response_set_status(response, 200, "OK");
    webkit_uri_scheme_response_set_content_type(response, asset.content_type.c_str());
    SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
    soup_message_headers_append(headers, "Content-Security-Policy", std::string(app::kContentSecurityPolicy).c_str());
    soup_message_headers_append(headers, "Content-Type", asset.content_type.c_str());
    webkit_uri_scheme_response_set_http_headers(response, headers); // takes the headers
    webkit_uri_scheme_request_finish_with_response(request, response);
    g_object_unref(response);
    g_object_unref(stream);
    g_bytes_unref(bytes);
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
    g_object_ref(request);
    host->spawn([request, path = std::move(path)] {
        auto served = serve_asset(path);
        post_to_main([request, path, served = std::move(served)]() mutable {
            if (served) {
                finish_with_asset(request, std::move(*served));
            } else {
                log::error(kLogTarget, "Failed to serve asset {}: {}", path, served.error().display());
                fail_request(request, served.error().message());
            }
            g_object_unref(request);
        });
    });
}

// ------------------------------------------------------------ page messages

// The context reply values are made in: values are serialised into the page
// when returned, so one private context of the GTK thread serves every call.
JSCContext* reply_context() {
    static JSCContext* context = jsc_context_new();
    return context;
}

// Answers one bridge call on the GTK thread: "1"/"0" followed by the JSON.
void answer(WebKitScriptMessageReply* reply, commands::ReplyStatus status, std::string const& json_text) {
    std::string envelope;
    envelope.reserve(json_text.size() + 1);
    envelope += status == commands::ReplyStatus::Resolved ? '1' : '0';
    envelope += json_text;
    JSCValue* value = jsc_value_new_string(reply_context(), envelope.c_str());
    webkit_script_message_reply_return_value(reply, value);
    g_object_unref(value);
}

// The reply object is only touched on the GTK thread; the call may be
// answered on any worker.
commands::Reply reply_channel(WebKitScriptMessageReply* reply) {
    // Released on the GTK thread too, whichever thread lets go of it last.
    std::shared_ptr<WebKitScriptMessageReply> held(webkit_script_message_reply_ref(reply), [](auto* released) {
        if (on_main_thread()) {
            webkit_script_message_reply_unref(released);
        } else {
            post_to_main([released] { webkit_script_message_reply_unref(released); });
        }
    });
    return commands::Reply([held](commands::ReplyStatus status, std::string text) {
        if (on_main_thread()) {
            answer(held.get(), status, text);
            return;
        }
        post_to_main([held, status, text = std::move(text)] { answer(held.get(), status, text); });
    });
}

bool is_about_page(std::string_view url) { return url == "about:blank" || url == "about:srcdoc"; }

} // namespace

std::expected<void, std::string> launch_default_handler(std::string const& url) {
    GError* error = nullptr;
    if (!g_app_info_launch_default_for_uri(url.c_str(), nullptr, &error)) {
        std::string message = error != nullptr ? error->message : "Failed to open " + url;
        g_clear_error(&error);
        return std::unexpected(std::move(message));
    }
    return {};
}

void register_asset_protocol(WebKitWebContext* context, commands::Host& host) {
    webkit_web_context_register_uri_scheme(context, kAssetScheme.data(), on_asset_request, &host, nullptr);
    WebKitSecurityManager* security = webkit_web_context_get_security_manager(context);
    webkit_security_manager_register_uri_scheme_as_secure(security, kAssetScheme.data());
    webkit_security_manager_register_uri_scheme_as_cors_enabled(security, kAssetScheme.data());
}

WebWindow* WebWindow::create(GtkApplication* application, WebKitWebContext* context, Options options) {
    auto* self = new WebWindow(std::move(options));

    WebKitUserContentManager* content = webkit_user_content_manager_new();
    WebKitUserScript* script =
        webkit_user_script_new(kBridgeScript, WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                               WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr);
    webkit_user_content_manager_add_script(content, script);
    webkit_user_script_unref(script);
    g_signal_connect(content, "script-message-with-reply-received::lodra", G_CALLBACK(on_message), self);
    webkit_user_content_manager_register_script_message_handler_with_reply(content, kMessageHandlerName, nullptr);

    WebKitSettings* settings = webkit_settings_new();
    webkit_settings_set_enable_developer_extras(settings, FALSE);
    webkit_settings_set_javascript_can_access_clipboard(settings, FALSE);
    webkit_settings_set_enable_back_forward_navigation_gestures(settings, FALSE);
    webkit_settings_set_enable_write_console_messages_to_stdout(settings, FALSE);

    self->web_view_ = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", context, "user-content-manager",
                                                   content, "settings", settings, "is-controlled-by-automation",
                                                   self->options_.controlled_by_automation ? TRUE : FALSE, nullptr));
    g_object_unref(content);
    g_object_unref(settings);
    g_signal_connect(self->web_view_, "decide-policy", G_CALLBACK(on_decide_policy), self);

    self->window_ = GTK_WINDOW(gtk_application_window_new(application));
    // The page (or an automation client) closing the view closes the window.
    g_signal_connect_swapped(self->web_view_, "close", G_CALLBACK(gtk_widget_destroy), self->window_);
    gtk_window_set_title(self->window_, std::string(app_info::kProductName).c_str());
    gtk_window_set_default_size(self->window_, kDefaultWidth, kDefaultHeight);
    GdkGeometry minimum{};
    minimum.min_width = kMinimumWidth;
    minimum.min_height = kMinimumHeight;
    gtk_window_set_geometry_hints(self->window_, nullptr, &minimum, GDK_HINT_MIN_SIZE);
    GdkPixbuf* icon = window_icon_pixbuf();
    gtk_window_set_icon(self->window_, icon);
    g_object_unref(icon);
    gtk_container_add(GTK_CONTAINER(self->window_), GTK_WIDGET(self->web_view_));
    g_object_set_data_full(G_OBJECT(self->window_), "lodra-window-label", g_strdup(self->options_.label.c_str()), g_free);

    g_signal_connect(self->window_, "destroy", G_CALLBACK(+[](GtkWidget*, gpointer data) {
                         auto* window = static_cast<WebWindow*>(data);
                         for (auto& callback : window->destroyed_callbacks_) callback();
                         delete window;
                     }),
                     self);
    return self;
}

void WebWindow::load_entry_page() { webkit_web_view_load_uri(web_view_, kEntryUrl); }

void WebWindow::deliver(std::vector<PageMessage> const& batch) {
    char const* uri = webkit_web_view_get_uri(web_view_);
    if (uri == nullptr || !app::is_asset_origin_url(uri)) return;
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
    webkit_web_view_evaluate_javascript(web_view_, script.c_str(), static_cast<gssize>(script.size()), nullptr,
                                        nullptr, nullptr, nullptr, nullptr);
}

gboolean WebWindow::on_message(WebKitUserContentManager*, JSCValue* value, WebKitScriptMessageReply* reply,
                               gpointer self) {
    static_cast<WebWindow*>(self)->handle_message(value, reply);
    return TRUE;
}

void WebWindow::handle_message(JSCValue* value, WebKitScriptMessageReply* reply) {
    commands::Reply channel = reply_channel(reply);

    char* text = jsc_value_to_json(value, 0);
    Json message = text != nullptr ? Json::parse(text, nullptr, false) : Json();
    g_free(text);
    if (!message.is_object() || !message.contains("cmd") || !message["cmd"].is_string()) {
        channel.reject(app::refusal_json("The bridge message is not a command call"));
        return;
    }

    app::CallSite site;
    char const* uri = webkit_web_view_get_uri(web_view_);
    site.page_url = uri != nullptr ? uri : "";
    site.origin = app::is_asset_origin_url(site.page_url) ? app::PageOrigin::Local : app::PageOrigin::Remote;
    site.window_label = options_.label;
    site.webview_label = options_.label;

    commands::Payload payload;
    if (auto bytes = message.find("bytes"); bytes != message.end() && bytes->is_array()) {
        std::vector<std::byte> raw;
        raw.reserve(bytes->size());
        for (auto const& byte : *bytes) raw.push_back(static_cast<std::byte>(byte.is_number_unsigned() ? byte.get<unsigned>() : 0));
        payload = commands::Payload::bytes(std::move(raw));
    } else if (auto args = message.find("args"); args != message.end()) {
        payload = commands::Payload(std::move(*args));
    }
    app::route_page_call(*options_.calls, message["cmd"].get<std::string>(), std::move(payload), site,
                         std::move(channel));
}

gboolean WebWindow::on_decide_policy(WebKitWebView*, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type,
                                     gpointer) {
    if (type == WEBKIT_POLICY_DECISION_TYPE_RESPONSE) return FALSE; // the default: show it
    auto* navigation = WEBKIT_NAVIGATION_POLICY_DECISION(decision);
    WebKitNavigationAction* action = webkit_navigation_policy_decision_get_navigation_action(navigation);
    char const* target = webkit_uri_request_get_uri(webkit_navigation_action_get_request(action));
    std::string const url = target != nullptr ? target : "";

    if (type == WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION && (app::is_asset_origin_url(url) || is_about_page(url))) {
        webkit_policy_decision_use(decision);
        return TRUE;
    }
    // Leaving the asset origin (or opening a new window) never happens inside
    // the program. A link the person clicked goes to the default handler when
    // the opener's scope admits it; anything else is dropped.
    webkit_policy_decision_ignore(decision);
    bool const clicked = webkit_navigation_action_is_user_gesture(action) != 0;
    if (clicked && !app::opener_refusal(app::CommandAccessList::main_window(), url, std::nullopt)) {
        if (auto opened = launch_default_handler(url); !opened)
            log::warn(kLogTarget, "Failed to open a link with the default handler: {}", opened.error());
    }
    return TRUE;
}

} // namespace lodra::shell
