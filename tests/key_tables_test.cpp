// The key tables against the one table of set-2 keys: every code a name or
// a character appends belongs to a key that table knows, and every name is
// found by its own spelling alone.

#include "base/set2_keys.hpp"
#include "platform/keyboard_line/scancodes.hpp"
#include "stencil/key_tables.hpp"

#include <gtest/gtest.h>

#include <string>

namespace {

TEST(KeyTables, EveryNameAndCharacterPressesAKeyOfTheSet2Table) {
    for (int index = 0; index < stencil::KEY_NAME_COUNT; ++index) {
        std::string keys = stencil::key_name_keys(index);
        EXPECT_FALSE(keys.empty()) << stencil::key_names[index].name;
        EXPECT_EQ(keys.find("no key"), std::string::npos) << stencil::key_names[index].name;
    }
    for (int c = 0x20; c <= 0x7E; ++c) {
        if (c == '<' || c == '>') continue;
        EXPECT_NE(stencil::char_keys(static_cast<std::uint8_t>(c)), "") << c;
    }
    EXPECT_EQ(stencil::key_name_keys(stencil::lookup_key_name("EUP")), "Up arrow");
    EXPECT_EQ(stencil::key_name_keys(stencil::lookup_key_name("<")), "Shift + comma key");
    EXPECT_EQ(stencil::char_keys('!'), "Shift + 1 key");
    EXPECT_EQ(stencil::char_keys('a'), "A key");
}

TEST(KeyTables, FindEachNameByItsSpellingAlone) {
    for (int index = 0; index < stencil::KEY_NAME_COUNT; ++index)
        EXPECT_EQ(stencil::lookup_key_name(stencil::key_names[index].name), index)
            << stencil::key_names[index].name;
    for (const char* other : {"", "up", "EUPP", "ENTE", "F13", "REMARK", "RE"})
        EXPECT_EQ(stencil::lookup_key_name(other), stencil::KEY_NOT_FOUND) << other;
}

TEST(Set2Keys, TellWhatTheBackendsReadBack) {
    EXPECT_EQ(base::set2_key(false, 0x1C)->types, 'a');
    EXPECT_EQ(base::set2_key(false, 0x5A)->types, '\r');
    EXPECT_EQ(base::set2_key(false, 0x76)->types, 0x1B);
    EXPECT_EQ(base::set2_key(true, 0x75)->types, 0);
    EXPECT_EQ(base::set2_key(false, 0x02), nullptr);

    // The serio backend's decoder reads the touchpad's letters through it.
    platform::ScancodeDecoder decoder(2);
    std::string typed;
    for (std::uint8_t byte : {0x1C, 0xF0, 0x1C, 0x12, 0x32, 0xF0, 0x12, 0x5A, 0xE0, 0x75, 0x83}) {
        if (std::optional<std::uint8_t> c = decoder.feed(byte))
            typed.push_back(static_cast<char>(*c));
    }
    EXPECT_EQ(typed, "aB\r");
}

} // namespace
