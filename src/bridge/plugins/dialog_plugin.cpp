// dialog|open, dialog|save (the host's DialogService) and dialog|message (a
// native message box of the shell).
#include "bridge/plugins/plugins.hpp"

#include <filesystem>
#include <memory>

#include "core/app_info.hpp"
#include "platform/dialogs.hpp"

namespace lodra::bridge::plugins {

namespace {

// Reads the filters leniently: parts of the wrong type are skipped and never reject the call. For
// example, [{"name": "Text", "extensions": ["txt", 5]}, 7] gives one filter, "Text" with "txt". An
// object without a usable name or extensions still adds a filter with those fields left empty.
std::vector<platform::FileFilter> filters_of(Json const* options) {
    std::vector<platform::FileFilter> filters;
    if (options == nullptr || !options->is_object()) return filters;
    auto const found = options->find("filters");
    if (found == options->end() || !found->is_array()) return filters;
    for (auto const& entry : *found) {
        if (!entry.is_object()) continue;
        platform::FileFilter filter;
        if (auto name = entry.find("name"); name != entry.end() && name->is_string()) filter.name = *name;
        if (auto extensions = entry.find("extensions"); extensions != entry.end() && extensions->is_array())
            for (auto const& extension : *extensions)
                if (extension.is_string()) filter.extensions.push_back(extension.get<std::string>());
        filters.push_back(std::move(filter));
    }
    return filters;
}

// Only the JSON value true switches an option on; 1 and "true" count as off, as do missing
// options.
bool option_flag(Json const* options, char const* key) {
    if (options == nullptr || !options->is_object()) return false;
    auto const found = options->find(key);
    return found != options->end() && found->is_boolean() && found->get<bool>();
}

// Rejects the call itself when the host has no dialog service, so callers just return on null. The
// shared pointer keeps the service alive while a dialog is open.
std::shared_ptr<platform::DialogService> dialog_service(PluginCall& call) {
    auto dialogs = call.host.states().get<platform::DialogService>();
    if (!dialogs) reject(call, "No file dialogs are available");
    return dialogs;
}

void open_file(PluginCall& call) {
    Json const* options = member(call, "options");
    // Refused before the service is looked up, so no dialog appears for a request that cannot be
    // met.
    if (option_flag(options, "directory")) return reject(call, "Choosing a folder is not supported");
    auto dialogs = dialog_service(call);
    if (!dialogs) return;
    auto chosen = dialogs->pick_file_to_open(filters_of(options));
    // Closing the dialog without a choice is a normal outcome: the page gets null, not a
    // rejection.
    if (!chosen) return resolve_null(call);
    OrderedJson path = chosen->string();
    // One file is picked either way; "multiple" only changes the shape of the reply, so
    // "/tmp/a.txt" becomes ["/tmp/a.txt"].
    resolve_with(call, option_flag(options, "multiple") ? OrderedJson::array({path}) : path);
}

void save_file(PluginCall& call) {
    Json const* options = member(call, "options");
    std::string default_name;
    if (options != nullptr && options->is_object())
        if (auto found = options->find("defaultPath"); found != options->end() && found->is_string())
            default_name = std::filesystem::path(found->get<std::string>()).filename().string();
    auto dialogs = dialog_service(call);
    if (!dialogs) return;
    auto chosen = dialogs->pick_file_to_save(filters_of(options), default_name);
    if (!chosen) return resolve_null(call);
    resolve_with(call, chosen->string());
}

void show_message(PluginCall& call) {
    auto message = required_text(call, "message");
    if (!message) return;
    // Only the message is required. A title, kind or buttons value that is missing or not a text
    // takes its default here, and other texts are passed on unchecked.
    MessageBoxRequest request{optional_text(call, "title").value_or(std::string(app_info::kProductName)), *message,
                              optional_text(call, "kind").value_or("info"),
                              optional_text(call, "buttons").value_or("Ok")};
    // Holds this worker until the user has answered. A declined box resolves with false rather
    // than rejecting.
    resolve_with(call, call.services.show_message(request));
}

} // namespace

void register_dialog_plugin(PluginTable& table) {
    table.add("dialog|open", open_file);
    table.add("dialog|save", save_file);
    table.add("dialog|message", show_message);
}

} // namespace lodra::bridge::plugins
