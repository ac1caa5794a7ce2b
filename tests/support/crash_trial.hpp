// Crash trials: a write sequence runs in a forked child process, which is
// killed with SIGKILL at a random point, as a crash or a power cut of the
// process would stop it (no destructor, no flush, no clean-up).
//
// The child tells the parent what it does through a journal (a pipe): "B ..."
// before it starts a change, "D ..." once the change has committed. After the
// kill the parent knows every committed change, and at most one change in
// flight that may or may not have landed. Each line is one write() of less
// than PIPE_BUF bytes, so lines never interleave or tear.
//
// Trials per sequence: LODRA_CRASH_TRIALS (default: a short series for CI).
// Header-only so that it needs no build change.
#pragma once

#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <random>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "db/connection.hpp"

namespace lodra::testing {

// The child's side of the journal.
class CrashJournal {
public:
    explicit CrashJournal(int fd) : fd_(fd) {}
    void begin(std::string_view change) { line("B " + std::string(change)); }
    void done(std::string_view change) { line("D " + std::string(change)); }

private:
    void line(std::string text) {
        text += '\n';
        if (::write(fd_, text.data(), text.size()) != static_cast<ssize_t>(text.size())) ::_exit(5);
    }
    int fd_;
};

struct CrashTrialOutcome {
    bool killed = false;                  // false: the child ended by itself (a failure of the sequence)
    bool stalled = false;                 // the child wrote nothing for a minute and was killed for it
    int exit_status = 0;                  // when not killed
    std::vector<std::string> committed;   // the "D" lines, without "D "
    std::optional<std::string> in_flight; // the last "B" line without its "D", if any
};

inline std::size_t crash_trials(std::size_t fallback) {
    char const* const text = std::getenv("LODRA_CRASH_TRIALS");
    return text && *text ? std::strtoull(text, nullptr, 10) : fallback;
}

// Runs `writes` in a child, waits until it has committed `changes_before_kill`
// changes, lets it go on for `extra` more (so the kill lands anywhere inside
// the next change, not only between two) and kills it. `writes` is meant to
// run until it is killed; the child never returns into the test.
inline CrashTrialOutcome run_crash_trial(std::function<void(CrashJournal&)> const& writes,
                                         std::size_t changes_before_kill, std::chrono::microseconds extra) {
    int fds[2];
    if (::pipe(fds) != 0) throw std::runtime_error("pipe failed");
    pid_t const child = ::fork();
    if (child == 0) {
        ::close(fds[0]);
        CrashJournal journal(fds[1]);
        writes(journal);
        ::_exit(0);
    }
    ::close(fds[1]);

    CrashTrialOutcome outcome;
    std::string pending;
    std::size_t committed_seen = 0;
    bool kill_sent = false;
    auto const take_lines = [&] {
        for (auto end = pending.find('\n'); end != std::string::npos; end = pending.find('\n')) {
            auto const line = pending.substr(0, end);
            pending.erase(0, end + 1);
            if (line.starts_with("B ")) {
                outcome.in_flight = line.substr(2);
            } else if (line.starts_with("D ")) {
                outcome.committed.push_back(line.substr(2));
                outcome.in_flight.reset();
                ++committed_seen;
            }
        }
    };
    char buffer[4096];
    for (;;) {
        if (!kill_sent && committed_seen >= changes_before_kill) {
            // The random point of the kill: a delay inside the next change.
            std::this_thread::sleep_for(extra);
            ::kill(child, SIGKILL);
            kill_sent = true;
        }
        pollfd readable{.fd = fds[0], .events = POLLIN, .revents = 0};
        if (::poll(&readable, 1, 60'000) == 0) { // a hang is a failure, not a wait without end
            outcome.stalled = true;
            ::kill(child, SIGKILL);
            kill_sent = true;
        }
        auto const got = ::read(fds[0], buffer, sizeof buffer);
        if (got <= 0) break; // every writer is gone: the child has died
        pending.append(buffer, static_cast<std::size_t>(got));
        take_lines();
    }
    ::close(fds[0]);
    int status = 0;
    ::waitpid(child, &status, 0);
    outcome.killed = WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL && !outcome.stalled;
    if (WIFEXITED(status)) outcome.exit_status = WEXITSTATUS(status);
    return outcome;
}

// Whether this process already runs GLib's bus thread ("gdbus"), which an
// earlier test in the same process starts by using the Secret Service. A
// child forked now would inherit the bus connection without its thread and
// hang on the first call; crash trials then have to run in a process of their
// own (ctest runs every test alone).
inline bool bus_thread_running() {
    for (auto const& task : std::filesystem::directory_iterator("/proc/self/task")) {
        std::ifstream comm(task.path() / "comm");
        std::string name;
        if (std::getline(comm, name) && name == "gdbus") return true;
    }
    return false;
}

// Runs `body` in a child process and gives back what it wrote to the pipe
// it is handed, or a note when it did not end normally. Start-up talks to the
// session bus through libsecret, whose worker threads do not survive a fork:
// a test process that started the program itself could no longer fork a
// child that starts it, so every start happens in a child of its own.
inline std::string run_in_child(std::function<std::string()> const& body) {
    int fds[2];
    if (::pipe(fds) != 0) throw std::runtime_error("pipe failed");
    pid_t const child = ::fork();
    if (child == 0) {
        ::close(fds[0]);
        auto const text = body();
        (void)!::write(fds[1], text.data(), text.size());
        ::_exit(0);
    }
    ::close(fds[1]);
    std::string text;
    char buffer[4096];
    for (ssize_t got; (got = ::read(fds[0], buffer, sizeof buffer)) > 0;)
        text.append(buffer, static_cast<std::size_t>(got));
    ::close(fds[0]);
    int status = 0;
    ::waitpid(child, &status, 0);
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) text += " (the child ended abnormally)";
    return text;
}

// "ok" from SQLite's integrity check of every database file under `folder`,
// or the first file's complaint.
inline std::string integrity_of_every_database(std::filesystem::path const& folder) {
    for (auto const& entry : std::filesystem::recursive_directory_iterator(folder)) {
        if (!entry.is_regular_file() || entry.path().extension() != ".db") continue;
        // Opened for writing, as the program opens it: a hot journal left by the kill
        // is rolled back first, which a read-only connection could not do.
        auto connection = db::Connection::open(entry.path());
        if (!connection) return entry.path().string() + ": " + connection.error().display();
        auto statement = connection->prepare("PRAGMA integrity_check");
        if (!statement || !statement->step().value_or(false)) return entry.path().string() + ": no answer";
        auto const verdict = statement->column_text(0);
        if (verdict != "ok") return entry.path().string() + ": " + verdict;
    }
    return "ok";
}

} // namespace lodra::testing
