// How the emulated touchpad plays a key's definition, in the short form
// "+12" for a make code, "-E0 75" for a break code behind E0, "~300" for a
// pause, "[" and "]" for the repeat markers, "?FF" for a stray raw byte;
// "r" marks what a raw run sent, "!" a release that the end made.
#include "play.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

namespace {

using touchpad::Played;
using touchpad::Step;

// Events are joined by single spaces, and the r and ! marks follow the event's own text, so a raw
// release of code 75 behind E0 comes out as "-E0 75r". A prefix of 0 stands for no prefix and is
// left out.
std::string shown(const std::vector<Played>& played) {
    std::string text;
    char buffer[32];
    for (const Played& p : played) {
        if (!text.empty()) text += ' ';
        switch (p.step) {
        case Step::press:
        case Step::release:
            if (p.prefix != 0)
                std::snprintf(buffer, sizeof buffer, "%c%02X %02X",
                              p.step == Step::press ? '+' : '-', p.prefix, p.code);
            else
                std::snprintf(buffer, sizeof buffer, "%c%02X", p.step == Step::press ? '+' : '-',
                              p.code);
            break;
        case Step::pause:
            std::snprintf(buffer, sizeof buffer, "~%u", p.delay);
            break;
        case Step::repeat_begin:
            std::snprintf(buffer, sizeof buffer, "[");
            break;
        case Step::repeat_end:
            std::snprintf(buffer, sizeof buffer, "]");
            break;
        case Step::stray:
            std::snprintf(buffer, sizeof buffer, "?%02X", p.code);
            break;
        }
        text += buffer;
        if (p.raw) text += 'r';
        if (p.at_end) text += '!';
    }
    return text;
}

struct Case {
    const char* what;
    std::vector<std::uint8_t> definition;
    const char* played;
};

TEST(Play, DefinitionsBecomeKeyEventsAndPauses) {
    // A modifier's first occurrence presses it and its second releases it, while other keys make
    // and break at once: 12 16 12 holds 12 around 16. A delay takes the two bytes after 0xFE as
    // data, so 01 2C is 1 * 256 + 44 = 300. Between 0xFC and 0x00 the bytes are raw, with F0
    // turning the next code into a release.
    const Case cases[] = {
        {"a letter: make, then break", {0x1C}, "+1C -1C"},
        {"a shifted character holds Shift around its key", {0x12, 0x16, 0x12}, "+12 +16 -16 -12"},
        {"a key behind E0", {0xFD, 0x75}, "+E0 75 -E0 75"},
        {"Right Alt is held like Shift", {0xFD, 0x11, 0x15, 0xFD, 0x11}, "+E0 11 +15 -15 -E0 11"},
        {"a delay, high byte first", {0xFE, 0x01, 0x2C}, "~300"},
        {"a delay of 0xFFFF is no KEY_MARK", {0xFE, 0xFF, 0xFF, 0x1C}, "~65535 +1C -1C"},
        {"repeat markers stand where they are", {0xFB, 0x45, 0xFA}, "[ +45 -45 ]"},
        {"a modifier held to the end is released there", {0x14, 0x1B}, "+14 +1B -1B -14!"},
        {"held modifiers are released in reverse", {0x14, 0x12}, "+14 +12 -12! -14!"},
        {"the definition ends at the next KEY_MARK", {0x1C, 0xFF, 0x32}, "+1C -1C"},
        {"Pause sent raw is one key",
         {0xFC, 0xE1, 0x14, 0x77, 0xE1, 0xF0, 0x14, 0xF0, 0x77, 0x00},
         "+E1 77r -E1 77r"},
        {"raw bytes as set 2; 0xFF in a run is no KEY_MARK",
         {0xFC, 0x12, 0xE0, 0xF0, 0x75, 0xFF, 0x00, 0x1C},
         "+12r -E0 75r ?FFr +1C -1C"},
        {"a prefix at the end of a run reaches the PC as it is",
         {0xFC, 0x1C, 0xF0, 0x00},
         "+1Cr ?F0r"},
        {"an empty definition plays nothing", {0xFF}, ""},
    };
    // One loop runs the whole table and EXPECT_EQ carries on after a mismatch, so the case's
    // description goes into the failure message to tell which row failed.
    for (const Case& c : cases)
        EXPECT_EQ(shown(touchpad::play_definition(c.definition)), c.played) << c.what;
}

TEST(Play, EachEventNamesTheElementThatSentIt) {
    // Offsets count bytes from the start of the definition and name an element's first byte. The
    // letter at 0 gives two events, the delay fills bytes 1 to 3 and gives one, the first 0x12
    // presses at 4, the key at 5 makes and breaks, and the second 0x12 releases at 6.
    const std::vector<std::uint8_t> definition{0x1C, 0xFE, 0x00, 0x14, 0x12, 0x16, 0x12};
    std::vector<std::uint32_t> offsets;
    for (const Played& p : touchpad::play_definition(definition)) offsets.push_back(p.offset);
    EXPECT_EQ(offsets, (std::vector<std::uint32_t>{0, 0, 1, 4, 5, 5, 6}));
}

} // namespace
