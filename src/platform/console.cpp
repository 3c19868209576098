#include "console.hpp"

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <initializer_list>
#include <sys/ioctl.h>
#include <unistd.h>

namespace platform {
namespace {

char screen[SCREEN_ROWS][SCREEN_COLUMNS];
int cursor_column = 1;
int cursor_row = 1;
bool is_open = false;
bool is_live = false;

// A number written at the cursor is held here as a value until the screen
// is shown or read, and a number written at the same place over it just
// replaces the value: a counter that runs on every line is not formatted
// on every line. Only a value at least as large replaces it, as only that
// covers every digit of the one before; anything else settles the field
// into the cells first. `cursor_behind` says the cursor stands behind the
// field's digits, as after writing them (no placement since).
struct NumberField {
    bool held = false;
    bool cursor_behind = false;
    int column = 0;
    int row = 0;
    std::uint64_t value = 0;
};
NumberField field;
constexpr int MOST_DIGITS = 20;

// What the terminal shows, cell by cell, and where its cursor stands
// (column 0: not known, as after a write into the last column, where
// terminals differ on whether the cursor has wrapped).
char shown[SCREEN_ROWS][SCREEN_COLUMNS];
bool shown_known = false;
int terminal_column = 0;
int terminal_row = 0;
// Set by signal handlers: the terminal was someone else's for a while.
volatile sig_atomic_t repaint_requested = 0;
// Where a signal handler leaves the cursor: below what the terminal shows.
volatile sig_atomic_t park_row = 1;

// Updates come at most once a display frame while work goes on; the clock
// is looked at only every PACE_CHECK_WRITES writes, which keeps it off the
// path of a counter that runs on every line.
constexpr long FRAME_NS = 16'000'000;
constexpr int PACE_CHECK_WRITES = 64;
int writes_until_check = PACE_CHECK_WRITES;
struct timespec last_update = {0, 0};

// The error of the first write to standard output that failed, 0 while
// none has.
volatile sig_atomic_t write_error = 0;

// Writes everything, retrying after signals. A failure is kept for
// console_close; a terminal that went away is not the run's concern.
void put(const char* data, std::size_t size) {
    while (size > 0) {
        ssize_t n = ::write(STDOUT_FILENO, data, size);
        if (n < 0) {
            if (errno == EINTR) continue;
            if (write_error == 0) write_error = errno;
            return;
        }
        data += n;
        size -= static_cast<std::size_t>(n);
    }
}

// Appends "ESC [ row ; column H" without allocating (also used in signal handlers).
std::size_t format_position(char* out, int column, int row) {
    char digits[24];
    std::size_t n = 0;
    out[n++] = '\x1b';
    out[n++] = '[';
    for (int value : {row, column}) {
        int d = 0;
        do {
            digits[d++] = static_cast<char>('0' + value % 10);
            value /= 10;
        } while (value > 0);
        while (d > 0) out[n++] = digits[--d];
        out[n++] = ';';
    }
    out[n - 1] = 'H';
    return n;
}

int format_decimal(char* out, std::uint64_t value) {
    char digits[MOST_DIGITS];
    int d = 0;
    do {
        digits[d++] = static_cast<char>('0' + value % 10);
        value /= 10;
    } while (value > 0);
    for (int i = 0; i < d; ++i) out[i] = digits[d - 1 - i];
    return d;
}

// Puts a held number into the cells, and the cursor behind it where it
// stands there.
void settle_field() {
    if (!field.held) return;
    field.held = false;
    int digits = format_decimal(&screen[field.row - 1][field.column - 1], field.value);
    if (field.cursor_behind) {
        cursor_column = field.column + digits;
        cursor_row = field.row;
    }
}

int last_used_row(const char (&cells)[SCREEN_ROWS][SCREEN_COLUMNS]) {
    for (int row = SCREEN_ROWS; row >= 1; --row) {
        for (char c : cells[row - 1])
            if (c != ' ') return row;
    }
    return 0;
}

// What one update sends; a full repaint of the screen fits several times.
char outgoing[8192];
std::size_t outgoing_size = 0;

void emit(const char* data, std::size_t size) {
    std::memcpy(outgoing + outgoing_size, data, size);
    outgoing_size += size;
}

void emit_move(int column, int row) {
    if (terminal_column == column && terminal_row == row) return;
    outgoing_size += format_position(outgoing + outgoing_size, column, row);
    terminal_column = column;
    terminal_row = row;
}

// Cells that did not change but lie between two that did, closer than this,
// are sent again rather than moving the cursor over them.
constexpr int BRIDGE_CELLS = 6;

void emit_row_changes(int row) {
    const char* want = screen[row - 1];
    char* have = shown[row - 1];
    int column = 0;
    while (column < SCREEN_COLUMNS) {
        while (column < SCREEN_COLUMNS && want[column] == have[column]) ++column;
        if (column == SCREEN_COLUMNS) return;
        int start = column;
        int end = column + 1; // one past the last changed cell of the span
        for (int c = end; c < SCREEN_COLUMNS && c - end < BRIDGE_CELLS; ++c) {
            if (want[c] != have[c]) end = c + 1;
        }
        emit_move(start + 1, row);
        emit(want + start, static_cast<std::size_t>(end - start));
        std::memcpy(have + start, want + start, static_cast<std::size_t>(end - start));
        terminal_column = end + 1 > SCREEN_COLUMNS ? 0 : end + 1;
        column = end;
    }
}

// Brings the terminal up to date with the screen in memory.
void update() {
    settle_field();
    if (!is_live) return;
    // A stop that lands inside the write leaves the terminal in doubt: the
    // whole screen goes again, before the program goes on to wait.
    do {
        outgoing_size = 0;
        if (repaint_requested != 0 || !shown_known) {
            repaint_requested = 0;
            emit("\x1b[H\x1b[2J", 7);
            std::memset(shown, ' ', sizeof shown);
            shown_known = true;
            terminal_column = 1;
            terminal_row = 1;
        }
        for (int row = 1; row <= SCREEN_ROWS; ++row) {
            if (std::memcmp(screen[row - 1], shown[row - 1], SCREEN_COLUMNS) != 0)
                emit_row_changes(row);
        }
        // The terminal's cursor goes where ours is, also after the last
        // column, where a terminal would otherwise wrap on its own terms.
        emit_move(cursor_column > SCREEN_COLUMNS ? SCREEN_COLUMNS : cursor_column, cursor_row);
        int below = last_used_row(shown) + 1;
        if (below < cursor_row + 1) below = cursor_row + 1;
        park_row = below > SCREEN_ROWS ? SCREEN_ROWS : below;
        put(outgoing, outgoing_size);
    } while (repaint_requested != 0);
    ::clock_gettime(CLOCK_MONOTONIC, &last_update);
    writes_until_check = PACE_CHECK_WRITES;
}

void update_if_due() {
    writes_until_check = PACE_CHECK_WRITES;
    if (repaint_requested == 0) {
        struct timespec now;
        ::clock_gettime(CLOCK_MONOTONIC, &now);
        long elapsed = (now.tv_sec - last_update.tv_sec) * 1'000'000'000L +
                       (now.tv_nsec - last_update.tv_nsec);
        if (elapsed < FRAME_NS) return;
    }
    update();
}

// Called on every write: now and then, the terminal is brought up to date.
inline void count_write() {
    if (is_live && --writes_until_check <= 0) update_if_due();
}

// Moves to the start of the next row; past the last row the screen scrolls
// up by one, as a text console does.
void advance_row() {
    cursor_column = 1;
    if (cursor_row < SCREEN_ROWS) {
        ++cursor_row;
        return;
    }
    std::memmove(screen[0], screen[1], sizeof screen - sizeof screen[0]);
    std::memset(screen[SCREEN_ROWS - 1], ' ', SCREEN_COLUMNS);
}

// Why a terminal at standard output cannot show the live screen; empty
// where it can.
std::string reason_not_live() {
    const char* term = std::getenv("TERM");
    const char* printed = "the screen is printed at the end of the run";
    if (term == nullptr || *term == '\0')
        return std::string("TERM is not set, so the cursor cannot be placed: ") + printed;
    if (std::strcmp(term, "dumb") == 0)
        return std::string("the terminal (TERM=dumb) cannot place the cursor: ") + printed;
    struct winsize size;
    // A terminal that gives no size (0x0) is taken to be large enough.
    if (::ioctl(STDOUT_FILENO, TIOCGWINSZ, &size) == 0 && size.ws_col > 0 && size.ws_row > 0 &&
        (size.ws_col < SCREEN_COLUMNS || size.ws_row < SCREEN_ROWS)) {
        return "the terminal is " + std::to_string(size.ws_col) + "x" +
               std::to_string(size.ws_row) + ", smaller than the " +
               std::to_string(SCREEN_COLUMNS) + "x" + std::to_string(SCREEN_ROWS) +
               " screen: " + printed;
    }
    return {};
}

} // namespace

std::string console_open() {
    std::string reason;
    is_live = false;
    if (::isatty(STDOUT_FILENO) == 1) {
        reason = reason_not_live();
        is_live = reason.empty();
    }
    is_open = true;
    std::memset(screen, ' ', sizeof screen);
    cursor_column = 1;
    cursor_row = 1;
    field = NumberField();
    shown_known = false;
    return reason;
}

bool console_is_open() {
    return is_open;
}

bool console_is_live() {
    return is_open && is_live;
}

void console_clear() {
    if (!is_open) return;
    field.held = false;
    std::memset(screen, ' ', sizeof screen);
    cursor_column = 1;
    cursor_row = 1;
    // Whatever else the terminal shows goes too.
    shown_known = false;
    count_write();
}

void console_place(int column, int row) {
    if (!is_open) return;
    if (column < 1) column = 1;
    if (column > SCREEN_COLUMNS) column = SCREEN_COLUMNS;
    if (row < 1) row = 1;
    if (row > SCREEN_ROWS) row = SCREEN_ROWS;
    // The cursor leaves a held field: settled later, it must not come back.
    field.cursor_behind = false;
    cursor_column = column;
    cursor_row = row;
}

void console_write(std::string_view text) {
    if (!is_open) return;
    settle_field();
    for (char c : text) {
        if (c == '\n') {
            advance_row();
            continue;
        }
        if (cursor_column > SCREEN_COLUMNS) advance_row();
        screen[cursor_row - 1][cursor_column - 1] = c;
        ++cursor_column;
    }
    count_write();
}

void console_write_number(std::uint64_t value) {
    if (!is_open) return;
    if (field.held) {
        // Placed on the field again (the cursor is not behind its digits).
        if (!field.cursor_behind && field.column == cursor_column && field.row == cursor_row &&
            value >= field.value) {
            field.value = value;
            field.cursor_behind = true;
            count_write();
            return;
        }
        settle_field();
    }
    if (cursor_column + MOST_DIGITS - 1 <= SCREEN_COLUMNS) {
        field = NumberField{true, true, cursor_column, cursor_row, value};
        count_write();
        return;
    }
    // Too near the row's end to hold: the digits may run on to the next row.
    char text[MOST_DIGITS];
    console_write(std::string_view(text, static_cast<std::size_t>(format_decimal(text, value))));
}

void console_new_line() {
    console_write("\n");
}

void console_flush() {
    if (is_live) update();
}

void console_keep_pace() {
    if (is_live) update_if_due();
}

std::string console_dump() {
    settle_field();
    std::string out;
    int last = last_used_row(screen);
    for (int row = 1; row <= last; ++row) {
        int end = SCREEN_COLUMNS;
        while (end > 0 && screen[row - 1][end - 1] == ' ') --end;
        out.append(screen[row - 1], static_cast<std::size_t>(end));
        out.push_back('\n');
    }
    return out;
}

std::string console_close() {
    if (!is_open) return {};
    if (is_live) {
        update();
        is_open = false;
        return {};
    }
    is_open = false;
    write_error = 0;
    std::string dump = console_dump();
    put(dump.data(), dump.size());
    return write_error != 0 ? std::strerror(write_error) : std::string();
}

void console_write_aside(int first_row, const std::vector<std::string>& lines) {
    if (!is_open || !is_live) return;
    settle_field();
    int row = first_row;
    for (const std::string& line : lines) {
        if (row > SCREEN_ROWS) break;
        std::memset(screen[row - 1], ' ', SCREEN_COLUMNS);
        std::memcpy(screen[row - 1], line.data(),
                    line.size() < SCREEN_COLUMNS ? line.size() : SCREEN_COLUMNS);
        ++row;
    }
    update();
}

void console_clear_aside(int first_row) {
    if (!is_open || !is_live) return;
    settle_field();
    for (int row = first_row; row <= SCREEN_ROWS; ++row)
        std::memset(screen[row - 1], ' ', SCREEN_COLUMNS);
    update();
}

void console_emergency_park() {
    if (!is_open || !is_live) return;
    repaint_requested = 1;
    char buffer[32];
    put(buffer, format_position(buffer, 1, park_row));
}

void console_repaint_later() {
    repaint_requested = 1;
}

namespace {
std::size_t status_line_length = 0; // 0: no status line stands on standard error
} // namespace

void console_status_line(std::string_view text) {
    if (::isatty(STDERR_FILENO) != 1) return;
    // A carriage return and blanks over the rest of the last one: no escape
    // sequence, so that a dumb terminal shows it too.
    std::string line(1, '\r');
    line.append(text);
    if (text.size() < status_line_length) line.append(status_line_length - text.size(), ' ');
    status_line_length = std::max<std::size_t>(text.size(), 1);
    std::size_t done = 0;
    while (done < line.size()) {
        ssize_t n = ::write(STDERR_FILENO, line.data() + done, line.size() - done);
        if (n <= 0) return;
        done += static_cast<std::size_t>(n);
    }
}

void console_status_line_end() {
    if (status_line_length == 0) return;
    status_line_length = 0;
    ssize_t ignored = ::write(STDERR_FILENO, "\n", 1);
    (void)ignored;
}

} // namespace platform
