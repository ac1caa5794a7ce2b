// Moving work onto the GTK thread. GTK and WebKit objects are touched only
// there; command bodies run on the task pool and come back through these.
#pragma once

#include <functional>
#include <future>
#include <memory>
#include <type_traits>

namespace lodra::shell {

// Whether the caller is the GTK thread (the owner of the default main context).
bool on_main_thread();

// Runs `task` on the GTK thread at the next turn of the main loop (in the
// order posted). Safe from any thread.
void post_to_main(std::function<void()> task);

// A shared owner of a reference to a GTK-thread object that worker threads
// carry along (a request being answered, a reply channel): whichever copy
// goes last, `release` runs on the GTK thread, never on a worker.
template <typename T, typename Release>
std::shared_ptr<T> share_released_on_main(T* owned, Release release) {
    return std::shared_ptr<T>(owned, [release](T* released) {
        if (on_main_thread()) {
            release(released);
        } else {
            post_to_main([release, released] { release(released); });
        }
    });
}

// Runs `task` on the GTK thread and waits for its value. On the GTK thread
// itself it simply runs it (waiting there would dead-lock).
template <typename Task>
auto call_on_main(Task task) -> std::invoke_result_t<Task> {
    using Value = std::invoke_result_t<Task>;
    if (on_main_thread()) return task();
    auto promise = std::make_shared<std::promise<Value>>();
    auto result = promise->get_future();
    post_to_main([promise, task = std::move(task)]() mutable {
        if constexpr (std::is_void_v<Value>) {
            task();
            promise->set_value();
        } else {
            promise->set_value(task());
        }
    });
    return result.get();
}

// Starts `start` on the GTK thread, handing it a callback that completes the
// wait; for work that finishes later in the main loop (a dialog's answer).
// Must not be called on the GTK thread.
template <typename Value>
Value wait_on_main(std::function<void(std::function<void(Value)> done)> start) {
    auto promise = std::make_shared<std::promise<Value>>();
    auto result = promise->get_future();
    post_to_main([promise, start = std::move(start)] {
        start([promise](Value value) { promise->set_value(std::move(value)); });
    });
    return result.get();
}

} // namespace lodra::shell
