#include "trace.hpp"

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>

namespace platform {

Trace::~Trace() {
    std::string ignored;
    close(ignored);
}

bool Trace::open(const std::string& path, std::string& error) {
    int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOCTTY, 0666);
    if (fd < 0 || (file_ = ::fdopen(fd, "w")) == nullptr) {
        error = std::strerror(errno);
        if (fd >= 0) ::close(fd);
        return false;
    }
    first_error_ = 0;
    if (std::fputs("# time in milliseconds since the run started, then the event on the keyboard "
                   "line\n",
                   file_) < 0)
        first_error_ = errno != 0 ? errno : EIO;
    return true;
}

// Milliseconds with three decimals, right-aligned in ten columns, then the
// text. Formatted by hand: a download traces some 65,000 events, and a
// formatted print of a fraction costs more than the rest of the event.
void Trace::event(std::string_view text) {
    if (file_ == nullptr) return;
    auto us = static_cast<unsigned long long>(std::chrono::duration_cast<std::chrono::nanoseconds>(
                                                  std::chrono::steady_clock::now() - start_)
                                                  .count() +
                                              500) /
              1000;
    char stamp[32];
    char* end = stamp + sizeof stamp;
    char* p = end;
    *--p = ' ';
    for (int i = 0; i < 3; ++i, us /= 10) *--p = static_cast<char>('0' + us % 10);
    *--p = '.';
    do {
        *--p = static_cast<char>('0' + us % 10);
        us /= 10;
    } while (us > 0);
    while (end - p < 11) *--p = ' ';
    const std::size_t length = static_cast<std::size_t>(end - p);
    if ((std::fwrite(p, 1, length, file_) != length ||
         std::fwrite(text.data(), 1, text.size(), file_) != text.size() ||
         std::fputc('\n', file_) == EOF) &&
        first_error_ == 0)
        first_error_ = errno != 0 ? errno : EIO;
}

bool Trace::close(std::string& error) {
    if (file_ == nullptr) return true;
    errno = 0;
    bool flushed = std::fflush(file_) == 0;
    if (!flushed && first_error_ == 0) first_error_ = errno != 0 ? errno : EIO;
    if (std::ferror(file_) && first_error_ == 0) first_error_ = EIO;
    if (std::fclose(file_) != 0 && first_error_ == 0) first_error_ = errno != 0 ? errno : EIO;
    file_ = nullptr;
    if (first_error_ == 0) return true;
    error = std::strerror(first_error_);
    first_error_ = 0;
    return false;
}

} // namespace platform
