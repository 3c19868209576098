/*
 * Keeps one constant table of keys and answers lookups into it from two sides: a binary search by
 * E0 flag and make code, and an array indexed by Linux key code. The search depends on the order
 * of the rows and the array on each Linux code standing in one row only, so both conditions are
 * checked while compiling, and a bad row stops the build. The array is derived from the table,
 * which leaves the rows as the one place to edit. Lookups hand out pointers into the table itself,
 * valid for the whole run, and nothing here changes after the build.
 */
#include "set2_keys.hpp"

#include <linux/input-event-codes.h>

#include <algorithm>
#include <array>
#include <iterator>

namespace base {

namespace {

// clang-format off
constexpr Set2Key SET2_KEYS[] = {
    // E0    code  Linux key code         keypad name                                  types without Shift
    {false, 0x01, KEY_F9,                false, "F9",                                  0},
    {false, 0x03, KEY_F5,                false, "F5",                                  0},
    {false, 0x04, KEY_F3,                false, "F3",                                  0},
    {false, 0x05, KEY_F1,                false, "F1",                                  0},
    {false, 0x06, KEY_F2,                false, "F2",                                  0},
    {false, 0x07, KEY_F12,               false, "F12",                                 0},
    {false, 0x09, KEY_F10,               false, "F10",                                 0},
    {false, 0x0A, KEY_F8,                false, "F8",                                  0},
    {false, 0x0B, KEY_F6,                false, "F6",                                  0},
    {false, 0x0C, KEY_F4,                false, "F4",                                  0},
    {false, 0x0D, KEY_TAB,               false, "Tab",                                 0},
    {false, 0x0E, KEY_GRAVE,             false, "grave-accent key",                    0},
    {false, 0x0F, KEY_KPEQUAL,           true, "Keypad equals",                       0},
    {false, 0x11, KEY_LEFTALT,           false, "Left Alt",                            0},
    {false, 0x12, KEY_LEFTSHIFT,         false, "Left Shift",                          0},
    {false, 0x13, KEY_KATAKANAHIRAGANA,  false, "Katakana/Hiragana",                   0},
    {false, 0x14, KEY_LEFTCTRL,          false, "Left Ctrl",                           0},
    {false, 0x15, KEY_Q,                 false, "Q key",                               'q'},
    {false, 0x16, KEY_1,                 false, "1 key",                               '1'},
    {false, 0x1A, KEY_Z,                 false, "Z key",                               'z'},
    {false, 0x1B, KEY_S,                 false, "S key",                               's'},
    {false, 0x1C, KEY_A,                 false, "A key",                               'a'},
    {false, 0x1D, KEY_W,                 false, "W key",                               'w'},
    {false, 0x1E, KEY_2,                 false, "2 key",                               '2'},
    {false, 0x21, KEY_C,                 false, "C key",                               'c'},
    {false, 0x22, KEY_X,                 false, "X key",                               'x'},
    {false, 0x23, KEY_D,                 false, "D key",                               'd'},
    {false, 0x24, KEY_E,                 false, "E key",                               'e'},
    {false, 0x25, KEY_4,                 false, "4 key",                               '4'},
    {false, 0x26, KEY_3,                 false, "3 key",                               '3'},
    {false, 0x29, KEY_SPACE,             false, "Space bar",                           ' '},
    {false, 0x2A, KEY_V,                 false, "V key",                               'v'},
    {false, 0x2B, KEY_F,                 false, "F key",                               'f'},
    {false, 0x2C, KEY_T,                 false, "T key",                               't'},
    {false, 0x2D, KEY_R,                 false, "R key",                               'r'},
    {false, 0x2E, KEY_5,                 false, "5 key",                               '5'},
    {false, 0x31, KEY_N,                 false, "N key",                               'n'},
    {false, 0x32, KEY_B,                 false, "B key",                               'b'},
    {false, 0x33, KEY_H,                 false, "H key",                               'h'},
    {false, 0x34, KEY_G,                 false, "G key",                               'g'},
    {false, 0x35, KEY_Y,                 false, "Y key",                               'y'},
    {false, 0x36, KEY_6,                 false, "6 key",                               '6'},
    {false, 0x3A, KEY_M,                 false, "M key",                               'm'},
    {false, 0x3B, KEY_J,                 false, "J key",                               'j'},
    {false, 0x3C, KEY_U,                 false, "U key",                               'u'},
    {false, 0x3D, KEY_7,                 false, "7 key",                               '7'},
    {false, 0x3E, KEY_8,                 false, "8 key",                               '8'},
    {false, 0x41, KEY_COMMA,             false, "comma key",                           0},
    {false, 0x42, KEY_K,                 false, "K key",                               'k'},
    {false, 0x43, KEY_I,                 false, "I key",                               'i'},
    {false, 0x44, KEY_O,                 false, "O key",                               'o'},
    {false, 0x45, KEY_0,                 false, "0 key",                               '0'},
    {false, 0x46, KEY_9,                 false, "9 key",                               '9'},
    {false, 0x49, KEY_DOT,               false, "full-stop key",                       0},
    {false, 0x4A, KEY_SLASH,             false, "slash key",                           0},
    {false, 0x4B, KEY_L,                 false, "L key",                               'l'},
    {false, 0x4C, KEY_SEMICOLON,         false, "semicolon key",                       0},
    {false, 0x4D, KEY_P,                 false, "P key",                               'p'},
    {false, 0x4E, KEY_MINUS,             false, "minus key",                           0},
    {false, 0x51, KEY_RO,                false, "Ro key (beside Right Shift)",         0},
    {false, 0x52, KEY_APOSTROPHE,        false, "apostrophe key",                      0},
    {false, 0x54, KEY_LEFTBRACE,         false, "left-bracket key",                    0},
    {false, 0x55, KEY_EQUAL,             false, "equals key",                          0},
    {false, 0x58, KEY_CAPSLOCK,          false, "Caps Lock",                           0},
    {false, 0x59, KEY_RIGHTSHIFT,        false, "Right Shift",                         0},
    {false, 0x5A, KEY_ENTER,             false, "Enter",                               '\r'},
    {false, 0x5B, KEY_RIGHTBRACE,        false, "right-bracket key",                   0},
    {false, 0x5D, KEY_BACKSLASH,         false, "backslash key",                       0},
    {false, 0x61, KEY_102ND,             false, "ISO key beside Left Shift",           0},
    {false, 0x64, KEY_HENKAN,            false, "Henkan",                              0},
    {false, 0x66, KEY_BACKSPACE,         false, "Backspace",                           0},
    {false, 0x67, KEY_MUHENKAN,          false, "Muhenkan",                            0},
    {false, 0x69, KEY_KP1,               true, "Keypad 1 (End)",                      0},
    {false, 0x6A, KEY_YEN,               false, "Yen key (beside Backspace)",          0},
    {false, 0x6B, KEY_KP4,               true, "Keypad 4 (Left)",                     0},
    {false, 0x6C, KEY_KP7,               true, "Keypad 7 (Home)",                     0},
    {false, 0x6D, KEY_KPCOMMA,           true, "Keypad comma",                        0},
    {false, 0x70, KEY_KP0,               true, "Keypad 0 (Ins)",                      0},
    {false, 0x71, KEY_KPDOT,             true, "Keypad full stop (Del)",              0},
    {false, 0x72, KEY_KP2,               true, "Keypad 2 (Down)",                     0},
    {false, 0x73, KEY_KP5,               true, "Keypad 5",                            0},
    {false, 0x74, KEY_KP6,               true, "Keypad 6 (Right)",                    0},
    {false, 0x75, KEY_KP8,               true, "Keypad 8 (Up)",                       0},
    {false, 0x76, KEY_ESC,               false, "Esc",                                 '\x1B'},
    {false, 0x77, KEY_NUMLOCK,           false, "Num Lock",                            0},
    {false, 0x78, KEY_F11,               false, "F11",                                 0},
    {false, 0x79, KEY_KPPLUS,            true, "Keypad plus",                         0},
    {false, 0x7A, KEY_KP3,               true, "Keypad 3 (PgDn)",                     0},
    {false, 0x7B, KEY_KPMINUS,           true, "Keypad minus",                        0},
    {false, 0x7C, KEY_KPASTERISK,        true, "Keypad asterisk",                     0},
    {false, 0x7D, KEY_KP9,               true, "Keypad 9 (PgUp)",                     0},
    {false, 0x7E, KEY_SCROLLLOCK,        false, "Scroll Lock",                         0},
    {false, 0x83, KEY_F7,                false, "F7",                                  0},
    {true, 0x11, KEY_RIGHTALT,          false, "Right Alt",                           0},
    {true, 0x14, KEY_RIGHTCTRL,         false, "Right Ctrl",                          0},
    {true, 0x1F, KEY_LEFTMETA,          false, "Left GUI",                            0},
    {true, 0x27, KEY_RIGHTMETA,         false, "Right GUI",                           0},
    {true, 0x2F, KEY_COMPOSE,           false, "Menu",                                0},
    {true, 0x4A, KEY_KPSLASH,           true, "Keypad slash",                        0},
    {true, 0x5A, KEY_KPENTER,           true, "Keypad Enter",                        0},
    {true, 0x69, KEY_END,               false, "End",                                 0},
    {true, 0x6B, KEY_LEFT,              false, "Left arrow",                          0},
    {true, 0x6C, KEY_HOME,              false, "Home",                                0},
    {true, 0x70, KEY_INSERT,            false, "Insert",                              0},
    {true, 0x71, KEY_DELETE,            false, "Delete",                              0},
    {true, 0x72, KEY_DOWN,              false, "Down arrow",                          0},
    {true, 0x74, KEY_RIGHT,             false, "Right arrow",                         0},
    {true, 0x75, KEY_UP,                false, "Up arrow",                            0},
    {true, 0x7A, KEY_PAGEDOWN,          false, "Page Down",                           0},
    {true, 0x7C, KEY_SYSRQ,             false, "Print Screen",                        0},
    {true, 0x7D, KEY_PAGEUP,            false, "Page Up",                             0},
    {true, 0x7E, KEY_PAUSE,             false, "Break (Pause while Ctrl is held)",    0},
};
// clang-format on

constexpr bool in_order() {
    // Comparing neighbours is enough: if each row stands strictly behind the one before it, the
    // whole table is sorted and holds no pair of flag and code twice. The count starts at 1 so
    // that i - 1 is a row.
    for (std::size_t i = 1; i < std::size(SET2_KEYS); ++i) {
        const Set2Key& a = SET2_KEYS[i - 1];
        const Set2Key& b = SET2_KEYS[i];
        // This has to be the same order that the pair comparison in set2_key uses: rows without E0
        // first, then by code within each group. The codes are compared only where the flags are
        // equal, so F7 (false, 0x83) may stand directly before Right Alt (true, 0x11) although its
        // code is larger. The >= also turns away an equal code, while 0x11 may appear once in each
        // group, as Left Alt and as Right Alt.
        if (a.extended > b.extended || (a.extended == b.extended && a.code >= b.code)) return false;
    }
    return true;
}
// The binary search in set2_key is only valid on sorted rows; with one out of place it could miss
// keys that are in the table. A new row therefore goes where its flag and code belong, not at the
// end.
static_assert(in_order(), "the keys stand in the order of their codes, each once");

// The rows by Linux key code, for the lookup the other way; -1 where no row.
constexpr std::size_t INPUT_LIMIT = 256;
// The entry at a Linux key code is the position of its row in SET2_KEYS. The lambda is called on
// the spot and its result is a constant, so the positions are worked out again in each build and
// stay right when a row is inserted in the middle.
constexpr std::array<std::int16_t, INPUT_LIMIT> BY_INPUT = [] {
    std::array<std::int16_t, INPUT_LIMIT> rows{};
    // Zero cannot mean "no row", since position 0 is the row of F9. Left at zero, the array would
    // answer F9 for each code the table lacks, and the test for a code held twice would already
    // fail on the first row.
    rows.fill(-1);
    // The throw is allowed in a constant expression as long as it is not reached; reaching it
    // makes the initializer no constant, which is the build error. The range is tested before the
    // array is read, so a code that is too large does not index past its end.
    for (std::size_t i = 0; i < std::size(SET2_KEYS); ++i) {
        // A code too large for the index, or held twice, fails the build here.
        if (SET2_KEYS[i].input >= INPUT_LIMIT || rows[SET2_KEYS[i].input] != -1) throw "input code";
        // The signed 16-bit entry has room for -1 and for row positions up to 32767, far more than
        // the table has rows, so the cast loses nothing.
        rows[SET2_KEYS[i].input] = static_cast<std::int16_t>(i);
    }
    return rows;
}();

} // namespace

const Set2Key* set2_key(bool extended, std::uint8_t code) {
    // Finds the first row that is not below the wanted pair. For (true, 0x4A) that passes over all
    // rows without E0 and the smaller E0 codes and stops at Keypad slash; (false, 0x4A) stops at
    // the slash key much earlier. The flag is thus part of the key, not a filter applied
    // afterwards.
    const auto* found =
        std::lower_bound(std::begin(SET2_KEYS), std::end(SET2_KEYS), std::pair{extended, code},
                         [](const Set2Key& key, std::pair<bool, std::uint8_t> wanted) {
                             // Pairs compare by their first member and then by their second, and
                             // false is less than true, which matches the order that in_order
                             // checks.
                             return std::pair{key.extended, key.code} < wanted;
                         });
    // The search also gives a position for a code that is not there, so the row has to be compared
    // again: (false, 0x02) lands on F5, whose code is 0x03, and (true, 0x7F) lands on the end. The
    // end is tested first because there is no row there to read.
    if (found == std::end(SET2_KEYS) || found->extended != extended || found->code != code)
        return nullptr;
    return found;
}

const Set2Key* set2_key_of_input(std::uint16_t input) {
    // An input can be as large as 65535, while the array ends at 255, so the range test must come
    // before the read. A negative entry marks a code without a row and must not be used as a
    // position.
    if (input >= INPUT_LIMIT || BY_INPUT[input] < 0) return nullptr;
    // Both lookups return the address of the same row: KEY_A leads to the row with code 0x1C, and
    // set2_key(false, 0x1C) gives the same pointer.
    return &SET2_KEYS[BY_INPUT[input]];
}

std::span<const Set2Key> set2_keys() {
    // A view and not a copy: the rows stay in static storage, so the span may be kept, and its
    // elements are the very rows that the lookups point to. Keys without E0 come first, from F9 to
    // F7, then those behind E0.
    return {SET2_KEYS, std::size(SET2_KEYS)};
}

} // namespace base
