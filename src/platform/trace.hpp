// A timed record of the keyboard line, one event a line: milliseconds since
// the start of the run, a blank, the event. The file is written in place as
// the run goes (a trace shows most when a run dies part of the way), also
// when it is a device or a FIFO; a symlink is followed. It holds whole lines
// only, up to the moment the run ended, by a signal too.
#pragma once

#include <string>
#include <string_view>

namespace platform {

// Opens the trace and writes its first line at once, so that a file that
// cannot take it (/dev/full, another run's locked file) is refused before
// the run starts.
bool trace_open(const std::string& path, std::string& error);
bool trace_is_open();
void trace_event(std::string_view text);
// False, with `error` set, when any write or the close failed: the trace is
// not complete. True when no trace was open.
bool trace_close(std::string& error);

// For a signal that ends the run (async-signal-safe): the whole lines not
// yet written, then one line with `text`.
void trace_emergency_end(const char* text) noexcept;

} // namespace platform
