#include "stencil_input.hpp"

#include "console.hpp"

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

int stencil_refill() {
    if (stencil_stream.ended || stencil_stream.fd < 0) return END_OF_INPUT;
    show_screen_before_read();
    for (;;) {
        ssize_t n = ::read(stencil_stream.fd, stencil_stream.buffer, sizeof stencil_stream.buffer);
        if (n < 0 && errno == EINTR) {
            console_flush(); // perhaps continued after a stop: drawn again
            continue;
        }
        if (n <= 0) {
            // A failed read ends the input like the end of the file, for good.
            stencil_stream.ended = true;
            return END_OF_INPUT;
        }
        stencil_stream.next = stencil_stream.buffer + 1;
        stencil_stream.limit = stencil_stream.buffer + n;
        return stencil_stream.buffer[0];
    }
}

} // namespace platform
