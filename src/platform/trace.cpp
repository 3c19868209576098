#include "trace.hpp"

#include "files.hpp"
#include "signals.hpp"

#include <atomic>
#include <cerrno>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace platform {
namespace {

int trace_fd = -1;
int first_error = 0; // errno of the first write that failed

// Whole lines wait here until it is full: a download traces some 65,000
// events. A signal handler writes what stands below `whole`, so it never
// finds half a line, and a flush holds the signals back, so it never writes
// a line twice.
constexpr std::size_t BUFFER_SIZE = 8192;
char buffer[BUFFER_SIZE];
volatile sig_atomic_t whole = 0;

struct timespec started() {
    struct timespec now;
    ::clock_gettime(CLOCK_MONOTONIC, &now);
    return now;
}
const struct timespec run_start = started();

bool write_all(int fd, const char* data, std::size_t left) {
    while (left > 0) {
        ssize_t n = ::write(fd, data, left);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            if (n == 0) errno = EIO;
            return false;
        }
        data += n;
        left -= static_cast<std::size_t>(n);
    }
    return true;
}

void flush() {
    if (whole == 0) return;
    EndingSignalsHeld held;
    if (first_error == 0 && !write_all(trace_fd, buffer, static_cast<std::size_t>(whole)))
        first_error = errno;
    whole = 0;
}

// Milliseconds with three decimals, right-aligned in ten columns, and a
// blank, ending at `end`; gives where they begin. Formatted by hand: a
// formatted print of a fraction costs more than the rest of the event, and
// a signal handler may call no printf.
char* stamp(char* end) {
    struct timespec now;
    ::clock_gettime(CLOCK_MONOTONIC, &now);
    long long ns =
        (now.tv_sec - run_start.tv_sec) * 1000000000LL + (now.tv_nsec - run_start.tv_nsec);
    auto us = static_cast<unsigned long long>(ns + 500) / 1000;
    char* p = end;
    *--p = ' ';
    for (int i = 0; i < 3; ++i, us /= 10) *--p = static_cast<char>('0' + us % 10);
    *--p = '.';
    do {
        *--p = static_cast<char>('0' + us % 10);
        us /= 10;
    } while (us > 0);
    while (end - p < 11) *--p = ' ';
    return p;
}

constexpr std::size_t STAMP_ROOM = 32;

} // namespace

bool trace_open(const std::string& path, std::string& error) {
    int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC | O_NOCTTY, 0666);
    const auto refuse = [&](int code) {
        error = std::strerror(code);
        if (fd >= 0) ::close(fd);
        return false;
    };
    if (fd < 0) return refuse(errno);
    struct stat status;
    if (::fstat(fd, &status) != 0) return refuse(errno);
    if (S_ISREG(status.st_mode)) {
        // Emptied only when no other run holds it (its device file).
        if (held_by_another_run(path)) {
            error = "it is in use by another run (locked)";
            ::close(fd);
            return false;
        }
        if (::ftruncate(fd, 0) != 0) return refuse(errno);
    }
    constexpr std::string_view HEADER =
        "# time in milliseconds since the run started, then the event on the keyboard line\n";
    if (!write_all(fd, HEADER.data(), HEADER.size())) return refuse(errno);
    first_error = 0;
    whole = 0;
    trace_fd = fd;
    return true;
}

bool trace_is_open() {
    return trace_fd >= 0;
}

void trace_event(std::string_view text) {
    if (trace_fd < 0) return;
    const std::size_t line = STAMP_ROOM + text.size() + 1;
    if (static_cast<std::size_t>(whole) + line > BUFFER_SIZE) flush();
    if (line > BUFFER_SIZE) text = text.substr(0, BUFFER_SIZE - STAMP_ROOM - 1);
    char time[STAMP_ROOM];
    char* from = stamp(time + sizeof time);
    const std::size_t stamp_length = static_cast<std::size_t>(time + sizeof time - from);
    char* at = buffer + whole;
    std::memcpy(at, from, stamp_length);
    std::memcpy(at + stamp_length, text.data(), text.size());
    at[stamp_length + text.size()] = '\n';
    std::atomic_signal_fence(std::memory_order_seq_cst);
    whole = static_cast<sig_atomic_t>(whole + stamp_length + text.size() + 1);
}

bool trace_close(std::string& error) {
    if (trace_fd < 0) return true;
    flush();
    if (::close(trace_fd) != 0 && first_error == 0) first_error = errno != 0 ? errno : EIO;
    trace_fd = -1;
    if (first_error == 0) return true;
    error = std::strerror(first_error);
    first_error = 0;
    return false;
}

void trace_emergency_end(const char* text) noexcept {
    if (trace_fd < 0) return;
    int saved = errno;
    if (first_error == 0 && write_all(trace_fd, buffer, static_cast<std::size_t>(whole))) {
        whole = 0;
        char line[STAMP_ROOM + 128];
        char* from = stamp(line + STAMP_ROOM);
        std::size_t length = std::strlen(text);
        if (length > sizeof line - STAMP_ROOM - 1) length = sizeof line - STAMP_ROOM - 1;
        std::memmove(line + STAMP_ROOM, text, length);
        line[STAMP_ROOM + length] = '\n';
        write_all(trace_fd, from, static_cast<std::size_t>(line + STAMP_ROOM + length + 1 - from));
    }
    errno = saved;
}

} // namespace platform
