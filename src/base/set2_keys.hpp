// The keys of the US keyboard by their make codes in scan-code set 2: the
// one table of what each code is. The key tables name the keys a stencil
// types by these codes, the manual and the language server describe them
// from here, and the keyboard backends read the touchpad's letters back
// through it.
#pragma once

#include <cstdint>
#include <span>
#include <string_view>

namespace base {

struct Set2Key {
    bool extended; // sent behind E0
    std::uint8_t code;
    std::string_view key; // "Left Shift", "A key", "Keypad 8 (Up)"
    // What the key types without Shift where the tool reads it back from a
    // keyboard line (letters, digits, Space, Enter as '\r', Esc as 0x1B); 0
    // for the others.
    char types;
};

// The key of a make code; nullptr for a code no key of the table sends.
const Set2Key* set2_key(bool extended, std::uint8_t code);

// Every key of the table, in the order of their codes.
std::span<const Set2Key> set2_keys();

} // namespace base
