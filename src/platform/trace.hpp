// A timed record of the keyboard line, one event a line: milliseconds since
// the start of the run, a blank, the event.
#pragma once

#include <string>
#include <string_view>

namespace platform {

bool trace_open(const std::string& path, std::string& error);
bool trace_is_open();
void trace_event(std::string_view text);
void trace_close();

} // namespace platform
