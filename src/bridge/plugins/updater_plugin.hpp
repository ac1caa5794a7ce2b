// The updater's plug-in commands, the page's way to the self-updater
// (app/updater.hpp): the update dialog checks once, then downloads and
// installs with progress, then asks the process plug-in for a restart.
//
// Argument and reply shapes (the page's bridge module relies on them):
//   updater|check                {}               -> null when there is no newer release, else
//                                                    {rid, currentVersion, version, date, body, rawJson}
//                                                    (date: the manifest's pub_date or null; body: the notes)
//   updater|download             {rid, onEvent?}  -> null once the package is downloaded and verified
//   updater|install              {rid}            -> null once the downloaded package replaced the program
//   updater|download_and_install {rid?, onEvent?} -> null; both steps (rid defaults to the latest check)
// onEvent is the page's channel ({"__channel": id} as the bridge serialises
// it, or the bare id). It receives, in order:
//   {"event":"Started","data":{"contentLength":<bytes or null>}}
//   {"event":"Progress","data":{"chunkLength":<bytes>}}   (pieces of 64 KiB or more, the last may be smaller)
//   {"event":"Finished"}                                   (after the signature verified)
// Failures reject with a bare text; the installed program is then unchanged.
// One download or install runs at a time; a second is refused while it runs.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <optional>

#include "app/updater.hpp"
#include "bridge/plugin_table.hpp"

namespace lodra::bridge::plugins {

// The managed state behind the commands: the updater and the updates the
// page has been told about, by resource id. Register one with host.states()
// to choose the settings (tests point it at a loopback feed); without one,
// the first call registers the build's defaults.
class UpdaterState {
public:
    explicit UpdaterState(app::UpdaterSettings settings) : updater_(std::move(settings)) {}

    app::Updater const& updater() const { return updater_; }

    struct Pending {
        app::AvailableUpdate update;
        std::optional<app::StagedPackage> staged; // set by download, taken by install
    };

    // Remembers a checked update and gives its resource id.
    std::uint64_t remember(app::AvailableUpdate update);
    // The update under `rid`, or the latest one when rid is nothing.
    std::shared_ptr<Pending> find(std::optional<std::uint64_t> rid) const;

    // Held for the whole of a download or install.
    std::unique_lock<std::mutex> try_begin_work() { return std::unique_lock(work_, std::try_to_lock); }

private:
    app::Updater updater_;
    mutable std::mutex mutex_; // guards pending_ and next_rid_
    std::map<std::uint64_t, std::shared_ptr<Pending>> pending_;
    std::uint64_t next_rid_ = 1;
    std::mutex work_;
};

// Adds "updater|check", "updater|download", "updater|install" and
// "updater|download_and_install".
void register_updater_plugin(PluginTable& table);

} // namespace lodra::bridge::plugins
