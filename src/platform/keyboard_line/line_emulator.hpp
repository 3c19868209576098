// The default keyboard line: the touchpad emulator at the far end, and the
// operator's keystrokes from standard input, both on one keystroke input as
// on the real line.
#pragma once

#include "../files.hpp"
#include "../trace.hpp"
#include "keyboard_line.hpp"

#include "touchpad.hpp"

#include <cstddef>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace platform {

// Faults put into the emulated touchpad, from the link's detail: a list of
// KIND@ADDR, comma-separated, ADDR a touchpad address in hex (0x01D2 or 01D2):
//   corrupt@ADDR  the byte written to ADDR is stored with its bits inverted
//   lose@ADDR     the read of ADDR types its first answer letter only
//   mute@ADDR     from the read of ADDR on, the touchpad types nothing
using EmulatorFaults = touchpad::Faults;

// The faults `detail` names ("corrupt@0x01D2,mute@7F63"); an empty detail
// names none. On a detail that is none of these, `error` says why.
EmulatorFaults parse_emulator_faults(std::string_view detail, std::string& error);

// The environment variable that shortens the emulated line's pauses for
// tests: a factor from 0 to 1 (0.01 makes a frame pause 1 ms). Unset, the
// pauses are the real ones.
inline constexpr const char* PAUSE_SCALE_VARIABLE = "TKLDR_EMULATOR_PAUSE_SCALE";

class EmulatorLine : public KeyboardLine {
public:
    // A new device of `ram_size` bytes, or the device kept in `device_path`
    // (created as a new device when missing). The device file is locked for
    // the run and its temporary file made at once. Empty, with `error` set,
    // when the file is of another size, is no regular file, has more than
    // one hard link, is in use by another run, or cannot be read or saved.
    // A pause scale in the environment that is no number from 0 to 1 is
    // refused the same way. The touchpad reports the frames it decodes to
    // `trace`, where there is one.
    static std::unique_ptr<EmulatorLine> open(const std::string& device_path, std::size_t ram_size,
                                              std::string& error, const EmulatorFaults& faults = {},
                                              Trace* trace = nullptr);
    ~EmulatorLine() override;

    void set_typematic(std::uint8_t parameter) override;
    std::optional<std::uint8_t> read_key() override;
    std::string describe() const override;
    bool instant() const override { return true; }
    bool peer_reports_frames() const override { return true; }
    double pause_scale() const override { return pause_scale_; }
    void close() override;

    // Saves the device file of a run that reached the device.
    std::string keep() override;

    // Set when the device file could not be written back, when the touchpad
    // saw a frame or byte out of protocol during the run, or when it typed
    // no answer where one was due.
    std::string failure() const override;
    const touchpad::Touchpad& device() const { return device_; }

private:
    EmulatorLine(touchpad::Touchpad device, std::string path)
        : device_(std::move(device)), device_path_(std::move(path)) {}
    static std::unique_ptr<EmulatorLine> open_device(const std::string& device_path,
                                                     std::size_t ram_size, std::string& error);
    static std::unique_ptr<EmulatorLine> make(touchpad::Touchpad device, std::string path,
                                              std::unique_ptr<Replacement> replacement,
                                              int locked_fd);

    touchpad::Touchpad device_;
    std::string device_path_;
    bool reached_ = false; // the device was put into loading mode
    double pause_scale_ = 1.0;
    bool has_file_ = false;            // the device file existed at the start
    std::size_t faults_in_run_ = 0;    // the touchpad's faults before the line was closed
    std::string silence_;              // why an answer letter never came
    std::size_t read_frames_seen_ = 0; // the touchpad's read frames when last looked at
    std::size_t letters_of_read_ = 0;  // answer letters taken for the latest of them
    bool closed_ = false;
    bool kept_ = false;
    std::unique_ptr<Replacement> replacement_; // the device file's next content goes here
    int locked_fd_ = -1;                       // the device file, locked for the run
    std::string save_error_;
};

} // namespace platform
