#include "trace.hpp"

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>

namespace platform {
namespace {

std::FILE* trace_file = nullptr;
const auto run_start = std::chrono::steady_clock::now();

} // namespace

bool trace_open(const std::string& path, std::string& error) {
    trace_file = std::fopen(path.c_str(), "w");
    if (trace_file == nullptr) {
        error = std::strerror(errno);
        return false;
    }
    std::fputs("# time in milliseconds since the run started, then the event on the keyboard "
               "line\n",
               trace_file);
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
    std::fprintf(trace_file, "%10.3f %.*s\n", ms, static_cast<int>(text.size()), text.data());
}

void trace_close() {
    if (trace_file == nullptr) return;
    std::fclose(trace_file);
    trace_file = nullptr;
}

} // namespace platform
