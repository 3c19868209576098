#include "signals.hpp"

#include "console.hpp"
#include "keystrokes.hpp"

#include <csignal>
#include <cstring>
#include <initializer_list>

namespace platform {
namespace {

constexpr int MAX_ACTIONS = 8;
RestoreAction actions[MAX_ACTIONS];
volatile sig_atomic_t action_count = 0;

void run_actions() {
    for (int i = action_count - 1; i >= 0; --i) actions[i]();
}

void set_handler(int signal, void (*handler)(int)) {
    struct sigaction action;
    std::memset(&action, 0, sizeof action);
    action.sa_handler = handler;
    sigemptyset(&action.sa_mask);
    ::sigaction(signal, &action, nullptr);
}

void on_fatal(int signal) {
    run_actions();
    keystrokes_emergency_restore();
    console_emergency_park();
    set_handler(signal, SIG_DFL);
    ::raise(signal);
}

void on_stop(int) {
    // Below the screen, the shell's "Stopped" line and prompt leave it whole.
    console_emergency_park();
    keystrokes_emergency_restore();
    run_actions();
    set_handler(SIGTSTP, SIG_DFL);
    ::raise(SIGTSTP);
    // Continued: SIGCONT's handler takes the terminal again.
}

void on_continue(int) {
    set_handler(SIGTSTP, on_stop);
    keystrokes_emergency_resume();
    // Drawn again on the main path, by the screen's next update: a handler
    // that wrote it here could cut into a write the main path is making.
    console_repaint_later();
}

} // namespace

void on_emergency(RestoreAction action) {
    if (action_count < MAX_ACTIONS) {
        actions[action_count] = action;
        action_count = action_count + 1;
    }
}

void install_signal_handlers() {
    for (int signal : {SIGINT, SIGTERM, SIGHUP, SIGQUIT}) set_handler(signal, on_fatal);
    set_handler(SIGTSTP, on_stop);
    set_handler(SIGCONT, on_continue);
}

} // namespace platform
