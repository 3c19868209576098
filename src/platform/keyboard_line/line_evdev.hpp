// The keyboard line through the kernel's input layer: the AT keyboard's event
// node (/dev/input/eventN). Typematic settings go out as repeat-rate changes
// (EVIOCSREP), which the keyboard driver turns into 0xF3 + parameter on the
// wire; the device's letters and the operator's keys come back as key events.
// The node is grabbed for the run, so those keys reach nobody else. The
// user's own repeat rate comes back on every way out: close(), the
// destructor, and evdev_emergency_restore() from a signal handler. While the
// run is stopped (Ctrl-Z) the grab is released, so the keyboard works for the
// shell; the rate stays as it is then, since a setting on the wire would
// reach the touchpad as part of the transfer.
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

// Async-signal-safe, for on_emergency(): the user's repeat rate back, the
// grab released. Does nothing when no node is grabbed.
void evdev_emergency_restore() noexcept;
// For on_stop(): the grab released while stopped, and taken again when
// continued (a node another program grabbed meanwhile ends the run).
void evdev_stop() noexcept;
void evdev_resume() noexcept;

class EvdevLine final : public KeyboardLine {
public:
    // Settings closer together than this are merged by the keyboard driver
    // (only the last one reaches the wire); it waits 50 ms.
    static constexpr std::chrono::milliseconds PACING{60};
    // The two ioctls and the wake-up add up to a millisecond to each
    // setting (measured: 121.5 ms an image byte).
    static constexpr std::chrono::milliseconds PACING_SLACK{1};
    // Once settings have gone out, a wait for the touchpad's letters ends
    // after this: a key the kernel's software repeat or filtering swallowed
    // would otherwise leave the run waiting for good. The touchpad types
    // within milliseconds of a frame's last setting; 5 s is far above that
    // even on a loaded machine. The wait for Shift + Load has no bound.
    static constexpr std::chrono::milliseconds ANSWER_BOUND{5000};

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
    bool usable();

    int fd_;
    std::string path_;
    RepeatValues original_;
    std::optional<std::chrono::steady_clock::time_point> last_setting_;
    KeycodeDecoder decoder_;
    std::deque<std::uint8_t> keys_;
    std::string failure_;
};

} // namespace platform
