// The one owner of a GObject reference held beyond a scope (a member, a
// value captured by a callback): move-only, it releases its reference when it
// is destroyed or reset. Scoped references use g_autoptr instead.
//
// Construct it from a reference the caller owns (what a *_new function
// returns), or with GObjectPtr<T>::take_ref for an object someone else owns.
// A floating reference (a fresh GtkWidget) is sunk, so the owner always
// holds a full reference of its own.
#pragma once

#include <utility>

#include <glib-object.h>

namespace lodra::shell {

template <typename T>
class GObjectPtr {
public:
    GObjectPtr() = default;
    explicit GObjectPtr(T* owned) : object_(owned) {
        if (object_ != nullptr && g_object_is_floating(object_)) g_object_ref_sink(object_);
    }
    static GObjectPtr take_ref(T* borrowed) {
        return GObjectPtr(borrowed != nullptr ? static_cast<T*>(g_object_ref_sink(borrowed)) : nullptr);
    }

    GObjectPtr(GObjectPtr const&) = delete;
    GObjectPtr& operator=(GObjectPtr const&) = delete;
    GObjectPtr(GObjectPtr&& other) noexcept : object_(std::exchange(other.object_, nullptr)) {}
    GObjectPtr& operator=(GObjectPtr&& other) noexcept {
        if (this != &other) {
            reset();
            object_ = std::exchange(other.object_, nullptr);
        }
        return *this;
    }
    ~GObjectPtr() { reset(); }

    void reset() {
        if (T* released = std::exchange(object_, nullptr)) g_object_unref(released);
    }

    T* get() const { return object_; }
    explicit operator bool() const { return object_ != nullptr; }

private:
    T* object_ = nullptr;
};

} // namespace lodra::shell
