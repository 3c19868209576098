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
    std::chrono::steady_clock::time_point start_; // when the count last changed
    std::size_t shown_ = 0;                       // the count then
    double fastest_read_ = -1;                    // seconds; -1 until a read is timed
    std::size_t written_ = 0;                     // length of the text on the read's row now
};

// "1:05": minutes and seconds, rounded up, for the time left.
std::string minutes_and_seconds(double seconds);

} // namespace control
