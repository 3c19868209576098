#include "read_progress.hpp"

#include "../base/screen_layout.hpp"
#include "../platform/console.hpp"
#include "link.hpp"

#include <cmath>

ReadProgress::ReadProgress(int row, std::string caption, std::size_t total)
    : row_(row), caption_(std::move(caption)), total_(total),
      start_(std::chrono::steady_clock::now()) {}

std::string minutes_and_seconds(double seconds) {
    long whole = std::lround(std::ceil(seconds < 0 ? 0 : seconds));
    std::string secs = std::to_string(whole % 60);
    return std::to_string(whole / 60) + ":" + (secs.size() < 2 ? "0" : "") + secs;
}

void ReadProgress::show(std::size_t done) {
    // The time left is the read frames still to go at the pace of the
    // fastest read so far: a run stopped (Ctrl-Z) and continued lengthens
    // one read, not the estimate. Until a read has been timed, a read costs
    // its frame pause.
    auto now = std::chrono::steady_clock::now();
    if (done > shown_) {
        double step = std::chrono::duration<double>(now - start_).count() /
                      static_cast<double>(done - shown_);
        if (fastest_read_ < 0 || step < fastest_read_) fastest_read_ = step;
    }
    start_ = now;
    shown_ = done;
    double per_read = fastest_read_ >= 0 ? fastest_read_ : frame_pause_ms() / 1000.0;
    std::string left = minutes_and_seconds(per_read * static_cast<double>(total_ - done));
    std::string text = caption_;
    text.resize(PROGRESS_COLUMN - 1, ' ');
    text += std::to_string(done) + " OF " + std::to_string(total_) + ", " + left + " LEFT";
    replace_with(text);
}

ReadProgress::~ReadProgress() {
    platform::console_status_line_end();
}

void ReadProgress::replace_with(const std::string& text) {
    // Without a screen (a read-back for a listing), on the terminal's last line.
    if (!platform::console_is_open()) {
        platform::console_status_line(text);
        return;
    }
    // Over whatever a longer text left on the row before; the cursor then
    // stands behind the text, where the status message follows from.
    if (text.size() < written_) {
        platform::console_place(1, row_);
        platform::console_write(std::string(written_, ' '));
    }
    platform::console_place(1, row_);
    platform::console_write(text);
    written_ = text.size();
}
