// The native dialogs of the desktop program: GTK file choosers behind the
// core's DialogService (through the desktop portal when one runs), message
// boxes for the page, and the dialog that shows a fatal start-up error.
//
// The DialogService methods are called from worker threads and block them
// until the person answers; the dialog itself runs on the GTK thread without
// a nested main loop, so the window keeps painting and serving other calls.
#pragma once

#include <functional>
#include <string>

#include <gtk/gtk.h>

#include "bridge/plugin_table.hpp"
#include "platform/dialogs.hpp"

namespace lodra::shell {

class GtkDialogs final : public platform::DialogService {
public:
    // `parent` gives the window the dialogs belong to (GTK thread), or null.
    explicit GtkDialogs(std::function<GtkWindow*()> parent) : parent_(std::move(parent)) {}

    std::optional<std::filesystem::path> pick_file_to_open(std::vector<platform::FileFilter> const& filters) override;
    std::optional<std::filesystem::path> pick_file_to_save(std::vector<platform::FileFilter> const& filters,
                                                           std::string const& default_name) override;

    // A message box; true when the person confirmed (Ok or Yes).
    bool show_message(bridge::MessageBoxRequest const& request);

private:
    std::function<GtkWindow*()> parent_;
};

// Shows the text of a fatal start-up error in a modal error dialog and waits
// until it is closed. Needs an initialised display.
void show_fatal_error_dialog(std::string const& text);

} // namespace lodra::shell
