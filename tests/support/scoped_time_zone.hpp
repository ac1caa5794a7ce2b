// Sets TZ for a test's duration and restores it after, so "today in local
// time" can be checked in a chosen zone.
#pragma once

#include <cstdlib>
#include <ctime>
#include <optional>
#include <string>

namespace lodra::testing {

class ScopedTimeZone {
public:
    explicit ScopedTimeZone(char const* zone) {
        if (char const* old = std::getenv("TZ")) previous_ = old;
        setenv("TZ", zone, 1);
        tzset();
    }
    ~ScopedTimeZone() {
        if (previous_) {
            setenv("TZ", previous_->c_str(), 1);
        } else {
            unsetenv("TZ");
        }
        tzset();
    }
    ScopedTimeZone(ScopedTimeZone const&) = delete;
    ScopedTimeZone& operator=(ScopedTimeZone const&) = delete;

private:
    std::optional<std::string> previous_;
};

} // namespace lodra::testing
