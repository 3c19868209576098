// The text console: an 80x25 screen kept in memory, which is the truth.
// On a terminal that can place the cursor and holds the whole screen, the
// terminal is brought up to date from it, sending only the cells that
// changed; otherwise the final screen is printed as a plain dump at the end
// of the run. This file alone knows which of the two the run has.
#pragma once

#include "../base/screen_layout.hpp"

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace platform {

// Starts the console and settles how it is shown: live where standard
// output is a terminal that can address the cursor (TERM set and not
// "dumb") and has at least 80x25 cells; otherwise kept for console_close().
// Returns why a terminal at standard output is not drawn live, in words for
// the user; empty when it is, or when standard output is no terminal.
std::string console_open();
bool console_is_open();
// True while the screen is drawn live on a terminal.
bool console_is_live();

void console_clear();
void console_place(int column, int row);
void console_write(std::string_view text);
// A counter written over itself again and again (the line counter, the
// progress counters) costs no formatting: its digits are made when the
// screen is shown or read.
void console_write_number(std::uint64_t value);
void console_new_line();

// Brings the terminal up to date now. Whatever may wait (a pause, a
// keystroke, a tone, a read that would block, a slow keyboard line) calls
// this first, so the screen is never behind while the program waits.
// Between waits the terminal is brought up to date at most once a display
// frame, from the writes themselves.
void console_flush();

// For long work that writes nothing for a while: brings the terminal up to
// date when a display frame has passed since it last was.
void console_keep_pace();

// Ends the console. A live screen stays as it is, cursor and all; otherwise
// rows 1 to the last row with text go to standard output, each without
// trailing blanks and ended by a new line. Gives why that write failed
// (standard output is /dev/full), empty when it did not.
std::string console_close();

// On a live screen only: `lines` on the rows from `first_row` down (cut at
// the last column and the last row), beside the run's own text; the cursor
// stays where it is. clear_aside blanks those rows again. A screen that is
// printed at the end never holds them.
void console_write_aside(int first_row, const std::vector<std::string>& lines);
void console_clear_aside(int first_row);

// Work that draws no screen (a read-back whose listing goes to standard
// output) shows its progress as one line on standard error, written over
// itself, where standard error is a terminal; nothing elsewhere, so that a
// log stays clean. status_line_end leaves the last one standing.
void console_status_line(std::string_view text);
void console_status_line_end();

// The screen as console_close() would print it.
std::string console_dump();

// For signal handlers (async-signal-safe). Park: leave the terminal's
// cursor below the text it shows, for the shell's lines when the run is
// stopped or ends. Repaint: the terminal was taken away; the next update
// (on the main path) draws the whole screen again.
void console_emergency_park();
void console_repaint_later();

} // namespace platform
