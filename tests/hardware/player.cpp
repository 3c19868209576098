// Plays the touchpad at the far end of a QEMU guest's keyboard line. Every
// byte the guest puts on the line shows up in QEMU's ps2_write_keyboard trace;
// the player feeds it to the touchpad emulator and types the emulator's
// letters back into the guest through QMP, as the device would on a real
// line. When the guest's console shows the operator's prompt, it presses
// Shift + Load. At the end it saves the emulator's RAM for comparison with an
// emulated run.
//
// player --trace FIFO --qmp SOCKET --console FILE --save RAM [--ram-size N]
//        [--load RAM] [--press-on TEXT] [--wire LOG] [--events LOG]
// --load starts the touchpad from a saved RAM (a read-back has something to
// read) in place of a new device.
// Runs until QEMU closes the QMP connection. Exit 0 when the device saw no
// fault while in loading mode, 1 when it did, 2 on a harness error.

#include "touchpad.hpp"

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <deque>
#include <fcntl.h>
#include <fstream>
#include <iterator>
#include <optional>
#include <poll.h>
#include <string>
#include <sys/socket.h>
#include <sys/un.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

struct Options {
    std::string trace, qmp, console, save, load, press_on = "SHIFT + LOAD", wire, events;
    std::size_t ram_size = touchpad::RAM_32K;
};

[[noreturn]] void die(const std::string& why) {
    std::fprintf(stderr, "player: %s\n", why.c_str());
    std::exit(2);
}

std::optional<Options> parse(int argc, char** argv) {
    Options o;
    for (int i = 1; i + 1 < argc; i += 2) {
        const std::string key = argv[i], value = argv[i + 1];
        if (key == "--trace")
            o.trace = value;
        else if (key == "--qmp")
            o.qmp = value;
        else if (key == "--console")
            o.console = value;
        else if (key == "--save")
            o.save = value;
        else if (key == "--load")
            o.load = value;
        else if (key == "--press-on")
            o.press_on = value;
        else if (key == "--wire")
            o.wire = value;
        else if (key == "--events")
            o.events = value;
        else if (key == "--ram-size")
            o.ram_size = std::stoul(value);
        else
            return std::nullopt;
    }
    if (argc % 2 == 0 || o.trace.empty() || o.qmp.empty() || o.console.empty() || o.save.empty())
        return std::nullopt;
    return o;
}

int connect_qmp(const std::string& path) {
    // A longer path would be cut short, and the player would wait for a
    // socket nobody opens.
    if (path.size() >= sizeof(sockaddr_un::sun_path))
        die("the QMP socket's path is " + std::to_string(path.size()) + " bytes long; at most " +
            std::to_string(sizeof(sockaddr_un::sun_path) - 1) + " fit: " + path);
    const auto deadline = Clock::now() + std::chrono::seconds(30);
    for (;;) {
        const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_un addr{};
        addr.sun_family = AF_UNIX;
        std::snprintf(addr.sun_path, sizeof addr.sun_path, "%s", path.c_str());
        if (::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0) return fd;
        ::close(fd);
        if (Clock::now() > deadline) die("no QMP socket at " + path);
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
}

void send_all(int fd, const std::string& text) {
    std::size_t done = 0;
    while (done < text.size()) {
        const ssize_t n = ::write(fd, text.data() + done, text.size() - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return; // QEMU went away; the main loop notices
        done += static_cast<std::size_t>(n);
    }
}

// One key pressed and released, as the device types it (no Shift: the tool
// takes letters in either case).
std::string key_command(std::uint8_t letter) {
    const char qcode =
        static_cast<char>(letter >= 'A' && letter <= 'Z' ? letter - 'A' + 'a' : letter);
    std::string key = R"({"type":"qcode","data":")" + std::string(1, qcode) + R"("})";
    return R"({"execute":"input-send-event","arguments":{"events":[)"
           R"({"type":"key","data":{"down":true,"key":)" +
           key + R"(}},{"type":"key","data":{"down":false,"key":)" + key + "}}]}}\n";
}

// "ps2_write_keyboard 0x55d5c2c8a6a0 val 243", possibly behind a
// "pid@time:" prefix.
std::optional<std::uint8_t> trace_byte(const std::string& line) {
    if (line.find("ps2_write_keyboard") == std::string::npos) return std::nullopt;
    const auto at = line.rfind("val ");
    if (at == std::string::npos) return std::nullopt;
    const std::string number = line.substr(at + 4);
    char* end = nullptr;
    const unsigned long value = std::strtoul(number.c_str(), &end, 0);
    if (end == number.c_str() || value > 0xFF) return std::nullopt;
    return static_cast<std::uint8_t>(value);
}

} // namespace

int main(int argc, char** argv) {
    const auto options = parse(argc, argv);
    if (!options)
        die("usage: player --trace FIFO --qmp SOCKET --console FILE --save RAM "
            "[--ram-size N] [--load RAM] [--press-on TEXT] [--wire LOG] [--events LOG]");
    const Options& o = *options;
    auto pad = touchpad::Touchpad::new_device(o.ram_size);
    if (!o.load.empty()) {
        std::ifstream file(o.load, std::ios::binary);
        std::vector<std::uint8_t> ram((std::istreambuf_iterator<char>(file)),
                                      std::istreambuf_iterator<char>());
        pad = touchpad::Touchpad::from_ram(std::move(ram));
    }
    if (!pad) die("RAM size must be 8192 or 32768");

    std::ofstream wire_log, event_log;
    if (!o.wire.empty()) wire_log.open(o.wire);
    if (!o.events.empty()) event_log.open(o.events);
    const auto start = Clock::now();
    const auto stamp = [&] { return std::chrono::duration<double>(Clock::now() - start).count(); };

    // Faults outside loading mode are the guest's keyboard driver talking to
    // what it takes for a keyboard (reset, LEDs, its own rate); only those
    // while loading count against the run.
    bool loading = false;
    std::vector<std::string> loading_faults;
    pad->set_event_sink([&](std::string_view text) {
        if (event_log) event_log << stamp() << ' ' << text << '\n';
        if (text == "loading") loading = true;
        if (text == "end") loading = false;
        if (loading && text.substr(0, 6) == "fault:") loading_faults.emplace_back(text);
    });

    // Read-write, so opening does not wait for QEMU and the FIFO never reads
    // as ended; the QMP connection closing is what ends the run.
    const int trace = ::open(o.trace.c_str(), O_RDWR | O_CLOEXEC | O_NONBLOCK);
    if (trace < 0) die("cannot open trace " + o.trace + ": " + std::strerror(errno));
    const int qmp = connect_qmp(o.qmp);
    send_all(qmp, "{\"execute\":\"qmp_capabilities\"}\n");
    int console = -1;

    std::string trace_buffer, qmp_buffer, console_tail;
    std::deque<std::uint8_t> to_type;
    bool pressed = false, qmp_open = true;
    std::size_t wire_bytes = 0, typed = 0, qmp_errors = 0;
    auto last_key = Clock::now() - std::chrono::seconds(1);

    while (qmp_open) {
        pollfd fds[2] = {{trace, POLLIN, 0}, {qmp, POLLIN, 0}};
        ::poll(fds, 2, 5);
        char buffer[4096];

        ssize_t n;
        while ((n = ::read(trace, buffer, sizeof buffer)) > 0) {
            trace_buffer.append(buffer, static_cast<std::size_t>(n));
            std::size_t eol;
            while ((eol = trace_buffer.find('\n')) != std::string::npos) {
                const std::string line = trace_buffer.substr(0, eol);
                trace_buffer.erase(0, eol + 1);
                if (auto byte = trace_byte(line)) {
                    ++wire_bytes;
                    if (wire_log) wire_log << stamp() << ' ' << static_cast<int>(*byte) << '\n';
                    pad->receive(*byte);
                }
            }
        }
        if (fds[1].revents & (POLLIN | POLLHUP | POLLERR)) {
            n = ::read(qmp, buffer, sizeof buffer);
            if (n <= 0)
                qmp_open = false;
            else
                qmp_buffer.append(buffer, static_cast<std::size_t>(n));
            std::size_t eol;
            while ((eol = qmp_buffer.find('\n')) != std::string::npos) {
                const std::string line = qmp_buffer.substr(0, eol);
                qmp_buffer.erase(0, eol + 1);
                if (line.find("\"error\"") != std::string::npos) {
                    ++qmp_errors;
                    std::fprintf(stderr, "player: QMP: %s\n", line.c_str());
                }
            }
        }

        // The operator presses Shift + Load once the guest asks for it.
        if (!pressed) {
            if (console < 0) console = ::open(o.console.c_str(), O_RDONLY | O_CLOEXEC);
            if (console >= 0)
                while ((n = ::read(console, buffer, sizeof buffer)) > 0) {
                    console_tail.append(buffer, static_cast<std::size_t>(n));
                    if (console_tail.find(o.press_on) != std::string::npos) {
                        pressed = true;
                        if (event_log) event_log << stamp() << " operator: Shift + Load\n";
                        pad->press_shift_load();
                        break;
                    }
                    if (console_tail.size() > 4096)
                        console_tail.erase(0, console_tail.size() - o.press_on.size());
                }
        }

        while (pad->has_letter()) to_type.push_back(pad->take_letter());
        // A few milliseconds between letters keeps QEMU's keyboard queue
        // (16 bytes) from overflowing while the guest is busy.
        if (!to_type.empty() && Clock::now() - last_key >= std::chrono::milliseconds(3)) {
            send_all(qmp, key_command(to_type.front()));
            to_type.pop_front();
            ++typed;
            last_key = Clock::now();
        }
    }

    pad->line_closed();
    std::ofstream ram(o.save, std::ios::binary);
    ram.write(reinterpret_cast<const char*>(pad->ram().data()),
              static_cast<std::streamsize>(pad->ram().size()));
    const auto& c = pad->counters();
    std::printf("player: %zu line bytes, %zu settings, %zu data bytes, frames read %zu write %zu "
                "end %zu, %zu bytes stored, %zu letters typed, %zu faults (%zu while loading)\n",
                wire_bytes, c.settings, c.data_bytes, c.read_frames, c.write_frames, c.end_frames,
                c.bytes_stored, typed, pad->faults().size(), loading_faults.size());
    for (const auto& f : loading_faults) std::printf("player: %s\n", f.c_str());
    if (!pressed) std::printf("player: the guest never asked for Shift + Load\n");
    if (qmp_errors) return 2;
    return loading_faults.empty() && !ram.fail() ? 0 : 1;
}
