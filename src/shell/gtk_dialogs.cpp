/*
 * Puts up native GTK choosers and message boxes and turns their answers into plain values. Worker
 * threads enter through GtkDialogs, whose methods copy their arguments into a closure, post it to
 * the GTK thread with wait_on_main and block on a future. The closure shows the dialog and returns
 * at once; the "response" handler later completes the future and frees what was kept for it.
 * Calling these methods on the GTK thread would block the very loop that has to deliver the
 * answer. The fatal error dialog differs: it runs on its caller's thread.
 */
#include "shell/gtk_dialogs.hpp"

#include <cctype>
#include <memory>

#include "core/app_info.hpp"
#include "shell/gobject_ptr.hpp"
#include "shell/main_thread.hpp"

namespace lodra::shell {

namespace {

using ChosenPath = std::optional<std::filesystem::path>;

// "*.db" matches "x.db" and "x.DB": GTK patterns are case-sensitive.
std::string case_insensitive_pattern(std::string const& extension) {
    // "db" becomes "*.[dD][bB]" and "mp3" becomes "*.[mM][pP]3": a character without two cases
    // goes in unchanged.
    std::string pattern = "*.";
    for (char c : extension) {
        // tolower and toupper have undefined behaviour for negative values, which a plain char can
        // hold for non-ASCII bytes, hence the cast.
        auto const lower = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        auto const upper = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
        if (lower == upper) {
            pattern += c;
        } else {
            pattern += '[';
            pattern += lower;
            pattern += upper;
            pattern += ']';
        }
    }
    return pattern;
}

void add_filters(GtkFileChooser* chooser, std::vector<platform::FileFilter> const& filters) {
    for (auto const& filter : filters) {
        GtkFileFilter* gtk_filter = gtk_file_filter_new();
        gtk_file_filter_set_name(gtk_filter, filter.name.c_str());
        for (auto const& extension : filter.extensions)
            gtk_file_filter_add_pattern(gtk_filter, case_insensitive_pattern(extension).c_str());
        gtk_file_chooser_add_filter(chooser, gtk_filter); // takes the floating reference
    }
}

// A chooser waiting for the person's answer: it keeps the chooser alive and
// is released, chooser included, once the answer is handed on.
struct PendingChooser {
    GObjectPtr<GtkFileChooserNative> chooser;
    std::function<void(ChosenPath)> done;
};

// Runs a file chooser on the GTK thread and hands its answer to `done`.
void run_chooser(GObjectPtr<GtkFileChooserNative> chooser, std::function<void(ChosenPath)> done) {
    // Taken before the chooser moves into the pending record, because the pointer is still needed
    // to connect the signal and show the dialog.
    GtkNativeDialog* dialog = GTK_NATIVE_DIALOG(chooser.get());
    auto* pending = new PendingChooser{std::move(chooser), std::move(done)};
    g_signal_connect(dialog, "response", G_CALLBACK(+[](GtkNativeDialog* answered, gint response, gpointer data) {
                         // Taking ownership first frees the record, and its hold on the chooser,
                         // when the handler ends, after done has run.
                         std::unique_ptr<PendingChooser> finished(static_cast<PendingChooser*>(data));
                         ChosenPath chosen;
                         // Cancelling or closing the dialog leaves the path empty, so the waiting
                         // worker receives nullopt.
                         if (response == GTK_RESPONSE_ACCEPT) {
                             // Local files only (the chooser's default), so a path always exists.
                             if (g_autofree char* file = gtk_file_chooser_get_filename(GTK_FILE_CHOOSER(answered)))
                                 chosen = std::filesystem::path(file);
                         }
                         finished->done(std::move(chosen));
                     }),
                     pending);
    gtk_native_dialog_show(dialog);
}

} // namespace

ChosenPath GtkDialogs::pick_file_to_open(std::vector<platform::FileFilter> const& filters) {
    // parent_ is called inside the closure so that it runs on the GTK thread, where the window may
    // be touched.
    return wait_on_main<ChosenPath>([this, filters](std::function<void(ChosenPath)> done) {
        GObjectPtr<GtkFileChooserNative> chooser(
            gtk_file_chooser_native_new("Open", parent_(), GTK_FILE_CHOOSER_ACTION_OPEN, "_Open", "_Cancel"));
        gtk_native_dialog_set_modal(GTK_NATIVE_DIALOG(chooser.get()), TRUE);
        add_filters(GTK_FILE_CHOOSER(chooser.get()), filters);
        run_chooser(std::move(chooser), std::move(done));
    });
}

ChosenPath GtkDialogs::pick_file_to_save(std::vector<platform::FileFilter> const& filters,
                                         std::string const& default_name) {
    return wait_on_main<ChosenPath>([this, filters, default_name](std::function<void(ChosenPath)> done) {
        GObjectPtr<GtkFileChooserNative> chooser(
            gtk_file_chooser_native_new("Save", parent_(), GTK_FILE_CHOOSER_ACTION_SAVE, "_Save", "_Cancel"));
        GtkFileChooser* file_chooser = GTK_FILE_CHOOSER(chooser.get());
        gtk_native_dialog_set_modal(GTK_NATIVE_DIALOG(chooser.get()), TRUE);
        gtk_file_chooser_set_do_overwrite_confirmation(file_chooser, TRUE);
        if (!default_name.empty()) gtk_file_chooser_set_current_name(file_chooser, default_name.c_str());
        add_filters(file_chooser, filters);
        run_chooser(std::move(chooser), std::move(done));
    });
}

bool GtkDialogs::show_message(bridge::MessageBoxRequest const& request) {
    return wait_on_main<bool>([this, request](std::function<void(bool)> done) {
        // An unrecognised kind falls back to an information box, and an unrecognised button set
        // below to a single OK.
        GtkMessageType const type = request.kind == "error"     ? GTK_MESSAGE_ERROR
                                    : request.kind == "warning" ? GTK_MESSAGE_WARNING
                                                                : GTK_MESSAGE_INFO;
        GtkButtonsType const buttons = request.buttons == "OkCancel" ? GTK_BUTTONS_OK_CANCEL
                                       : request.buttons == "YesNo"  ? GTK_BUTTONS_YES_NO
                                                                     : GTK_BUTTONS_OK;
        // The message goes in as an argument of "%s", so a percent sign in it is shown as text and
        // not read as a format.
        GtkWidget* dialog =
            gtk_message_dialog_new(parent_(), GTK_DIALOG_MODAL, type, buttons, "%s", request.message.c_str());
        gtk_window_set_title(GTK_WINDOW(dialog), request.title.c_str());
        // Signal data is a raw pointer, so the callback lives on the heap until the handler
        // deletes it. The handler also destroys the dialog, so one answer completes the wait once;
        // closing the box without a button counts as false.
        auto* finish = new std::function<void(bool)>(std::move(done));
        g_signal_connect(dialog, "response", G_CALLBACK(+[](GtkDialog* self, gint response, gpointer data) {
                             auto* callback = static_cast<std::function<void(bool)>*>(data);
                             (*callback)(response == GTK_RESPONSE_OK || response == GTK_RESPONSE_YES);
                             delete callback;
                             gtk_widget_destroy(GTK_WIDGET(self));
                         }),
                         finish);
        gtk_widget_show(dialog);
    });
}

void show_fatal_error_dialog(std::string const& text) {
    GtkWidget* dialog = gtk_message_dialog_new(nullptr, GTK_DIALOG_MODAL, GTK_MESSAGE_ERROR, GTK_BUTTONS_CLOSE, "%s",
                                               "Lodra could not start");
    gtk_message_dialog_format_secondary_text(GTK_MESSAGE_DIALOG(dialog), "%s", text.c_str());
    gtk_window_set_title(GTK_WINDOW(dialog), std::string(app_info::kProductName).c_str());
    // Runs its own nested loop until the dialog closes, so it works during start-up on the GTK
    // thread, where wait_on_main would dead-lock.
    gtk_dialog_run(GTK_DIALOG(dialog));
    gtk_widget_destroy(dialog);
}

} // namespace lodra::shell
