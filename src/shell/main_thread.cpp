#include "shell/main_thread.hpp"

#include <glib.h>

namespace lodra::shell {

bool on_main_thread() { return g_main_context_is_owner(g_main_context_default()) != 0; }

void post_to_main(std::function<void()> task) {
    // An idle source at default priority: always deferred (also when posted
    // from the GTK thread itself), run in the order attached, and attaching
    // wakes the main loop from any thread.
    g_autoptr(GSource) source = g_idle_source_new();
    g_source_set_priority(source, G_PRIORITY_DEFAULT);
    g_source_set_callback(
        source,
        [](gpointer data) -> gboolean {
            (*static_cast<std::function<void()>*>(data))();
            return G_SOURCE_REMOVE;
        },
        new std::function<void()>(std::move(task)),
        [](gpointer data) { delete static_cast<std::function<void()>*>(data); });
    g_source_attach(source, g_main_context_default());
}

} // namespace lodra::shell
