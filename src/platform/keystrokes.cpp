/*
 * Reads standard input byte by byte and, on a terminal, sets modes that deliver each key at once.
 * The modes found at opening are saved first; closing or a signal's cleanup writes them back, and
 * resuming sets the keystroke modes again. Two flags tell which steps apply.
 */
#include "keystrokes.hpp"

#include "console.hpp"

#include <cerrno>
#include <poll.h>
#include <termios.h>
#include <unistd.h>

namespace platform {
namespace {

bool on_terminal = false;
// True only from a successful change of modes until the restore, so a second restore does nothing.
bool modes_taken = false;
struct termios saved_modes;
struct termios keystroke_modes;

void take_modes() {
    // TCSANOW: keys typed ahead of the request stay in the input queue.
    if (::tcsetattr(STDIN_FILENO, TCSANOW, &keystroke_modes) == 0) modes_taken = true;
}

} // namespace

void keystrokes_open() {
    if (!::isatty(STDIN_FILENO) || ::tcgetattr(STDIN_FILENO, &saved_modes) != 0) return;
    on_terminal = true;
    keystroke_modes = saved_modes;
    keystroke_modes.c_lflag &= static_cast<tcflag_t>(~(ICANON | ECHO));
    keystroke_modes.c_lflag |= ISIG;
    // Without these translations Enter arrives as 13, not 10, and Ctrl-S and Ctrl-Q arrive as
    // bytes instead of halting output.
    keystroke_modes.c_iflag &= static_cast<tcflag_t>(~(ICRNL | INLCR | IGNCR | IXON));
    keystroke_modes.c_cc[VMIN] = 1;
    keystroke_modes.c_cc[VTIME] = 0;
    take_modes();
}

std::optional<std::uint8_t> keystroke_read() {
    console().flush();
    for (;;) {
        unsigned char byte;
        ssize_t n = ::read(STDIN_FILENO, &byte, 1);
        if (n == 1) return byte;
        if (n < 0 && errno == EINTR) {
            // A signal came (the run may have been stopped and continued):
            // the screen may need drawing again before the wait goes on.
            console().flush();
            continue;
        }
        // A non-blocking input has nothing yet: the poll without a time limit waits, where reading
        // again at once would spin.
        if (n < 0 && errno == EAGAIN) {
            struct pollfd p = {STDIN_FILENO, POLLIN, 0};
            if (::poll(&p, 1, -1) < 0 && errno == EINTR) console().flush();
            continue;
        }
        return std::nullopt;
    }
}

bool keystroke_waiting_on_terminal() {
    if (!on_terminal) return false;
    struct pollfd p = {STDIN_FILENO, POLLIN, 0};
    // A hang-up alone also makes poll return 1, so POLLIN is checked too.
    return ::poll(&p, 1, 0) == 1 && (p.revents & POLLIN) != 0;
}

void keystrokes_close() {
    keystrokes_emergency_restore();
    on_terminal = false;
}

void keystrokes_emergency_restore() {
    if (modes_taken) {
        ::tcsetattr(STDIN_FILENO, TCSANOW, &saved_modes);
        modes_taken = false;
    }
}

void keystrokes_emergency_discard() {
    if (on_terminal) ::tcflush(STDIN_FILENO, TCIFLUSH);
    keystrokes_emergency_restore();
}

void keystrokes_emergency_resume() {
    if (on_terminal && !modes_taken) take_modes();
}

} // namespace platform
