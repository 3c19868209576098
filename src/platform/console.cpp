#include "console.hpp"

#include <cerrno>
#include <cstring>
#include <ctime>
#include <initializer_list>
#include <unistd.h>

namespace platform {
namespace {

char screen[SCREEN_ROWS][SCREEN_COLUMNS];
int cursor_column = 1;
int cursor_row = 1;
bool is_open = false;
bool is_live = false;
// A placed cursor goes to the terminal with the next write, in the same
// piece, so a counter written over itself costs one write to the terminal.
bool position_pending = false;

// What is on its way to the terminal. Writes that come faster than a
// terminal can show them (a counter running on every byte) go out together,
// at most FLUSH_INTERVAL_NS apart; before the program waits for anything,
// everything goes out (console_flush).
constexpr long FLUSH_INTERVAL_NS = 8'000'000;
char outgoing[8192];
std::size_t outgoing_size = 0;
struct timespec last_flush = {0, 0};

// Writes everything, retrying after signals; a terminal that went away is
// not the run's concern.
void put(const char* data, std::size_t size) {
    while (size > 0) {
        ssize_t n = ::write(STDOUT_FILENO, data, size);
        if (n < 0) {
            if (errno == EINTR) continue;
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

void flush_outgoing() {
    if (outgoing_size == 0) return;
    put(outgoing, outgoing_size);
    outgoing_size = 0;
    ::clock_gettime(CLOCK_MONOTONIC, &last_flush);
}

// Room for `size` more bytes in the outgoing buffer.
char* outgoing_room(std::size_t size) {
    if (outgoing_size + size > sizeof outgoing) flush_outgoing();
    return outgoing + outgoing_size;
}

void emit_position() {
    outgoing_size += format_position(outgoing_room(32), cursor_column, cursor_row);
}

void flush_if_due() {
    struct timespec now;
    ::clock_gettime(CLOCK_MONOTONIC, &now);
    long elapsed =
        (now.tv_sec - last_flush.tv_sec) * 1'000'000'000L + (now.tv_nsec - last_flush.tv_nsec);
    if (elapsed >= FLUSH_INTERVAL_NS) flush_outgoing();
}

int last_used_row() {
    for (int row = SCREEN_ROWS; row >= 1; --row) {
        for (char c : screen[row - 1])
            if (c != ' ') return row;
    }
    return 0;
}

void redraw() {
    char buffer[SCREEN_ROWS * (SCREEN_COLUMNS + 16) + 32];
    std::size_t n = 0;
    std::memcpy(buffer, "\x1b[H\x1b[2J", 7);
    n = 7;
    for (int row = 1; row <= SCREEN_ROWS; ++row) {
        int end = SCREEN_COLUMNS;
        while (end > 0 && screen[row - 1][end - 1] == ' ') --end;
        if (end == 0) continue;
        n += format_position(buffer + n, 1, row);
        std::memcpy(buffer + n, screen[row - 1], static_cast<std::size_t>(end));
        n += static_cast<std::size_t>(end);
    }
    n += format_position(buffer + n, cursor_column, cursor_row);
    put(buffer, n);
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
    if (is_live) {
        flush_outgoing();
        redraw();
    }
}

} // namespace

void console_open(bool live) {
    is_open = true;
    is_live = live;
    std::memset(screen, ' ', sizeof screen);
    cursor_column = 1;
    cursor_row = 1;
}

bool console_is_open() {
    return is_open;
}

bool console_is_live() {
    return is_open && is_live;
}

void console_clear() {
    if (!is_open) return;
    std::memset(screen, ' ', sizeof screen);
    cursor_column = 1;
    cursor_row = 1;
    position_pending = false;
    if (is_live) {
        std::memcpy(outgoing_room(7), "\x1b[H\x1b[2J", 7);
        outgoing_size += 7;
        flush_if_due();
    }
}

void console_place(int column, int row) {
    if (!is_open) return;
    if (column < 1) column = 1;
    if (column > SCREEN_COLUMNS) column = SCREEN_COLUMNS;
    if (row < 1) row = 1;
    if (row > SCREEN_ROWS) row = SCREEN_ROWS;
    cursor_column = column;
    cursor_row = row;
    position_pending = is_live;
}

void console_write(std::string_view text) {
    if (!is_open) return;
    if (is_live && position_pending) emit_position();
    position_pending = false;
    for (char c : text) {
        if (c == '\n') {
            advance_row();
            if (is_live) emit_position();
            continue;
        }
        if (cursor_column > SCREEN_COLUMNS) {
            advance_row();
            if (is_live) emit_position();
        }
        screen[cursor_row - 1][cursor_column - 1] = c;
        ++cursor_column;
        if (is_live) *outgoing_room(1) = c, ++outgoing_size;
    }
    if (is_live) {
        // Keep the terminal's cursor exactly where ours is, also after the
        // last column, where a terminal would otherwise wrap on its own terms.
        int column = cursor_column > SCREEN_COLUMNS ? SCREEN_COLUMNS : cursor_column;
        outgoing_size += format_position(outgoing_room(32), column, cursor_row);
        flush_if_due();
    }
}

void console_flush() {
    if (!is_live) return;
    if (position_pending) emit_position();
    position_pending = false;
    flush_outgoing();
}

void console_write_number(std::uint64_t value) {
    char digits[24];
    int d = 0;
    do {
        digits[d++] = static_cast<char>('0' + value % 10);
        value /= 10;
    } while (value > 0);
    char text[24];
    for (int i = 0; i < d; ++i) text[i] = digits[d - 1 - i];
    console_write(std::string_view(text, static_cast<std::size_t>(d)));
}

void console_new_line() {
    console_write("\n");
}

std::string console_dump() {
    std::string out;
    int last = last_used_row();
    for (int row = 1; row <= last; ++row) {
        int end = SCREEN_COLUMNS;
        while (end > 0 && screen[row - 1][end - 1] == ' ') --end;
        out.append(screen[row - 1], static_cast<std::size_t>(end));
        out.push_back('\n');
    }
    return out;
}

void console_close() {
    if (!is_open) return;
    if (is_live) {
        console_flush();
        is_open = false;
        return;
    }
    is_open = false;
    std::string dump = console_dump();
    put(dump.data(), dump.size());
}

void console_emergency_park() {
    if (!is_open || !is_live) return;
    flush_outgoing();
    int row = last_used_row() + 1;
    if (row < cursor_row + 1) row = cursor_row + 1;
    if (row > SCREEN_ROWS) row = SCREEN_ROWS;
    char buffer[32];
    put(buffer, format_position(buffer, 1, row));
}

void console_emergency_redraw() {
    if (!is_open || !is_live) return;
    flush_outgoing();
    redraw();
}

} // namespace platform
