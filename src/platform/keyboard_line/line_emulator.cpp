#include "line_emulator.hpp"

#include "../files.hpp"
#include "../keystrokes.hpp"
#include "../trace.hpp"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>

namespace platform {
namespace {

std::string directory_of(const std::string& path) {
    std::size_t slash = path.rfind('/');
    if (slash == std::string::npos) return ".";
    if (slash == 0) return "/";
    return path.substr(0, slash);
}

} // namespace

std::unique_ptr<EmulatorLine> EmulatorLine::open(const std::string& device_path,
                                                 std::size_t ram_size, std::string& error) {
    std::optional<touchpad::Touchpad> device;
    if (device_path.empty()) {
        device = touchpad::Touchpad::new_device(ram_size);
    } else {
        bool missing = false;
        std::optional<std::vector<std::uint8_t>> ram = read_whole_file(device_path, missing, error);
        if (ram) {
            std::size_t size = ram->size();
            device = touchpad::Touchpad::from_ram(std::move(*ram));
            if (!device) {
                error = "device file " + device_path + " holds " + std::to_string(size) +
                        " bytes; a device file holds 8192 or 32768";
                return nullptr;
            }
            // The file is written back at the end: find out now, before
            // anything is sent, whether it can be.
            int fd = ::open(device_path.c_str(), O_WRONLY | O_CLOEXEC);
            if (fd < 0) {
                error =
                    "device file " + device_path + " cannot be written: " + std::strerror(errno);
                return nullptr;
            }
            ::close(fd);
        } else if (missing) {
            device = touchpad::Touchpad::new_device(ram_size);
        } else {
            error = "device file " + device_path + " cannot be read: " + error;
            return nullptr;
        }
        if (::access(directory_of(device_path).c_str(), W_OK) != 0) {
            error = "device file " + device_path + " cannot be written: the folder " +
                    directory_of(device_path) + ": " + std::strerror(errno);
            return nullptr;
        }
    }
    if (!device) {
        error = "a device has 8192 or 32768 bytes of memory";
        return nullptr;
    }
    auto line = std::unique_ptr<EmulatorLine>(new EmulatorLine(std::move(*device), device_path));
    line->device_.set_event_sink([](std::string_view event) { trace_event(event); });
    return line;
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

void EmulatorLine::close() {
    if (closed_) return;
    closed_ = true;
    device_.line_closed();
    if (reached_ && !device_path_.empty()) {
        std::string error;
        if (!write_file_atomically(device_path_, device_.ram(), error))
            save_error_ = "device file " + device_path_ + " was not written: " + error;
    }
}

} // namespace platform
