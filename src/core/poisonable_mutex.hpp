// A mutex around a value that remembers when a holder failed inside it.
//
// If a guard is destroyed while an exception unwinds through its holder, the
// value may be half-changed, so the mutex is marked poisoned for good. Later
// takers still acquire it and learn of the mark with the guard; what they do
// about it is their business (DbState refuses to hand the value out).
// A holder that fails without an exception can mark it explicitly (poison()).
#pragma once

#include <atomic>
#include <exception>
#include <mutex>
#include <utility>

namespace lodra {

template <typename T>
class PoisonableMutex {
public:
    class Guard {
    public:
        Guard(Guard&& other) noexcept
            : owner_(std::exchange(other.owner_, nullptr)), lock_(std::move(other.lock_)),
              exceptions_at_lock_(other.exceptions_at_lock_) {}
        Guard& operator=(Guard&&) = delete;
        Guard(Guard const&) = delete;

        ~Guard() {
            if (owner_ != nullptr && std::uncaught_exceptions() > exceptions_at_lock_) owner_->poison();
        }

        T& operator*() const { return owner_->value_; }
        T* operator->() const { return &owner_->value_; }

        // Marks the mutex poisoned; used where a failure is caught before it
        // can unwind through the guard.
        void poison() const { owner_->poison(); }

    private:
        friend class PoisonableMutex;
        explicit Guard(PoisonableMutex& owner)
            : owner_(&owner), lock_(owner.mutex_), exceptions_at_lock_(std::uncaught_exceptions()) {}

        PoisonableMutex* owner_;
        std::unique_lock<std::mutex> lock_;
        int exceptions_at_lock_;
    };

    struct LockOutcome {
        Guard guard;
        bool poisoned;
    };

    template <typename... Args>
    explicit PoisonableMutex(Args&&... args) : value_(std::forward<Args>(args)...) {}

    // Blocks until the mutex is free, then hands back the guard together with
    // the poisoned mark as it stood at that moment.
    LockOutcome lock() {
        Guard guard(*this);
        bool const poisoned = poisoned_.load(std::memory_order_acquire);
        return LockOutcome{std::move(guard), poisoned};
    }

    bool is_poisoned() const { return poisoned_.load(std::memory_order_acquire); }

private:
    void poison() { poisoned_.store(true, std::memory_order_release); }

    std::mutex mutex_;
    std::atomic<bool> poisoned_{false};
    T value_;
};

} // namespace lodra
