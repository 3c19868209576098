// The text console: an 80x25 screen kept in memory, which is the truth.
// On a terminal that can place the cursor and holds the whole screen, the
// terminal is brought up to date from it, sending only the cells that
// changed; otherwise the final screen is printed as a plain dump at the end
// of the run. The console alone knows which of the two the run has.
#pragma once

#include "../base/screen_layout.hpp"

#include <csignal>
#include <cstdint>
#include <ctime>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace platform {

class Console {
public:
    // Starts the console and settles how it is shown: live where standard
    // output is a terminal that can address the cursor (TERM set and not
    // "dumb") and has at least 80x25 cells; otherwise kept for close().
    // Returns why a terminal at standard output is not drawn live, in words
    // for the user; empty when it is, or when standard output is no terminal.
    std::string open();
    bool is_open() const { return is_open_; }
    // True while the screen is drawn live on a terminal.
    bool is_live() const { return is_open_ && is_live_; }

    void clear();
    void place(int column, int row);
    void write(std::string_view text);
    // A counter written over itself again and again (the line counter, the
    // progress counters) costs no formatting: its digits are made when the
    // screen is shown or read.
    void write_number(std::uint64_t value);
    void new_line();

    // Brings the terminal up to date now. Whatever may wait (a pause, a
    // keystroke, a tone, a read that would block, a slow keyboard line)
    // calls this first, so the screen is never behind while the program
    // waits. Between waits the terminal is brought up to date at most once a
    // display frame, from the writes themselves.
    void flush();

    // For long work that writes nothing for a while: brings the terminal up
    // to date when a display frame has passed since it last was.
    void keep_pace();

    // Ends the console. A live screen stays as it is, cursor and all;
    // otherwise rows 1 to the last row with text go to standard output, each
    // without trailing blanks and ended by a new line. Gives why that write
    // failed (standard output is /dev/full), empty when it did not.
    std::string close();
    // Why close() printed a live screen as a dump (the terminal was made
    // too small for it during the run), in words for the user; empty where
    // it did not. Handed over once.
    std::string take_closing_note() { return std::exchange(closing_note_, {}); }

    // On a live screen only: `lines` on the rows from `first_row` down (cut
    // at the last column and the last row), beside the run's own text; the
    // cursor stays where it is. clear_aside blanks those rows again. A
    // screen that is printed at the end never holds them.
    void write_aside(int first_row, const std::vector<std::string>& lines);
    void clear_aside(int first_row);

    // Work that draws no screen (a read-back whose listing goes to standard
    // output) shows its progress as one line on standard error, written over
    // itself, where standard error is a terminal; nothing elsewhere, so that
    // a log stays clean. status_line_end leaves the last one standing.
    void status_line(std::string_view text);
    void status_line_end();

    // The screen as close() would print it.
    std::string dump();

    // What the run says on standard error while the screen is drawn live
    // waits here, so that it does not write over the screen, until the
    // screen is closed; take_held hands it over and forgets it.
    // A signal that ends the run prints what is held (emergency_release),
    // so the text changes only with the ending signals held.
    void hold(std::string_view message);
    const std::string& held() const { return held_; }
    std::string take_held();

    // For signal handlers (async-signal-safe). Park: leave the terminal's
    // cursor below the text it shows, for the shell's lines when the run is
    // stopped or ends. Repaint: the terminal was taken away; the next update
    // (on the main path) draws the whole screen again.
    void emergency_park();
    // For a signal that ends the run: what is held goes to standard error,
    // as the run's own end would have printed it.
    void emergency_release();
    void repaint_later() { repaint_requested_ = 1; }

private:
    std::string held_; // the messages that wait for the screen to close
    std::string closing_note_;

    // A number written at the cursor is held here as a value until the
    // screen is shown or read, and a number written at the same place over
    // it just replaces the value: a counter that runs on every line is not
    // formatted on every line. Only a value at least as large replaces it,
    // as only that covers every digit of the one before; anything else
    // settles the field into the cells first. `cursor_behind` says the
    // cursor stands behind the field's digits, as after writing them (no
    // placement since).
    struct NumberField {
        bool held = false;
        bool cursor_behind = false;
        int column = 0;
        int row = 0;
        std::uint64_t value = 0;
    };

    void put(const char* data, std::size_t size);
    void settle_field();
    void emit(const char* data, std::size_t size);
    void emit_move(int column, int row);
    void emit_row_changes(int row);
    void update();
    void update_if_due();
    void count_write() {
        if (is_live_ && --writes_until_check_ <= 0) update_if_due();
    }
    void advance_row();

    char screen_[base::SCREEN_ROWS][base::SCREEN_COLUMNS] = {};
    int cursor_column_ = 1;
    int cursor_row_ = 1;
    bool is_open_ = false;
    bool is_live_ = false;
    NumberField field_;

    // What the terminal shows, cell by cell, and where its cursor stands
    // (column 0: not known, as after a write into the last column, where
    // terminals differ on whether the cursor has wrapped).
    char shown_[base::SCREEN_ROWS][base::SCREEN_COLUMNS] = {};
    bool shown_known_ = false;
    int terminal_column_ = 0;
    int terminal_row_ = 0;
    // Set by signal handlers: the terminal was someone else's for a while.
    volatile sig_atomic_t repaint_requested_ = 0;
    // Where a signal handler leaves the cursor: below what the terminal shows.
    volatile sig_atomic_t park_row_ = 1;
    // Set once parked there; cleared when the screen is drawn again.
    volatile sig_atomic_t parked_ = 0;

    // Updates come at most once a display frame while work goes on; the
    // clock is looked at only every so many writes, which keeps it off the
    // path of a counter that runs on every line.
    int writes_until_check_ = 64;
    struct timespec last_update_ = {0, 0};

    // The error of the first write to standard output that failed, 0 while
    // none has.
    volatile sig_atomic_t write_error_ = 0;

    // What one update sends; a full repaint of the screen fits several times.
    char outgoing_[8192] = {};
    std::size_t outgoing_size_ = 0;

    std::size_t status_line_length_ = 0; // 0: no status line stands on standard error
};

// The run's one console: the screen, the waits that bring it up to date and
// the signal handlers that park its cursor all reach the same one.
Console& console();

} // namespace platform
