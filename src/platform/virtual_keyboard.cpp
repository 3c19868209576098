/*
 * Registers a keyboard with the kernel through uinput and feeds it key events. Creation opens the
 * device, declares the keys, creates the keyboard, looks up its event node and then waits, so that
 * the first event sent has a reader. The object owns the descriptor throughout; whether the
 * keyboard exists in the system decides how much the destructor has to undo.
 */
#include "virtual_keyboard.hpp"

#include "pause.hpp"

#include <linux/uinput.h>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/ioctl.h>
#include <unistd.h>

namespace platform {

namespace {

// The system needs a moment to find a new keyboard and open its node;
// events sent before that reach nobody.
constexpr unsigned SETTLE_MS = 500;
// And a moment at the end, so that the last events are read before the
// keyboard goes.
constexpr unsigned DRAIN_MS = 100;

bool emit(int fd, unsigned short type, unsigned short code, int value) {
    input_event event{};
    event.type = type;
    event.code = code;
    event.value = value;
    return write(fd, &event, sizeof event) == static_cast<ssize_t>(sizeof event);
}

// Adds a remedy to the errno text where the cause is known: a missing node or driver calls for the
// module, a refused access for rights.
std::string open_error(const std::string& path, int error) {
    std::string text = "cannot open " + path + ": " + std::strerror(error);
    if (error == ENOENT || error == ENODEV)
        return text + "; load the uinput module (sudo modprobe uinput)";
    if (error == EACCES || error == EPERM)
        return text + "; run as root, or give the group 'input' write access to it " +
               "(a udev rule: KERNEL==\"uinput\", GROUP=\"input\", MODE=\"0660\") and " +
               "join that group";
    return text;
}

} // namespace

std::unique_ptr<VirtualKeyboard> VirtualKeyboard::create(const std::string& name,
                                                         std::span<const int> keys,
                                                         std::string& error,
                                                         const std::string& path) {
    int fd = open(path.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        error = open_error(path, errno);
        return nullptr;
    }
    // From here the object owns the descriptor, so each early return below closes it; `created_`
    // is still false, so nothing more is undone.
    std::unique_ptr<VirtualKeyboard> keyboard(new VirtualKeyboard(fd));
    // The event types and keys must be declared before UI_DEV_CREATE. After a failure `ok` stops
    // the later calls.
    bool ok = ioctl(fd, UI_SET_EVBIT, EV_KEY) == 0 && ioctl(fd, UI_SET_EVBIT, EV_SYN) == 0;
    for (int key : keys)
        if (ok && key > 0) ok = ioctl(fd, UI_SET_KEYBIT, key) == 0;
    uinput_setup setup{};
    setup.id.bustype = BUS_VIRTUAL;
    // The zeroed struct and the limit one below its size keep the name ended by a zero byte,
    // however long it is.
    std::strncpy(setup.name, name.c_str(), UINPUT_MAX_NAME_SIZE - 1);
    if (ok) ok = ioctl(fd, UI_DEV_SETUP, &setup) == 0 && ioctl(fd, UI_DEV_CREATE) == 0;
    if (!ok) {
        error = path + " refused the new keyboard: " + std::strerror(errno);
        return nullptr;
    }
    keyboard->created_ = true;
    char sysname[64] = "";
    if (ioctl(fd, UI_GET_SYSNAME(sizeof sysname), sysname) >= 0) {
        // The event node is the one child of /sys/devices/virtual/input/NAME
        // whose name starts with "event".
        std::string folder = std::string("/sys/devices/virtual/input/") + sysname;
        // Not finding the node is no failure: the name stays empty and the keyboard works all the
        // same.
        for (int n = 0; n < 1024 && keyboard->node_.empty(); ++n) {
            std::string event = "event" + std::to_string(n);
            if (access((folder + "/" + event).c_str(), F_OK) == 0)
                keyboard->node_ = "/dev/input/" + event;
        }
    }
    pause_ms(SETTLE_MS);
    return keyboard;
}

VirtualKeyboard::~VirtualKeyboard() {
    if (created_) {
        pause_ms(DRAIN_MS);
        ioctl(fd_, UI_DEV_DESTROY);
    }
    close(fd_);
}

bool VirtualKeyboard::key(int code, bool pressed, std::string& error) {
    // Readers take a key change as complete only with the SYN_REPORT behind it, so a press and its
    // release each need their own.
    if (emit(fd_, EV_KEY, static_cast<unsigned short>(code), pressed ? 1 : 0) &&
        emit(fd_, EV_SYN, SYN_REPORT, 0))
        return true;
    error = std::string("the virtual keyboard refused a key event: ") + std::strerror(errno);
    return false;
}

} // namespace platform
