// A timed record of the keyboard line, one event a line: milliseconds since
// the start of the run, a blank, the event. The file is written in place as
// the run goes (a trace shows most when a run dies part of the way), also
// when it is a device or a FIFO; a symlink is followed.
#pragma once

#include <string>
#include <string_view>

namespace platform {

bool trace_open(const std::string& path, std::string& error);
bool trace_is_open();
void trace_event(std::string_view text);
// False, with `error` set, when any write or the close failed: the trace is
// not complete. True when no trace was open.
bool trace_close(std::string& error);

} // namespace platform
