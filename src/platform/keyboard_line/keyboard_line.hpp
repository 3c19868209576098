// The keyboard line as the tool sees it: typematic settings go out on it and
// keystrokes come back on it. On real hardware both travel on the same wire,
// so one backend carries both directions.
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>

namespace platform {

// How long one typematic setting keeps the line, from the fastest to the
// slowest case the backend expects.
struct SettingPace {
    std::chrono::microseconds fastest;
    std::chrono::microseconds slowest;
};

class KeyboardLine {
public:
    KeyboardLine() = default;
    KeyboardLine(const KeyboardLine&) = delete;
    KeyboardLine& operator=(const KeyboardLine&) = delete;
    virtual ~KeyboardLine() = default;

    // One typematic setting: the keyboard command 0xF3 followed by
    // `parameter` (rate in bits 0-4, delay in bits 5-6, bit 7 clear).
    // Blocks until the setting is on the line.
    virtual void set_typematic(std::uint8_t parameter) = 0;

    // The character code of the next keystroke, waiting without a time limit.
    // Keystrokes that arrived earlier and were not read yet come first.
    // std::nullopt: keystroke input has ended for good (waiting on would hang).
    virtual std::optional<std::uint8_t> read_key() = 0;

    // What the notice line says about the link, for instance "EMULATED 32K"
    // or "EVDEV /dev/input/event2"; a device path comes last, so that a
    // notice too long for its line can shorten it from the left.
    virtual std::string describe() const = 0;

    // The time a setting takes on this line, to tell the operator how long a
    // download will be; none where settings take no time (an emulated peer).
    virtual std::optional<SettingPace> setting_pace() const { return std::nullopt; }

    // Gives back everything the backend took (a grab, a port's driver, a
    // device file to save). Called once on every normal way out; must be
    // safe to call more than once.
    virtual void close() = 0;

    // Makes what the far end now holds last (an emulated device saves its
    // file); end_run calls it before it writes the outcome, so that the
    // screen never calls a download successful whose result was lost.
    // Empty when kept, or when there is nothing to keep; else why not.
    virtual std::string keep() { return {}; }

    // What went wrong on the line, empty while all is well: a keyboard that
    // stopped acknowledging settings (the run then ends), or a close that
    // could not give back or save what it should have.
    virtual std::string failure() const { return {}; }

    // Settings and keystrokes never make this line wait (an emulated peer),
    // so the screen need not be brought up to date before each of them.
    virtual bool instant() const { return false; }

    // The factor for the link's pauses (frame pauses, tones): 1 on every
    // real line; less only on an emulated line told so for tests.
    virtual double pause_scale() const { return 1.0; }

    // The far end reports the frames it decodes to the trace itself (an
    // emulated peer); otherwise the link traces the frames it sends.
    virtual bool peer_reports_frames() const { return false; }
};

} // namespace platform
