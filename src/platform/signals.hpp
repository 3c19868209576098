// What the run has taken from the machine (terminal modes, the speaker, a
// grabbed keyboard, a port's driver, temporary files) goes back on every way
// out, also when a signal ends or stops the program.
#pragma once

#include <csignal>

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

// Adds to `set` every signal that ends the program by default and that the
// handlers catch: all of them but the ones that report a fault in the tool
// itself (SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGTRAP, SIGSYS), which are left
// to the core dump or the sanitizer that reports them.
void add_ending_signals(sigset_t& set);

// Holds back the signals of add_ending_signals while it lives: for a step
// that a handler must find either not begun or done.
class EndingSignalsHeld {
public:
    EndingSignalsHeld();
    ~EndingSignalsHeld();
    EndingSignalsHeld(const EndingSignalsHeld&) = delete;
    EndingSignalsHeld& operator=(const EndingSignalsHeld&) = delete;

private:
    sigset_t before_;
};

// Catches the signals of add_ending_signals: each ends the run in
// end_by_signal. Catches SIGTSTP / SIGCONT too (give the terminal back
// while stopped, take it again and redraw the screen when continued), and
// SIGWINCH (draw the screen again on a terminal that changed its size). A
// signal that the caller left ignored (nohup, trap '' HUP) stays ignored.
void install_signal_handlers();

// The line that a signal ending the run writes to standard error after its
// own message, such as what the touchpad now holds ("tkldr: nothing was
// written\n"); nullptr for none. The text must stay until it is replaced.
void set_fatal_message(const char* text);

// The one way a signal ends a run, async-signal-safe: what the run took is
// given back as on a clean end (the backends' actions, the temporary files,
// the keys typed on the terminal dropped, its modes restored, the cursor
// below the screen), the trace ends with a line that records the signal,
// standard error says which signal ended the run, then the line of
// set_fatal_message; then the program dies of the same signal, so that its
// caller sees it (a shell reports 128 + n).
[[noreturn]] void end_by_signal(int signal) noexcept;

} // namespace platform
