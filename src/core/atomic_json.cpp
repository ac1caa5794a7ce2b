#include "core/atomic_json.hpp"

#include <cerrno>
#include <cstring>
#include <string_view>
#include <system_error>

#include <fcntl.h>
#include <unistd.h>

namespace lodra::json {

namespace {

std::string errno_text(int error_number) { return std::generic_category().message(error_number); }

// Closes the descriptor when the scope ends, whatever the path out.
class FileDescriptor {
public:
    explicit FileDescriptor(int fd) : fd_(fd) {}
    ~FileDescriptor() {
        if (fd_ >= 0) ::close(fd_);
    }
    FileDescriptor(FileDescriptor const&) = delete;
    FileDescriptor& operator=(FileDescriptor const&) = delete;

    int get() const { return fd_; }
    bool is_open() const { return fd_ >= 0; }
    // Closes now and reports close's own failure (a deferred write error
    // surfaces here on some file systems).
    int close_now() {
        int const result = ::close(fd_);
        fd_ = -1;
        return result == 0 ? 0 : errno;
    }

private:
    int fd_;
};

// Writes every byte, retrying short writes and interruptions; 0 or errno.
int write_all(int fd, std::string_view bytes) {
    while (!bytes.empty()) {
        ssize_t const written = ::write(fd, bytes.data(), bytes.size());
        if (written < 0) {
            if (errno == EINTR) continue;
            return errno;
        }
        bytes.remove_prefix(static_cast<std::size_t>(written));
    }
    return 0;
}

// Creates or truncates the temp file, writes the bytes and flushes them to
// stable storage before anyone can rename the file into place.
Result<void> write_temp_file(std::filesystem::path const& temp_path, std::string_view bytes) {
    auto const failed = [](int error_number) {
        return fail(AppError::file("Failed to write JSON temp file: " + errno_text(error_number)));
    };
    FileDescriptor file(::open(temp_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666));
    if (!file.is_open()) return failed(errno);
    if (int const error_number = write_all(file.get(), bytes); error_number != 0) return failed(error_number);
    if (::fsync(file.get()) != 0) return failed(errno);
    if (int const error_number = file.close_now(); error_number != 0) return failed(error_number);
    return {};
}

// Makes the rename itself durable. File systems that cannot sync a folder
// (EINVAL) give no stronger guarantee to ask for, so that is not a failure.
Result<void> sync_folder(std::filesystem::path const& folder) {
    auto const failed = [](int error_number) {
        return fail(AppError::file("Failed to finalize JSON file: " + errno_text(error_number)));
    };
    FileDescriptor dir(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!dir.is_open()) return failed(errno);
    if (::fsync(dir.get()) != 0 && errno != EINVAL) return failed(errno);
    return {};
}

} // namespace

std::expected<std::string, std::string> to_pretty(OrderedJson const& value) {
    // nlohmann's pretty form with an indent of two is exactly the layout
    // above when ensure_ascii is off: "[]" and "{}" for empty containers,
    // short escapes for \b \t \n \f \r and \u00xx (lower case) for the other
    // controls, and no trailing newline.
    try {
        return value.dump(2, ' ', /*ensure_ascii=*/false, nlohmann::json::error_handler_t::strict);
    } catch (nlohmann::json::exception const& error) {
        return std::unexpected(std::string(error.what()));
    }
}

std::filesystem::path temp_path_for(std::filesystem::path const& target) {
    auto temp = target;
    temp.replace_extension("json.tmp");
    return temp;
}

Result<void> write_json_atomic(std::filesystem::path const& target, OrderedJson const& value) {
    if (!target.has_filename()) return fail(AppError::file("Invalid JSON file path"));
    // A bare file name lives in the current folder.
    auto const parent = target.has_parent_path() ? target.parent_path() : std::filesystem::path(".");

    std::error_code error;
    std::filesystem::create_directories(parent, error);
    if (error) return fail(AppError::file("Failed to create parent dir: " + error.message()));

    auto const temp_path = temp_path_for(target);

    auto text = to_pretty(value);
    if (!text) return fail(AppError::file("Failed to serialize JSON data: " + text.error()));

    TRY(write_temp_file(temp_path, *text));

    if (::rename(temp_path.c_str(), target.c_str()) != 0)
        return fail(AppError::file("Failed to finalize JSON file: " + errno_text(errno)));

    return sync_folder(parent);
}

} // namespace lodra::json
