#include "core/regular_file.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <system_error>
#include <utility>

namespace lodra::files {

namespace {

FileRefusal system_refusal(int error_number) {
    return FileRefusal{error_number, std::generic_category().message(error_number)};
}

// A folder keeps the system's own wording ("Is a directory"), which callers
// already report; anything else that is not a regular file gets ours.
FileRefusal refusal_for_kind(mode_t mode) {
    if (S_ISDIR(mode)) return system_refusal(EISDIR);
    return FileRefusal{FileRefusal::kNotRegular, FileRefusal::kNotRegularText};
}

} // namespace

bool FileRefusal::missing() const { return error_number == ENOENT; }

OpenFile& OpenFile::operator=(OpenFile&& other) noexcept {
    if (this != &other) {
        if (fd_ >= 0) ::close(fd_);
        fd_ = std::exchange(other.fd_, -1);
    }
    return *this;
}

OpenFile::~OpenFile() {
    if (fd_ >= 0) ::close(fd_);
}

std::expected<void, FileRefusal> check_regular_file(std::filesystem::path const& path) {
    struct stat metadata {};
    if (::stat(path.c_str(), &metadata) != 0) return std::unexpected(system_refusal(errno)); // follows links
    if (!S_ISREG(metadata.st_mode)) return std::unexpected(refusal_for_kind(metadata.st_mode));
    return {};
}

std::expected<OpenFile, FileRefusal> open_regular_file(std::filesystem::path const& path) {
    // Checked before opening: opening a device can itself act on it.
    struct stat named {};
    if (::stat(path.c_str(), &named) != 0) return std::unexpected(system_refusal(errno));
    if (!S_ISREG(named.st_mode)) return std::unexpected(refusal_for_kind(named.st_mode));

    // O_NONBLOCK: should the path have become a pipe since, the open returns
    // at once instead of waiting for a writer, and the check below refuses it.
    OpenFile file(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK));
    if (file.fd() < 0) return std::unexpected(system_refusal(errno));
    struct stat opened {};
    if (::fstat(file.fd(), &opened) != 0) return std::unexpected(system_refusal(errno));
    if (!S_ISREG(opened.st_mode)) return std::unexpected(refusal_for_kind(opened.st_mode));
    if (opened.st_dev != named.st_dev || opened.st_ino != named.st_ino)
        return std::unexpected(FileRefusal{ESTALE, "the file was replaced while it was being opened"});

    int const flags = ::fcntl(file.fd(), F_GETFL);
    if (flags < 0 || ::fcntl(file.fd(), F_SETFL, flags & ~O_NONBLOCK) != 0)
        return std::unexpected(system_refusal(errno));
    return file;
}

std::expected<std::vector<std::byte>, std::string> read_up_to(OpenFile const& file, std::size_t cap) {
    // The buffer grows with what is read, so a small file costs a small buffer.
    constexpr std::size_t kChunk = 64 * 1024;
    std::vector<std::byte> bytes;
    while (bytes.size() < cap) {
        std::size_t const filled = bytes.size();
        bytes.resize(std::min(cap, filled + kChunk));
        ssize_t const got = ::read(file.fd(), bytes.data() + filled, bytes.size() - filled);
        if (got < 0) {
            int const error_number = errno;
            bytes.resize(filled);
            if (error_number == EINTR) continue;
            return std::unexpected(std::generic_category().message(error_number));
        }
        bytes.resize(filled + static_cast<std::size_t>(got));
        if (got == 0) break;
    }
    return bytes;
}

} // namespace lodra::files
