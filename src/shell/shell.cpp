/*
 * Runs the desktop program from launch to process end. GApplication delivers the arguments of the
 * first launch and of later ones to one "command-line" handler, which either starts the program or
 * passes links to the running one. Starting builds the host, then the services, the web context
 * and the main window, in that order, since each step uses the earlier ones. Window state belongs
 * to the GTK thread; calls from worker threads that need it are posted there. Ending the loop
 * destroys the windows, records the outcome and leads to finish, which replaces or exits the
 * process without unwinding.
 */
#include "shell/shell.hpp"

#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include <gio/gdesktopappinfo.h>
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include "app/deep_links.hpp"
#include "app/startup.hpp"
#include "app/updater.hpp"
#include "bridge/command_gate.hpp"
#include "bridge/page_calls.hpp"
#include "bridge/plugins/plugins.hpp"
#include "core/app_info.hpp"
#include "core/logging.hpp"
#include "platform/url_opener.hpp"
#include "shell/desktop_host.hpp"
#include "shell/gobject_ptr.hpp"
#include "shell/gtk_dialogs.hpp"
#include "shell/main_thread.hpp"
#include "shell/web_window.hpp"

namespace lodra::shell {

namespace {

namespace fs = std::filesystem;

constexpr std::string_view kShellLogTarget = "lodra_lib::shell";
constexpr char const* kMainLabel = "main";

// Between 4 and 8 threads: 2 cores give 4, 6 give 6, 16 give 8. hardware_concurrency may report 0
// when the count is unknown, which also gives 4.
std::size_t worker_count() { return std::clamp<std::size_t>(std::thread::hardware_concurrency(), 4, 8); }

std::vector<std::string> arguments_of(GApplicationCommandLine* command_line) {
    int argc = 0;
    // The array is freed when the function returns, so the strings are copied into the vector;
    // argc does not count the terminating null.
    g_auto(GStrv) argv = g_application_command_line_get_arguments(command_line, &argc);
    return std::vector<std::string>(argv, argv + argc);
}

// Writes the desktop entry that makes the program the handler of "lodra:"
// links, and makes it the default handler, unless both are already so.
void register_url_scheme() {
    std::error_code error;
    // The entry needs the program's own path; if the link cannot be read, registration is given up
    // without a message.
    fs::path const executable = fs::read_symlink("/proc/self/exe", error);
    if (error) return;
    fs::path const folder = fs::path(g_get_user_data_dir()) / "applications";
    fs::path const file = folder / app::desktop_file_name();
    std::string const text = app::desktop_entry_text(executable);

    // A missing or unreadable file reads as an empty string, so it differs from the wanted text
    // and is written below.
    std::ifstream existing(file, std::ios::binary);
    std::string const current{std::istreambuf_iterator<char>(existing), std::istreambuf_iterator<char>()};
    if (current != text) {
        // An error here is not checked on its own: if the folder is missing, the stream fails to
        // open and the flush test below reports it.
        fs::create_directories(folder, error);
        std::ofstream out(file, std::ios::binary | std::ios::trunc);
        out << text;
        if (!out.flush()) {
            log::warn(kShellLogTarget, "Failed to write the desktop entry {}", file.string());
            return;
        }
    }

    std::string const content_type = "x-scheme-handler/" + std::string(app::kDeepLinkScheme);
    g_autoptr(GAppInfo) handler = g_app_info_get_default_for_type(content_type.c_str(), FALSE);
    // Leaves the person's settings untouched when this program's entry is already the default.
    if (handler != nullptr && app::desktop_file_name() == g_app_info_get_id(handler)) return;
    // Loads the entry from the path just checked or written, so it does not depend on the
    // desktop's index having noticed a new file. Null means it could not be loaded, and the
    // default stays as it was.
    g_autoptr(GDesktopAppInfo) info = g_desktop_app_info_new_from_filename(file.c_str());
    if (info == nullptr) return;
    g_autoptr(GError) failure = nullptr;
    if (!g_app_info_set_as_default_for_type(G_APP_INFO(info), content_type.c_str(), &failure))
        log::warn(kShellLogTarget, "Failed to register the lodra: link handler: {}", failure->message);
}

// Lets the next start take the bus name at once, instead of finding this
// dying process still registered and handing its arguments over to it.
void release_bus_name(GApplication* application) {
    GDBusConnection* connection = g_application_get_dbus_connection(application);
    // Without a bus connection there is no name to give up.
    if (connection == nullptr) return;
    // Waits at most 2000 ms for the bus. The error argument is null because a failed release does
    // not stop the restart.
    g_autoptr(GVariant) result =
        g_dbus_connection_call_sync(connection, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus",
                                    "ReleaseName", g_variant_new("(s)", g_application_get_application_id(application)),
                                    nullptr, G_DBUS_CALL_FLAGS_NONE, 2000, nullptr, nullptr);
    g_dbus_connection_flush_sync(connection, nullptr, nullptr);
}

// The sign-in's way to the browser: GIO's default handler for the URL's
// scheme, started on the GTK thread; no shell command line is involved.
class DefaultHandlerOpener final : public platform::UrlOpener {
public:
    std::expected<void, std::string> open(std::string const& url) override {
        // Capturing url by reference works because call_on_main does not return before the task
        // has run; a posted task that nobody waits for would need a copy.
        return call_on_main([&url] { return launch_default_handler(url); });
    }
};

// Holds the state of the whole program and answers the page's shell calls. Those calls may come
// from worker threads, so the ones touching windows hop to the GTK thread: queries wait for their
// value, while exit and restart requests are only posted.
class DesktopShell final : public bridge::ShellServices {
public:
    explicit DesktopShell(std::vector<std::string> argv)
        : argv_(std::move(argv)), automation_(std::find(argv_.begin(), argv_.end(), kAutomationSwitch) != argv_.end()) {
    }

    int run();

    // ------------------------------------------------------ ShellServices
    std::vector<std::string> startup_links() override { return startup_links_; }
    std::expected<void, std::string> open_with_default_handler(std::string const& url) override {
        return call_on_main([&url] { return launch_default_handler(url); });
    }
    void request_restart() override {
        // Posted and not waited for, so the caller gets control back before the windows are
        // destroyed. The captured pointer stays valid because the shell is never deleted.
        post_to_main([this] { end_event_loop(true, 0); });
    }
    void request_exit(int exit_code) override {
        post_to_main([this, exit_code] { end_event_loop(false, exit_code); });
    }
    std::optional<OrderedJson> window_query(std::string_view command) override {
        return call_on_main([this, command] { return query_main_window(command); });
    }
    // Blocks the caller until the box is answered, so it must not be called on the GTK thread.
    bool show_message(bridge::MessageBoxRequest const& request) override { return dialogs_->show_message(request); }
    std::string engine_version() override {
        return std::to_string(webkit_get_major_version()) + "." + std::to_string(webkit_get_minor_version()) + "." +
               std::to_string(webkit_get_micro_version());
    }
    void send_channel_message(std::uint64_t channel_id, OrderedJson message) override {
        host_->send_channel_message(channel_id, std::move(message));
    }

private:
    static gint on_command_line(GApplication*, GApplicationCommandLine* command_line, gpointer self);
    static void on_automation_started(WebKitWebContext*, WebKitAutomationSession* session, gpointer self);
    static WebKitWebView* on_create_web_view(WebKitAutomationSession*, gpointer self);

    int start(std::vector<std::string> const& arguments);
    void on_second_instance(std::vector<std::string> const& arguments);
    void create_web_context();
    WebWindow* open_window(std::string label);
    void end_event_loop(bool restart, int exit_code);
    std::optional<OrderedJson> query_main_window(std::string_view command);
    [[noreturn]] void finish(int status);

    // Must stay declared before automation_, whose initialiser searches it. Its strings also back
    // the argv arrays passed to GApplication and execv, so it is not changed after construction.
    std::vector<std::string> argv_;
    bool const automation_;
    GObjectPtr<GtkApplication> application_;
    std::unique_ptr<DesktopHost> host_;
    std::unique_ptr<bridge::PageCallContext> calls_;
    std::shared_ptr<GtkDialogs> dialogs_;
    GObjectPtr<WebKitWebContext> web_context_;
    std::vector<std::unique_ptr<WebWindow>> windows_; // every open window, the main one first
    WebWindow* main_window_ = nullptr;                // one of windows_ until it is closed
    // Set once the automation client has received the main view, so that later requests get
    // windows of their own.
    bool main_view_handed_to_automation_ = false;
    int extra_windows_ = 0;
    std::vector<std::string> startup_links_;
    // Set at the beginning of start, so even a start that fails is not attempted twice.
    bool started_ = false;
    bool restart_requested_ = false;
    // Counts only if g_application_run itself returned 0 and no restart was requested; see the end
    // of run.
    int exit_status_ = 0;
};

int DesktopShell::run() {
    // A windowed program: without a display there is nothing to run.
    if (!gtk_init_check(nullptr, nullptr)) {
        std::fprintf(stderr, "error while running the application: cannot open display\n");
        return app::kFatalExitStatus;
    }
    g_set_prgname(std::string(app_info::kAppIdentifier).c_str());
    g_set_application_name(std::string(app_info::kProductName).c_str());

    // With this flag both the first launch and forwarded later ones arrive at on_command_line,
    // instead of at the "activate" or "open" signals.
    auto flags = static_cast<GApplicationFlags>(G_APPLICATION_HANDLES_COMMAND_LINE);
    // Without a session bus there is no way to find a running instance; the
    // program still starts, as the only one.
    if (g_autoptr(GDBusConnection) bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, nullptr); bus == nullptr)
        flags = static_cast<GApplicationFlags>(flags | G_APPLICATION_NON_UNIQUE);
    application_ =
        GObjectPtr<GtkApplication>(gtk_application_new(std::string(app_info::kAppIdentifier).c_str(), flags));
    g_signal_connect(application_.get(), "command-line", G_CALLBACK(on_command_line), this);

    // The pointers refer into argv_, and the closing null is left out of the count passed to
    // g_application_run.
    std::vector<char*> argv;
    for (auto& argument : argv_) argv.push_back(argument.data());
    argv.push_back(nullptr);
    int const status =
        g_application_run(G_APPLICATION(application_.get()), static_cast<int>(argv_.size()), argv.data());
    // A failed start returns 101 through g_application_run and wins over exit_status_. After a
    // good start that value is 0, so request_exit(3) ends the process with 3. A restart passes 0,
    // which finish replaces if the restart fails.
    finish(restart_requested_ ? 0 : (status != 0 ? status : exit_status_));
}

gint DesktopShell::on_command_line(GApplication*, GApplicationCommandLine* command_line, gpointer self) {
    auto* shell = static_cast<DesktopShell*>(self);
    auto const arguments = arguments_of(command_line);
    // A remote command line comes from another process. The started_ test also sends a second
    // local one to the running program. The value returned becomes the exit status of the launch
    // that sent the arguments.
    if (g_application_command_line_get_is_remote(command_line) || shell->started_) {
        shell->on_second_instance(arguments);
        return 0;
    }
    return shell->start(arguments);
}

int DesktopShell::start(std::vector<std::string> const& arguments) {
    started_ = true;
    host_ = std::make_unique<DesktopHost>(worker_count());
    // Comes before any window or service is created, so a failure here leaves only the host and
    // the log to deal with.
    if (auto started = app::setup(*host_); !started) {
        std::fprintf(stderr, "%s\n", started.error().text.c_str());
        std::fflush(stderr);
        // A start driven by automation has nobody to click the dialog away:
        // it must end at once, with the text on stderr.
        if (!automation_) show_fatal_error_dialog(started.error().text);
        log::uninstall();
        return app::kFatalExitStatus;
    }

    // The parent is looked up each time a dialog opens. After the main window has closed it is
    // null, and the dialog opens without a parent.
    dialogs_ = std::make_shared<GtkDialogs>([this] { return main_window_ ? main_window_->window() : nullptr; });
    host_->states().manage<platform::DialogService>(dialogs_);
    host_->states().manage<platform::UrlOpener>(std::make_shared<DefaultHandlerOpener>());
    // Has to exist before the first window, because open_window hands each window a pointer to it.
    calls_ = std::make_unique<bridge::PageCallContext>(bridge::PageCallContext{
        bridge::CommandAccessList::main_window(), bridge::plugins::plugin_table(), *host_, *this});

    // Links of the "lodra:" scheme: those of this start now, those of later
    // starts when they are forwarded (on_second_instance).
    startup_links_ = app::deep_links_in(std::span(arguments).subspan(std::min<std::size_t>(1, arguments.size())));
    app::deliver_startup_links(*host_, startup_links_);
    // Writing files and asking for the default handler need not hold up the window. The file and
    // the handler are compared again at each start, so an unfinished registration is picked up
    // next time.
    host_->spawn(register_url_scheme);

    create_web_context();
    main_window_ = open_window(kMainLabel);
    // Only the main window receives events. The null test covers batches that arrive after it has
    // closed; they are dropped.
    host_->set_event_sink([this](std::vector<PageMessage> const& batch) {
        if (main_window_ != nullptr) main_window_->deliver(batch);
    });
    gtk_widget_show_all(GTK_WIDGET(main_window_->window()));
    main_window_->load_entry_page();
    return 0;
}

void DesktopShell::create_web_context() {
    auto const data_dir = host_->app_data_dir();
    // Falls back to the user's data folder plus the application identifier when the host has no
    // data directory.
    fs::path const base = data_dir ? *data_dir : fs::path(g_get_user_data_dir()) / app_info::kAppIdentifier;
    fs::path const cache = fs::path(g_get_user_cache_dir()) / app_info::kAppIdentifier;
    // The page's local storage lives with the program's data, under the one
    // origin the assets are served from.
    g_autoptr(WebKitWebsiteDataManager) data =
        webkit_website_data_manager_new("base-data-directory", (base / "webview").c_str(), "base-cache-directory",
                                        (cache / "webview").c_str(), nullptr);
    web_context_ = GObjectPtr<WebKitWebContext>(webkit_web_context_new_with_website_data_manager(data));
    WebKitWebContext* context = web_context_.get();
    webkit_web_context_set_cache_model(context, WEBKIT_CACHE_MODEL_DOCUMENT_VIEWER);
    // Registered before any window is opened, so the scheme is known when the entry page loads.
    register_asset_protocol(context, *host_);
    // Without the switch the context refuses automation. The handler is connected here, before any
    // session can begin, so that none is missed.
    if (automation_) {
        webkit_web_context_set_automation_allowed(context, TRUE);
        g_signal_connect(context, "automation-started", G_CALLBACK(on_automation_started), this);
    }
}

WebWindow* DesktopShell::open_window(std::string label) {
    auto created =
        WebWindow::create(application_.get(), web_context_.get(), {std::move(label), automation_, calls_.get()});
    // Taken before ownership moves into windows_. It identifies the window in the callback and is
    // also the return value, valid until the window is destroyed.
    WebWindow* window = created.get();
    window->on_destroyed([this, window] {
        // Clearing both the pointer and the sink stops dialogs, queries and events from reaching a
        // window that is going away. For an extra window only the list entry is removed.
        if (window == main_window_) {
            main_window_ = nullptr;
            host_->set_event_sink(nullptr);
        }
        // This runs inside the window's own "destroy" signal: the WebWindow is
        // released on the next turn of the main loop, not under its caller.
        post_to_main(
            [this, window] { std::erase_if(windows_, [window](auto const& open) { return open.get() == window; }); });
    });
    windows_.push_back(std::move(created));
    return window;
}

void DesktopShell::on_automation_started(WebKitWebContext*, WebKitAutomationSession* session, gpointer self) {
    g_autoptr(WebKitApplicationInfo) info = webkit_application_info_new();
    webkit_application_info_set_name(info, "lodra");
    webkit_application_info_set_version(info, app_info::kVersionMajor, app_info::kVersionMinor,
                                        app_info::kVersionPatch);
    webkit_automation_session_set_application_info(session, info);
    // The session asks for its views through this signal, passing the same shell pointer on as
    // user data.
    g_signal_connect(session, "create-web-view", G_CALLBACK(on_create_web_view), self);
}

// The automation client's first browsing context is the main window; any
// further one it asks for is an extra window with its own label, so tests can
// call from a window that is not "main".
WebKitWebView* DesktopShell::on_create_web_view(WebKitAutomationSession*, gpointer self) {
    auto* shell = static_cast<DesktopShell*>(self);
    // The first request gets the main view. Later ones, or a first one made after the main window
    // closed, get new windows labelled "automation-1", "automation-2" and so on.
    if (!shell->main_view_handed_to_automation_ && shell->main_window_ != nullptr) {
        shell->main_view_handed_to_automation_ = true;
        return shell->main_window_->web_view();
    }
    WebWindow* extra = shell->open_window("automation-" + std::to_string(++shell->extra_windows_));
    gtk_widget_show_all(GTK_WIDGET(extra->window()));
    extra->load_entry_page();
    return extra->web_view();
}

void DesktopShell::on_second_instance(std::vector<std::string> const& arguments) {
    if (host_ == nullptr) return; // start-up failed; nothing to hand over to
    auto const links = app::deep_links_in(std::span(arguments).subspan(std::min<std::size_t>(1, arguments.size())));
    // A plain second launch carries no links and only brings the window forward. With links, they
    // go both to the application side and, as an event, to the page.
    if (!links.empty()) {
        app::deliver_new_urls(*host_, Json(links));
        host_->emit("deep-link://new-url", OrderedJson(links));
    }
    log::info(log::target::kApp, "Second instance intercepted ({} argv entries); focusing main window",
              arguments.size());
    // Checked after the links are delivered, so they are not lost when the main window is closed.
    if (main_window_ == nullptr) return;
    GtkWindow* window = main_window_->window();
    // A minimised or hidden window has to be restored and shown before present can bring it to the
    // front.
    gtk_window_deiconify(window);
    gtk_widget_show(GTK_WIDGET(window));
    gtk_window_present(window);
}

void DesktopShell::end_event_loop(bool restart, int exit_code) {
    // Stored before the loop is told to quit, because run and finish read both once the loop has
    // returned.
    restart_requested_ = restart;
    exit_status_ = exit_code;
    // Closing the windows first lets the web engine store the page's data.
    for (GList* window = gtk_application_get_windows(application_.get()); window != nullptr;) {
        // Read before the destroy call, because destroying a window removes it from the
        // application's list and frees its node.
        GList* next = window->next;
        gtk_widget_destroy(GTK_WIDGET(window->data));
        window = next;
    }
    g_application_quit(G_APPLICATION(application_.get()));
}

std::optional<OrderedJson> DesktopShell::query_main_window(std::string_view command) {
    // An empty optional means no answer, either because the main window is gone or, at the end,
    // because the command is unknown. An answer that is JSON null is a value and stays distinct
    // from it.
    if (main_window_ == nullptr) return std::nullopt;
    GtkWindow* window = main_window_->window();
    GtkWidget* widget = GTK_WIDGET(window);
    // Null until the window is realised. The state flags, frame and origin then keep their zero
    // values instead of being read through a null pointer.
    GdkWindow* surface = gtk_widget_get_window(widget);
    GdkWindowState const state = surface != nullptr ? gdk_window_get_state(surface) : GdkWindowState{};
    int const scale = gtk_widget_get_scale_factor(widget);
    // GTK measures in logical pixels while the answers are in device pixels: 800 by 600 at scale 2
    // is reported as 1600 by 1200. Positions are scaled the same way.
    auto size = [scale](int width, int height) {
        return OrderedJson{{"width", width * scale}, {"height", height * scale}};
    };
    auto position = [scale](int x, int y) { return OrderedJson{{"x", x * scale}, {"y", y * scale}}; };

    if (command == "inner_size") {
        int width = 0, height = 0;
        gtk_window_get_size(window, &width, &height);
        return size(width, height);
    }
    if (command == "outer_size" || command == "outer_position") {
        GdkRectangle frame{};
        if (surface != nullptr) gdk_window_get_frame_extents(surface, &frame);
        return command == "outer_size" ? size(frame.width, frame.height) : position(frame.x, frame.y);
    }
    if (command == "inner_position") {
        int x = 0, y = 0;
        if (surface != nullptr) gdk_window_get_origin(surface, &x, &y);
        return position(x, y);
    }
    if (command == "scale_factor") return OrderedJson(static_cast<double>(scale));
    if (command == "is_fullscreen") return OrderedJson((state & GDK_WINDOW_STATE_FULLSCREEN) != 0);
    if (command == "is_minimized") return OrderedJson((state & GDK_WINDOW_STATE_ICONIFIED) != 0);
    if (command == "is_maximized") return OrderedJson(gtk_window_is_maximized(window) != 0);
    if (command == "is_focused") return OrderedJson(gtk_window_is_active(window) != 0);
    if (command == "is_decorated") return OrderedJson(gtk_window_get_decorated(window) != 0);
    // GTK has no separate setting for maximising, so both questions get the same answer.
    if (command == "is_resizable" || command == "is_maximizable")
        return OrderedJson(gtk_window_get_resizable(window) != 0);
    if (command == "is_minimizable") return OrderedJson(true);
    if (command == "is_closable") return OrderedJson(gtk_window_get_deletable(window) != 0);
    if (command == "is_visible") return OrderedJson(gtk_widget_get_visible(widget) != 0);
    if (command == "is_enabled") return OrderedJson(gtk_widget_get_sensitive(widget) != 0);
    if (command == "is_always_on_top") return OrderedJson(false);
    if (command == "title") return OrderedJson(std::string(gtk_window_get_title(window)));
    if (command == "theme") {
        // Has to be a gboolean: g_object_get writes an int-sized value through the pointer, which
        // would overrun a C++ bool.
        gboolean prefer_dark = FALSE;
        g_object_get(gtk_settings_get_default(), "gtk-application-prefer-dark-theme", &prefer_dark, nullptr);
        return OrderedJson(prefer_dark ? "dark" : "light");
    }
    // The one command here that changes the window. A window that cannot be resized is left alone,
    // yet the answer is still JSON null.
    if (command == "internal_toggle_maximize") {
        if (gtk_window_get_resizable(window)) {
            if (gtk_window_is_maximized(window)) {
                gtk_window_unmaximize(window);
            } else {
                gtk_window_maximize(window);
            }
        }
        return OrderedJson(nullptr);
    }
    return std::nullopt;
}

void DesktopShell::finish(int status) {
    if (restart_requested_) {
        release_bus_name(G_APPLICATION(application_.get()));
        log::uninstall();
        // The new process gets the same arguments as this one, including --automation if it was
        // given.
        std::vector<char*> argv;
        for (auto& argument : argv_) argv.push_back(argument.data());
        argv.push_back(nullptr);
        // After an update the running file was renamed over: /proc/self/exe
        // still names the old, deleted program, so start the file that now
        // stands at the program's path.
        std::string const program = app::running_program_path().string();
        // execv returns only when it fails, so reaching the next line means the program's path
        // could not be started, or was empty.
        if (!program.empty()) execv(program.c_str(), argv.data());
        execv("/proc/self/exe", argv.data());
        std::fprintf(stderr, "failed to restart the application\n");
        // Both attempts failed, so the process ends with the fatal status instead of the 0 that
        // run passed in.
        status = app::kFatalExitStatus;
    }
    log::uninstall();
    // _exit skips the flushing of stdio buffers, exit handlers and static destructors, so pending
    // output has to be written out here.
    std::fflush(stdout);
    std::fflush(stderr);
    // Background tasks are not waited for: nothing of the program runs at exit.
    _exit(status);
}

} // namespace

int run(int argc, char** argv) {
    // Allocated and never deleted, so worker threads and posted tasks that hold the pointer can
    // use it until the process ends. Control comes back from run only when no display could be
    // opened; otherwise finish ends the process.
    static DesktopShell* shell = new DesktopShell(std::vector<std::string>(argv, argv + argc));
    return shell->run();
}

} // namespace lodra::shell
