// Keystrokes typed at this machine: standard input, one byte a keystroke.
// On a terminal they are read one at a time, without echo and without
// waiting for Enter; Ctrl-C still interrupts.
#pragma once

#include <cstdint>
#include <optional>

namespace platform {

// Puts a terminal on standard input into keystroke mode; input typed ahead
// is kept. Nothing happens when standard input is not a terminal.
void keystrokes_open();

// The next keystroke, waiting for it; std::nullopt once input has ended.
std::optional<std::uint8_t> keystroke_read();

// A keystroke is waiting on a terminal (never true for a pipe or file,
// whose bytes are taken only when a keystroke is needed).
bool keystroke_waiting_on_terminal();

// Gives the terminal back its modes.
void keystrokes_close();

// For signal handlers (async-signal-safe): give the modes back, or take
// them again after the program was continued.
void keystrokes_emergency_restore();
void keystrokes_emergency_resume();
// For a signal that ends the run: the keys typed on the terminal were meant
// for the run, not for the shell's next command line; they are dropped,
// then the modes go back.
void keystrokes_emergency_discard();

} // namespace platform
