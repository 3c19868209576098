/*
 * Sounds tones through the first output that can be had, chosen at the first tone and kept for the
 * rest of the process. Turning a tone on flushes the screen, settles the output and then drives
 * it; turning it off goes through the same function that is registered for ending signals, guarded
 * by a flag that says a tone may be sounding.
 */
#include "speaker.hpp"

#include "console.hpp"
#include "signals.hpp"

#include <cstdio>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <initializer_list>
#include <linux/input.h>
#include <linux/kd.h>
#include <string>
#include <sys/ioctl.h>
#include <unistd.h>

namespace platform {
namespace {

enum class Kind { unknown, evdev, console_tone, bell, silent };

Kind kind = Kind::unknown;
int speaker_fd = -1;
// Set before the tone is started, so that a signal arriving between the two steps still turns the
// speaker off.
volatile bool sounding = false;

// KIOCSOUND takes a period in ticks of this clock, not a frequency: 440 Hz becomes 1193180 / 440 =
// 2711.
constexpr unsigned long PIT_HZ = 1193180;

bool has_tone(int fd) {
    // One bit for each sound code, rounded up to whole longs: with SND_MAX 7 and 64-bit longs, 71
    // / 64 gives one.
    unsigned long
        bits[(SND_MAX + 1 + 8 * sizeof(unsigned long) - 1) / (8 * sizeof(unsigned long))] = {};
    if (::ioctl(fd, EVIOCGBIT(EV_SND, sizeof bits), bits) < 0) return false;
    return (bits[SND_TONE / (8 * sizeof(unsigned long))] >>
            (SND_TONE % (8 * sizeof(unsigned long)))) &
           1;
}

int open_evdev_speaker() {
    DIR* dir = ::opendir("/dev/input");
    if (dir == nullptr) return -1;
    int found = -1;
    while (struct dirent* entry = ::readdir(dir)) {
        if (std::strncmp(entry->d_name, "event", 5) != 0) continue;
        char path[300];
        std::snprintf(path, sizeof path, "/dev/input/%s", entry->d_name);
        int fd = ::open(path, O_WRONLY | O_CLOEXEC | O_NONBLOCK);
        if (fd < 0) continue;
        if (has_tone(fd)) {
            // The descriptor stays open for the caller; devices without a tone are closed before
            // the next is tried.
            found = fd;
            break;
        }
        ::close(fd);
    }
    ::closedir(dir);
    return found;
}

int console_tone_fd() {
    for (int fd : {STDOUT_FILENO, STDIN_FILENO, STDERR_FILENO}) {
        int mode;
        // KDGETMODE succeeds only on a virtual console, so a terminal emulator is passed over
        // although isatty accepts it.
        if (::isatty(fd) && ::ioctl(fd, KDGETMODE, &mode) == 0) return fd;
    }
    return -1;
}

void settle() {
    if (kind != Kind::unknown) return;
    if ((speaker_fd = open_evdev_speaker()) >= 0) {
        kind = Kind::evdev;
    } else if ((speaker_fd = console_tone_fd()) >= 0) {
        kind = Kind::console_tone;
    } else if (::isatty(STDOUT_FILENO)) {
        kind = Kind::bell;
    } else {
        kind = Kind::silent;
    }
    // Only these two outputs hold a tone until told to stop; a bell ends by itself and needs no
    // cleanup.
    if (kind == Kind::evdev || kind == Kind::console_tone) on_emergency(speaker_emergency_off);
}

void evdev_tone(unsigned hertz) {
    struct input_event event;
    std::memset(&event, 0, sizeof event);
    event.type = EV_SND;
    event.code = SND_TONE;
    event.value = static_cast<int>(hertz);
    [[maybe_unused]] ssize_t n = ::write(speaker_fd, &event, sizeof event);
}

} // namespace

void speaker_tone_on(unsigned hertz) {
    // The tone is heard with the screen of its moment.
    console().flush();
    settle();
    switch (kind) {
    case Kind::evdev:
        sounding = true;
        evdev_tone(hertz);
        break;
    case Kind::console_tone:
        sounding = true;
        ::ioctl(speaker_fd, KIOCSOUND, hertz == 0 ? 0UL : PIT_HZ / hertz);
        break;
    // `sounding` stays false here, so turning the tone off does nothing.
    case Kind::bell: {
        [[maybe_unused]] ssize_t n = ::write(STDOUT_FILENO, "\a", 1);
        break;
    }
    default:
        break;
    }
}

void speaker_tone_off() {
    speaker_emergency_off();
}

void speaker_emergency_off() {
    if (!sounding) return;
    sounding = false;
    if (kind == Kind::evdev) evdev_tone(0);
    if (kind == Kind::console_tone) ::ioctl(speaker_fd, KIOCSOUND, 0UL);
}

} // namespace platform
