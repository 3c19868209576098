#include "stencil_input.hpp"

#include "console.hpp"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>

namespace platform {

InputStream stencil_stream;

bool stencil_open(const std::string& path, std::string& error) {
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        error = std::strerror(errno);
        return false;
    }
    struct stat status;
    if (::fstat(fd, &status) != 0) {
        error = std::strerror(errno);
        ::close(fd);
        return false;
    }
    if (S_ISDIR(status.st_mode)) {
        error = "is a directory";
        ::close(fd);
        return false;
    }
    ::posix_fadvise(fd, 0, 0, POSIX_FADV_SEQUENTIAL);
    stencil_stream.fd = fd;
    stencil_stream.ended = false;
    stencil_stream.seekable = S_ISREG(status.st_mode);
    stencil_stream.offset = 0;
    stencil_stream.next = stencil_stream.limit = stencil_stream.buffer;
    return true;
}

bool stencil_is_open() {
    return stencil_stream.fd >= 0;
}

void stencil_close() {
    if (stencil_stream.fd < 0) return;
    ::close(stencil_stream.fd);
    stencil_stream.fd = -1;
    stencil_stream.ended = true;
    stencil_stream.offset +=
        static_cast<std::uint64_t>(stencil_stream.limit - stencil_stream.buffer);
    stencil_stream.next = stencil_stream.limit = stencil_stream.buffer;
}

namespace {

// The screen goes out before a read that would wait (a FIFO, a pipe, a
// terminal); otherwise it keeps pace with the work while reading goes on.
void show_screen_before_read() {
    if (!console_is_live()) return;
    struct pollfd p = {stencil_stream.fd, POLLIN, 0};
    if (::poll(&p, 1, 0) == 1)
        console_keep_pace();
    else
        console_flush();
}

} // namespace

bool stencil_refill(std::uint64_t keep_from) {
    InputStream& s = stencil_stream;
    if (s.ended || s.fd < 0) return false;
    show_screen_before_read();
    // What stays: the bytes from keep_from to the end of the buffer, if
    // they are in it and few enough; they move to its front.
    std::uint64_t end = s.offset + static_cast<std::uint64_t>(s.limit - s.buffer);
    std::size_t kept = 0;
    if (keep_from >= s.offset && keep_from <= end && end - keep_from <= INPUT_KEEP_LIMIT) {
        kept = static_cast<std::size_t>(end - keep_from);
        std::memmove(s.buffer, s.limit - kept, kept);
    }
    for (;;) {
        ssize_t n = ::read(s.fd, s.buffer + kept, std::min(s.read_size, INPUT_BUFFER_SIZE));
        if (n < 0 && errno == EINTR) {
            console_flush(); // perhaps continued after a stop: drawn again
            continue;
        }
        if (n <= 0) {
            // A failed read ends the input like the end of the file, for good.
            s.ended = true;
            return false;
        }
        s.offset = end - kept;
        s.next = s.buffer + kept;
        s.limit = s.next + n;
        return true;
    }
}

std::string stencil_bytes_at(std::uint64_t from, std::size_t count) {
    const InputStream& s = stencil_stream;
    std::string bytes;
    std::uint64_t end = s.offset + static_cast<std::uint64_t>(s.limit - s.buffer);
    if (s.seekable && s.fd >= 0) {
        bytes.resize(count);
        std::size_t done = 0;
        while (done < count) {
            ssize_t n =
                ::pread(s.fd, bytes.data() + done, count - done, static_cast<off_t>(from + done));
            if (n < 0 && errno == EINTR) continue;
            if (n <= 0) break;
            done += static_cast<std::size_t>(n);
        }
        bytes.resize(done);
    } else if (from >= s.offset && from < end) {
        std::size_t at = static_cast<std::size_t>(from - s.offset);
        std::size_t have = static_cast<std::size_t>(s.limit - s.buffer) - at;
        bytes.assign(reinterpret_cast<const char*>(s.buffer) + at, std::min(count, have));
    }
    return bytes;
}

} // namespace platform
