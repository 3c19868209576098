// A timed record of the keyboard line, one event a line: milliseconds since
// the start of the run, a blank, the event. The file is written in place as
// the run goes (a trace shows most when a run dies part of the way), also
// when it is a device or a FIFO; a symlink is followed. It holds whole lines
// only, up to the moment the run ended, by a signal too.
#pragma once

#include <csignal>
#include <ctime>
#include <string>
#include <string_view>

namespace platform {

class Trace {
public:
    Trace() = default;
    Trace(const Trace&) = delete;
    Trace& operator=(const Trace&) = delete;
    ~Trace();

    // Opens the trace and writes its first line at once, so that a file
    // that cannot take it (/dev/full, another run's locked file) is refused
    // before the run starts. From then on a signal that ends the run ends
    // this trace (trace_emergency_end).
    bool open(const std::string& path, std::string& error);
    bool is_open() const { return fd_ >= 0; }
    void event(std::string_view text);
    // False, with `error` set, when any write or the close failed: the trace
    // is not complete. True when no trace was open.
    bool close(std::string& error);

    // Async-signal-safe: the whole lines not yet written, then one line
    // with `text`.
    void emergency_end(const char* text) noexcept;

private:
    void flush();

    int fd_ = -1;
    int first_error_ = 0; // errno of the first write that failed
    struct timespec start_ = {0, 0};
    // Whole lines wait here until it is full. A signal handler writes what
    // stands below `whole_`, so it never finds half a line, and a flush
    // holds the signals back, so it never writes a line twice.
    static constexpr std::size_t BUFFER_SIZE = 8192;
    char buffer_[BUFFER_SIZE];
    volatile sig_atomic_t whole_ = 0;
};

// For a signal that ends the run (async-signal-safe): ends the open trace,
// if there is one, with a line that says `text`.
void trace_emergency_end(const char* text) noexcept;

} // namespace platform
