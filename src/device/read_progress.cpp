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
    // Until a read has been timed, a read costs its frame pause and the wire.
    double per_read = frame_pause_ms() / 1000.0;
    if (done > 0)
        per_read =
            std::chrono::duration<double>(std::chrono::steady_clock::now() - start_).count() /
            static_cast<double>(done);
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
