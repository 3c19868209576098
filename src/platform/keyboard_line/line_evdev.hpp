// The keyboard line through the kernel's input layer: the AT keyboard's event
// node (/dev/input/eventN). Typematic settings go out as repeat-rate changes
// (EVIOCSREP), which the keyboard driver turns into 0xF3 + parameter on the
// wire; the device's letters and the operator's keys come back as key events.
// The node is grabbed for the run, so those keys reach nobody else; the grab
// ends by itself if the process dies, so no emergency restore is needed.
//
// Needs read and write access to the node: root, or membership in group
// "input".
#pragma once

#include "keyboard_line.hpp"
#include "scancodes.hpp"

#include <chrono>
#include <cstdint>
#include <deque>
#include <memory>
#include <optional>
#include <string>

namespace platform {

// The event node of the AT keyboard ("AT Translated Set 2 keyboard" or
// "AT Raw Set 2 keyboard"), looked up under `sysfs_input` (normally
// /sys/class/input); empty if there is none.
std::string find_at_keyboard(const std::string& sysfs_input = "/sys/class/input");

// The repeat values (delay, period in ms) that the keyboard driver turns into
// exactly `parameter`. They sit one millisecond below the driver's own table
// values: it rounds them up to the same parameter and keeps the rounded
// value, so the next setting, even the same one again, is a change the
// input layer passes on rather than drops.
struct RepeatValues {
    int delay_ms;
    int period_ms;
};
RepeatValues repeat_values_for(std::uint8_t parameter);

class EvdevLine final : public KeyboardLine {
public:
    // Settings closer together than this are merged by the keyboard driver
    // (only the last one reaches the wire); it waits 50 ms.
    static constexpr std::chrono::milliseconds PACING{60};
    // The two ioctls and the wake-up add up to a millisecond to each
    // setting (measured: 121.5 ms an image byte).
    static constexpr std::chrono::milliseconds PACING_SLACK{1};

    // Opens and grabs `path`, or without one the first AT keyboard the
    // kernel knows. Empty, with `error` set (what went wrong and what to do,
    // for the user), when that fails; nothing is left changed then.
    static std::unique_ptr<EvdevLine> open(const std::optional<std::string>& path,
                                           std::string& error);

    ~EvdevLine() override;

    void set_typematic(std::uint8_t parameter) override;
    std::optional<std::uint8_t> read_key() override;
    std::string describe() const override;
    std::optional<SettingPace> setting_pace() const override {
        return SettingPace{PACING, PACING + PACING_SLACK};
    }
    void close() override;

    // The line has stopped working (the node went away, or the kernel
    // refused a setting). From then on set_typematic does nothing and
    // read_key gives std::nullopt; failure() says why, for the status line.
    bool failed() const { return !failure_.empty(); }
    std::string failure() const override { return failure_; }

private:
    EvdevLine(int fd, std::string path, RepeatValues original);
    void fail(std::string why);

    int fd_;
    std::string path_;
    RepeatValues original_;
    std::optional<std::chrono::steady_clock::time_point> last_setting_;
    KeycodeDecoder decoder_;
    std::deque<std::uint8_t> keys_;
    std::string failure_;
};

} // namespace platform
