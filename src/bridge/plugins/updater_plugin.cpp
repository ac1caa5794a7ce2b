/*
 * Lets the page check for a program update, download it and install it, with the last two as
 * separate calls or as one. A check stores what it found under a new id, and later calls look the
 * update up again, so a check has to come first. A download leaves its package on the stored
 * update, and an install takes it from there. Downloads and installs share one work lock and
 * refuse to overlap, while a check runs without it. The steps return an error text or nothing, and
 * the wrapper around them turns that into the answer.
 */
#include "bridge/plugins/updater_plugin.hpp"

#include <charconv>
#include <string>

#include "commands/args.hpp"
#include "core/logging.hpp"

namespace lodra::bridge::plugins {

using app::AvailableUpdate;
using app::DownloadEvents;
using app::StagedPackage;
using app::UpdaterSettings;

namespace {

constexpr std::string_view kLogTarget = "lodra_lib::updater";
constexpr std::size_t kProgressPiece = 64 * 1024;

std::shared_ptr<UpdaterState> updater_state(commands::Host& host) {
    if (auto state = host.states().get<UpdaterState>()) return state;
    host.states().manage(std::make_shared<UpdaterState>(UpdaterSettings::defaults()));
    // Reads the state back instead of returning the new object, so the caller uses the one the
    // host holds even when two workers got here together.
    return host.states().get<UpdaterState>();
}

// A resource or channel id: a non-negative integer, whichever way the JSON
// number was read.
std::optional<std::uint64_t> as_id(Json const& value) {
    // 7 is accepted whether it was stored as signed or unsigned; -1, 7.5 and "7" are not ids.
    if (value.is_number_unsigned()) return value.get<std::uint64_t>();
    if (value.is_number_integer() && value.get<std::int64_t>() >= 0)
        return static_cast<std::uint64_t>(value.get<std::int64_t>());
    return std::nullopt;
}

// The page's channel: {"__channel": id} as the bridge serialises it, the
// bare id, or the "__CHANNEL__:<id>" text some bridges send.
std::optional<std::uint64_t> channel_of(PluginCall const& call) {
    // An absent or unreadable channel is no error: the download then runs without progress
    // messages.
    Json const* value = member(call, "onEvent");
    if (value == nullptr) return std::nullopt;
    if (value->is_object()) {
        auto const found = value->find("__channel");
        if (found == value->end()) return std::nullopt;
        value = &*found;
    }
    if (auto const id = as_id(*value)) return id;
    if (value->is_string()) {
        std::string const text = value->get<std::string>();
        // In "__CHANNEL__:42" the last colon is at index 11, so parsing starts at 12 and gives 42.
        // A text without a colon is parsed from its start.
        auto const colon = text.rfind(':');
        std::uint64_t id = 0;
        char const* begin = text.data() + (colon == std::string::npos ? 0 : colon + 1);
        auto const [end, error] = std::from_chars(begin, text.data() + text.size(), id);
        // The number must reach the end of the text, so "42x" gives no channel, and neither does
        // an empty tail.
        if (error == std::errc() && end == text.data() + text.size()) return id;
    }
    return std::nullopt;
}

// The "rid" member: nothing when absent; rejects the call (and gives
// nothing) when it is there but not a resource id.
struct RidArgument {
    // Separates the two cases without an id: true means none was given, false means the call has
    // already been rejected.
    bool valid = true;
    std::optional<std::uint64_t> rid;
};

RidArgument rid_of(PluginCall& call) {
    Json const* value = member(call, "rid");
    // An explicit null counts as absent.
    if (value == nullptr || value->is_null()) return {};
    auto const rid = as_id(*value);
    if (!rid) {
        reject(call, commands::invalid_args_text(call.command, "rid", commands::invalid_type_text(*value, "u64")));
        return {false, std::nullopt};
    }
    return {true, rid};
}

// Sends progress to the page's channel in pieces of at least kProgressPiece
// bytes: a large package would otherwise send thousands of messages.
class ChannelProgress {
public:
    ChannelProgress(ShellServices& services, std::optional<std::uint64_t> channel)
        : services_(services), channel_(channel) {}

    void started(std::optional<std::uint64_t> length) {
        send({{"event", "Started"},
              {"data", {{"contentLength", length ? OrderedJson(*length) : OrderedJson(nullptr)}}}});
    }
    void chunk(std::size_t length) {
        // Chunks of 40000 and 30000 bytes make 70000, which passes 65536, so one message reports
        // all 70000 and the count starts again at 0.
        pending_ += length;
        if (pending_ >= kProgressPiece) flush();
    }
    void finished() {
        // The rest below the limit goes out first, so the reported pieces add up to the whole
        // before "Finished" arrives.
        flush();
        send({{"event", "Finished"}});
    }

private:
    void flush() {
        // Avoids a progress message of zero bytes when the last chunk has just been flushed.
        if (pending_ == 0) return;
        send({{"event", "Progress"}, {"data", {{"chunkLength", pending_}}}});
        pending_ = 0;
    }
    void send(OrderedJson message) {
        if (channel_) services_.send_channel_message(*channel_, std::move(message));
    }

    ShellServices& services_;
    std::optional<std::uint64_t> channel_;
    std::uint64_t pending_ = 0;
};

OrderedJson describe_for_page(std::uint64_t rid, AvailableUpdate const& update) {
    // The raw JSON goes through text to become the ordered JSON type of the reply.
    return OrderedJson{{"rid", rid},
                       {"currentVersion", update.current_version},
                       {"version", update.version},
                       {"date", update.pub_date ? OrderedJson(*update.pub_date) : OrderedJson(nullptr)},
                       {"body", update.notes},
                       {"rawJson", OrderedJson::parse(update.raw_json.dump())}};
}

void check(PluginCall& call) {
    auto state = updater_state(call.host);
    auto update = state->updater().check();
    // The result has two layers: the outer one fails when the check itself failed, the inner one
    // is empty when there is no newer version, which the page sees as null.
    if (!update) {
        log::warn(kLogTarget, "Update check failed: {}", update.error().message());
        return reject(call, update.error().message());
    }
    if (!*update) return call.reply.resolve(json::kNullReply);
    // Each check that finds an update stores a fresh entry, even for the same version, so ids from
    // earlier checks keep working.
    auto const rid = state->remember(**update);
    resolve_with(call, describe_for_page(rid, **update));
}

// The update a download or install is for; rejects the call when unknown.
std::shared_ptr<UpdaterState::Pending> pending_for(PluginCall& call, UpdaterState const& state, bool rid_required) {
    auto const rid = rid_of(call);
    if (!rid.valid) return nullptr;
    if (!rid.rid && rid_required) {
        reject(call, commands::missing_key_text(call.command, "rid"));
        return nullptr;
    }
    auto pending = state.find(rid.rid);
    if (!pending)
        reject(call, rid.rid ? "No update is known under this id; check for updates again"
                             : "No update is available; check for updates first");
    return pending;
}

// Downloads and verifies the package; the error text when that failed.
std::optional<std::string> download_into(PluginCall& call, UpdaterState& state, UpdaterState::Pending& pending) {
    ChannelProgress progress(call.services, channel_of(call));
    DownloadEvents events;
    // Both callbacks refer to the local progress object, so they must not be called once this
    // function has returned.
    events.on_started = [&progress](std::optional<std::uint64_t> length) { progress.started(length); };
    events.on_progress = [&progress](std::size_t length) { progress.chunk(length); };
    auto staged = state.updater().download(pending.update, events);
    if (!staged) {
        log::warn(kLogTarget, "Update download failed: {}", staged.error().message());
        return staged.error().message();
    }
    // The package is stored only on success, so a failed download leaves an earlier package in
    // place. "Finished" is likewise sent only after a success.
    pending.staged = std::move(*staged);
    progress.finished();
    return std::nullopt;
}

// Installs the downloaded package; the error text when that failed.
std::optional<std::string> install_from(UpdaterState& state, UpdaterState::Pending& pending) {
    if (!pending.staged) return "The update has not been downloaded";
    // The package is taken off the update before installing, so it is used at most once. After a
    // failed install the page has to download again, as another install would report that nothing
    // has been downloaded.
    StagedPackage package = std::move(*pending.staged);
    pending.staged.reset();
    if (auto installed = state.updater().install(pending.update, std::move(package)); !installed) {
        log::warn(kLogTarget, "Update install failed: {}", installed.error().message());
        return installed.error().message();
    }
    return std::nullopt;
}

// Runs `step` while no other download or install runs, and answers only
// after letting go of the lock, so a page that calls again as soon as it has
// the answer never finds the updater busy with the call it already finished.
template <typename Step>
void run_exclusively(PluginCall& call, UpdaterState& state, Step step) {
    std::optional<std::string> failure;
    {
        // Tries the lock without waiting, so a second download or install is refused at once
        // instead of queueing. The staged package is read and changed only inside such a step,
        // which is why it needs no lock of its own.
        auto work = state.try_begin_work();
        failure = work.owns_lock() ? step()
                                   : std::optional<std::string>("An update is already being downloaded or installed");
    }
    if (failure) return reject(call, *failure);
    call.reply.resolve(json::kNullReply);
}

} // namespace

std::uint64_t UpdaterState::remember(AvailableUpdate update) {
    std::lock_guard lock(mutex_);
    auto const rid = next_rid_++;
    // Entries are shared pointers, so a caller can go on using one after the mutex is released.
    pending_.emplace(rid, std::make_shared<Pending>(Pending{std::move(update), std::nullopt}));
    return rid;
}

std::shared_ptr<UpdaterState::Pending> UpdaterState::find(std::optional<std::uint64_t> rid) const {
    std::lock_guard lock(mutex_);
    // Ids only grow and the map is sorted by them, so the last entry is from the latest check.
    if (!rid) return pending_.empty() ? nullptr : pending_.rbegin()->second;
    auto const found = pending_.find(*rid);
    return found == pending_.end() ? nullptr : found->second;
}

void register_updater_plugin(PluginTable& table) {
    table.add_network("updater|check", check);
    table.add_network("updater|download", [](PluginCall& call) {
        auto state = updater_state(call.host);
        auto pending = pending_for(call, *state, /*rid_required=*/true);
        if (!pending) return;
        run_exclusively(call, *state, [&] { return download_into(call, *state, *pending); });
    });
    // Registered as an ordinary row, unlike the others, because it works on a package that has
    // already been downloaded and so runs on the host's task pool.
    table.add("updater|install", [](PluginCall& call) {
        auto state = updater_state(call.host);
        auto pending = pending_for(call, *state, /*rid_required=*/true);
        if (!pending) return;
        run_exclusively(call, *state, [&] { return install_from(*state, *pending); });
    });
    table.add_network("updater|download_and_install", [](PluginCall& call) {
        auto state = updater_state(call.host);
        // The id may be left out here, which picks the update of the latest check.
        auto pending = pending_for(call, *state, /*rid_required=*/false);
        if (!pending) return;
        // Both steps run under one hold of the work lock, so no other call can take the package
        // between them. A failed download ends the step before anything is installed.
        run_exclusively(call, *state, [&]() -> std::optional<std::string> {
            if (auto failed = download_into(call, *state, *pending)) return failed;
            return install_from(*state, *pending);
        });
    });
}

} // namespace lodra::bridge::plugins
