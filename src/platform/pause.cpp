#include "pause.hpp"

#include "console.hpp"

#include <cerrno>
#include <ctime>

namespace platform {

void pause_ms(unsigned milliseconds) {
    console().flush();
    struct timespec deadline;
    ::clock_gettime(CLOCK_MONOTONIC, &deadline);
    deadline.tv_sec += milliseconds / 1000;
    deadline.tv_nsec += static_cast<long>(milliseconds % 1000) * 1000000L;
    if (deadline.tv_nsec >= 1000000000L) {
        deadline.tv_nsec -= 1000000000L;
        ++deadline.tv_sec;
    }
    // After a signal (the run may have been stopped and continued), the
    // screen may need drawing again before the pause goes on.
    while (::clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &deadline, nullptr) == EINTR)
        console().flush();
}

} // namespace platform
