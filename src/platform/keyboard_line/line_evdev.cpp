/*
 * Sends typematic parameters as repeat-rate changes on a grabbed input event node and turns the
 * key events read back into bytes. Opening the line registers the signal handlers, checks and
 * grabs the node, then publishes its descriptor and original rate in globals that the handlers
 * work from. Settings are spaced by PACING, and once one has gone out, waits for keys are bounded
 * in time. The first failure is kept and stops further settings, while closing releases the node.
 */
#include "line_evdev.hpp"

#include "../signals.hpp"
#include "sysfs.hpp"

#include <algorithm>
#include <array>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <linux/input.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace platform {
namespace {

// The keyboard driver's tables: the parameter's rate bits 0-4 pick a period,
// its delay bits 5-6 a delay; a requested value is rounded up to the next
// entry.
constexpr std::array<int, 32> PERIOD_MS{33,  37,  42,  46,  50,  54,  58,  63,  67,  75,  83,
                                        92,  100, 109, 116, 125, 133, 149, 167, 182, 200, 217,
                                        232, 250, 270, 303, 333, 370, 400, 435, 470, 500};
constexpr std::array<int, 4> DELAY_MS{250, 500, 750, 1000};

// What the signal handlers need, set while a node is grabbed: the only
// state shared across the process.
volatile sig_atomic_t emergency_fd = -1;
unsigned int emergency_rep[2];
volatile sig_atomic_t grab_released = 0; // while stopped
volatile sig_atomic_t regrab_failed = 0; // the node was taken while stopped

std::string errno_text(int error) {
    return std::strerror(error);
}

} // namespace

void evdev_emergency_restore() noexcept {
    const int fd = emergency_fd;
    if (fd < 0) return;
    ::ioctl(fd, EVIOCSREP, emergency_rep);
    ::ioctl(fd, EVIOCGRAB, 0);
    // With the descriptor cleared, a second call returns at once.
    emergency_fd = -1;
}

void evdev_stop() noexcept {
    const int fd = emergency_fd;
    if (fd < 0 || grab_released) return;
    ::ioctl(fd, EVIOCGRAB, 0);
    grab_released = 1;
}

void evdev_resume() noexcept {
    const int fd = emergency_fd;
    if (fd < 0 || !grab_released) return;
    // A failed grab is only recorded here; usable() turns it into a message outside the signal
    // handler.
    if (::ioctl(fd, EVIOCGRAB, 1) != 0) regrab_failed = 1;
    grab_released = 0;
}

RepeatValues repeat_values_for(std::uint8_t parameter) {
    // Parameter 0x2B picks delay entry 1 and period entry 11, giving 499 and 91 ms; bit 7 is
    // ignored.
    return {DELAY_MS[(parameter >> 5) & 0x03] - 1, PERIOD_MS[parameter & 0x1F] - 1};
}

std::string find_at_keyboard(const std::string& sysfs_input) {
    DIR* dir = ::opendir(sysfs_input.c_str());
    if (!dir) return {};
    std::vector<std::string> nodes;
    while (const dirent* entry = ::readdir(dir)) {
        const std::string name = entry->d_name;
        if (name.rfind("event", 0) != 0) continue;
        const std::string device = read_sysfs_line(sysfs_input + "/" + name + "/device/name");
        if (device == "AT Translated Set 2 keyboard" || device == "AT Raw Set 2 keyboard")
            nodes.push_back(name);
    }
    ::closedir(dir);
    if (nodes.empty()) return {};
    // Lowest number first: the built-in port's keyboard comes up first.
    std::sort(nodes.begin(), nodes.end(), [](const std::string& a, const std::string& b) {
        // Comparing lengths first puts event9 before event10, which plain text order would
        // reverse.
        return a.size() != b.size() ? a.size() < b.size() : a < b;
    });
    return "/dev/input/" + nodes.front();
}

// The grab is the last step that can be refused, and each refusal after the node is opened closes
// it first, so a failed open holds neither descriptor nor grab.
std::unique_ptr<EvdevLine> EvdevLine::open(const std::optional<std::string>& path,
                                           std::string& error) {
    const auto refuse = [&](std::string why) {
        error = std::move(why);
        return std::unique_ptr<EvdevLine>();
    };
    // Before the grab: a signal while the node is taken gives it back.
    on_emergency(evdev_emergency_restore);
    on_stop(evdev_stop, evdev_resume);
    // An empty path counts as none and starts the search too.
    std::string node = path.value_or("");
    if (node.empty()) {
        node = find_at_keyboard();
        if (node.empty())
            return refuse("no AT keyboard found (no \"AT ... Set 2 keyboard\" in "
                          "/sys/class/input); name its event node: --link evdev=PATH");
    }
    // Nonblocking, so that read_key() gets EAGAIN from a drained node and does its waiting in
    // poll(), which takes a time limit.
    const int fd = ::open(node.c_str(), O_RDWR | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0) {
        const int code = errno;
        if (code == EACCES || code == EPERM)
            return refuse("cannot open " + node +
                          ": permission denied; add the user to group \"input\" "
                          "(then log in again) or run as root");
        return refuse("cannot open " + node + ": " + errno_text(code));
    }
    int version = 0;
    // The size is rounded up to whole words: with 64-bit longs and EV_MAX at 31, (31 + 64) / 64
    // gives one word, enough for bits 0 to 31.
    std::array<unsigned long, (EV_MAX + 8 * sizeof(unsigned long)) / (8 * sizeof(unsigned long))>
        types{};
    if (::ioctl(fd, EVIOCGVERSION, &version) < 0 ||
        ::ioctl(fd, EVIOCGBIT(0, sizeof types), types.data()) < 0) {
        ::close(fd);
        return refuse(node + " is not an input event node");
    }
    const auto has = [&](int type) {
        return (types[type / (8 * sizeof(unsigned long))] >> (type % (8 * sizeof(unsigned long)))) &
               1;
    };
    unsigned int rep[2] = {0, 0};
    // The rate read here is the one put back at the end, so a node that cannot report it is
    // refused before anything is changed.
    if (!has(EV_KEY) || !has(EV_REP) || ::ioctl(fd, EVIOCGREP, rep) < 0) {
        ::close(fd);
        return refuse(node + " is not a keyboard with a typematic rate");
    }
    if (::ioctl(fd, EVIOCGRAB, 1) < 0) {
        // Saved before close(), which may overwrite errno.
        const int code = errno;
        ::close(fd);
        if (code == EBUSY)
            return refuse(node + " is grabbed by another program; stop it and try again");
        return refuse("cannot grab " + node + ": " + errno_text(code));
    }
    emergency_rep[0] = rep[0];
    emergency_rep[1] = rep[1];
    grab_released = 0;
    regrab_failed = 0;
    // Set after the rate and flags, because the handlers take a nonnegative descriptor as leave to
    // use them.
    emergency_fd = fd;
    return std::unique_ptr<EvdevLine>(
        new EvdevLine(fd, node, {static_cast<int>(rep[0]), static_cast<int>(rep[1])}));
}

EvdevLine::EvdevLine(int fd, std::string path, RepeatValues original)
    : fd_(fd), path_(std::move(path)), original_(original) {}

EvdevLine::~EvdevLine() {
    close();
}

// Keeps the first reason; later failures do not replace it.
void EvdevLine::fail(std::string why) {
    if (failure_.empty()) failure_ = std::move(why);
}

bool EvdevLine::usable() {
    if (regrab_failed) fail(path_ + " was grabbed by another program while this run was stopped");
    return fd_ >= 0 && !failed();
}

void EvdevLine::set_typematic(std::uint8_t parameter) {
    if (!usable()) return;
    // The wait counts from the last setting, so time already spent is not added: 20 ms after it,
    // about 40 ms remain. The first setting goes out at once.
    if (last_setting_) std::this_thread::sleep_until(*last_setting_ + PACING);

    RepeatValues values = repeat_values_for(parameter);
    // A delay equal to the stored one is dropped by the input layer, so only
    // the period goes to the driver: one change, one setting on the wire.
    unsigned int current[2] = {0, 0};
    // With 500 ms stored and 499 wanted, 500 is sent and dropped as unchanged. The period, say 91
    // against a stored 92, still differs and goes through.
    if (::ioctl(fd_, EVIOCGREP, current) == 0 &&
        static_cast<int>(current[0]) == values.delay_ms + 1)
        values.delay_ms += 1;
    const unsigned int rep[2] = {static_cast<unsigned int>(values.delay_ms),
                                 static_cast<unsigned int>(values.period_ms)};
    if (::ioctl(fd_, EVIOCSREP, rep) < 0)
        fail("typematic setting refused on " + path_ + ": " + errno_text(errno));
    last_setting_ = std::chrono::steady_clock::now();
}

std::optional<std::uint8_t> EvdevLine::read_key() {
    std::optional<std::chrono::steady_clock::time_point> answer_deadline;
    // One read can queue several keys, and these are handed out before the node is read again.
    while (keys_.empty()) {
        if (!usable()) return std::nullopt;
        std::array<input_event, 64> events;
        const ssize_t got = ::read(fd_, events.data(), sizeof events);
        if (got < 0 && (errno == EAGAIN || errno == EINTR)) {
            // A signal (a stop and continue) starts the bound afresh: the
            // time stopped is no time the touchpad had to answer.
            if (errno == EINTR) answer_deadline = std::nullopt;
            // Until a setting has gone out, poll() waits without limit.
            int wait = -1;
            if (last_setting_) {
                const auto now = std::chrono::steady_clock::now();
                // Set at the first empty read of this call and kept across passes, so events that
                // decode to no key do not extend the wait.
                if (!answer_deadline) answer_deadline = now + ANSWER_BOUND;
                if (now >= *answer_deadline) {
                    fail("no answer letter from the touchpad on " + path_ + " within " +
                         std::to_string(ANSWER_BOUND.count() / 1000) +
                         " s of the last setting (a key the kernel swallowed?)");
                    return std::nullopt;
                }
                // The cast drops fractions of a millisecond. With 0.4 ms left it gives 0, and the
                // added 1 keeps poll() from returning at once in a busy loop until the deadline.
                wait = static_cast<int>(std::chrono::duration_cast<std::chrono::milliseconds>(
                                            *answer_deadline - now)
                                            .count()) +
                       1;
            }
            pollfd p{fd_, POLLIN, 0};
            if (::poll(&p, 1, wait) < 0) {
                // An interrupted wait simply goes round again; after another error, usable() ends
                // the loop on the next pass.
                if (errno != EINTR) fail("waiting on " + path_ + ": " + errno_text(errno));
                answer_deadline = std::nullopt;
            }
            continue;
        }
        if (got <= 0) {
            fail(got == 0 || errno == ENODEV ? path_ + " went away"
                                             : "reading " + path_ + ": " + errno_text(errno));
            return std::nullopt;
        }
        for (std::size_t i = 0; i < static_cast<std::size_t>(got) / sizeof(input_event); ++i) {
            if (events[i].type != EV_KEY) continue;
            // The decoder may take an event without yielding a byte, so the queue can still be
            // empty after a full batch and the loop reads on.
            if (auto c = decoder_.feed(events[i].code, events[i].value)) keys_.push_back(*c);
        }
    }
    const std::uint8_t key = keys_.front();
    keys_.pop_front();
    return key;
}

std::string EvdevLine::describe() const {
    return "EVDEV " + path_;
}

void EvdevLine::close() {
    if (fd_ < 0) return;
    // Cleared before the descriptor is closed, so a signal handler cannot act on a number that has
    // since been given to another file.
    emergency_fd = -1;
    // The user's own repeat rate comes back; paced like any setting, or the
    // driver would merge it into the last one.
    unsigned int current[2] = {0, 0};
    // The stored rate is compared first, so a run that left it unchanged closes without a setting
    // or a pacing wait.
    if (!failed() && ::ioctl(fd_, EVIOCGREP, current) == 0 &&
        (static_cast<int>(current[0]) != original_.delay_ms ||
         static_cast<int>(current[1]) != original_.period_ms)) {
        if (last_setting_) std::this_thread::sleep_until(*last_setting_ + PACING);
        const unsigned int rep[2] = {static_cast<unsigned int>(original_.delay_ms),
                                     static_cast<unsigned int>(original_.period_ms)};
        ::ioctl(fd_, EVIOCSREP, rep);
    }
    ::ioctl(fd_, EVIOCGRAB, 0);
    ::close(fd_);
    // Marks the line closed, so the destructor's call after an explicit close() does nothing.
    fd_ = -1;
}

} // namespace platform
