// The keys of the PC keyboard by their make codes in scan-code set 2, with
// the Linux input layer's key code of each: the one table of what each code
// is. The key tables name the keys a stencil types by these codes, the
// manual and the language server describe them from here, the keyboard
// backends read the touchpad's letters back through it, and a keyboard
// layout is asked what each key types by its Linux key code.
//
// The table covers every key that a layout can put a character on (the ISO
// key beside Left Shift and the Japanese keys among them), the modifiers,
// Enter, the function, navigation and keypad keys. Other modules hold on to
// these two lookups; the rows only grow.
#pragma once

#include <cstdint>
#include <span>
#include <string_view>

namespace base {

struct Set2Key {
    bool extended; // sent behind E0
    std::uint8_t code;
    std::uint16_t input;  // the Linux key code, KEY_* of <linux/input-event-codes.h>
    bool keypad;          // a key of the numeric keypad (Keypad Enter and slash too)
    std::string_view key; // "Left Shift", "A key", "Keypad 8 (Up)"
    // What the key types without Shift where the tool reads it back from a
    // keyboard line (letters, digits, Space, Enter as '\r', Esc as 0x1B); 0
    // for the others.
    char types;
};

// The key of a make code; nullptr for a code no key of the table sends.
const Set2Key* set2_key(bool extended, std::uint8_t code);

// The key of a Linux key code; nullptr for a key the table does not hold.
const Set2Key* set2_key_of_input(std::uint16_t input);

// Every key of the table, in the order of their codes.
std::span<const Set2Key> set2_keys();

} // namespace base
