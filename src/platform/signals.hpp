// What the run has taken from the machine (terminal modes, the speaker, a
// grabbed keyboard, a port's driver, temporary files) goes back on every way
// out, also when a signal ends or stops the program.
#pragma once

namespace platform {

// An action that gives something back; it must be async-signal-safe and
// harmless when there is nothing left to give back.
using RestoreAction = void (*)();

// Registers an action for the signals that end the program; at most eight,
// an action registered again counting once. Each backend registers its own
// as it opens.
void on_emergency(RestoreAction action);

// Registers what a backend gives back while the program is stopped (Ctrl-Z)
// and takes again when it is continued; either may be nullptr. At most eight.
void on_stop(RestoreAction stop, RestoreAction resume);

// Catches SIGINT, SIGTERM, SIGHUP and SIGQUIT (restore, remove the
// temporary files, then die of the same signal), and SIGTSTP / SIGCONT (give
// the terminal back while stopped, take it again and redraw the screen when
// continued). A signal that the caller left ignored (nohup, trap '' HUP)
// stays ignored.
void install_signal_handlers();

// The line that a signal ending the run writes to standard error after the
// clean-up, such as what the touchpad now holds ("tkldr: nothing was
// written\n"); nullptr for none. The text must stay until it is replaced.
void set_fatal_message(const char* text);

} // namespace platform
