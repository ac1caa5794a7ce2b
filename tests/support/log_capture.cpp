/*
 * Points the log at a temp folder under a pinned clock and rereads that day's file on every
 * lines() or messages() call, so later writes show up too.
 */
#include "support/log_capture.hpp"

#include <fstream>
#include <stdexcept>

#include <date/date.h>

#include "core/logging.hpp"

namespace lodra::testing {

namespace {
clock::TimePoint default_instant() {
    using namespace std::chrono;
    return sys_days{std::chrono::year{2026} / 3 / 14} + hours{9} + minutes{26} + seconds{53} + microseconds{589793};
}
} // namespace

LogCapture::LogCapture() : LogCapture(default_instant()) {}

LogCapture::LogCapture(clock::TimePoint pinned) : pin_(pinned) {
    // The clock is already pinned here. A throw skips the destructor, and so uninstall, but still
    // undoes pin_ and dir_.
    if (auto installed = log::install(dir_.path()); !installed) throw std::runtime_error(installed.error());
}

LogCapture::~LogCapture() { log::uninstall(); }

std::vector<std::string> LogCapture::lines() const {
    auto const day = date::format("%F", date::floor<date::days>(clock::now()));
    std::ifstream file(dir_.path() / log::file_name_for_date(day));
    std::vector<std::string> result;
    for (std::string line; std::getline(file, line);) result.push_back(line);
    return result;
}

std::vector<std::string> LogCapture::messages() const {
    std::vector<std::string> result;
    for (auto const& line : lines()) {
        // Cuts at the first separator, so a message with its own ": " stays whole.
        auto const separator = line.find(": ");
        result.push_back(separator == std::string::npos ? line : line.substr(separator + 2));
    }
    return result;
}

} // namespace lodra::testing
