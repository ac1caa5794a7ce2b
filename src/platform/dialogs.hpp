// Native file dialogs, as the core sees them. The desktop shell shows the
// real GTK dialogs; tests script the answers. Calls block the calling worker
// thread (never the GTK thread) until the person answers.
#pragma once

#include <deque>
#include <filesystem>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace lodra::platform {

struct FileFilter {
    std::string name;                    // e.g. "SQLite Database"
    std::vector<std::string> extensions; // without the dot, e.g. {"db"}
};

// Registered as a managed state (by this base type).
class DialogService {
public:
    virtual ~DialogService() = default;

    // The chosen file, or nothing when the dialog was cancelled.
    virtual std::optional<std::filesystem::path> pick_file_to_open(std::vector<FileFilter> const& filters) = 0;
    virtual std::optional<std::filesystem::path> pick_file_to_save(std::vector<FileFilter> const& filters,
                                                                   std::string const& default_name) = 0;
};

// Answers dialogs from a queue prepared by a test, and remembers what was
// asked. An empty queue answers "cancelled".
class ScriptedDialogs final : public DialogService {
public:
    struct Request {
        bool save;
        std::vector<FileFilter> filters;
        std::string default_name;
    };

    void answer_next(std::optional<std::filesystem::path> path) {
        std::lock_guard lock(mutex_);
        answers_.push_back(std::move(path));
    }

    std::vector<Request> requests() const {
        std::lock_guard lock(mutex_);
        return requests_;
    }

    std::optional<std::filesystem::path> pick_file_to_open(std::vector<FileFilter> const& filters) override {
        return next({false, filters, {}});
    }

    std::optional<std::filesystem::path> pick_file_to_save(std::vector<FileFilter> const& filters,
                                                           std::string const& default_name) override {
        return next({true, filters, default_name});
    }

private:
    std::optional<std::filesystem::path> next(Request request) {
        std::lock_guard lock(mutex_);
        requests_.push_back(std::move(request));
        if (answers_.empty()) return std::nullopt;
        auto answer = std::move(answers_.front());
        answers_.pop_front();
        return answer;
    }

    mutable std::mutex mutex_;
    std::deque<std::optional<std::filesystem::path>> answers_;
    std::vector<Request> requests_;
};

} // namespace lodra::platform
