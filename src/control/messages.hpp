// Messages for the user on standard error. While the live screen is drawn
// on the terminal that standard error shows too, a message written at once
// would break the screen's layout; such messages are held and printed below
// the final screen when the run ends.
#pragma once

#include "../base/ending.hpp"

#include <string>
#include <string_view>

namespace control {

// "tkldr: TEXT", one line.
void tool_message(std::string_view text);

// "tkldr: warning: TEXT", one line: a warning about the command line.
void warning_message(std::string_view text);

// A line given whole, as a stencil diagnostic (NAME.tpd:LINE:COL: ...) or
// its excerpt; a new line is added.
void diagnostic_message(std::string_view line);

// What is held so far, lines ended by new lines; it stays held.
const std::string& held_messages();

// Prints what was held; end_run calls it once the screen is closed.
void messages_release();

// Writes `text` to standard output now; the refusal (status 1, "cannot
// write standard output: ...") when that fails. What could not be written
// is dropped then, so that the end of the run does not report it again.
base::Ending write_standard_output(std::string_view text);

// Standard output written a piece at a time, for an output too large to
// stand in memory whole: put() takes pieces until one fails, and end()
// says how it went, as write_standard_output does.
class StandardOutput {
public:
    bool put(std::string_view piece);
    base::Ending end();

private:
    int error_ = 0;
};

} // namespace control
