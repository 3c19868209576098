// A timed record of the keyboard line, one event a line: milliseconds since
// the start of the run, a blank, the event. The file is written in place as
// the run goes (a trace shows most when a run dies part of the way), also
// when it is a device or a FIFO; a symlink is followed.
#pragma once

#include <chrono>
#include <cstdio>
#include <string>
#include <string_view>

namespace platform {

class Trace {
public:
    Trace() = default;
    Trace(const Trace&) = delete;
    Trace& operator=(const Trace&) = delete;
    ~Trace();

    bool open(const std::string& path, std::string& error);
    bool is_open() const { return file_ != nullptr; }
    void event(std::string_view text);
    // False, with `error` set, when any write or the close failed: the trace
    // is not complete. True when no trace was open.
    bool close(std::string& error);

private:
    std::FILE* file_ = nullptr;
    int first_error_ = 0; // errno of the first write that failed
    std::chrono::steady_clock::time_point start_ = std::chrono::steady_clock::now();
};

} // namespace platform
