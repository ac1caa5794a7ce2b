// Reaching a file named from outside the program (a file dialog, the page,
// a document in the data folder a person can edit) only when it is a regular
// file. Opening a named pipe for reading waits for a writer that may never
// come, and reading a device or a folder gives nothing a caller can use; a
// worker stuck on such a path is lost to the task pool for good.
//
// Every such path goes through here before anything reads it:
//   - open_regular_file when the program reads the bytes itself: the path is
//     checked, opened without waiting (O_NONBLOCK), and the open descriptor
//     is checked again to be the same regular file, so a path swapped for a
//     pipe between the check and the open is refused instead of waited on;
//   - check_regular_file when a library opens the path itself (SQLite).
// Links are followed: a link to a regular file is that file.
#pragma once

#include <cstddef>
#include <expected>
#include <filesystem>
#include <string>
#include <utility>
#include <vector>

namespace lodra::files {

// Why a path was refused: the system's error number and text ("No such file
// or directory", "Is a directory"), or kNotRegular for a pipe, socket or
// device.
struct FileRefusal {
    static constexpr int kNotRegular = 0;
    static constexpr char const* kNotRegularText = "not a regular file";

    int error_number = kNotRegular;
    std::string text;

    bool missing() const;
};

// An open descriptor, closed when the object goes away.
class OpenFile {
public:
    explicit OpenFile(int fd) : fd_(fd) {}
    OpenFile(OpenFile&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}
    OpenFile& operator=(OpenFile&& other) noexcept;
    OpenFile(OpenFile const&) = delete;
    OpenFile& operator=(OpenFile const&) = delete;
    ~OpenFile();

    int fd() const { return fd_; }

private:
    int fd_ = -1;
};

// Nothing when `path`, links followed, names a regular file now.
std::expected<void, FileRefusal> check_regular_file(std::filesystem::path const& path);

// `path` opened read-only when it names a regular file; reads on the
// descriptor block as usual.
std::expected<OpenFile, FileRefusal> open_regular_file(std::filesystem::path const& path);

// Reads from the current position to the end, or up to `cap` bytes when the
// file is longer. Failure: the system's error text.
std::expected<std::vector<std::byte>, std::string> read_up_to(OpenFile const& file, std::size_t cap);

} // namespace lodra::files
