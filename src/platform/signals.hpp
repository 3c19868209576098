// What the run has taken from the machine (terminal modes, the speaker, a
// grabbed keyboard, a port's driver) goes back on every way out, also when a
// signal ends or stops the program.
#pragma once

namespace platform {

// An action that gives something back; it must be async-signal-safe and
// harmless when there is nothing left to give back.
using RestoreAction = void (*)();

// Registers an action for the signals below; at most eight.
void on_emergency(RestoreAction action);

// Catches SIGINT, SIGTERM, SIGHUP and SIGQUIT (restore, then die of the same
// signal), and SIGTSTP / SIGCONT (give the terminal back while stopped, take
// it again and redraw the screen when continued).
void install_signal_handlers();

} // namespace platform
