// The lodra program. Until the desktop window exists it runs start-up in the
// console: resolves the application-data folder, installs the daily log,
// opens the default profile's database with every migration, and exits.
#include <cstdio>

#include "app/startup.hpp"
#include "core/logging.hpp"

int main() {
    lodra::app::AppContext context;
    auto const started = lodra::app::setup(context);
    if (!started) {
        std::fprintf(stderr, "%s\n", started.error().text.c_str());
        return lodra::app::kFatalExitStatus;
    }
    std::printf("Lodra data folder: %s\n", context.app_data_dir.c_str());
    lodra::log::uninstall();
    return 0;
}
