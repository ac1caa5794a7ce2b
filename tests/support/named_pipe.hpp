// A named pipe in place of a file, for code that must refuse such a path
// rather than wait on it, and a guard that turns a call stuck on the pipe into
// a failed check instead of a test run that never ends.
#pragma once

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <future>
#include <optional>
#include <stdexcept>
#include <thread>
#include <type_traits>
#include <utility>

namespace lodra::testing {

// Opens the pipe at `path` (or a link to it) for writing and closes it
// again: a reader waiting in open() goes on, and its read sees the end of the
// data. On anything but a pipe with a waiting reader it does nothing.
inline void let_a_stuck_reader_go(std::filesystem::path const& path) {
    struct stat metadata {};
    if (::stat(path.c_str(), &metadata) != 0 || !S_ISFIFO(metadata.st_mode)) return;
    int const fd = ::open(path.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd >= 0) ::close(fd);
}

class NamedPipe {
public:
    explicit NamedPipe(std::filesystem::path path) : path_(std::move(path)) {
        if (::mkfifo(path_.c_str(), 0600) != 0) throw std::runtime_error("mkfifo failed for " + path_.string());
    }

    std::filesystem::path const& path() const { return path_; }

private:
    std::filesystem::path path_;
};

// Runs `call` on a thread of its own and waits up to `limit` for it. When it
// has not finished by then (it is waiting on the pipe at `pipe`), the pipe
// lets it go until it finishes, and the answer is nothing: the caller's check
// fails instead of the test run hanging.
template <typename Call>
auto finishes_within(std::chrono::milliseconds limit, std::filesystem::path const& pipe, Call call)
    -> std::optional<std::invoke_result_t<Call>> {
    std::packaged_task<std::invoke_result_t<Call>()> task(std::move(call));
    auto answer = task.get_future();
    std::thread runner(std::move(task));
    if (answer.wait_for(limit) == std::future_status::ready) {
        runner.join();
        return answer.get();
    }
    while (answer.wait_for(std::chrono::milliseconds(50)) != std::future_status::ready) let_a_stuck_reader_go(pipe);
    runner.join();
    return std::nullopt;
}

} // namespace lodra::testing
