// A keyboard of this PC made through Linux uinput: what it is told to
// press and release reaches the system as a real keyboard's key events do,
// for every application. The emulated touchpad types through it.
//
// Needs write access to /dev/uinput: root, or a udev rule that gives it to
// a group such as "input"; the node is there once the uinput module is
// loaded (modprobe uinput).
#pragma once

#include <memory>
#include <span>
#include <string>

namespace platform {

class VirtualKeyboard {
public:
    // A keyboard named `name` that has the Linux key codes `keys`; nullptr,
    // with `error` saying why and how to fix it, when uinput cannot be had.
    static std::unique_ptr<VirtualKeyboard> create(const std::string& name,
                                                   std::span<const int> keys, std::string& error,
                                                   const std::string& path = "/dev/uinput");
    ~VirtualKeyboard();
    VirtualKeyboard(const VirtualKeyboard&) = delete;
    VirtualKeyboard& operator=(const VirtualKeyboard&) = delete;

    // One key event and its report; false, with `error`, if the kernel
    // refused it.
    bool key(int code, bool pressed, std::string& error);

    // The event node the system made for it, "/dev/input/event5"; empty
    // where the kernel does not tell.
    const std::string& node() const { return node_; }

private:
    explicit VirtualKeyboard(int fd) : fd_(fd) {}
    int fd_;
    bool created_ = false; // the system has the keyboard, and must be given time to read it
    std::string node_;
};

} // namespace platform
