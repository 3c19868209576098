// The time left that a read-back or a verify shows: a stop (Ctrl-Z) and fg
// in any read, the first among them, never lengthen it.

#include "control/read_progress.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using control::minutes_and_seconds;
using control::ReadPace;
using std::chrono::milliseconds;

// The "time left" after each of the first reads of 100, each taking
// `read`, the one numbered `stopped` (none for 0) lengthened by a minute's
// stop; a read costs `pause` until one has been timed.
std::vector<std::string> shown_left(milliseconds read, int stopped, double pause) {
    ReadPace::Clock::time_point now{};
    ReadPace pace(now);
    std::vector<std::string> shown{minutes_and_seconds(pace.seconds_left(100, pause))};
    for (int done = 1; done <= 8; ++done) {
        now += read;
        if (done == stopped) now += std::chrono::minutes(1);
        pace.count(static_cast<std::size_t>(done), now);
        shown.push_back(minutes_and_seconds(pace.seconds_left(100, pause)));
    }
    return shown;
}

TEST(ReadProgress, AStopAndFgDoNotLengthenTheTimeLeft) {
    struct Case {
        milliseconds read;
        double pause;
        std::vector<std::string> left; // before the first read, then after each
    } cases[] = {
        // Reads slower than the frame pause: the estimate rises to their
        // pace with the second read.
        {milliseconds(300),
         0.25,
         {"0:25", "0:25", "0:30", "0:30", "0:29", "0:29", "0:29", "0:28", "0:28"}},
        // Faster ones lower it with the first.
        {milliseconds(100),
         0.25,
         {"0:25", "0:10", "0:10", "0:10", "0:10", "0:10", "0:10", "0:10", "0:10"}},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(shown_left(c.read, 0, c.pause), c.left) << c.read.count();
        for (int stopped : {1, 2, 5}) {
            // As without the stop; but a stopped first read may not lower
            // the estimate, which stays the frame pause's until the second.
            std::vector<std::string> left = c.left;
            if (stopped == 1) left[1] = left[0];
            EXPECT_EQ(shown_left(c.read, stopped, c.pause), left)
                << c.read.count() << " ms a read, stopped in read " << stopped;
        }
    }
}

} // namespace
