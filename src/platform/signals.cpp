#include "signals.hpp"

#include "console.hpp"
#include "files.hpp"
#include "keystrokes.hpp"

#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <initializer_list>
#include <unistd.h>

namespace platform {
namespace {

constexpr int MAX_ACTIONS = 8;
RestoreAction actions[MAX_ACTIONS];
volatile sig_atomic_t action_count = 0;
RestoreAction stop_actions[MAX_ACTIONS];
RestoreAction resume_actions[MAX_ACTIONS];
volatile sig_atomic_t stop_count = 0;
volatile sig_atomic_t stops_caught = 0; // SIGTSTP was not left ignored
std::atomic<const char*> fatal_message{nullptr};
static_assert(std::atomic<const char*>::is_always_lock_free, "read in a signal handler");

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

// Installs `handler` unless the caller left `signal` ignored.
bool catch_unless_ignored(int signal, void (*handler)(int)) {
    struct sigaction inherited;
    if (::sigaction(signal, nullptr, &inherited) == 0 && inherited.sa_handler == SIG_IGN)
        return false;
    set_handler(signal, handler);
    return true;
}

void on_fatal(int signal) {
    int saved = errno;
    run_actions();
    files_emergency_cleanup();
    keystrokes_emergency_restore();
    console().emergency_park();
    if (const char* text = fatal_message.load()) {
        std::size_t length = 0;
        while (text[length] != '\0') ++length;
        [[maybe_unused]] ssize_t written = ::write(STDERR_FILENO, text, length);
    }
    set_handler(signal, SIG_DFL);
    ::raise(signal);
    errno = saved;
}

void on_stop_signal(int) {
    int saved = errno;
    // A shell that runs the tool from a script may have taken the terminal
    // back already: the restore would then get SIGTTOU and stop the process
    // here, inside the handler, where the SIGCONT of fg is used up. Blocked,
    // SIGTTOU lets the restore through.
    sigset_t ttou, before;
    sigemptyset(&ttou);
    sigaddset(&ttou, SIGTTOU);
    ::sigprocmask(SIG_BLOCK, &ttou, &before);
    // Below the screen, the shell's "Stopped" line and prompt leave it whole.
    console().emergency_park();
    keystrokes_emergency_restore();
    ::sigprocmask(SIG_SETMASK, &before, nullptr);
    for (int i = stop_count - 1; i >= 0; --i)
        if (stop_actions[i]) stop_actions[i]();
    set_handler(SIGTSTP, SIG_DFL);
    ::raise(SIGTSTP);
    // Continued: SIGCONT's handler takes the terminal again.
    errno = saved;
}

void on_continue(int) {
    int saved = errno;
    if (stops_caught) set_handler(SIGTSTP, on_stop_signal);
    for (int i = 0; i < stop_count; ++i)
        if (resume_actions[i]) resume_actions[i]();
    keystrokes_emergency_resume();
    // Drawn again on the main path, by the screen's next update: a handler
    // that wrote it here could cut into a write the main path is making.
    console().repaint_later();
    errno = saved;
}

} // namespace

void on_emergency(RestoreAction action) {
    // A backend opened again registers the same action: once is enough.
    for (int i = 0; i < action_count; ++i)
        if (actions[i] == action) return;
    if (action_count < MAX_ACTIONS) {
        actions[action_count] = action;
        action_count = action_count + 1;
    }
}

void on_stop(RestoreAction stop, RestoreAction resume) {
    for (int i = 0; i < stop_count; ++i)
        if (stop_actions[i] == stop && resume_actions[i] == resume) return;
    if (stop_count < MAX_ACTIONS) {
        stop_actions[stop_count] = stop;
        resume_actions[stop_count] = resume;
        stop_count = stop_count + 1;
    }
}

void install_signal_handlers() {
    for (int signal : {SIGINT, SIGTERM, SIGHUP, SIGQUIT}) catch_unless_ignored(signal, on_fatal);
    stops_caught = catch_unless_ignored(SIGTSTP, on_stop_signal);
    catch_unless_ignored(SIGCONT, on_continue);
}

void set_fatal_message(const char* text) {
    fatal_message.store(text);
}

} // namespace platform
