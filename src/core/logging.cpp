#include "core/logging.hpp"

#include "core/clock.hpp"

#include <atomic>
#include <chrono>
#include <exception>
#include <functional>
#include <iterator>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <utility>

#include <spdlog/details/file_helper.h>
#include <spdlog/formatter.h>
#include <spdlog/logger.h>
#include <spdlog/sinks/base_sink.h>
#include <spdlog/spdlog.h>

namespace lodra::log {

namespace {

constexpr std::string_view kFilePrefix = "lodra.log.";

// The filter is fixed: no setting or environment variable may change it.
constexpr auto kFilter = spdlog::level::info;

std::chrono::sys_days utc_day_of(clock::TimePoint time) { return std::chrono::floor<std::chrono::days>(time); }

std::string date_text(std::chrono::sys_days day) {
    std::chrono::year_month_day const ymd{day};
    return fmt::format("{:04}-{:02}-{:02}", static_cast<int>(ymd.year()), static_cast<unsigned>(ymd.month()),
                       static_cast<unsigned>(ymd.day()));
}

// Already padded to five characters so that every level lines up.
std::string_view level_text(spdlog::level::level_enum level) {
    switch (level) {
    case spdlog::level::trace: return "TRACE";
    case spdlog::level::debug: return "DEBUG";
    case spdlog::level::info: return " INFO";
    case spdlog::level::warn: return " WARN";
    // Log readers know only INFO, WARN and ERROR; a library logging
    // "critical" straight through spdlog is shown as an error.
    case spdlog::level::err:
    case spdlog::level::critical:
    default: return "ERROR";
    }
}

spdlog::level::level_enum to_spdlog(Level level) {
    switch (level) {
    case Level::Debug: return spdlog::level::debug;
    case Level::Info: return spdlog::level::info;
    case Level::Warn: return spdlog::level::warn;
    case Level::Error: return spdlog::level::err;
    }
    return spdlog::level::err;
}

// Appends `text` with every control character written out, so that no text
// (a link from the command line, a name, a file name, a model's answer) can
// end the line early or start a forged one: LF, CR and tab as \n, \r and
// \t, the other C0 controls and DEL as \x followed by two lower-case hex
// digits. Everything else, UTF-8 included, is written as it is.
void append_escaped(spdlog::memory_buf_t& dest, std::string_view text) {
    static constexpr char kHex[] = "0123456789abcdef";
    std::size_t run_start = 0;
    for (std::size_t index = 0; index < text.size(); ++index) {
        auto const byte = static_cast<unsigned char>(text[index]);
        if (byte >= 0x20 && byte != 0x7F) continue;
        dest.append(text.data() + run_start, text.data() + index);
        run_start = index + 1;
        switch (byte) {
        case '\n': dest.append(std::string_view("\\n")); break;
        case '\r': dest.append(std::string_view("\\r")); break;
        case '\t': dest.append(std::string_view("\\t")); break;
        default:
            char const escaped[] = {'\\', 'x', kHex[byte >> 4], kHex[byte & 0x0F]};
            dest.append(escaped, escaped + sizeof escaped);
        }
    }
    dest.append(text.data() + run_start, text.data() + text.size());
}

// "2026-12-17T20:16:10.000123Z  INFO lodra_lib::db: message name=value"
// The target is the spdlog logger name. An spdlog record carries a single
// text, so the fields travel inside the payload, already written after the
// message by write().
class LineFormatter final : public spdlog::formatter {
public:
    void format(spdlog::details::log_msg const& msg, spdlog::memory_buf_t& dest) override {
        using namespace std::chrono;
        auto const micros = floor<microseconds>(msg.time);
        auto const day = floor<days>(micros);
        year_month_day const ymd{day};
        hh_mm_ss const time_of_day{micros - day};
        fmt::format_to(std::back_inserter(dest), "{:04}-{:02}-{:02}T{:02}:{:02}:{:02}.{:06}Z {} ",
                       static_cast<int>(ymd.year()), static_cast<unsigned>(ymd.month()),
                       static_cast<unsigned>(ymd.day()), time_of_day.hours().count(), time_of_day.minutes().count(),
                       time_of_day.seconds().count(), time_of_day.subseconds().count(), level_text(msg.level));
        append_escaped(dest, std::string_view(msg.logger_name.data(), msg.logger_name.size()));
        dest.append(std::string_view(": "));
        append_escaped(dest, std::string_view(msg.payload.data(), msg.payload.size()));
        dest.push_back('\n');
    }

    std::unique_ptr<spdlog::formatter> clone() const override { return std::make_unique<LineFormatter>(); }
};

// One file per UTC day, chosen by each record's own time, so a record stamped
// just before midnight still lands in that day's file even if it is written
// after a later one. Files of earlier days are left alone.
class DailyFileSink final : public spdlog::sinks::base_sink<std::mutex> {
public:
    // Opens the file of `opening_time`'s day straight away so that a folder
    // that cannot take the log fails at install rather than at the first line.
    DailyFileSink(std::filesystem::path folder, clock::TimePoint opening_time)
        : base_sink(std::make_unique<LineFormatter>()), folder_(std::move(folder)) {
        open(utc_day_of(opening_time));
    }

    // Releases the file; records that still arrive through a logger someone
    // kept hold of are dropped.
    void close() {
        std::lock_guard lock(mutex_);
        file_.close();
        open_day_.reset();
        closed_ = true;
    }

protected:
    void sink_it_(spdlog::details::log_msg const& msg) override {
        if (closed_) return;
        auto const day = utc_day_of(msg.time);
        if (open_day_ != day) open(day);
        spdlog::memory_buf_t line;
        formatter_->format(msg, line);
        file_.write(line);
        // Every line goes to the operating system at once: these logs are small
        // and a crash must not swallow the lines that explain it.
        file_.flush();
    }

    void flush_() override {
        if (open_day_) file_.flush();
    }

    // The line format is fixed because log readers parse it; spdlog's global
    // set_pattern()/set_formatter() reach this sink through the default logger
    // and are ignored here.
    void set_pattern_(std::string const&) override {}
    void set_formatter_(std::unique_ptr<spdlog::formatter>) override {}

private:
    void open(std::chrono::sys_days day) {
        // file_helper closes the previous file before opening; if opening
        // fails, no day is open and the next record tries again.
        open_day_.reset();
        file_.open((folder_ / file_name_for_date(date_text(day))).string(), /*truncate=*/false);
        open_day_ = day;
    }

    std::filesystem::path folder_;
    spdlog::details::file_helper file_;
    std::optional<std::chrono::sys_days> open_day_;
    bool closed_ = false;
};

std::shared_ptr<spdlog::logger> make_logger(std::string_view target, std::shared_ptr<DailyFileSink> const& sink) {
    auto logger = std::make_shared<spdlog::logger>(std::string(target), sink);
    logger->set_level(kFilter);
    // spdlog's default error handler prints to stderr; the file is the only
    // destination, so a line that cannot be written is dropped silently.
    logger->set_error_handler([](std::string const&) {});
    return logger;
}

struct Installed {
    std::shared_ptr<DailyFileSink> sink;
    std::shared_ptr<spdlog::logger> app_logger;
    // spdlog's default logger from before install, put back by uninstall.
    std::shared_ptr<spdlog::logger> previous_default;
    // One logger per target, all on the one sink. Targets are a handful of
    // module paths, so the map never grows large.
    std::map<std::string, std::shared_ptr<spdlog::logger>, std::less<>> loggers;
};

struct Shared {
    std::mutex mutex;
    std::optional<Installed> installed; // guarded by mutex
};

// Never destroyed, so that code logging from static destructors at exit finds
// a valid lock instead of a destroyed one; every line is already flushed.
Shared& shared() {
    static auto* const instance = new Shared;
    return *instance;
}

// Mirrors shared().installed.has_value() so that is_installed() never locks.
std::atomic<bool> installed_flag{false};

std::shared_ptr<spdlog::logger> logger_for(Installed& current, std::string_view target) {
    if (auto it = current.loggers.find(target); it != current.loggers.end()) return it->second;
    auto logger = make_logger(target, current.sink);
    current.loggers.emplace(std::string(target), logger);
    return logger;
}

} // namespace

std::expected<void, std::string> install(std::filesystem::path const& folder) {
    auto& current = shared();
    std::lock_guard lock(current.mutex);
    if (current.installed) return std::unexpected(std::string("a process-wide log destination is already installed"));
    try {
        Installed next;
        next.sink = std::make_shared<DailyFileSink>(folder, clock::now());
        next.sink->set_level(kFilter); // holds even if someone lowers a logger's level
        next.app_logger = make_logger(target::kApp, next.sink);
        next.loggers.emplace(std::string(target::kApp), next.app_logger);
        next.previous_default = spdlog::default_logger();
        // Code that logs through spdlog directly lands in the same file, in
        // the same format, under the application's target.
        spdlog::set_default_logger(next.app_logger);
        current.installed = std::move(next);
    } catch (std::exception const& e) {
        return std::unexpected(std::string(e.what()));
    }
    installed_flag.store(true, std::memory_order_release);
    return {};
}

void uninstall() {
    std::optional<Installed> previous;
    {
        auto& current = shared();
        std::lock_guard lock(current.mutex);
        if (!current.installed) return;
        installed_flag.store(false, std::memory_order_release);
        previous = std::move(current.installed);
        current.installed.reset();
        // Only undo our own change: someone may have replaced the default since.
        if (spdlog::default_logger_raw() == previous->app_logger.get())
            spdlog::set_default_logger(previous->previous_default);
    }
    previous->sink->flush();
    previous->sink->close();
}

bool is_installed() { return installed_flag.load(std::memory_order_acquire); }

void write(Level level, std::string_view target, std::string_view message, std::initializer_list<Field> fields) {
    auto const spdlog_level = to_spdlog(level);
    if (spdlog_level < kFilter || !is_installed()) return;
    // The event's time is taken on entry, before waiting for any lock.
    auto const time = clock::now();

    std::shared_ptr<spdlog::logger> logger;
    {
        auto& current = shared();
        std::lock_guard lock(current.mutex);
        if (!current.installed) return;
        logger = logger_for(*current.installed, target);
    }

    if (fields.size() == 0) {
        logger->log(time, spdlog::source_loc{}, spdlog_level, message);
        return;
    }
    fmt::memory_buffer text;
    text.append(message);
    for (auto const& field : fields) fmt::format_to(std::back_inserter(text), " {}={}", field.name, field.value);
    logger->log(time, spdlog::source_loc{}, spdlog_level, std::string_view(text.data(), text.size()));
}

std::string file_name_for_date(std::string_view utc_date) { return std::string(kFilePrefix) + std::string(utc_date); }

} // namespace lodra::log
