// Guest side of the QEMU read-back check: takes a real keyboard line, waits
// for the operator's Shift + Load as the tool does, reads a slot back with
// the device layer and prints the image in hex, with the time it took.
//
// backup serio|evdev SLOT STATUS   exit 0 when the read-back ends in STATUS
#include "device/link.hpp"
#include "device/readback.hpp"
#include "platform/keyboard_line/line_evdev.hpp"
#include "platform/keyboard_line/line_serio.hpp"

#include <chrono>
#include <cstdio>
#include <memory>
#include <string>

int main(int argc, char** argv) {
    if (argc != 4) {
        std::fprintf(stderr, "usage: backup serio|evdev SLOT STATUS\n");
        return 2;
    }
    const std::string kind = argv[1];
    std::string error;
    device::FrameLink link;
    std::unique_ptr<platform::KeyboardLine>& line = link.line;
    if (kind == "serio")
        line = platform::SerioLine::open(std::nullopt, error);
    else
        line = platform::EvdevLine::open(std::nullopt, error);
    if (!line) {
        std::printf("BACKUP FAILED: %s\n", error.c_str());
        return 1;
    }
    std::printf("PRESS (SHIFT + LOAD) ON THE TOLVERAN TO CONTINUE\n");
    std::fflush(stdout);
    for (;;) {
        base::Ending ended;
        std::optional<std::uint8_t> key = link.read_keystroke(ended);
        if (!key) {
            std::printf("BACKUP FAILED: status %d %s\n", ended.status, ended.reason.c_str());
            line->close();
            return 1;
        }
        if (*key == 'y' || *key == 'Y') break;
    }
    const auto start = std::chrono::steady_clock::now();
    std::vector<std::uint8_t> image;
    std::string map;
    device::Progress silent;
    base::Ending outcome = read_slot_over_line(link, static_cast<std::uint8_t>(std::stoi(argv[2])),
                                               image, map, silent);
    const double seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    line->close();
    std::printf("BACKUP MAP %s", map.c_str());
    std::printf("BACKUP STATUS %d %s\n", outcome.status, outcome.reason.c_str());
    std::printf("BACKUP TIMING %zu bytes in %.1f s\n", image.size(), seconds);
    std::printf("BACKUP IMAGE ");
    for (std::uint8_t b : image) std::printf("%02x", b);
    std::printf("\n");
    if (outcome.status != std::stoi(argv[3])) return 1;
    return 0;
}
