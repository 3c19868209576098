#include "trace.hpp"

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>

namespace platform {
namespace {

std::FILE* trace_file = nullptr;
int first_error = 0; // errno of the first write that failed
const auto run_start = std::chrono::steady_clock::now();

} // namespace

bool trace_open(const std::string& path, std::string& error) {
    int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOCTTY, 0666);
    if (fd < 0 || (trace_file = ::fdopen(fd, "w")) == nullptr) {
        error = std::strerror(errno);
        if (fd >= 0) ::close(fd);
        return false;
    }
    first_error = 0;
    if (std::fputs("# time in milliseconds since the run started, then the event on the keyboard "
                   "line\n",
                   trace_file) < 0)
        first_error = errno != 0 ? errno : EIO;
    return true;
}

bool trace_is_open() {
    return trace_file != nullptr;
}

// Milliseconds with three decimals, right-aligned in ten columns, then the
// text. Formatted by hand: a download traces some 65,000 events, and a
// formatted print of a fraction costs more than the rest of the event.
void trace_event(std::string_view text) {
    if (trace_file == nullptr) return;
    auto us = static_cast<unsigned long long>(std::chrono::duration_cast<std::chrono::nanoseconds>(
                                                  std::chrono::steady_clock::now() - run_start)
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
    if ((std::fwrite(p, 1, length, trace_file) != length ||
         std::fwrite(text.data(), 1, text.size(), trace_file) != text.size() ||
         std::fputc('\n', trace_file) == EOF) &&
        first_error == 0)
        first_error = errno != 0 ? errno : EIO;
}

bool trace_close(std::string& error) {
    if (trace_file == nullptr) return true;
    errno = 0;
    bool flushed = std::fflush(trace_file) == 0;
    if (!flushed && first_error == 0) first_error = errno != 0 ? errno : EIO;
    if (std::ferror(trace_file) && first_error == 0) first_error = EIO;
    if (std::fclose(trace_file) != 0 && first_error == 0) first_error = errno != 0 ? errno : EIO;
    trace_file = nullptr;
    if (first_error == 0) return true;
    error = std::strerror(first_error);
    first_error = 0;
    return false;
}

} // namespace platform
