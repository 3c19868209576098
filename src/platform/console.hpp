// The text console: an 80x25 screen kept in memory, which is the truth, and
// shown either live on a terminal or, when standard output is not one, as a
// plain dump of the final screen at the end of the run.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace platform {

inline constexpr int SCREEN_COLUMNS = 80;
inline constexpr int SCREEN_ROWS = 25;

// Starts the console. `live`: draw every write on the terminal at standard
// output as it happens; otherwise keep the screen for console_close().
void console_open(bool live);
bool console_is_open();
// True while the screen is drawn live on a terminal.
bool console_is_live();

void console_clear();
void console_place(int column, int row);
void console_write(std::string_view text);
void console_write_number(std::uint64_t value);
void console_new_line();

// Sends everything written so far to the terminal. Writes that come in
// quick succession may travel together; whatever waits (a pause, a keystroke,
// a slow keyboard line) calls this first, so the screen is never behind
// while the program waits.
void console_flush();

// Ends the console. A live screen stays as it is, cursor and all; otherwise
// rows 1 to the last row with text go to standard output, each without
// trailing blanks and ended by a new line.
void console_close();

// The screen as console_close() would print it.
std::string console_dump();

// For a signal handler: leave the cursor below the text of a live screen
// (or redraw it after the terminal was taken away). Async-signal-safe.
void console_emergency_park();
void console_emergency_redraw();

} // namespace platform
