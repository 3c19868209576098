// Keystrokes as they arrive from a real keyboard line, turned into the
// character codes the tool reads: letters, digits, Space, Enter ('\r') and
// Escape (0x1B). Shift is tracked so letters come in the case that was typed,
// and Ctrl so that Ctrl+C still reaches the tool as 0x03: while a backend
// holds the keyboard, the terminal never sees it. Anything else (releases,
// other keys, modifiers on their own) gives nothing.
#pragma once

#include <cstdint>
#include <optional>

namespace platform {

// Input-layer key codes (linux/input-event-codes.h), as evdev delivers them.
// `value` is the event's: 1 press, 0 release, 2 autorepeat.
class KeycodeDecoder {
public:
    std::optional<std::uint8_t> feed(std::uint16_t code, std::int32_t value);

private:
    bool shift_[2] = {false, false};
    bool ctrl_[2] = {false, false};
};

// Raw scan code bytes from the keyboard port, one at a time. Set 1 is what a
// translating controller hands on; set 2 is the keyboard's own.
class ScancodeDecoder {
public:
    explicit ScancodeDecoder(int set) : set_(set) {}
    std::optional<std::uint8_t> feed(std::uint8_t byte);
    int set() const { return set_; }
    // 0xAA is the keyboard's self-test passed (it was reset), except in set
    // 1 where it also releases a left Shift that is down, or ends an
    // extended code (a fake shift).
    bool self_test_passed(std::uint8_t byte) const {
        return byte == 0xAA && skip_ == 0 && !extended_ && (set_ != 1 || !shift_[0]);
    }

private:
    int set_;
    bool extended_ = false; // 0xE0 seen: the next code is an extended key
    bool release_ = false;  // set 2's 0xF0 seen: the next code is a release
    int skip_ = 0;          // bytes left of Pause's fixed sequence
    bool shift_[2] = {false, false};
    bool ctrl_[2] = {false, false};
};

} // namespace platform
