#include "set2_keys.hpp"

#include <algorithm>
#include <iterator>

namespace base {

namespace {

// clang-format off
constexpr Set2Key SET2_KEYS[] = {
    // E0    code  key                                 types without Shift
    {false, 0x01, "F9",                                0},
    {false, 0x03, "F5",                                0},
    {false, 0x04, "F3",                                0},
    {false, 0x05, "F1",                                0},
    {false, 0x06, "F2",                                0},
    {false, 0x07, "F12",                               0},
    {false, 0x09, "F10",                               0},
    {false, 0x0A, "F8",                                0},
    {false, 0x0B, "F6",                                0},
    {false, 0x0C, "F4",                                0},
    {false, 0x0D, "Tab",                               0},
    {false, 0x0E, "grave-accent key",                  0},
    {false, 0x11, "Left Alt",                          0},
    {false, 0x12, "Left Shift",                        0},
    {false, 0x14, "Left Ctrl",                         0},
    {false, 0x15, "Q key",                             'q'},
    {false, 0x16, "1 key",                             '1'},
    {false, 0x1A, "Z key",                             'z'},
    {false, 0x1B, "S key",                             's'},
    {false, 0x1C, "A key",                             'a'},
    {false, 0x1D, "W key",                             'w'},
    {false, 0x1E, "2 key",                             '2'},
    {false, 0x21, "C key",                             'c'},
    {false, 0x22, "X key",                             'x'},
    {false, 0x23, "D key",                             'd'},
    {false, 0x24, "E key",                             'e'},
    {false, 0x25, "4 key",                             '4'},
    {false, 0x26, "3 key",                             '3'},
    {false, 0x29, "Space bar",                         ' '},
    {false, 0x2A, "V key",                             'v'},
    {false, 0x2B, "F key",                             'f'},
    {false, 0x2C, "T key",                             't'},
    {false, 0x2D, "R key",                             'r'},
    {false, 0x2E, "5 key",                             '5'},
    {false, 0x31, "N key",                             'n'},
    {false, 0x32, "B key",                             'b'},
    {false, 0x33, "H key",                             'h'},
    {false, 0x34, "G key",                             'g'},
    {false, 0x35, "Y key",                             'y'},
    {false, 0x36, "6 key",                             '6'},
    {false, 0x3A, "M key",                             'm'},
    {false, 0x3B, "J key",                             'j'},
    {false, 0x3C, "U key",                             'u'},
    {false, 0x3D, "7 key",                             '7'},
    {false, 0x3E, "8 key",                             '8'},
    {false, 0x41, "comma key",                         0},
    {false, 0x42, "K key",                             'k'},
    {false, 0x43, "I key",                             'i'},
    {false, 0x44, "O key",                             'o'},
    {false, 0x45, "0 key",                             '0'},
    {false, 0x46, "9 key",                             '9'},
    {false, 0x49, "full-stop key",                     0},
    {false, 0x4A, "slash key",                         0},
    {false, 0x4B, "L key",                             'l'},
    {false, 0x4C, "semicolon key",                     0},
    {false, 0x4D, "P key",                             'p'},
    {false, 0x4E, "minus key",                         0},
    {false, 0x52, "apostrophe key",                    0},
    {false, 0x54, "left-bracket key",                  0},
    {false, 0x55, "equals key",                        0},
    {false, 0x58, "Caps Lock",                         0},
    {false, 0x59, "Right Shift",                       0},
    {false, 0x5A, "Enter",                             '\r'},
    {false, 0x5B, "right-bracket key",                 0},
    {false, 0x5D, "backslash key",                     0},
    {false, 0x66, "Backspace",                         0},
    {false, 0x69, "Keypad 1 (End)",                    0},
    {false, 0x6B, "Keypad 4 (Left)",                   0},
    {false, 0x6C, "Keypad 7 (Home)",                   0},
    {false, 0x70, "Keypad 0 (Ins)",                    0},
    {false, 0x71, "Keypad full stop (Del)",            0},
    {false, 0x72, "Keypad 2 (Down)",                   0},
    {false, 0x73, "Keypad 5",                          0},
    {false, 0x74, "Keypad 6 (Right)",                  0},
    {false, 0x75, "Keypad 8 (Up)",                     0},
    {false, 0x76, "Esc",                               '\x1B'},
    {false, 0x77, "Num Lock",                          0},
    {false, 0x78, "F11",                               0},
    {false, 0x79, "Keypad plus",                       0},
    {false, 0x7A, "Keypad 3 (PgDn)",                   0},
    {false, 0x7B, "Keypad minus",                      0},
    {false, 0x7C, "Keypad asterisk",                   0},
    {false, 0x7D, "Keypad 9 (PgUp)",                   0},
    {false, 0x7E, "Scroll Lock",                       0},
    {false, 0x83, "F7",                                0},
    {true, 0x11, "Right Alt",                         0},
    {true, 0x14, "Right Ctrl",                        0},
    {true, 0x4A, "Keypad slash",                      0},
    {true, 0x5A, "Keypad Enter",                      0},
    {true, 0x69, "End",                               0},
    {true, 0x6B, "Left arrow",                        0},
    {true, 0x6C, "Home",                              0},
    {true, 0x70, "Insert",                            0},
    {true, 0x71, "Delete",                            0},
    {true, 0x72, "Down arrow",                        0},
    {true, 0x74, "Right arrow",                       0},
    {true, 0x75, "Up arrow",                          0},
    {true, 0x7A, "Page Down",                         0},
    {true, 0x7C, "Print Screen",                      0},
    {true, 0x7D, "Page Up",                           0},
    {true, 0x7E, "Break (Pause while Ctrl is held)",  0},
};
// clang-format on

constexpr bool in_order() {
    for (std::size_t i = 1; i < std::size(SET2_KEYS); ++i) {
        const Set2Key& a = SET2_KEYS[i - 1];
        const Set2Key& b = SET2_KEYS[i];
        if (a.extended > b.extended || (a.extended == b.extended && a.code >= b.code)) return false;
    }
    return true;
}
static_assert(in_order(), "the keys stand in the order of their codes, each once");

} // namespace

const Set2Key* set2_key(bool extended, std::uint8_t code) {
    const auto* found =
        std::lower_bound(std::begin(SET2_KEYS), std::end(SET2_KEYS), std::pair{extended, code},
                         [](const Set2Key& key, std::pair<bool, std::uint8_t> wanted) {
                             return std::pair{key.extended, key.code} < wanted;
                         });
    if (found == std::end(SET2_KEYS) || found->extended != extended || found->code != code)
        return nullptr;
    return found;
}

std::span<const Set2Key> set2_keys() {
    return {SET2_KEYS, std::size(SET2_KEYS)};
}

} // namespace base
