// The keyboard layouts as the system's layout data gives them: the set-2
// table's Linux key codes, the character each key and level types, and the
// text a sequence of key events types.

#include "base/set2_keys.hpp"
#include "platform/keymap.hpp"
#include "stencil/image.hpp"
#include "stencil/key_tables.hpp"

#include <gtest/gtest.h>
#include <linux/input-event-codes.h>

#include <string>
#include <vector>

namespace {

using stencil::Level;

// Compiles a layout and records a test failure with the compiler's error if that yields nothing.
// The null pointer is still returned, and callers use the result straight away, so pass a name
// that the system's layout data holds.
std::unique_ptr<platform::Keymap> keymap(const std::string& name) {
    std::string error;
    auto compiled = platform::Keymap::compile(name, error);
    EXPECT_NE(compiled, nullptr) << error;
    return compiled;
}

// A character the layout cannot type gives an empty vector, so a missing typing shows up as an
// ordinary mismatch of bytes.
std::vector<std::uint8_t> bytes_of(const stencil::Layout& layout, char32_t c) {
    const stencil::Typing* typing = layout.typing(c);
    if (typing == nullptr) return {};
    stencil::TypingBytes bytes = stencil::typing_bytes(*typing);
    return {bytes.bytes, bytes.bytes + bytes.length};
}

// The events that the touchpad sends for a typing: the level's modifiers
// held around the key, then Space behind a dead key.
std::vector<std::pair<int, bool>> events_of(const stencil::Typing& typing) {
    // Modifiers nest: AltGr goes down first and comes up last, with Shift inside it. This is the
    // order of the bytes expected for U'ẞ' below: AltGr, Shift, key, Shift, AltGr.
    std::vector<std::pair<int, bool>> events;
    bool shift = typing.key.level == Level::shift || typing.key.level == Level::shift_altgr;
    bool altgr = typing.key.level == Level::altgr || typing.key.level == Level::shift_altgr;
    // text_of takes Linux key codes, so the set-2 code is translated through the table: a plain
    // 0x1C becomes KEY_A. The typing must name a key in that table, as the lookup gives null for
    // others.
    int key = base::set2_key(typing.key.extended, typing.key.code)->input;
    if (altgr) events.emplace_back(KEY_RIGHTALT, true);
    if (shift) events.emplace_back(KEY_LEFTSHIFT, true);
    events.emplace_back(key, true);
    events.emplace_back(key, false);
    if (shift) events.emplace_back(KEY_LEFTSHIFT, false);
    if (altgr) events.emplace_back(KEY_RIGHTALT, false);
    // A dead key types nothing by itself; Space, pressed once the modifiers are up, brings out its
    // own character.
    if (typing.dead) {
        events.emplace_back(KEY_SPACE, true);
        events.emplace_back(KEY_SPACE, false);
    }
    return events;
}

TEST(Set2Keys, MapLinuxKeyCodesBothWays) {
    for (const base::Set2Key& key : base::set2_keys()) {
        // The two lookups must meet at the same table entry, not just an equal one. Two keys with
        // different set-2 codes but one Linux code would fail here.
        const base::Set2Key* back = base::set2_key_of_input(key.input);
        ASSERT_NE(back, nullptr) << key.key;
        EXPECT_EQ(back, base::set2_key(key.extended, key.code)) << key.key;
    }
    // The extended flag is part of a key's identity: 0x75 is KEY_UP with it and KEY_KP8 without.
    struct Case {
        bool extended;
        std::uint8_t code;
        int input;
    } cases[] = {{false, 0x61, KEY_102ND},   {false, 0x1C, KEY_A},  {false, 0x12, KEY_LEFTSHIFT},
                 {true, 0x11, KEY_RIGHTALT}, {true, 0x75, KEY_UP},  {false, 0x75, KEY_KP8},
                 {true, 0x5A, KEY_KPENTER},  {false, 0x83, KEY_F7}, {false, 0x6A, KEY_YEN}};
    for (const Case& c : cases)
        EXPECT_EQ(base::set2_key(c.extended, c.code)->input, c.input) << c.input;
    EXPECT_EQ(base::set2_key_of_input(KEY_F13), nullptr);
    // The two slash keys share 0x4A, and only the extended one belongs to the keypad.
    EXPECT_TRUE(base::set2_key(true, 0x4A)->keypad);
    EXPECT_FALSE(base::set2_key(false, 0x4A)->keypad);
}

// `us` types every character of the built-in tables with their bytes, and
// a capital with Shift.
TEST(Keymap, UsGivesTheBuiltInTablesBytes) {
    auto us = keymap("us");
    for (int c = 0x20; c <= 0x7E; ++c) {
        if (c == '<' || c == '>') continue;
        stencil::CharBytes table = stencil::char_code_bytes(static_cast<std::uint8_t>(c));
        std::vector<std::uint8_t> expected(table.bytes, table.bytes + table.length);
        // A capital is expected as its letter's key between two Shift bytes: 'A' is SHIFT_CODE,
        // 0x1C, SHIFT_CODE.
        if (c >= 'A' && c <= 'Z')
            expected = {stencil::SHIFT_CODE, table.bytes[0], stencil::SHIFT_CODE};
        EXPECT_EQ(bytes_of(us->layout(), static_cast<char32_t>(c)), expected) << char(c);
    }
    EXPECT_EQ(us->layout().typing(U'€'), nullptr);
    EXPECT_EQ(us->layout().typing(U'<'), nullptr) << "never text: it opens a token";
}

TEST(Keymap, TellsKeyAndLevelOfEachCharacter) {
    auto de = keymap("de");
    using Bytes = std::vector<std::uint8_t>;
    struct Case {
        char32_t c;
        Bytes bytes;
    } cases[] = {
        {U'z', {0x35}},
        {U'y', {0x1A}},
        {U'Z', {0x12, 0x35, 0x12}},
        {U'@', {stencil::EXT_MARK, 0x11, 0x15, stencil::EXT_MARK, 0x11}},
        {U'ä', {0x52}},
        {U'€', {stencil::EXT_MARK, 0x11, 0x24, stencil::EXT_MARK, 0x11}},
        {U'|', {stencil::EXT_MARK, 0x11, 0x61, stencil::EXT_MARK, 0x11}}, // on the ISO key
        {U'^', {0x0E, 0x29}},                                             // a dead key, then Space
        {U'ẞ', {stencil::EXT_MARK, 0x11, 0x12, 0x1B, 0x12, stencil::EXT_MARK, 0x11}}, // both levels
        {U'*', {0x12, 0x5B, 0x12}}, // the main block's, not the keypad's
    };
    for (const Case& c : cases)
        EXPECT_EQ(bytes_of(de->layout(), c.c), c.bytes) << stencil::code_point(c.c);
    // The lookup also runs the other way, from key and level to character. A dead key gives 0
    // unless the second argument asks for what it types with Space.
    EXPECT_EQ(de->layout().character({false, 0x15, Level::altgr}), U'@');
    EXPECT_EQ(de->layout().character({false, 0x0E, Level::plain}, true), U'^');
    EXPECT_EQ(de->layout().character({false, 0x0E, Level::plain}), 0u);

    // Without dead keys the same key 0x0E types '^' at once, so no Space byte follows.
    auto plain = keymap("de(nodeadkeys)");
    EXPECT_EQ(bytes_of(plain->layout(), U'^'), (Bytes{0x0E}));
    auto swiss = keymap("ch(fr)");
    EXPECT_EQ(bytes_of(swiss->layout(), U'è'), (Bytes{0x54}));
}

TEST(Keymap, RefusesWhatIsNoLayoutNamingIt) {
    // The first two names are well formed but absent from the layout data; the others are refused
    // for their form, among them an empty name, a path and a list.
    struct Case {
        const char* name;
        const char* says;
    } cases[] = {
        {"xx", "unknown keyboard layout 'xx': the keyboard layouts of this system (xkb-data) have "
               "no layout 'xx'"},
        {"de(nosuch)", "unknown keyboard layout 'de(nosuch)': the keyboard layouts of this "
                       "system (xkb-data) have no layout 'de' with the variant 'nosuch'"},
        {"de(", "'de(' is no keyboard layout name; write a layout as LAYOUT or LAYOUT(VARIANT), "
                "such as de or de(nodeadkeys)"},
        {"", "'' is no keyboard layout name"},
        {"../us", "'../us' is no keyboard layout name"},
        {"us,de", "'us,de' is no keyboard layout name"},
    };
    for (const Case& c : cases) {
        std::string error;
        EXPECT_EQ(platform::Keymap::compile(c.name, error), nullptr) << c.name;
        // Only the start of the message is compared, so shorter expectations leave its ending
        // open.
        EXPECT_EQ(error.rfind(c.says, 0), 0u) << error;
    }
}

// What each layout says a character's typing is, its own state machine
// types back: the value and the text agree for every character.
TEST(Keymap, TypingOfEachCharacterTypesItBack) {
    for (const char* name : {"us", "de", "fr", "gb"}) {
        auto compiled = keymap(name);
        // Keeps the loop below from passing on an empty or cut-down table; the built-in characters
        // checked for us alone number 93.
        EXPECT_GT(compiled->layout().size(), 90u) << name;
        for (const auto& [c, typing] : compiled->layout().characters()) {
            auto events = events_of(typing);
            EXPECT_EQ(compiled->text_of(events), stencil::utf8(c))
                << name << " " << stencil::code_point(c);
        }
    }
}

TEST(Keymap, TextOfEventsFollowsHeldKeys) {
    auto de = keymap("de");
    // Key codes name US positions, so KEY_Y types z on de: Z with Shift held, then z. AltGr with E
    // gives €, KEY_EQUAL is a dead acute that turns the next E into é, and Enter gives the
    // carriage return.
    std::vector<std::pair<int, bool>> events = {
        {KEY_LEFTSHIFT, true}, {KEY_Y, true},         {KEY_Y, false},       {KEY_LEFTSHIFT, false},
        {KEY_Y, true},         {KEY_Y, false},        {KEY_RIGHTALT, true}, {KEY_E, true},
        {KEY_E, false},        {KEY_RIGHTALT, false}, {KEY_EQUAL, true},    {KEY_EQUAL, false},
        {KEY_E, true},         {KEY_E, false},        {KEY_ENTER, true},    {KEY_ENTER, false}};
    EXPECT_EQ(de->text_of(events), "Zz€é\r");
}

} // namespace
