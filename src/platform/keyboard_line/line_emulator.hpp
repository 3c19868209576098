// The default keyboard line: the touchpad emulator at the far end, and the
// operator's keystrokes from standard input, both on one keystroke input as
// on the real line.
#pragma once

#include "../files.hpp"
#include "keyboard_line.hpp"

#include "touchpad.hpp"

#include <cstddef>
#include <deque>
#include <memory>
#include <string>

namespace platform {

class EmulatorLine : public KeyboardLine {
public:
    // A new device of `ram_size` bytes, or the device kept in `device_path`
    // (created as a new device when missing). The device file is locked for
    // the run and its temporary file made at once. Empty, with `error` set,
    // when the file is of another size, is no regular file, has more than
    // one hard link, is in use by another run, or cannot be read or saved.
    static std::unique_ptr<EmulatorLine> open(const std::string& device_path, std::size_t ram_size,
                                              std::string& error);
    ~EmulatorLine() override;

    void set_typematic(std::uint8_t parameter) override;
    std::optional<std::uint8_t> read_key() override;
    std::string describe() const override;
    bool instant() const override { return true; }
    bool peer_reports_frames() const override { return true; }
    void close() override;

    // Saves the device file of a run that reached the device.
    std::string keep() override;

    // Set when the device file could not be written back.
    std::string failure() const override { return save_error_; }
    const touchpad::Touchpad& device() const { return device_; }

private:
    EmulatorLine(touchpad::Touchpad device, std::string path)
        : device_(std::move(device)), device_path_(std::move(path)) {}
    static std::unique_ptr<EmulatorLine> make(touchpad::Touchpad device, std::string path,
                                              std::unique_ptr<Replacement> replacement,
                                              int locked_fd);

    touchpad::Touchpad device_;
    std::string device_path_;
    std::deque<std::uint8_t> keys_; // keystrokes in the order they reached the line
    bool reached_ = false;          // the device was put into loading mode
    bool closed_ = false;
    bool kept_ = false;
    std::unique_ptr<Replacement> replacement_; // the device file's next content goes here
    int locked_fd_ = -1;                       // the device file, locked for the run
    std::string save_error_;
};

} // namespace platform
