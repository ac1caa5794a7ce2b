// What the command layer needs of the desktop shell, as one interface: the
// registered (managed) states looked up by type, events to the page, the
// application-data folder and a task pool for asynchronous work.
//
// The desktop shell implements it with GTK/WebKitGTK; tests use
// testing::RecordingHost, which records events and runs tasks on a pool.
#pragma once

#include <any>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <typeindex>
#include <unordered_map>

#include "core/error.hpp"
#include "core/json.hpp"

namespace lodra::commands {

// One value per type, registered once and kept for the life of the process.
// Registering a type that is already registered keeps the first value.
class ManagedStates {
public:
    template <typename T>
    bool manage(std::shared_ptr<T> value) {
        std::lock_guard lock(mutex_);
        return states_.try_emplace(std::type_index(typeid(T)), std::move(value)).second;
    }

    // The registered value, or null when nothing of that type is registered.
    template <typename T>
    std::shared_ptr<T> get() const {
        std::lock_guard lock(mutex_);
        auto const found = states_.find(std::type_index(typeid(T)));
        if (found == states_.end()) return nullptr;
        return std::any_cast<std::shared_ptr<T>>(found->second);
    }

private:
    mutable std::mutex mutex_;
    std::unordered_map<std::type_index, std::any> states_;
};

class Host {
public:
    virtual ~Host() = default;

    virtual ManagedStates& states() = 0;

    // Sends an event to every window of the page. Fire and forget: a failure
    // to deliver is not reported.
    virtual void emit(std::string_view event, OrderedJson payload) = 0;

    // The per-user application-data folder (not created here).
    virtual Result<std::filesystem::path> app_data_dir() = 0;

    // Runs a task on the asynchronous runtime; nobody waits for it.
    virtual void spawn(std::function<void()> task) = 0;
};

// The state of type T that start-up registered, or `missing` when there is
// none (by default AppError::NotConfigured: the state of the active profile
// is missing only when no profile is open).
template <typename T>
Result<std::shared_ptr<T>> require_state(Host& host, AppError missing = AppError::not_configured()) {
    auto state = host.states().get<T>();
    if (!state) return fail(std::move(missing));
    return state;
}

} // namespace lodra::commands
