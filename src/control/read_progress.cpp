#include "read_progress.hpp"

#include "../base/screen_layout.hpp"
#include "../platform/console.hpp"

#include <algorithm>
#include <cmath>

namespace control {

namespace {

bool is_read(device::Progress::Stage stage) {
    return stage == device::Progress::Stage::verify || stage == device::Progress::Stage::read_back;
}

} // namespace

std::string minutes_and_seconds(double seconds) {
    long whole = std::lround(std::ceil(seconds < 0 ? 0 : seconds));
    std::string secs = std::to_string(whole % 60);
    return std::to_string(whole / 60) + ":" + (secs.size() < 2 ? "0" : "") + secs;
}

void ReadPace::count(std::size_t done, Clock::time_point now) {
    if (done <= done_) return;
    double step =
        std::chrono::duration<double>(now - last_).count() / static_cast<double>(done - done_);
    if (fastest_ < 0 || step < fastest_) fastest_ = step;
    if (timed_ < 2) ++timed_;
    last_ = now;
    done_ = done;
}

double ReadPace::seconds_left(std::size_t total, double untimed) const {
    double per_read = timed_ == 0 ? untimed : timed_ == 1 ? std::min(fastest_, untimed) : fastest_;
    return per_read * static_cast<double>(total > done_ ? total - done_ : 0);
}

void ScreenProgress::begin(Stage stage, std::size_t total) {
    stage_ = stage;
    total_ = total;
    pace_ = ReadPace(ReadPace::Clock::now());
    written_ = 0;
    switch (stage) {
    case Stage::addresses:
        row_ = base::ADDRESS_ROW;
        caption_ = "COMPUTING ADDRESS";
        break;
    case Stage::bytes:
        row_ = base::TRANSFER_ROW;
        caption_ = "BYTES TRANSFERED";
        break;
    case Stage::verify:
        // On the row below the download's.
        row_ = base::FIRST_FREE_ROW;
        caption_ = "BYTES VERIFIED";
        return;
    case Stage::read_back:
        row_ = base::ADDRESS_ROW;
        caption_ = "BYTES READ BACK";
        return;
    }
    platform::console().place(1, row_);
    platform::console().write(caption_);
}

void ScreenProgress::done(std::size_t done) {
    if (!is_read(stage_)) {
        platform::console().place(base::PROGRESS_COLUMN, row_);
        platform::console().write_number(done);
        return;
    }
    pace_.count(done, ReadPace::Clock::now());
    std::string left =
        minutes_and_seconds(pace_.seconds_left(total_, link_.frame_pause_ms() / 1000.0));
    std::string text = caption_;
    text.resize(base::PROGRESS_COLUMN - 1, ' ');
    text += std::to_string(done) + " OF " + std::to_string(total_) + ", " + left + " LEFT";
    replace_with(text);
}

void ScreenProgress::verdict(const std::string& text) {
    replace_with(text);
}

ScreenProgress::~ScreenProgress() {
    // The screen printed at the end says it all again.
    if (platform::console().is_open())
        platform::console().status_line_clear();
    else
        platform::console().status_line_end();
}

void ScreenProgress::replace_with(const std::string& text) {
    platform::Console& console = platform::console();
    // Without a screen (a read-back for a listing), on the terminal's last line.
    if (!console.is_open()) {
        console.status_line(text);
        return;
    }
    // A screen printed only at the end (a plain or small terminal, standard
    // output in a file) shows nothing of a read that lasts a minute: the
    // operator at the terminal sees it on that line meanwhile.
    if (!console.is_live()) console.status_line(text);
    // Over whatever a longer text left on the row before; the cursor then
    // stands behind the text, where the status message follows from.
    if (text.size() < written_) {
        console.place(1, row_);
        console.write(std::string(written_, ' '));
    }
    console.place(1, row_);
    console.write(text);
    written_ = text.size();
}

} // namespace control
