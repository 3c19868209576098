// Key names and stencil characters, and the scan-code set 2 make codes they
// append to the stencil image (US layout).
#pragma once

#include <cstdint>
#include <string_view>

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

// The index of the first name equal to `name_part`, or KEY_NOT_FOUND.
int lookup_key_name(std::string_view name_part);

// A name of up to eight characters as one little-endian word, zero above
// its length; what the reader gives as token_name_word.
constexpr std::uint64_t key_name_word(std::string_view name) {
    std::uint64_t word = 0;
    for (std::size_t i = 0; i < name.size() && i < 8; ++i)
        word |= static_cast<std::uint64_t>(static_cast<unsigned char>(name[i])) << (8 * i);
    return name.size() > 8 ? 0 : word;
}

// The names by a perfect hash of their words: a multiply and a shift give
// each name a slot of its own, so a lookup is one compare.
inline constexpr std::uint64_t NAME_HASH_FACTOR = 0x2c53241a1d5042c1;
inline constexpr int NAME_SLOTS = 256;

constexpr int name_slot(std::uint64_t word) {
    return static_cast<int>((word * NAME_HASH_FACTOR) >> 56);
}

struct NameSlots {
    std::uint64_t word[NAME_SLOTS];
    std::uint8_t index[NAME_SLOTS];
};

extern const NameSlots name_slots;

// lookup_key_name for a name given as its word (0 finds nothing).
inline int lookup_key_word(std::uint64_t word) {
    int slot = name_slot(word);
    return name_slots.word[slot] == word ? name_slots.index[slot] : KEY_NOT_FOUND;
}

// Appends the bytes of key name `index` (0 to 66).
void append_key_codes(int index);

// Appends the bytes of the plain character `c`, or ends the run with a line
// error for a character that no key types.
void append_char_codes(std::uint8_t c);

// The bytes that the plain character `c` appends, as append_char_codes
// appends them: none for a character that no key types. The listing and
// the decompiler run the table backwards through this.
struct CharBytes {
    std::uint8_t length;
    std::uint8_t bytes[3];
};
CharBytes char_code_bytes(std::uint8_t c);
