/*
 * Takes a PS/2 keyboard port from the atkbd driver to serio_raw through sysfs, then exchanges
 * bytes with the keyboard on the device node. open() checks the port, arms the emergency restore,
 * rebinds and builds the line; close() reverses the binding. Incoming bytes pass through
 * take_bytes(), which sorts them into replies for send_byte() and keystrokes for read_key(), so a
 * key typed during a setting is kept. The first failure lands in failure_ and stops further
 * sending and waiting. The emergency path and flag belong to the process, so it can hold one port
 * at a time.
 */
#include "line_serio.hpp"

#include "../../base/numbers.hpp"
#include "../signals.hpp"
#include "sysfs.hpp"

#include <array>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

namespace platform {
namespace {

constexpr std::uint8_t CMD_SET_TYPEMATIC = 0xF3, REPLY_ACK = 0xFA, REPLY_RESEND = 0xFE,
                       REPLY_ERROR = 0xFC;

// What serio_emergency_restore() needs, worked out while the port is taken:
// the only state shared across the process.
char emergency_drvctl[256];
// Becomes 1 only once emergency_drvctl holds a complete path, so a handler that sees it set can
// use the buffer. open() also reads it as the mark that a port is taken.
volatile sig_atomic_t emergency_armed = 0;

std::string port_dir(const std::string& port) {
    return "/sys/bus/serio/devices/" + port;
}

// The scan-code set of an AT keyboard port from its sysfs type, or 0 for a
// port of another kind (a mouse, say): the controller translates to set 1
// (06), or passes set 2 through (01).
int keyboard_port_set(const std::string& port, std::string& type) {
    // The type goes back to the caller even when the result is 0, so that the refusal can name it.
    type = read_sysfs_line(port_dir(port) + "/id/type");
    if (type == "06") return 1;
    if (type == "01") return 2;
    return 0;
}

// Writes `text` to a sysfs file; errno's value on failure, 0 on success.
int write_sysfs(const std::string& file, const std::string& text) {
    const int fd = ::open(file.c_str(), O_WRONLY | O_CLOEXEC);
    if (fd < 0) return errno;
    const ssize_t done = ::write(fd, text.data(), text.size());
    // errno is saved here because close() may overwrite it.
    const int error = done < 0 ? errno : 0;
    ::close(fd);
    return error;
}

// The driver's name is the last part of the sysfs link: a target ending in /drivers/atkbd gives
// "atkbd". A port without a driver has no link and gives an empty string.
std::string bound_driver(const std::string& port) {
    std::array<char, 256> target{};
    const ssize_t n =
        ::readlink((port_dir(port) + "/driver").c_str(), target.data(), target.size() - 1);
    if (n <= 0) return {};
    // readlink() writes no terminating null, so the length comes from its result.
    const std::string link(target.data(), static_cast<std::size_t>(n));
    return link.substr(link.rfind('/') + 1);
}

// The serio_raw device node the port got, once it is there: the driver
// registers it below the port in sysfs, and devtmpfs makes the node.
std::string raw_node(const std::string& port) {
    DIR* dir = ::opendir((port_dir(port) + "/misc").c_str());
    if (!dir) return {};
    std::string name;
    while (const dirent* entry = ::readdir(dir))
        if (std::strncmp(entry->d_name, "serio_raw", 9) == 0) name = entry->d_name;
    ::closedir(dir);
    if (name.empty()) return {};
    const std::string node = "/dev/" + name;
    // The name can show up in sysfs before the node exists in /dev. Empty therefore also means
    // "not yet", and wait_for_raw_node() asks again.
    struct stat st;
    return ::stat(node.c_str(), &st) == 0 && S_ISCHR(st.st_mode) ? node : std::string{};
}

std::string wait_for_raw_node(const std::string& port) {
    // 50 tries 20 ms apart give the node about one second to appear.
    for (int i = 0; i < 50; ++i) {
        std::string node = raw_node(port);
        if (!node.empty()) return node;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return {};
}

// The kernel's own modprobe, with the environment the kernel gives it: the
// caller's PATH and variables have no say in what runs as root.
void load_serio_raw() {
    std::string modprobe = read_sysfs_line("/proc/sys/kernel/modprobe");
    // posix_spawn() searches no PATH, so the program has to be an absolute path.
    if (modprobe.empty() || modprobe[0] != '/') modprobe = "/sbin/modprobe";
    const char* argv[] = {modprobe.c_str(), "-q", "serio_raw", nullptr};
    const char* envp[] = {"HOME=/", "TERM=linux", "PATH=/sbin:/usr/sbin:/bin:/usr/bin", nullptr};
    pid_t pid;
    // A failed start is not reported here: open() learns from its second bind attempt whether the
    // driver is there.
    if (::posix_spawn(&pid, modprobe.c_str(), nullptr, nullptr, const_cast<char* const*>(argv),
                      const_cast<char* const*>(envp)) != 0)
        return;
    int status;
    // Waiting reaps the child and holds the next bind attempt back until modprobe has finished. A
    // signal must not cut that short, hence the retry on EINTR.
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
}

// The name becomes one component of a sysfs path: "serio0" passes, while "..", or anything with a
// slash, would lead to another directory.
bool valid_port_name(const std::string& port) {
    return !port.empty() && port.find('/') == std::string::npos && port != "." && port != "..";
}

} // namespace

void serio_emergency_restore() noexcept {
    if (!emergency_armed) return;
    const int fd = ::open(emergency_drvctl, O_WRONLY | O_CLOEXEC);
    if (fd >= 0) {
        const ssize_t ignored = ::write(fd, "atkbd", 5);
        (void)ignored;
        ::close(fd);
    }
    // Cleared after the write, so a second call, say on exit after a stop, does nothing.
    emergency_armed = 0;
}

// Works from what sysfs shows and not from this process's state, so it also serves after the
// program that took the port has died.
RestoreOutcome restore_keyboard(const std::optional<std::string>& port_arg) {
    const std::string port = port_arg.value_or("serio0");
    if (!valid_port_name(port) || ::access(port_dir(port).c_str(), F_OK) != 0)
        return {false, "no keyboard port " + port + " (see /sys/bus/serio/devices)"};
    std::string type;
    if (keyboard_port_set(port, type) == 0)
        return {false, port + " is not an AT keyboard port (type " + type + ")"};
    if (bound_driver(port) == "atkbd")
        return {true, "the keyboard on " + port + " is already in use as a keyboard"};
    const int error = write_sysfs(port_dir(port) + "/drvctl", "atkbd");
    if (error == EACCES || error == EPERM)
        return {false, "giving " + port + " back to the keyboard driver needs root"};
    // The write can succeed and still leave the port without the driver, so the binding is read
    // back. There is no errno value in that case, and ENODEV supplies the text.
    if (error != 0 || bound_driver(port) != "atkbd")
        return {false, "could not give " + port + " back to the keyboard driver: " +
                           std::strerror(error ? error : ENODEV)};
    return {true, "the keyboard on " + port + " works again"};
}

std::unique_ptr<SerioLine> SerioLine::open(const std::optional<std::string>& port_arg,
                                           std::string& error) {
    const auto refuse = [&](std::string why) {
        error = std::move(why);
        return std::unique_ptr<SerioLine>();
    };
    const std::string port = port_arg.value_or("serio0");
    const std::string dir = port_dir(port);
    if (!valid_port_name(port) || ::access(dir.c_str(), F_OK) != 0)
        return refuse("no keyboard port " + port + " (see /sys/bus/serio/devices)");
    std::string type;
    const int set = keyboard_port_set(port, type);
    if (set == 0) return refuse(port + " is not an AT keyboard port (type " + type + ")");
    // There is one emergency path: a second open() would overwrite that of the port already held.
    if (emergency_armed) return refuse("a keyboard port is already taken by this program");

    const std::string drvctl = dir + "/drvctl";
    // The comparison keeps a byte for the terminating null: a path may have at most 255
    // characters.
    if (drvctl.size() >= sizeof emergency_drvctl) return refuse("port name too long: " + port);
    std::memcpy(emergency_drvctl, drvctl.c_str(), drvctl.size() + 1);
    on_emergency(serio_emergency_restore);
    // A port given back while stopped cannot be taken again: the run ends when continued.
    on_stop(serio_emergency_restore, nullptr);
    // Armed before the first write to drvctl, so a signal during the change of drivers still gives
    // the port back. From here on failures go through give_back, which clears the flag; refuse
    // alone would leave it set and block later calls.
    emergency_armed = 1;

    // Back to the keyboard driver only if it was taken away: binding it anew
    // would reset the keyboard for nothing.
    const auto give_back = [&](std::string why) {
        if (bound_driver(port) == "atkbd")
            emergency_armed = 0;
        else
            serio_emergency_restore();
        return refuse(std::move(why));
    };

    std::string node;
    for (int attempt = 0; attempt < 2 && node.empty(); ++attempt) {
        // The driver may not be loaded yet: the kernel refuses an unknown one.
        if (attempt == 1) load_serio_raw();
        const int code = write_sysfs(drvctl, "serio_raw");
        if (code == EACCES || code == EPERM)
            return give_back("taking the keyboard port " + port +
                             " needs root (run as root, or use --link evdev)");
        // EINVAL is the answer for a driver the kernel does not know. It goes round to the second
        // attempt, after the module has been loaded; other errors would not be cured by that.
        if (code != 0 && code != EINVAL)
            return give_back("cannot take the keyboard port " + port + ": " + std::strerror(code));
        if (code == 0) node = wait_for_raw_node(port);
    }
    if (node.empty())
        return give_back("the raw port driver (serio_raw) is not available for " + port +
                         ": is the module installed?");

    // Non-blocking, because the drain loop below ends on EAGAIN and take_bytes() does its waiting
    // in poll().
    const int fd = ::open(node.c_str(), O_RDWR | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0) return give_back("cannot open " + node + ": " + std::strerror(errno));
    // What the keyboard said while the driver changed hands is not ours.
    std::array<std::uint8_t, 64> stale;
    while (::read(fd, stale.data(), stale.size()) > 0) {
    }
    return std::unique_ptr<SerioLine>(new SerioLine(fd, port, node, set, true));
}

std::unique_ptr<SerioLine> SerioLine::adopt(int fd, int set, std::string name) {
    // The descriptor may arrive in blocking mode, where the read in take_bytes() would wait past
    // its timeout.
    const int flags = ::fcntl(fd, F_GETFL);
    if (flags >= 0) ::fcntl(fd, F_SETFL, flags | O_NONBLOCK);
    return std::unique_ptr<SerioLine>(new SerioLine(fd, name, name, set, false));
}

SerioLine::SerioLine(int fd, std::string port, std::string node, int set, bool owns_port)
    : fd_(fd), port_(std::move(port)), node_(std::move(node)), owns_port_(owns_port),
      decoder_(set) {}

SerioLine::~SerioLine() {
    close();
}

void SerioLine::fail(std::string why) {
    // The first reason is kept, since later failures tend to follow from it.
    if (failure_.empty()) failure_ = std::move(why);
}

// Takes what the port has within `timeout_ms` (a negative one waits without
// limit for the first bytes). Keystrokes go to the queue; with want_reply,
// the first acknowledgement or resend request ends the wait and is handed
// back in `reply`, and what came after it waits in raw_ for the next call.
// False when the port is gone.
bool SerioLine::take_bytes(int timeout_ms, bool want_reply, Reply& reply) {
    using clock = std::chrono::steady_clock;
    // Fixed once, so bytes that trickle in do not prolong the wait. With a negative timeout it is
    // never looked at.
    const auto deadline = clock::now() + std::chrono::milliseconds(timeout_ms);
    reply = Reply::none;
    for (;;) {
        bool took = false;
        // Bytes left over from the previous call come before new ones. With want_reply in set 1,
        // 1E FA 9E queues 'a', returns ack at FA and leaves 9E here for the next call.
        while (!raw_.empty()) {
            const std::uint8_t b = raw_.front();
            raw_.pop_front();
            took = true;
            if (want_reply && (b == REPLY_ACK || b == REPLY_RESEND || b == REPLY_ERROR)) {
                reply = b == REPLY_ACK ? Reply::ack : Reply::resend;
                return true;
            }
            if (decoder_.self_test_passed(b)) {
                if (!sending_) continue;
                fail("the keyboard on " + port_ +
                     " was reset (self-test passed, 0xAA): the touchpad has left its loading "
                     "mode; press Shift + Load and run again");
                reply = Reply::dead;
                return false;
            }
            if (b == REPLY_ERROR) continue;
            if (auto c = decoder_.feed(b)) keys_.push_back(*c);
        }
        // Bytes that made no keystroke end the wait too; read_key() checks its queue and calls
        // again.
        if (took && !want_reply) return true;

        std::array<std::uint8_t, 64> bytes;
        const ssize_t got = ::read(fd_, bytes.data(), bytes.size());
        if (got > 0) {
            raw_.insert(raw_.end(), bytes.begin(), bytes.begin() + got);
            continue;
        }
        if (got == 0 || (errno != EAGAIN && errno != EINTR)) {
            fail("the keyboard port " + port_ + " was taken away (" + node_ + ": " +
                 (got == 0 ? "closed" : std::strerror(errno)) + ")");
            reply = Reply::dead;
            return false;
        }
        int wait = -1;
        if (timeout_ms >= 0) {
            const auto left =
                std::chrono::duration_cast<std::chrono::milliseconds>(deadline - clock::now());
            // Running out of time is no failure of the line: the result is true, with reply still
            // none.
            if (left.count() <= 0) return true;
            // The cast cuts 3.7 ms to 3, so poll gets 4 and does not wake just short of the
            // deadline.
            wait = static_cast<int>(left.count()) + 1;
        }
        // A port that went away wakes poll; the next read says so.
        pollfd p{fd_, POLLIN, 0};
        if (::poll(&p, 1, wait) < 0 && errno != EINTR) {
            fail("waiting on " + node_ + ": " + std::strerror(errno));
            reply = Reply::dead;
            return false;
        }
    }
}

SerioLine::Reply SerioLine::send_byte(std::uint8_t byte) {
    // The first write plus MAX_RESENDS repeats make at most four writes. Only a resend request
    // loops; silence returns none at once and leaves the retry to set_typematic().
    for (int resends = 0; resends <= MAX_RESENDS; ++resends) {
        ssize_t done;
        do done = ::write(fd_, &byte, 1);
        while (done < 0 && errno == EINTR);
        if (done != 1) {
            fail("the keyboard port " + port_ + " was taken away (" + node_ + ": " +
                 std::strerror(done < 0 ? errno : EIO) + ")");
            return Reply::dead;
        }
        Reply reply;
        // The result can be ignored because a lost port also sets reply to dead.
        take_bytes(ACK_TIMEOUT_MS, true, reply);
        if (reply != Reply::resend) return reply;
    }
    return Reply::none;
}

bool SerioLine::send_setting(std::uint8_t parameter) {
    // The parameter goes out only after 0xF3 was acknowledged; otherwise the keyboard could take
    // it for a command.
    return send_byte(CMD_SET_TYPEMATIC) == Reply::ack && send_byte(parameter) == Reply::ack;
}

void SerioLine::set_typematic(std::uint8_t parameter) {
    if (fd_ < 0 || failed()) return;
    // Set before the first byte, so a keyboard reset during this very exchange already counts as a
    // failure.
    sending_ = true;
    // A dead port has recorded its reason, so only an unanswered setting reaches the second try
    // and then the message below.
    if (send_setting(parameter) || failed()) return;
    if (send_setting(parameter) || failed()) return;
    fail("no answer on the keyboard line (" + port_ + ", setting F3 " + base::hex(parameter, 2) +
         "): is the cable plugged in?");
}

std::optional<std::uint8_t> SerioLine::read_key() {
    const auto deadline =
        std::chrono::steady_clock::now() + std::chrono::milliseconds(ANSWER_BOUND_MS);
    // Keys already queued are still handed out after a failure, since the state of the line is
    // checked only once the queue is empty.
    while (keys_.empty()) {
        if (fd_ < 0 || failed()) return std::nullopt;
        int wait = -1;
        if (sending_) {
            auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                deadline - std::chrono::steady_clock::now());
            if (left.count() <= 0) {
                fail("no answer letter from the touchpad on " + port_ + " within " +
                     std::to_string(ANSWER_BOUND_MS / 1000) + " s of the last setting");
                return std::nullopt;
            }
            wait = static_cast<int>(left.count());
        }
        Reply reply;
        if (!take_bytes(wait, false, reply)) return std::nullopt;
    }
    const std::uint8_t key = keys_.front();
    keys_.pop_front();
    return key;
}

std::string SerioLine::describe() const {
    return "SERIO SET " + std::to_string(decoder_.set()) + " " + node_;
}

void SerioLine::close() {
    // Makes a second call harmless, such as the destructor's after an explicit close().
    if (fd_ < 0) return;
    ::close(fd_);
    fd_ = -1;
    if (!owns_port_) return;
    const int error = write_sysfs(port_dir(port_) + "/drvctl", "atkbd");
    // The handler has nothing left to give back, and open() may take a port again.
    emergency_armed = 0;
    if (error != 0 || bound_driver(port_) != "atkbd") {
        const std::string why = "could not give " + port_ +
                                " back to the keyboard driver; run tkldr --restore-keyboard " +
                                port_;
        // Appended directly, because fail() would drop this reason when an earlier one exists.
        failure_ = failure_.empty() ? why : failure_ + "; " + why;
    }
}

} // namespace platform
