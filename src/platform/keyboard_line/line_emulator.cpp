#include "line_emulator.hpp"

#include "../files.hpp"
#include "../keystrokes.hpp"
#include "../trace.hpp"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace platform {

std::unique_ptr<EmulatorLine> EmulatorLine::open(const std::string& device_path,
                                                 std::size_t ram_size, std::string& error) {
    if (device_path.empty()) {
        std::optional<touchpad::Touchpad> device = touchpad::Touchpad::new_device(ram_size);
        if (!device) {
            error = "a device has 8192 or 32768 bytes of memory";
            return nullptr;
        }
        return make(std::move(*device), device_path, nullptr, -1);
    }
    const std::string named = "device file " + device_path;
    std::string why;
    // A symlink stands for the file it names: that file is read, locked and
    // replaced, in its own folder.
    std::string target = resolve_target(device_path, why);
    if (target.empty()) {
        error = named + " cannot be read: " + why;
        return nullptr;
    }
    // The temporary file first: holding it, no other run can be between
    // reading the device file and replacing it.
    auto replacement = std::make_unique<Replacement>();
    bool busy = false;
    if (!replacement->prepare(target, busy, why)) {
        error = named + (busy ? " is " : " cannot be saved: ") + why;
        return nullptr;
    }

    struct stat status;
    bool missing = false;
    std::optional<touchpad::Touchpad> device;
    int fd = open_regular_file(target, status, missing, why);
    const auto refuse = [&](std::string text) {
        error = std::move(text);
        if (fd >= 0) ::close(fd);
        return nullptr;
    };
    if (fd >= 0) {
        if (::flock(fd, LOCK_EX | LOCK_NB) != 0)
            return refuse(named + (errno == EWOULDBLOCK ? " is in use by another program (locked)"
                                                        : " cannot be locked: " +
                                                              std::string(std::strerror(errno))));
        if (status.st_nlink > 1)
            return refuse(named + " has " + std::to_string(status.st_nlink) +
                          " hard links, which saving it by rename would split; "
                          "give it a single name or point a symlink at it");
        FileRead read = read_bounded_fd(fd, touchpad::RAM_32K);
        if (read.status == FileRead::ok) device = touchpad::Touchpad::from_ram(read.bytes);
        if (read.status == FileRead::too_large || (read.status == FileRead::ok && !device))
            return refuse(named + " holds " + std::to_string(read.size) +
                          " bytes; a device file holds 8192 or 32768");
        if (read.status != FileRead::ok) return refuse(named + " cannot be read: " + read.error);
        // A file that may not be written is not saved over either.
        if (::access(target.c_str(), W_OK) != 0)
            return refuse(named + " cannot be written: " + std::strerror(errno));
    } else if (missing) {
        device = touchpad::Touchpad::new_device(ram_size);
        if (!device) return refuse("a device has 8192 or 32768 bytes of memory");
    } else {
        return refuse(named + " cannot be read: " + why);
    }
    if (!replacement->reserve(fd >= 0 ? &status : nullptr, device->ram().size(), why))
        return refuse(named + " cannot be saved: " + why);
    return make(std::move(*device), device_path, std::move(replacement), fd);
}

std::unique_ptr<EmulatorLine> EmulatorLine::make(touchpad::Touchpad device, std::string path,
                                                 std::unique_ptr<Replacement> replacement,
                                                 int locked_fd) {
    auto line = std::unique_ptr<EmulatorLine>(new EmulatorLine(std::move(device), std::move(path)));
    line->replacement_ = std::move(replacement);
    line->locked_fd_ = locked_fd;
    line->device_.set_event_sink([](std::string_view event) { trace_event(event); });
    return line;
}

EmulatorLine::~EmulatorLine() {
    close();
    if (locked_fd_ >= 0) ::close(locked_fd_);
}

void EmulatorLine::set_typematic(std::uint8_t parameter) {
    device_.receive(0xF3);
    device_.receive(parameter);
    if (!device_.has_letter()) return;
    // The device has typed: keys the operator typed before it are earlier
    // on the line, so they come first.
    while (keystroke_waiting_on_terminal()) {
        std::optional<std::uint8_t> key = keystroke_read();
        if (!key) break;
        keys_.push_back(*key);
    }
    while (device_.has_letter()) keys_.push_back(device_.take_letter());
}

std::optional<std::uint8_t> EmulatorLine::read_key() {
    if (keys_.empty()) {
        std::optional<std::uint8_t> key = keystroke_read();
        if (!key) return std::nullopt;
        keys_.push_back(*key);
    }
    std::uint8_t key = keys_.front();
    keys_.pop_front();
    // With the emulator, the operator's Y stands for Shift + Load on the device.
    if (!device_.loading() && !reached_ && (key == 'y' || key == 'Y')) {
        device_.enter_loading_mode();
        reached_ = true;
    }
    return key;
}

std::string EmulatorLine::describe() const {
    std::string model = device_.ram().size() == touchpad::RAM_8K ? "8K" : "32K";
    if (device_path_.empty()) return "EMULATED " + model;
    return "EMULATED " + model + " " + device_path_;
}

std::string EmulatorLine::keep() {
    if (kept_ || !reached_ || !replacement_) return save_error_;
    kept_ = true;
    std::string error;
    if (!replacement_->commit(device_.ram(), error))
        save_error_ = "device file " + device_path_ + " was not written: " + error;
    return save_error_;
}

void EmulatorLine::close() {
    if (closed_) return;
    closed_ = true;
    device_.line_closed();
    keep();
    // A run that never reached the device leaves no file behind.
    if (replacement_) replacement_->abandon();
}

} // namespace platform
