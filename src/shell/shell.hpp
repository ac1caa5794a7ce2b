// The desktop program: a GtkApplication that is unique on the session bus
// under the application identifier.
//
// First start: run the start-up hook, hand the "lodra:" links it was started
// with to the sign-in seam, register the program as the scheme's handler,
// then open the window "main" on the embedded page. A fatal start-up error is
// written to stderr, shown in an error dialog, and ends the process with 101.
//
// Later starts (a second launch, or the desktop opening a "lodra:" link)
// forward their arguments over the bus to the running instance and exit 0;
// the running instance passes any link on to the sign-in seam, logs
// "Second instance intercepted (N argv entries); focusing main window" and
// brings its window to the front.
//
// With the switch --automation the web context accepts WebKit automation
// (WebKitWebDriver), which then drives the real window.
//
// At the end of the event loop the process ends at once: the log is flushed,
// background tasks are not waited for. A restart requested by the page
// replaces the process image with a fresh start of the same program.
#pragma once

#include <string_view>

namespace lodra::shell {

inline constexpr std::string_view kAutomationSwitch = "--automation";

// The program's entry point; returns the process's exit status (only when
// it does not end the process itself).
int run(int argc, char** argv);

} // namespace lodra::shell
