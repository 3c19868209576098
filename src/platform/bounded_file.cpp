/*
 * Opens a path, turns it away by type or stated size, then reads until the data ends or passes the
 * limit. `bytes` holds data only when the result is ok, and `error` is set only when it is not.
 */
#include "bounded_file.hpp"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace platform {

BoundedRead read_bounded_file(const std::string& path, std::size_t limit,
                              std::vector<std::uint8_t>& bytes, std::string& error) {
    bytes.clear();
    // Non-blocking, so that a FIFO without a writer cannot hold the open.
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0) {
        error = std::strerror(errno);
        return BoundedRead::unreadable;
    }
    struct stat status;
    if (::fstat(fd, &status) != 0) {
        // Taken before the close, which may change errno.
        error = std::strerror(errno);
        ::close(fd);
        return BoundedRead::unreadable;
    }
    bool regular = S_ISREG(status.st_mode);
    if (!regular && !S_ISFIFO(status.st_mode) && !S_ISCHR(status.st_mode) &&
        !S_ISSOCK(status.st_mode)) {
        error = S_ISDIR(status.st_mode) ? "is a directory" : "is not a file or a stream";
        ::close(fd);
        return BoundedRead::unreadable;
    }
    if (regular && static_cast<std::uintmax_t>(status.st_size) > limit) {
        error = "holds " + std::to_string(status.st_size) + " bytes";
        ::close(fd);
        return BoundedRead::too_large;
    }
    // From here on reads may wait for a stream's writer, as any reader does.
    int flags = ::fcntl(fd, F_GETFL);
    // Left non-blocking, a read from a pipe that is still empty would fail with EAGAIN and count
    // as unreadable.
    if (flags >= 0) ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK);
    // The extra byte tells a full read from an overlong one: with limit 4, filled 4 is ok and 5 is
    // too large.
    bytes.resize(limit + 1);
    std::size_t filled = 0;
    while (filled < bytes.size()) {
        ssize_t n = ::read(fd, bytes.data() + filled, bytes.size() - filled);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) {
            error = std::strerror(errno);
            ::close(fd);
            bytes.clear();
            return BoundedRead::unreadable;
        }
        if (n == 0) break;
        filled += static_cast<std::size_t>(n);
    }
    ::close(fd);
    // Reached by streams, which state no size beforehand, and by a regular file that grew after
    // fstat.
    if (filled > limit) {
        error = "gives more than " + std::to_string(limit) + " bytes";
        bytes.clear();
        return BoundedRead::too_large;
    }
    bytes.resize(filled);
    return BoundedRead::ok;
}

} // namespace platform
