#include "key_tables.hpp"

#include "../base/letter_case.hpp"
#include "../base/set2_keys.hpp"
#include "image.hpp"

#include <algorithm>
#include <array>

#include <cstdio>
#include <cstring>
#include <string>

namespace stencil {

// clang-format off
constexpr KeyName key_names[KEY_NAME_COUNT] = {
    //  name      n  bytes                 key in scan-code set 2
    {"<",        3, {0x12, 0x41, 0x12}},  // Shift + comma key
    {">",        3, {0x12, 0x49, 0x12}},  // Shift + full-stop key
    {"N5",       1, {0x73}},              // Keypad 5
    {"N-",       1, {0x7B}},              // Keypad minus
    {"N+",       1, {0x79}},              // Keypad plus
    {"N8",       1, {0x75}},              // Keypad 8 (Up)
    {"UP",       1, {0x75}},              // Keypad 8 (Up)
    {"N2",       1, {0x72}},              // Keypad 2 (Down)
    {"DN",       1, {0x72}},              // Keypad 2 (Down)
    {"N6",       1, {0x74}},              // Keypad 6 (Right)
    {"RG",       1, {0x74}},              // Keypad 6 (Right)
    {"N4",       1, {0x6B}},              // Keypad 4 (Left)
    {"LF",       1, {0x6B}},              // Keypad 4 (Left)
    {"BKSP",     1, {0x66}},              // Backspace
    {"ESC",      1, {0x76}},              // Esc
    {"NUM",      1, {0x77}},              // Num Lock
    {"SCRL",     1, {0x7E}},              // Scroll Lock
    {"N*",       1, {0x7C}},              // Keypad asterisk
    {"N0",       1, {0x70}},              // Keypad 0 (Ins)
    {"INS",      1, {0x70}},              // Keypad 0 (Ins)
    {"N.",       1, {0x71}},              // Keypad full stop (Del)
    {"DEL",      1, {0x71}},              // Keypad full stop (Del)
    {"CAP",      1, {0x58}},              // Caps Lock
    {"TAB",      1, {0x0D}},              // Tab
    {"N7",       1, {0x6C}},              // Keypad 7 (Home)
    {"HOME",     1, {0x6C}},              // Keypad 7 (Home)
    {"N1",       1, {0x69}},              // Keypad 1 (End)
    {"END",      1, {0x69}},              // Keypad 1 (End)
    {"N9",       1, {0x7D}},              // Keypad 9 (PgUp)
    {"PGUP",     1, {0x7D}},              // Keypad 9 (PgUp)
    {"N3",       1, {0x7A}},              // Keypad 3 (PgDn)
    {"PGDN",     1, {0x7A}},              // Keypad 3 (PgDn)
    {"SHIFT",    1, {0x12}},              // Left Shift
    {"SHIFR",    1, {0x59}},              // Right Shift
    {"CTRL",     1, {0x14}},              // Left Ctrl
    {"ALT",      1, {0x11}},              // Left Alt
    {"ENTER",    1, {0x5A}},              // Enter
    {"F1",       1, {0x05}},              // F1
    {"F2",       1, {0x06}},              // F2
    {"F3",       1, {0x04}},              // F3
    {"F4",       1, {0x0C}},              // F4
    {"F5",       1, {0x03}},              // F5
    {"F6",       1, {0x0B}},              // F6
    {"F7",       1, {0x83}},              // F7
    {"F8",       1, {0x0A}},              // F8
    {"F9",       1, {0x01}},              // F9
    {"F10",      1, {0x09}},              // F10
    {"F11",      1, {0x78}},              // F11
    {"F12",      1, {0x07}},              // F12
    {"EDN",      2, {0xFD, 0x72}},        // Down arrow
    {"EUP",      2, {0xFD, 0x75}},        // Up arrow
    {"ERG",      2, {0xFD, 0x74}},        // Right arrow
    {"ELF",      2, {0xFD, 0x6B}},        // Left arrow
    {"EINS",     2, {0xFD, 0x70}},        // Insert
    {"EDEL",     2, {0xFD, 0x71}},        // Delete
    {"EHOME",    2, {0xFD, 0x6C}},        // Home
    {"NENTER",   2, {0xFD, 0x5A}},        // Keypad Enter
    {"EENTER",   2, {0xFD, 0x5A}},        // Keypad Enter
    {"EEND",     2, {0xFD, 0x69}},        // End
    {"EPGUP",    2, {0xFD, 0x7D}},        // Page Up
    {"EPGDN",    2, {0xFD, 0x7A}},        // Page Down
    {"EALT",     2, {0xFD, 0x11}},        // Right Alt
    {"ECTRL",    2, {0xFD, 0x14}},        // Right Ctrl
    {"N/",       2, {0xFD, 0x4A}},        // Keypad slash
    {"E/",       2, {0xFD, 0x4A}},        // Keypad slash
    {"PRT",      2, {0xFD, 0x7C}},        // Print Screen (E0 7C, as sent while Shift or Ctrl is held)
    {"PAUSE",    2, {0xFD, 0x7E}},        // Break: Pause while Ctrl is held (E0 7E)
    {"DELAY",    0, {}},                  // control word
    {"RDELAY",   0, {}},                  // control word
    {"REM",      0, {}},                  // control word
    {"RE-",      0, {}},                  // control word
    {"-PEAT",    0, {}},                  // control word
};

namespace {

// One row per character 0x20 to 0x7E: its key's code byte and whether it is
// typed with Shift. A code of 0 means no key types it. Lower-case letters
// are looked up as upper case and keep their rows empty.
struct CharCode {
    std::uint8_t code;
    bool shifted;
};

constexpr CharCode char_codes[0x7F - 0x20] = {
    {0x29, false},  // 0x20 space              Space bar
    {0x16, true},   // 0x21 !                  Shift + 1 key
    {0x52, true},   // 0x22 "                  Shift + apostrophe key
    {0x26, true},   // 0x23 #                  Shift + 3 key
    {0x25, true},   // 0x24 $                  Shift + 4 key
    {0x2E, true},   // 0x25 %                  Shift + 5 key
    {0x3D, true},   // 0x26 &                  Shift + 7 key
    {0x52, false},  // 0x27 '                  apostrophe key
    {0x46, true},   // 0x28 (                  Shift + 9 key
    {0x45, true},   // 0x29 )                  Shift + 0 key
    {0x3E, true},   // 0x2A *                  Shift + 8 key
    {0x55, true},   // 0x2B +                  Shift + equals key
    {0x41, false},  // 0x2C ,                  comma key
    {0x4E, false},  // 0x2D -                  minus key
    {0x49, false},  // 0x2E .                  full-stop key
    {0x4A, false},  // 0x2F /                  slash key
    {0x45, false},  // 0x30 0                  0 key
    {0x16, false},  // 0x31 1                  1 key
    {0x1E, false},  // 0x32 2                  2 key
    {0x26, false},  // 0x33 3                  3 key
    {0x25, false},  // 0x34 4                  4 key
    {0x2E, false},  // 0x35 5                  5 key
    {0x36, false},  // 0x36 6                  6 key
    {0x3D, false},  // 0x37 7                  7 key
    {0x3E, false},  // 0x38 8                  8 key
    {0x46, false},  // 0x39 9                  9 key
    {0x4C, true},   // 0x3A :                  Shift + semicolon key
    {0x4C, false},  // 0x3B ;                  semicolon key
    {0x00, false},  // 0x3C <                  opens a token, never looked up
    {0x55, false},  // 0x3D =                  equals key
    {0x00, false},  // 0x3E >                  none: a line error
    {0x4A, true},   // 0x3F ?                  Shift + slash key
    {0x1E, true},   // 0x40 @                  Shift + 2 key
    {0x1C, false},  // 0x41 A                  A key
    {0x32, false},  // 0x42 B                  B key
    {0x21, false},  // 0x43 C                  C key
    {0x23, false},  // 0x44 D                  D key
    {0x24, false},  // 0x45 E                  E key
    {0x2B, false},  // 0x46 F                  F key
    {0x34, false},  // 0x47 G                  G key
    {0x33, false},  // 0x48 H                  H key
    {0x43, false},  // 0x49 I                  I key
    {0x3B, false},  // 0x4A J                  J key
    {0x42, false},  // 0x4B K                  K key
    {0x4B, false},  // 0x4C L                  L key
    {0x3A, false},  // 0x4D M                  M key
    {0x31, false},  // 0x4E N                  N key
    {0x44, false},  // 0x4F O                  O key
    {0x4D, false},  // 0x50 P                  P key
    {0x15, false},  // 0x51 Q                  Q key
    {0x2D, false},  // 0x52 R                  R key
    {0x1B, false},  // 0x53 S                  S key
    {0x2C, false},  // 0x54 T                  T key
    {0x3C, false},  // 0x55 U                  U key
    {0x2A, false},  // 0x56 V                  V key
    {0x1D, false},  // 0x57 W                  W key
    {0x22, false},  // 0x58 X                  X key
    {0x35, false},  // 0x59 Y                  Y key
    {0x1A, false},  // 0x5A Z                  Z key
    {0x54, false},  // 0x5B [                  left-bracket key
    {0x5D, false},  // 0x5C backslash          backslash key
    {0x5B, false},  // 0x5D ]                  right-bracket key
    {0x36, true},   // 0x5E ^                  Shift + 6 key
    {0x4E, true},   // 0x5F _                  Shift + minus key
    {0x0E, false},  // 0x60 `                  grave-accent key
    {}, {}, {}, {}, {}, {}, {}, {}, {}, {}, {}, {}, {},   // 0x61 to 0x6D: a to m, as A to M
    {}, {}, {}, {}, {}, {}, {}, {}, {}, {}, {}, {}, {},   // 0x6E to 0x7A: n to z, as N to Z
    {0x54, true},   // 0x7B {                  Shift + left-bracket key
    {0x5D, true},   // 0x7C |                  Shift + backslash key
    {0x5B, true},   // 0x7D }                  Shift + right-bracket key
    {0x0E, true},   // 0x7E ~                  Shift + grave-accent key
};
// clang-format on

} // namespace

namespace {

static_assert(key_names[KEY_SHIFT].name == "SHIFT" && key_names[KEY_CTRL].name == "CTRL" &&
              key_names[KEY_ALT].name == "ALT" && key_names[KEY_DELAY].name == "DELAY" &&
              key_names[KEY_REM].name == "REM" && key_names[KEY_REPEAT_END].name == "-PEAT" &&
              key_names[KEY_SHIFR].name == "SHIFR" && key_names[KEY_EALT].name == "EALT" &&
              key_names[KEY_ECTRL].name == "ECTRL");

// The rows in the order of their names, for a binary search.
constexpr std::array<std::uint8_t, KEY_NAME_COUNT> by_name = [] {
    std::array<std::uint8_t, KEY_NAME_COUNT> rows{};
    for (int i = 0; i < KEY_NAME_COUNT; ++i) rows[i] = static_cast<std::uint8_t>(i);
    std::sort(rows.begin(), rows.end(),
              [](std::uint8_t a, std::uint8_t b) { return key_names[a].name < key_names[b].name; });
    return rows;
}();

} // namespace

int lookup_key_name(std::string_view name_part) {
    const auto* found = std::lower_bound(
        by_name.begin(), by_name.end(), name_part,
        [](std::uint8_t row, std::string_view name) { return key_names[row].name < name; });
    if (found == by_name.end() || key_names[*found].name != name_part) return KEY_NOT_FOUND;
    return *found;
}

CharBytes char_code_bytes(std::uint8_t c) {
    c = base::upper_case(c);
    if (c < 0x20 || c > 0x7E || char_codes[c - 0x20].code == 0x00) return {0, {}};
    const CharCode& row = char_codes[c - 0x20];
    if (row.shifted) return {3, {SHIFT_CODE, row.code, SHIFT_CODE}};
    return {1, {row.code}};
}

namespace {

std::string keys_of(const std::uint8_t* bytes, int length) {
    auto key = [](bool extended, std::uint8_t code) {
        const base::Set2Key* found = base::set2_key(extended, code);
        return found != nullptr ? std::string(found->key) : std::string("no key");
    };
    if (length == 1) return key(false, bytes[0]);
    if (length == 2 && bytes[0] == EXT_MARK) return key(true, bytes[1]);
    if (length == 3 && bytes[0] == SHIFT_CODE && bytes[2] == SHIFT_CODE)
        return "Shift + " + key(false, bytes[1]);
    return {};
}

} // namespace

std::string key_name_keys(int index) {
    const KeyName& row = key_names[index];
    if (row.length == 0) return "control word";
    return keys_of(row.bytes, row.length);
}

std::string char_keys(std::uint8_t c) {
    CharBytes bytes = char_code_bytes(c);
    return keys_of(bytes.bytes, bytes.length);
}

} // namespace stencil
