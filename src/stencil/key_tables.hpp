// Key names and stencil characters, and the scan-code set 2 make codes they
// append to the stencil image (US layout).
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace stencil {

inline constexpr int KEY_NAME_COUNT = 72;
inline constexpr int KEY_NOT_FOUND = 72;

// Control words: found by lookup_key_name like any name, carried out by
// the translator.
inline constexpr int KEY_DELAY = 67;
inline constexpr int KEY_RDELAY = 68;
inline constexpr int KEY_REM = 69;
inline constexpr int KEY_REPEAT_BEGIN = 70;
inline constexpr int KEY_REPEAT_END = 71;

// The modifier keys a stencil presses and releases by naming them twice.
inline constexpr int KEY_SHIFT = 32;
inline constexpr int KEY_SHIFR = 33;
inline constexpr int KEY_CTRL = 34;
inline constexpr int KEY_ALT = 35;
inline constexpr int KEY_EALT = 61;
inline constexpr int KEY_ECTRL = 62;

struct KeyName {
    std::string_view name;
    std::uint8_t length; // bytes appended: 1 to 3, 0 for the control words
    std::uint8_t bytes[3];
};

extern const KeyName key_names[KEY_NAME_COUNT];

// The index of the name equal to `name_part`, or KEY_NOT_FOUND.
int lookup_key_name(std::string_view name_part);

// The bytes that the plain character `c` appends: its key's code byte,
// inside Shift's where the character needs it; none for a character that
// no key types. The translator, the listing and the decompiler all read it.
struct CharBytes {
    std::uint8_t length;
    std::uint8_t bytes[3];
};
CharBytes char_code_bytes(std::uint8_t c);

// The keys of the US keyboard that a key name or a character presses, in
// words: "Up arrow", "Shift + comma key"; "control word" for the names that
// press nothing. Empty for a character that no key types.
std::string key_name_keys(int index);
std::string char_keys(std::uint8_t c);

} // namespace stencil
