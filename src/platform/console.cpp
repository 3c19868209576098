#include "console.hpp"

#include "files.hpp"
#include "signals.hpp"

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

constexpr int MOST_DIGITS = 20;
constexpr long FRAME_NS = 16'000'000;
constexpr int PACE_CHECK_WRITES = 64;
// Cells that did not change but lie between two that did, closer than this,
// are sent again rather than moving the cursor over them.
constexpr int BRIDGE_CELLS = 6;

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

int last_used_row(const char (&cells)[base::SCREEN_ROWS][base::SCREEN_COLUMNS]) {
    for (int row = base::SCREEN_ROWS; row >= 1; --row) {
        for (char c : cells[row - 1])
            if (c != ' ') return row;
    }
    return 0;
}

// "60x12" where the terminal at standard output cannot hold the screen;
// empty where it can.
std::string size_too_small() {
    struct winsize size;
    // A terminal that gives no size (0x0) is taken to be large enough.
    if (::ioctl(STDOUT_FILENO, TIOCGWINSZ, &size) != 0 || size.ws_col == 0 || size.ws_row == 0 ||
        (size.ws_col >= base::SCREEN_COLUMNS && size.ws_row >= base::SCREEN_ROWS))
        return {};
    return std::to_string(size.ws_col) + "x" + std::to_string(size.ws_row);
}

std::string smaller_than_screen() {
    return "smaller than the " + std::to_string(base::SCREEN_COLUMNS) + "x" +
           std::to_string(base::SCREEN_ROWS) + " screen";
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
    if (std::string size = size_too_small(); !size.empty())
        return "the terminal is " + size + ", " + smaller_than_screen() + ": " + printed;
    return {};
}

} // namespace

Console& console() {
    static Console the_console;
    return the_console;
}

// Writes everything, retrying after signals. A failure is kept for
// console_close; a terminal that went away is not the run's concern.
void Console::put(const char* data, std::size_t size) {
    if (int code = write_whole(STDOUT_FILENO, data, size); code != 0 && write_error_ == 0)
        write_error_ = code;
}

// Puts a held number into the cells, and the cursor behind it where it
// stands there.
void Console::settle_field() {
    if (!field_.held) return;
    field_.held = false;
    int digits = format_decimal(&screen_[field_.row - 1][field_.column - 1], field_.value);
    if (field_.cursor_behind) {
        cursor_column_ = field_.column + digits;
        cursor_row_ = field_.row;
    }
}

void Console::emit(const char* data, std::size_t size) {
    std::memcpy(outgoing_ + outgoing_size_, data, size);
    outgoing_size_ += size;
}

void Console::emit_move(int column, int row) {
    if (terminal_column_ == column && terminal_row_ == row) return;
    outgoing_size_ += format_position(outgoing_ + outgoing_size_, column, row);
    terminal_column_ = column;
    terminal_row_ = row;
}

void Console::emit_row_changes(int row) {
    const char* want = screen_[row - 1];
    char* have = shown_[row - 1];
    int column = 0;
    while (column < base::SCREEN_COLUMNS) {
        while (column < base::SCREEN_COLUMNS && want[column] == have[column]) ++column;
        if (column == base::SCREEN_COLUMNS) return;
        int start = column;
        int end = column + 1; // one past the last changed cell of the span
        for (int c = end; c < base::SCREEN_COLUMNS && c - end < BRIDGE_CELLS; ++c) {
            if (want[c] != have[c]) end = c + 1;
        }
        emit_move(start + 1, row);
        emit(want + start, static_cast<std::size_t>(end - start));
        std::memcpy(have + start, want + start, static_cast<std::size_t>(end - start));
        terminal_column_ = end + 1 > base::SCREEN_COLUMNS ? 0 : end + 1;
        column = end;
    }
}

// Brings the terminal up to date with the screen in memory.
void Console::update() {
    settle_field();
    if (!is_live_) return;
    // A stop that lands inside the write leaves the terminal in doubt: the
    // whole screen goes again, before the program goes on to wait.
    do {
        outgoing_size_ = 0;
        if (repaint_requested_ != 0 || !shown_known_) {
            repaint_requested_ = 0;
            parked_ = 0;
            emit("\x1b[H\x1b[2J", 7);
            std::memset(shown_, ' ', sizeof shown_);
            shown_known_ = true;
            terminal_column_ = 1;
            terminal_row_ = 1;
        }
        for (int row = 1; row <= base::SCREEN_ROWS; ++row) {
            if (std::memcmp(screen_[row - 1], shown_[row - 1], base::SCREEN_COLUMNS) != 0)
                emit_row_changes(row);
        }
        // The terminal's cursor goes where ours is, also after the last
        // column, where a terminal would otherwise wrap on its own terms.
        emit_move(cursor_column_ > base::SCREEN_COLUMNS ? base::SCREEN_COLUMNS : cursor_column_,
                  cursor_row_);
        int below = last_used_row(shown_) + 1;
        if (below < cursor_row_ + 1) below = cursor_row_ + 1;
        park_row_ = below > base::SCREEN_ROWS ? base::SCREEN_ROWS : below;
        put(outgoing_, outgoing_size_);
    } while (repaint_requested_ != 0);
    ::clock_gettime(CLOCK_MONOTONIC, &last_update_);
    writes_until_check_ = PACE_CHECK_WRITES;
}

void Console::update_if_due() {
    writes_until_check_ = PACE_CHECK_WRITES;
    if (repaint_requested_ == 0) {
        struct timespec now;
        ::clock_gettime(CLOCK_MONOTONIC, &now);
        long elapsed = (now.tv_sec - last_update_.tv_sec) * 1'000'000'000L +
                       (now.tv_nsec - last_update_.tv_nsec);
        if (elapsed < FRAME_NS) return;
    }
    update();
}

// Moves to the start of the next row; past the last row the screen scrolls
// up by one, as a text console does.
void Console::advance_row() {
    cursor_column_ = 1;
    if (cursor_row_ < base::SCREEN_ROWS) {
        ++cursor_row_;
        return;
    }
    std::memmove(screen_[0], screen_[1], sizeof screen_ - sizeof screen_[0]);
    std::memset(screen_[base::SCREEN_ROWS - 1], ' ', base::SCREEN_COLUMNS);
}

std::string Console::open() {
    std::string reason;
    is_live_ = false;
    if (::isatty(STDOUT_FILENO) == 1) {
        reason = reason_not_live();
        is_live_ = reason.empty();
    }
    is_open_ = true;
    std::memset(screen_, ' ', sizeof screen_);
    cursor_column_ = 1;
    cursor_row_ = 1;
    field_ = NumberField();
    shown_known_ = false;
    return reason;
}

void Console::clear() {
    if (!is_open_) return;
    field_.held = false;
    std::memset(screen_, ' ', sizeof screen_);
    cursor_column_ = 1;
    cursor_row_ = 1;
    // Whatever else the terminal shows goes too.
    shown_known_ = false;
    count_write();
}

void Console::place(int column, int row) {
    if (!is_open_) return;
    if (column < 1) column = 1;
    if (column > base::SCREEN_COLUMNS) column = base::SCREEN_COLUMNS;
    if (row < 1) row = 1;
    if (row > base::SCREEN_ROWS) row = base::SCREEN_ROWS;
    // The cursor leaves a held field: settled later, it must not come back.
    field_.cursor_behind = false;
    cursor_column_ = column;
    cursor_row_ = row;
}

void Console::write(std::string_view text) {
    if (!is_open_) return;
    settle_field();
    for (char c : text) {
        if (c == '\n') {
            advance_row();
            continue;
        }
        if (cursor_column_ > base::SCREEN_COLUMNS) advance_row();
        screen_[cursor_row_ - 1][cursor_column_ - 1] = c;
        ++cursor_column_;
    }
    count_write();
}

void Console::write_number(std::uint64_t value) {
    if (!is_open_) return;
    if (field_.held) {
        // Placed on the field again (the cursor is not behind its digits).
        if (!field_.cursor_behind && field_.column == cursor_column_ && field_.row == cursor_row_ &&
            value >= field_.value) {
            field_.value = value;
            field_.cursor_behind = true;
            count_write();
            return;
        }
        settle_field();
    }
    if (cursor_column_ + MOST_DIGITS - 1 <= base::SCREEN_COLUMNS) {
        field_ = NumberField{true, true, cursor_column_, cursor_row_, value};
        count_write();
        return;
    }
    // Too near the row's end to hold: the digits may run on to the next row.
    char text[MOST_DIGITS];
    write(std::string_view(text, static_cast<std::size_t>(format_decimal(text, value))));
}

void Console::new_line() {
    write("\n");
}

void Console::flush() {
    if (is_live_) update();
}

void Console::keep_pace() {
    if (is_live_) update_if_due();
}

std::string Console::dump() {
    settle_field();
    std::string out;
    int last = last_used_row(screen_);
    for (int row = 1; row <= last; ++row) {
        int end = base::SCREEN_COLUMNS;
        while (end > 0 && screen_[row - 1][end - 1] == ' ') --end;
        out.append(screen_[row - 1], static_cast<std::size_t>(end));
        out.push_back('\n');
    }
    return out;
}

std::string Console::close() {
    if (!is_open_) return {};
    std::string text;
    if (is_live_) {
        // A terminal made smaller during the run cannot hold the screen in
        // place: the final screen goes out whole, as a dump, below a clear.
        std::string size = size_too_small();
        if (size.empty()) {
            update();
            is_open_ = false;
            return {};
        }
        closing_note_ = "the terminal was made " + size + " during the run, " +
                        smaller_than_screen() + ": the final screen is printed above";
        text = "\x1b[H\x1b[2J";
    }
    is_open_ = false;
    write_error_ = 0;
    text += dump();
    put(text.data(), text.size());
    return write_error_ != 0 ? std::strerror(write_error_) : std::string();
}

void Console::write_aside(int first_row, const std::vector<std::string>& lines) {
    if (!is_open_ || !is_live_) return;
    settle_field();
    int row = first_row;
    for (const std::string& line : lines) {
        if (row > base::SCREEN_ROWS) break;
        std::memset(screen_[row - 1], ' ', base::SCREEN_COLUMNS);
        std::memcpy(screen_[row - 1], line.data(),
                    line.size() < base::SCREEN_COLUMNS ? line.size() : base::SCREEN_COLUMNS);
        ++row;
    }
    update();
}

void Console::clear_aside(int first_row) {
    if (!is_open_ || !is_live_) return;
    settle_field();
    for (int row = first_row; row <= base::SCREEN_ROWS; ++row)
        std::memset(screen_[row - 1], ' ', base::SCREEN_COLUMNS);
    update();
}

void Console::hold(std::string_view message) {
    EndingSignalsHeld held;
    held_ += message;
}

std::string Console::take_held() {
    EndingSignalsHeld held;
    return std::exchange(held_, {});
}

void Console::emergency_release() {
    write_whole(STDERR_FILENO, held_.data(), held_.size());
}

void Console::emergency_park() {
    if (!is_open_ || !is_live_) return;
    repaint_requested_ = 1;
    // Parked once for the shell (the run was stopped), the terminal is the
    // shell's until the screen is drawn again: its lines stand below the
    // screen by then, and the cursor stays behind them.
    if (parked_ != 0) return;
    parked_ = 1;
    char buffer[32];
    put(buffer, format_position(buffer, 1, park_row_));
}

void Console::status_line(std::string_view text) {
    if (::isatty(STDERR_FILENO) != 1) return;
    // A carriage return and blanks over the rest of the last one: no escape
    // sequence, so that a dumb terminal shows it too.
    std::string line(1, '\r');
    line.append(text);
    if (text.size() < status_line_length_) line.append(status_line_length_ - text.size(), ' ');
    status_line_length_ = std::max<std::size_t>(text.size(), 1);
    write_whole(STDERR_FILENO, line.data(), line.size());
}

void Console::status_line_clear() {
    if (status_line_length_ == 0) return;
    std::string blank(1, '\r');
    blank.append(status_line_length_, ' ');
    blank.push_back('\r');
    status_line_length_ = 0;
    write_whole(STDERR_FILENO, blank.data(), blank.size());
}

void Console::status_line_end() {
    if (status_line_length_ == 0) return;
    status_line_length_ = 0;
    ssize_t ignored = ::write(STDERR_FILENO, "\n", 1);
    (void)ignored;
}

} // namespace platform
