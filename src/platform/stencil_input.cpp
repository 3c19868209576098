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

std::unique_ptr<StencilFile> StencilFile::open(const std::string& path, std::string& error) {
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        error = std::strerror(errno);
        return nullptr;
    }
    struct stat status;
    if (::fstat(fd, &status) != 0) {
        error = std::strerror(errno);
        ::close(fd);
        return nullptr;
    }
    if (S_ISDIR(status.st_mode) || S_ISCHR(status.st_mode)) {
        error = S_ISDIR(status.st_mode) ? "is a directory"
                                        : "is a character device, not a stencil file";
        ::close(fd);
        return nullptr;
    }
    ::posix_fadvise(fd, 0, 0, POSIX_FADV_SEQUENTIAL);
    return std::unique_ptr<StencilFile>(new StencilFile(fd, S_ISREG(status.st_mode)));
}

StencilFile::StencilFile(int fd, bool seekable)
    : fd_(fd), seekable_(seekable),
      buffer_(new std::uint8_t[INPUT_KEEP_LIMIT + INPUT_BUFFER_SIZE]) {}

StencilFile::~StencilFile() {
    ::close(fd_);
}

namespace {

// The screen goes out before a read that would wait (a FIFO, a pipe, a
// terminal); otherwise it keeps pace with the work while reading goes on.
void show_screen_before_read(int fd) {
    if (!console().is_live()) return;
    struct pollfd p = {fd, POLLIN, 0};
    if (::poll(&p, 1, 0) == 1)
        console().keep_pace();
    else
        console().flush();
}

} // namespace

bool StencilFile::refill(stencil::Window& window, std::uint64_t keep_from) {
    if (ended_) {
        window.ended = true;
        return false;
    }
    show_screen_before_read(fd_);
    // What stays: the bytes from keep_from to the end of the buffer, if
    // they are in it and few enough; they move to its front.
    std::uint64_t end = offset_ + filled_;
    std::size_t kept = 0;
    if (keep_from >= offset_ && keep_from <= end && end - keep_from <= INPUT_KEEP_LIMIT) {
        kept = static_cast<std::size_t>(end - keep_from);
        std::memmove(buffer_.get(), buffer_.get() + filled_ - kept, kept);
    }
    for (;;) {
        ssize_t n = ::read(fd_, buffer_.get() + kept, std::min(read_size_, INPUT_BUFFER_SIZE));
        if (n < 0 && errno == EINTR) {
            console().flush(); // perhaps continued after a stop: drawn again
            continue;
        }
        if (n <= 0) {
            // A failed read ends the input like the end of the file, for good.
            if (n < 0) read_error_ = std::strerror(errno);
            ended_ = true;
            window.ended = true;
            return false;
        }
        offset_ = end - kept;
        filled_ = kept + static_cast<std::size_t>(n);
        window.begin = buffer_.get();
        window.next = buffer_.get() + kept;
        window.limit = buffer_.get() + filled_;
        window.offset = offset_;
        return true;
    }
}

std::string StencilFile::bytes_at(std::uint64_t from, std::size_t count) const {
    std::string bytes;
    if (seekable_) {
        bytes.resize(count);
        std::size_t done = 0;
        while (done < count) {
            ssize_t n =
                ::pread(fd_, bytes.data() + done, count - done, static_cast<off_t>(from + done));
            if (n < 0 && errno == EINTR) continue;
            if (n <= 0) break;
            done += static_cast<std::size_t>(n);
        }
        bytes.resize(done);
    } else if (from >= offset_ && from < offset_ + filled_) {
        std::size_t at = static_cast<std::size_t>(from - offset_);
        bytes.assign(reinterpret_cast<const char*>(buffer_.get()) + at,
                     std::min(count, filled_ - at));
    }
    return bytes;
}

} // namespace platform

namespace platform {

std::optional<std::uint64_t> StencilFile::size() const {
    struct stat status;
    if (!seekable_ || ::fstat(fd_, &status) != 0) return std::nullopt;
    return static_cast<std::uint64_t>(status.st_size);
}

} // namespace platform
