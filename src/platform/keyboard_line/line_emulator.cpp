#include "line_emulator.hpp"

#include "../../base/numbers.hpp"

#include "../../base/edit_distance.hpp"

#include "../files.hpp"
#include "../keystrokes.hpp"
#include "../trace.hpp"

#include <cerrno>
#include <charconv>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

namespace platform {

namespace {

// A touchpad address in hex, with or without 0x, below 0x10000.
std::optional<std::uint16_t> hex_address(std::string_view text) {
    if (text.starts_with("0x") || text.starts_with("0X")) text.remove_prefix(2);
    unsigned value = 0;
    auto [end, problem] = std::from_chars(text.data(), text.data() + text.size(), value, 16);
    if (text.empty() || problem != std::errc{} || end != text.data() + text.size() ||
        value > 0xFFFF)
        return std::nullopt;
    return static_cast<std::uint16_t>(value);
}

// The pause scale from the environment: 1 when unset.
bool pause_scale_from_environment(double& scale, std::string& error) {
    const char* text = std::getenv(PAUSE_SCALE_VARIABLE);
    scale = 1.0;
    if (text == nullptr) return true;
    char* end = nullptr;
    double value = std::strtod(text, &end);
    if (*text == '\0' || *end != '\0' || !(value >= 0 && value <= 1)) {
        error = std::string(PAUSE_SCALE_VARIABLE) + " is '" + text +
                "'; it takes a factor from 0 to 1 for the emulated line's pauses";
        return false;
    }
    scale = value;
    return true;
}

} // namespace

EmulatorFaults parse_emulator_faults(std::string_view detail, std::string& error) {
    EmulatorFaults faults;
    while (!detail.empty()) {
        std::size_t comma = detail.find(',');
        std::string_view item = detail.substr(0, comma);
        detail = comma == std::string_view::npos ? std::string_view{} : detail.substr(comma + 1);
        std::size_t at = item.find('@');
        std::string_view kind = item.substr(0, at);
        std::optional<std::uint16_t> address =
            at == std::string_view::npos ? std::nullopt : hex_address(item.substr(at + 1));
        std::optional<std::uint16_t>* slot = kind == "corrupt" ? &faults.corrupt
                                             : kind == "lose"  ? &faults.lose_letter
                                             : kind == "mute"  ? &faults.mute
                                                               : nullptr;
        if (slot == nullptr || !address) {
            error = "the emulator takes the faults corrupt@ADDR, lose@ADDR and mute@ADDR "
                    "(ADDR a touchpad address in hex), not '" +
                    std::string(item) + "'";
            static constexpr std::string_view KINDS[] = {"corrupt", "lose", "mute"};
            auto [nearest, distance] =
                base::nearest_by_name(KINDS, kind, [](std::string_view name) { return name; });
            // A misspelt word; past a third of it the nearest one is a guess.
            if (slot == nullptr && distance <= std::max<std::size_t>(2, kind.size() / 3))
                error += "; did you mean '" + std::string(*nearest) + "@'?";
            return {};
        }
        *slot = address;
    }
    return faults;
}

std::unique_ptr<EmulatorLine> EmulatorLine::open(const std::string& device_path,
                                                 std::size_t ram_size, std::string& error,
                                                 const EmulatorFaults& faults, Trace* trace) {
    double scale = 1.0;
    if (!pause_scale_from_environment(scale, error)) return nullptr;
    std::unique_ptr<EmulatorLine> line = open_device(device_path, ram_size, error);
    if (line) {
        line->pause_scale_ = scale;
        line->device_.set_faults(faults);
        if (trace != nullptr)
            line->device_.set_event_sink([trace](std::string_view event) { trace->event(event); });
    }
    return line;
}

std::unique_ptr<EmulatorLine> EmulatorLine::open_device(const std::string& device_path,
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
            return refuse(named + " holds " + base::byte_count(read.size) +
                          "; a device file holds 8192 or 32768");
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
    std::unique_ptr<EmulatorLine> line =
        make(std::move(*device), device_path, std::move(replacement), fd);
    line->has_file_ = fd >= 0;
    return line;
}

std::unique_ptr<EmulatorLine> EmulatorLine::make(touchpad::Touchpad device, std::string path,
                                                 std::unique_ptr<Replacement> replacement,
                                                 int locked_fd) {
    auto line = std::unique_ptr<EmulatorLine>(new EmulatorLine(std::move(device), std::move(path)));
    line->replacement_ = std::move(replacement);
    line->locked_fd_ = locked_fd;
    return line;
}

EmulatorLine::~EmulatorLine() {
    close();
    if (locked_fd_ >= 0) ::close(locked_fd_);
}

void EmulatorLine::set_typematic(std::uint8_t parameter) {
    device_.receive(0xF3);
    device_.receive(parameter);
}

std::optional<std::uint8_t> EmulatorLine::read_key() {
    // Once the touchpad is loading, only its letters are answers: keys
    // typed on the terminal (or piped after the Y) are no part of the line,
    // and Ctrl-C reaches the run as a signal all the same.
    if (reached_) {
        // The letters of the latest read frame, to tell one lost letter
        // from a touchpad gone silent.
        if (device_.counters().read_frames != read_frames_seen_) {
            read_frames_seen_ = device_.counters().read_frames;
            letters_of_read_ = 0;
        }
        if (device_.has_letter()) {
            ++letters_of_read_;
            return device_.take_letter();
        }
        std::string address = base::hex(device_.counters().last_read, 4);
        silence_ = letters_of_read_ == 1
                       ? std::string("the emulated touchpad typed one answer letter to the read "
                                     "of ") +
                             address + ", and its second never came"
                       : std::string("the emulated touchpad stopped answering: no answer letter "
                                     "to the read of ") +
                             address;
        return std::nullopt;
    }
    std::optional<std::uint8_t> key = keystroke_read();
    if (!key) return std::nullopt;
    // With the emulator, the operator's Y stands for Shift + Load on the device.
    if (*key == 'y' || *key == 'Y') {
        device_.enter_loading_mode();
        reached_ = true;
    }
    return key;
}

std::string EmulatorLine::failure() const {
    // A save that failed while the run went on (once the image was written)
    // is no fault of the line: the run's end reports it as memory not kept.
    if (!save_error_.empty() && closed_) return save_error_;
    std::size_t seen = closed_ ? faults_in_run_ : device_.faults().size();
    if (seen > 0)
        return "the emulated touchpad saw a fault on the line: " + device_.faults().front();
    return silence_;
}

std::string EmulatorLine::describe() const {
    std::string model = device_.ram().size() == touchpad::RAM_8K ? "8K" : "32K";
    if (device_path_.empty()) return "EMULATED " + model;
    return "EMULATED " + model + " " + device_path_;
}

std::string EmulatorLine::keep() {
    if (kept_ || !reached_ || !replacement_) return save_error_;
    kept_ = true;
    // A run that wrote nothing (a read-back) leaves the file as it was,
    // inode and all; a download saves even the same bytes again.
    if (has_file_ && device_.counters().write_frames == 0) return save_error_;
    std::string error;
    if (!replacement_->commit(device_.ram(), error))
        save_error_ = "device file " + device_path_ + " was not written: " + error;
    return save_error_;
}

void EmulatorLine::close() {
    if (closed_) return;
    closed_ = true;
    // What the line's close finds half done belongs to the end of the run,
    // not to its outcome.
    faults_in_run_ = device_.faults().size();
    device_.line_closed();
    // Keys typed on the terminal during the download were meant for it,
    // not for the shell's next command line.
    if (reached_ && ::isatty(STDIN_FILENO) == 1) ::tcflush(STDIN_FILENO, TCIFLUSH);
    keep();
    // A run that never reached the device leaves no file behind.
    if (replacement_) replacement_->abandon();
}

} // namespace platform
