// The progress of a read-back on one screen row: the caption, the bytes
// read so far at the counters' column, the total and the time left.
#pragma once

#include <chrono>
#include <cstddef>
#include <string>

class ReadProgress {
public:
    ReadProgress(int row, std::string caption, std::size_t total);
    ~ReadProgress();
    ReadProgress(const ReadProgress&) = delete;
    ReadProgress& operator=(const ReadProgress&) = delete;
    // `done` bytes of the total have been read.
    void show(std::size_t done);
    // Writes `text` over the whole row: the verdict where the count stood.
    void replace_with(const std::string& text);

private:
    int row_;
    std::string caption_;
    std::size_t total_;
    std::chrono::steady_clock::time_point start_; // when the count last changed
    std::size_t shown_ = 0;                       // the count then
    double fastest_read_ = -1;                    // seconds; -1 until a read is timed
    std::size_t written_ = 0; // length of the text on the row now
};

// "1:05": minutes and seconds, rounded up, for the time left.
std::string minutes_and_seconds(double seconds);
