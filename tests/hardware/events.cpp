// Guest side of the QEMU check of --press: waits for the keyboard named on
// the command line to appear, reads its event node and prints each key
// event as "EVENT CODE VALUE MS" (the Linux key code; 1 pressed, 0
// released; the kernel's time stamp in milliseconds),
// until it has been quiet for a while or the time is up.
//
// events NAME SECONDS   exit 0 when the keyboard came and sent something
#include <linux/input.h>

#include <chrono>
#include <cstdio>
#include <fcntl.h>
#include <fstream>
#include <poll.h>
#include <string>
#include <thread>
#include <unistd.h>

namespace {

// The event node of the device named `name` in /proc/bus/input/devices.
std::string node_of(const std::string& name) {
    std::ifstream devices("/proc/bus/input/devices");
    std::string line;
    bool ours = false;
    while (std::getline(devices, line)) {
        if (line.starts_with("N: Name=")) ours = line == "N: Name=\"" + name + "\"";
        if (!ours || !line.starts_with("H: Handlers=")) continue;
        std::size_t at = line.find("event");
        if (at == std::string::npos) continue;
        std::size_t end = line.find(' ', at);
        return "/dev/input/" + line.substr(at, end - at);
    }
    return {};
}

} // namespace

int main(int argc, char** argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: events NAME SECONDS\n");
        return 2;
    }
    using clock = std::chrono::steady_clock;
    const auto deadline = clock::now() + std::chrono::seconds(std::stoi(argv[2]));
    std::string node;
    // The keyboard lives only while the key is typed: look often.
    while ((node = node_of(argv[1])).empty() && clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    if (node.empty()) {
        std::printf("EVENTS no keyboard '%s'\n", argv[1]);
        return 1;
    }
    int fd = -1;
    while ((fd = open(node.c_str(), O_RDONLY)) < 0 && clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    if (fd < 0) {
        std::printf("EVENTS cannot open %s\n", node.c_str());
        return 1;
    }
    std::printf("EVENTS reading %s\n", node.c_str());
    std::fflush(stdout);
    int seen = 0;
    for (;;) {
        pollfd p{fd, POLLIN, 0};
        // A delay in the key's definition is far shorter than this.
        if (poll(&p, 1, 3000) <= 0 || clock::now() > deadline) break;
        input_event e{};
        ssize_t got = read(fd, &e, sizeof e);
        if (got != static_cast<ssize_t>(sizeof e)) break; // the keyboard went
        if (e.type != EV_KEY) continue;
        long long ms = static_cast<long long>(e.input_event_sec) * 1000 + e.input_event_usec / 1000;
        std::printf("EVENT %u %d %lld\n", e.code, e.value, ms);
        ++seen;
    }
    std::fflush(stdout);
    return seen > 0 ? 0 : 1;
}
