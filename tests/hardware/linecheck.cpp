// Guest side of the QEMU line check: drives a real keyboard-line backend
// directly, without the tool. It sends every typematic parameter once (the
// harness checks them on the wire), waits for the operator's Shift + Load,
// writes a block into the device with a write frame, reads part of it back
// with read frames, and ends loading mode. Prints one result line.
//
// linecheck serio|evdev [wire] [count N]   the check
// linecheck serio hang                      takes the port and waits for a
//                                           signal (emergency restore check)
// linecheck restore                         gives serio0 back by hand
// linecheck rate                            prints the AT keyboard's repeat
//                                           delay and period (ms)
// linecheck grab                            grabs the AT keyboard and lets it
//                                           go: fails while another holds it
#include "line_evdev.hpp"
#include "line_serio.hpp"

#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <linux/input.h>
#include <memory>
#include <string>
#include <sys/ioctl.h>
#include <unistd.h>

namespace {

using Clock = std::chrono::steady_clock;
platform::KeyboardLine* line = nullptr;

double ms_since(Clock::time_point t) {
    return std::chrono::duration<double, std::milli>(Clock::now() - t).count();
}

void on_signal(int signal) {
    platform::serio_emergency_restore();
    std::signal(signal, SIG_DFL);
    std::raise(signal);
}

void data_byte(std::uint8_t b) {
    line->set_typematic(b & 0x7F);
    line->set_typematic(b >> 7);
}

void frame(std::uint16_t address, std::uint8_t c2, std::uint8_t c3, std::uint8_t c4,
           std::uint8_t c5) {
    for (std::uint8_t b : {static_cast<std::uint8_t>(address >> 8),
                           static_cast<std::uint8_t>(address), c2, c3, c4, c5})
        data_byte(b);
}

std::uint8_t pattern(int i) {
    return static_cast<std::uint8_t>(i * 37 + 5);
}

int letter_value(std::uint8_t key) {
    if (key >= 'a' && key <= 'p') return key - 'a';
    if (key >= 'A' && key <= 'P') return key - 'A';
    return -1;
}

} // namespace

int main(int argc, char** argv) {
    if (argc < 2) {
        std::fprintf(stderr, "usage: linecheck serio|evdev [wire] [count N] [hang]\n");
        return 2;
    }
    const std::string kind = argv[1];
    if (kind == "rate" || kind == "grab") {
        const std::string node = platform::find_at_keyboard();
        const int fd = node.empty() ? -1 : ::open(node.c_str(), O_RDONLY | O_CLOEXEC);
        if (fd < 0) {
            std::printf("LINECHECK FAILED: no AT keyboard\n");
            return 1;
        }
        unsigned int rep[2] = {0, 0};
        bool ok = kind == "rate" ? ::ioctl(fd, EVIOCGREP, rep) == 0
                                 : ::ioctl(fd, EVIOCGRAB, 1) == 0 && ::ioctl(fd, EVIOCGRAB, 0) == 0;
        if (kind == "rate") std::printf("%u/%u\n", rep[0], rep[1]);
        ::close(fd);
        return ok ? 0 : 1;
    }
    if (kind == "restore") {
        const auto outcome = platform::restore_keyboard();
        std::printf("LINECHECK RESTORE %s\n", outcome.message.c_str());
        return outcome.ok ? 0 : 1;
    }
    bool wire = false, hang = false;
    int count = 32;
    for (int i = 2; i < argc; ++i) {
        if (!std::strcmp(argv[i], "wire"))
            wire = true;
        else if (!std::strcmp(argv[i], "hang"))
            hang = true;
        else if (!std::strcmp(argv[i], "count") && i + 1 < argc)
            count = std::atoi(argv[++i]);
    }
    std::signal(SIGTERM, on_signal);
    std::signal(SIGINT, on_signal);

    std::unique_ptr<platform::KeyboardLine> owner;
    std::string error;
    if (kind == "serio")
        owner = platform::SerioLine::open(std::nullopt, error);
    else
        owner = platform::EvdevLine::open(std::nullopt, error);
    if (!owner) {
        std::printf("LINECHECK FAILED: %s\n", error.c_str());
        return 1;
    }
    line = owner.get();
    std::printf("LINECHECK LINK %s\n", line->describe().c_str());
    std::fflush(stdout);
    if (hang) {
        std::printf("LINECHECK HANGING\n");
        std::fflush(stdout);
        for (;;) ::pause();
    }

    if (wire) {
        const auto t = Clock::now();
        for (int p = 0; p < 0x80; ++p) line->set_typematic(static_cast<std::uint8_t>(p));
        std::printf("LINECHECK WIRE 128 settings in %.0f ms\n", ms_since(t));
    }

    std::printf("PRESS (SHIFT + LOAD) ON THE DEVICE\n");
    std::fflush(stdout);
    for (;;) {
        const auto key = line->read_key();
        if (!key) {
            std::printf("LINECHECK FAILED: input ended before Y\n");
            return 1;
        }
        if (*key == 'y' || *key == 'Y') break;
    }

    const auto t_write = Clock::now();
    frame(0x0100, static_cast<std::uint8_t>(count >> 8), static_cast<std::uint8_t>(count), 0x00,
          0xFD);
    for (int i = 0; i < count; ++i) data_byte(pattern(i));
    const double write_ms = ms_since(t_write);

    const int reads = count < 4 ? count : 4;
    const auto t_read = Clock::now();
    int bad = 0;
    for (int i = 0; i < reads; ++i) {
        const int index = i * (count - 1) / (reads > 1 ? reads - 1 : 1);
        frame(static_cast<std::uint16_t>(0x0100 + index), 0, 0, 0, 0x0E);
        int nibbles[2] = {-1, -1};
        for (int& n : nibbles) {
            const auto key = line->read_key();
            n = key ? letter_value(*key) : -1;
        }
        if (nibbles[0] < 0 || nibbles[1] < 0 || (nibbles[0] | nibbles[1] << 4) != pattern(index))
            ++bad;
    }
    const double read_ms = ms_since(t_read);
    frame(0, 0, 0, 0, 0);
    line->close();
    if (!line->failure().empty()) {
        std::printf("LINECHECK FAILED: %s\n", line->failure().c_str());
        return 1;
    }

    std::printf("LINECHECK TIMING write %d bytes %.0f ms (%.2f ms per byte incl. frame), "
                "%d reads %.0f ms (%.1f ms per read)\n",
                count, write_ms, write_ms / (count + 6), reads, read_ms, read_ms / reads);
    if (bad) {
        std::printf("LINECHECK FAILED: %d of %d read back wrong\n", bad, reads);
        return 1;
    }
    std::printf("LINECHECK OK\n");
    return 0;
}
