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
    std::fwrite(p, 1, static_cast<std::size_t>(end - p), trace_file);
    std::fwrite(text.data(), 1, text.size(), trace_file);
    std::fputc('\n', trace_file);
}

void trace_close() {
    if (trace_file == nullptr) return;
    std::fclose(trace_file);
    trace_file = nullptr;
}

} // namespace platform
