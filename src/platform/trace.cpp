/*
 * Collects timed lines in a fixed buffer and writes them out in blocks, so that most events cost a
 * copy and no system call. A trace is opened, fed with events and closed; flushing happens when
 * the next line would not fit, and at the close. A signal handler may cut in between and finish
 * the trace itself, so the count of bytes in complete lines is the one thing both sides go by.
 */
#include "trace.hpp"

#include "files.hpp"
#include "signals.hpp"

#include <atomic>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace platform {
namespace {

// The open trace, for a signal handler that ends the run.
Trace* volatile signalled_trace = nullptr;

bool write_all(int fd, const char* data, std::size_t size) {
    if (int code = write_whole(fd, data, size); code != 0) {
        errno = code;
        return false;
    }
    return true;
}

// Milliseconds since `start` with three decimals, right-aligned in ten
// columns, and a blank, ending at `end`; gives where they begin. Formatted
// by hand: a download traces some 65,000 events, a formatted print of a
// fraction costs more than the rest of the event, and a signal handler may
// call no printf.
char* stamp(const struct timespec& start, char* end) {
    struct timespec now;
    ::clock_gettime(CLOCK_MONOTONIC, &now);
    long long ns = (now.tv_sec - start.tv_sec) * 1000000000LL + (now.tv_nsec - start.tv_nsec);
    // Rounds to the nearest microsecond: 1234567 ns gives 1235, written from the right as 5, 3, 2,
    // the point and 1, which reads 1.235.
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

Trace::~Trace() {
    std::string ignored;
    close(ignored);
}

bool Trace::open(const std::string& path, std::string& error) {
    // No O_TRUNC here: another run may hold this file, and its contents must survive until the
    // check below.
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
    ::clock_gettime(CLOCK_MONOTONIC, &start_);
    first_error_ = 0;
    whole_ = 0;
    fd_ = fd;
    // Set last, because from here on the handler may use the descriptor, the start time and the
    // buffer.
    signalled_trace = this;
    return true;
}

void Trace::flush() {
    if (whole_ == 0) return;
    EndingSignalsHeld held;
    // After a failed write, later lines are dropped but the buffer is still emptied, so events can
    // go on; close reports the first errno.
    if (first_error_ == 0 && !write_all(fd_, buffer_, static_cast<std::size_t>(whole_)))
        first_error_ = errno;
    whole_ = 0;
}

void Trace::event(std::string_view text) {
    if (fd_ < 0) return;
    // Text beyond 8192 - 32 - 1 = 8159 bytes is cut, so that a line fits once the buffer is empty.
    if (STAMP_ROOM + text.size() + 1 > BUFFER_SIZE)
        text = text.substr(0, BUFFER_SIZE - STAMP_ROOM - 1);
    if (static_cast<std::size_t>(whole_) + STAMP_ROOM + text.size() + 1 > BUFFER_SIZE) flush();
    char time[STAMP_ROOM];
    char* from = stamp(start_, time + sizeof time);
    const std::size_t stamp_length = static_cast<std::size_t>(time + sizeof time - from);
    char* at = buffer_ + whole_;
    std::memcpy(at, from, stamp_length);
    std::memcpy(at + stamp_length, text.data(), text.size());
    at[stamp_length + text.size()] = '\n';
    // The line must stand complete in the buffer before `whole_` counts it; the fence keeps the
    // compiler from moving the copies past that store.
    std::atomic_signal_fence(std::memory_order_seq_cst);
    whole_ = static_cast<sig_atomic_t>(whole_ + stamp_length + text.size() + 1);
}

bool Trace::close(std::string& error) {
    if (fd_ < 0) return true;
    flush();
    {
        EndingSignalsHeld held;
        // Unregistered before the descriptor is closed, or the handler could write to a closed
        // number or to another file that has taken it over.
        if (signalled_trace == this) signalled_trace = nullptr;
    }
    if (::close(fd_) != 0 && first_error_ == 0) first_error_ = errno != 0 ? errno : EIO;
    fd_ = -1;
    if (first_error_ == 0) return true;
    error = std::strerror(first_error_);
    first_error_ = 0;
    return false;
}

void Trace::emergency_end(const char* text) noexcept {
    // Once a write has failed the record has a gap, so no ending line is added to it.
    if (fd_ < 0 || first_error_ != 0) return;
    if (!write_all(fd_, buffer_, static_cast<std::size_t>(whole_))) return;
    whole_ = 0;
    char line[STAMP_ROOM + 128];
    char* from = stamp(start_, line + STAMP_ROOM);
    std::size_t length = std::strlen(text);
    if (length > sizeof line - STAMP_ROOM - 1) length = sizeof line - STAMP_ROOM - 1;
    std::memcpy(line + STAMP_ROOM, text, length);
    line[STAMP_ROOM + length] = '\n';
    write_all(fd_, from, static_cast<std::size_t>(line + STAMP_ROOM + length + 1 - from));
}

void trace_emergency_end(const char* text) noexcept {
    // The interrupted code may be about to read errno, which the writes here can change.
    int saved = errno;
    if (Trace* trace = signalled_trace) trace->emergency_end(text);
    errno = saved;
}

} // namespace platform
