// The download's and the read-back's progress as the operator sees it: the
// captions and counters on their screen rows, a read's time left, and the
// verify's verdict where its count stood. Without a screen (a read-back for
// a listing), a read's progress is one line on standard error.
#pragma once

#include "../device/link.hpp"
#include "../device/progress.hpp"

#include <chrono>
#include <cstddef>
#include <string>

namespace control {

// The pace of a read, from the times its count went up. The time left is
// the reads still to go at the pace of the fastest read so far: a run
// stopped (Ctrl-Z) and continued lengthens one read, not the estimate. A
// first read alone may be the one a stop lengthened, so it lowers the
// estimate in force until then (the frame pause), and only a second read
// can raise it.
class ReadPace {
public:
    using Clock = std::chrono::steady_clock;

    explicit ReadPace(Clock::time_point start) : last_(start) {}
    // The count went up to `done` at `now`.
    void count(std::size_t done, Clock::time_point now);
    // Seconds for the reads from the count on to `total`; `untimed` is what
    // a read costs until one has been timed.
    double seconds_left(std::size_t total, double untimed) const;

private:
    Clock::time_point last_; // when the count last changed
    std::size_t done_ = 0;   // the count then
    double fastest_ = -1;    // seconds a read; -1 until a read is timed
    int timed_ = 0;          // the times the count went up, up to 2
};

class ScreenProgress : public device::Progress {
public:
    // The frame pause of `link` is what a read costs until one has been timed.
    explicit ScreenProgress(const device::FrameLink& link) : link_(link) {}
    ~ScreenProgress() override;

    void begin(Stage stage, std::size_t total) override;
    void done(std::size_t done) override;
    void verdict(const std::string& text) override;

private:
    // Writes `text` over the whole row of the read.
    void replace_with(const std::string& text);

    const device::FrameLink& link_;
    Stage stage_ = Stage::addresses;
    int row_ = 0;
    std::string caption_;
    std::size_t total_ = 0;
    ReadPace pace_{ReadPace::Clock::now()};
    std::size_t written_ = 0; // length of the text on the read's row now
};

// "1:05": minutes and seconds, rounded up, for the time left.
std::string minutes_and_seconds(double seconds);

} // namespace control
