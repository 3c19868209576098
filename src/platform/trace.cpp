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

void trace_event(std::string_view text) {
    if (trace_file == nullptr) return;
    double ms =
        std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - run_start)
            .count();
    if (std::fprintf(trace_file, "%10.3f %.*s\n", ms, static_cast<int>(text.size()), text.data()) <
            0 &&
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
