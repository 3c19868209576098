#include "scancodes.hpp"

#include "../../base/set2_keys.hpp"

#include <array>

namespace platform {
namespace {

// What a key of the input layer types without Shift, by the one table of
// the keys. Set 1's make codes of the main block are the input layer's key
// codes (KEY_A is 30, set 1's 'a' is 0x1E), so set 1 is read through it too.
char types_of_input(std::uint16_t code) {
    const base::Set2Key* key = base::set2_key_of_input(code);
    return key != nullptr && !key->extended ? key->types : 0;
}

// Set 1's codes that are the input layer's: the main block, up to Space.
constexpr std::uint8_t SET1_MAIN_BLOCK_END = 0x3A;

constexpr std::uint16_t KEY_LEFTCTRL = 29, KEY_LEFTSHIFT = 42, KEY_RIGHTSHIFT = 54,
                        KEY_KPENTER = 96, KEY_RIGHTCTRL = 97;

std::optional<std::uint8_t> character(char c, const bool shift[2], const bool ctrl[2]) {
    if (c == 0) return std::nullopt;
    const bool letter = c >= 'a' && c <= 'z';
    if (letter && (ctrl[0] || ctrl[1])) return static_cast<std::uint8_t>(c & 0x1F);
    if (letter && (shift[0] || shift[1])) c = static_cast<char>(c - 'a' + 'A');
    return static_cast<std::uint8_t>(c);
}

} // namespace

std::optional<std::uint8_t> KeycodeDecoder::feed(std::uint16_t code, std::int32_t value) {
    // Autorepeat (2) of a held modifier keeps it down.
    if (code == KEY_LEFTSHIFT || code == KEY_RIGHTSHIFT) {
        shift_[code == KEY_RIGHTSHIFT] = value != 0;
        return std::nullopt;
    }
    if (code == KEY_LEFTCTRL || code == KEY_RIGHTCTRL) {
        ctrl_[code == KEY_RIGHTCTRL] = value != 0;
        return std::nullopt;
    }
    // Autorepeat of a held key is not a keystroke of its own.
    if (value != 1) return std::nullopt;
    if (code == KEY_KPENTER) return '\r';
    return character(types_of_input(code), shift_, ctrl_);
}

std::optional<std::uint8_t> ScancodeDecoder::feed(std::uint8_t byte) {
    if (skip_ > 0) {
        --skip_;
        return std::nullopt;
    }
    if (byte == 0xE1) { // Pause: a fixed sequence without a release
        skip_ = set_ == 1 ? 5 : 7;
        extended_ = release_ = false;
        return std::nullopt;
    }
    if (byte == 0xE0) {
        extended_ = true;
        return std::nullopt;
    }
    bool release;
    std::uint8_t code;
    if (set_ == 1) {
        release = (byte & 0x80) != 0;
        code = byte & 0x7F;
    } else {
        if (byte == 0xF0) {
            release_ = true;
            return std::nullopt;
        }
        release = release_;
        code = byte;
    }
    const bool extended = extended_;
    extended_ = release_ = false;

    const bool ctrl_code = set_ == 1 ? code == 0x1D : code == 0x14;
    if (ctrl_code) {
        ctrl_[extended] = !release;
        return std::nullopt;
    }
    if (extended) {
        // Keypad Enter; everything else extended (including the fake shifts
        // some keyboards wrap around cursor keys) is not ours.
        const bool enter = set_ == 1 ? code == 0x1C : code == 0x5A;
        return enter && !release ? std::optional<std::uint8_t>('\r') : std::nullopt;
    }
    const bool left = set_ == 1 ? code == 0x2A : code == 0x12;
    const bool right = set_ == 1 ? code == 0x36 : code == 0x59;
    if (left || right) {
        shift_[right] = !release;
        return std::nullopt;
    }
    if (release) return std::nullopt;
    if (set_ == 1)
        return code < SET1_MAIN_BLOCK_END ? character(types_of_input(code), shift_, ctrl_)
                                          : std::nullopt;
    // Set 2 is the code of the key tables: the one table of its keys says what each types.
    const base::Set2Key* key = base::set2_key(false, code);
    return character(key != nullptr ? key->types : 0, shift_, ctrl_);
}

} // namespace platform
