#include "signals.hpp"

#include "console.hpp"
#include "files.hpp"
#include "keystrokes.hpp"
#include "trace.hpp"

#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdio>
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

// What each signal makes the trace and standard error say, made before any
// signal can come: a handler only writes them.
constexpr std::size_t NOTE_ROOM = 64;
char trace_note[NSIG][NOTE_ROOM];
char message[NSIG][NOTE_ROOM + 16];

// "SIGTERM (Terminated)"; a real-time signal has no name of its own.
void write_note(char* to, std::size_t room, int signal, const char* before, const char* after) {
    char name[32];
    if (const char* abbreviation = ::sigabbrev_np(signal))
        std::snprintf(name, sizeof name, "SIG%s", abbreviation);
    else if (signal == SIGRTMIN)
        std::snprintf(name, sizeof name, "SIGRTMIN");
    else
        std::snprintf(name, sizeof name, "SIGRTMIN+%d", signal - SIGRTMIN);
    const char* description = ::sigdescr_np(signal);
    if (description != nullptr)
        std::snprintf(to, room, "%s%s (%s)%s", before, name, description, after);
    else
        std::snprintf(to, room, "%s%s%s", before, name, after);
}

void run_actions() {
    for (int i = action_count - 1; i >= 0; --i) actions[i]();
}

void put(int fd, const char* text) {
    write_whole(fd, text, std::strlen(text));
}

void set_handler(int signal, void (*handler)(int)) {
    struct sigaction action;
    std::memset(&action, 0, sizeof action);
    action.sa_handler = handler;
    sigemptyset(&action.sa_mask);
    if (handler != SIG_DFL && handler != SIG_IGN) {
        // A second signal waits for the first one's cleanup; SIGTTOU lets
        // the terminal's modes go back from a background job.
        add_ending_signals(action.sa_mask);
        sigaddset(&action.sa_mask, SIGTTOU);
    }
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

void on_ending_signal(int signal) {
    end_by_signal(signal);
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

// The terminal changed its size: what it shows may have moved or gone, so
// the next update draws the whole screen again.
void on_resize(int) {
    console().repaint_later();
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

void add_ending_signals(sigset_t& set) {
    for (int signal : {SIGHUP, SIGINT, SIGQUIT, SIGABRT, SIGPIPE, SIGALRM, SIGTERM, SIGUSR1,
                       SIGUSR2, SIGPOLL, SIGPROF, SIGVTALRM, SIGXCPU, SIGXFSZ, SIGSTKFLT, SIGPWR})
        sigaddset(&set, signal);
    for (int signal = SIGRTMIN; signal <= SIGRTMAX; ++signal) sigaddset(&set, signal);
}

EndingSignalsHeld::EndingSignalsHeld() {
    sigset_t held;
    sigemptyset(&held);
    add_ending_signals(held);
    ::sigprocmask(SIG_BLOCK, &held, &before_);
}

EndingSignalsHeld::~EndingSignalsHeld() {
    ::sigprocmask(SIG_SETMASK, &before_, nullptr);
}

void install_signal_handlers() {
    sigset_t ending;
    sigemptyset(&ending);
    add_ending_signals(ending);
    for (int signal = 1; signal < NSIG; ++signal) {
        if (sigismember(&ending, signal) != 1) continue;
        write_note(trace_note[signal], sizeof trace_note[signal], signal, "ended by ", "");
        write_note(message[signal], sizeof message[signal], signal, "tkldr: the run was ended by ",
                   "\n");
        catch_unless_ignored(signal, on_ending_signal);
    }
    stops_caught = catch_unless_ignored(SIGTSTP, on_stop_signal);
    catch_unless_ignored(SIGCONT, on_continue);
    catch_unless_ignored(SIGWINCH, on_resize);
}

void end_by_signal(int signal) noexcept {
    run_actions();
    files_emergency_cleanup();
    keystrokes_emergency_discard();
    console().emergency_park();
    trace_emergency_end(trace_note[signal]);
    // The warnings held for the end of the run come first, as on a clean end.
    console().emergency_release();
    put(STDERR_FILENO, message[signal]);
    if (const char* text = fatal_message.load()) put(STDERR_FILENO, text);
    set_handler(signal, SIG_DFL);
    sigset_t only;
    sigemptyset(&only);
    sigaddset(&only, signal);
    ::sigprocmask(SIG_UNBLOCK, &only, nullptr);
    ::raise(signal);
    // Not reached: the signal's default action ends the program.
    ::_exit(128 + signal);
}

void set_fatal_message(const char* text) {
    fatal_message.store(text);
}

} // namespace platform
