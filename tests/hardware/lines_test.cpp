// The parts of the real keyboard-line backends that need no kernel: scan code
// and key code decoding, the repeat values behind each parameter, finding the
// AT keyboard's event node, and the raw line's acknowledgement handling with
// a socket playing the keyboard. The kernel side is checked under QEMU
// (run-qemu.sh).
#include "line_evdev.hpp"
#include "line_serio.hpp"
#include "scancodes.hpp"

#include <gtest/gtest.h>

#include <array>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <linux/input-event-codes.h>
#include <string>
#include <sys/socket.h>
#include <unistd.h>
#include <vector>

namespace {

using platform::KeycodeDecoder;
using platform::ScancodeDecoder;

std::string decode(int set, const std::vector<std::uint8_t>& bytes) {
    ScancodeDecoder decoder(set);
    std::string out;
    for (auto b : bytes)
        if (auto c = decoder.feed(b)) out += static_cast<char>(*c);
    return out;
}

struct ScanCase {
    const char* what;
    int set;
    std::vector<std::uint8_t> bytes;
    const char* typed;
};

TEST(ScancodeDecoder, TurnsKeystrokesIntoCharacters) {
    const std::vector<ScanCase> cases = {
        // The device's letters, with their releases.
        {"set 1 letters", 1, {0x1E, 0x9E, 0x19, 0x99, 0x15, 0x95}, "apy"},
        {"set 2 letters", 2, {0x1C, 0xF0, 0x1C, 0x4D, 0xF0, 0x4D, 0x35, 0xF0, 0x35}, "apy"},
        {"set 1 digits and Enter", 1, {0x02, 0x0B, 0x1C}, "10\r"},
        {"set 2 digits and Enter", 2, {0x16, 0x45, 0x5A}, "10\r"},
        {"keypad Enter", 1, {0xE0, 0x1C, 0xE0, 0x9C}, "\r"},
        {"keypad Enter set 2", 2, {0xE0, 0x5A, 0xE0, 0xF0, 0x5A}, "\r"},
        // Shift held gives capitals; its release ends them.
        {"set 1 shift", 1, {0x2A, 0x15, 0x95, 0xAA, 0x15}, "Yy"},
        {"set 2 right shift", 2, {0x59, 0x35, 0xF0, 0x35, 0xF0, 0x59, 0x35}, "Yy"},
        // A release in set 2 is the code after 0xF0, not a key of its own.
        {"set 2 release is not a press", 2, {0xF0, 0x1C}, ""},
        // Extended keys are not ours, and the shift some keyboards wrap around
        // them is no Shift.
        {"set 1 fake shift", 1, {0xE0, 0x2A, 0xE0, 0x37, 0x1E}, "a"},
        {"set 2 fake shift", 2, {0xE0, 0x12, 0xE0, 0x7C, 0x1C}, "a"},
        {"set 2 extended release", 2, {0xE0, 0xF0, 0x1C, 0x1C}, "a"},
        // Pause sends a fixed sequence; its bytes look like other keys.
        {"set 1 pause", 1, {0xE1, 0x1D, 0x45, 0xE1, 0x9D, 0xC5, 0x1E}, "a"},
        {"set 2 pause", 2, {0xE1, 0x14, 0x77, 0xE1, 0xF0, 0x14, 0xF0, 0x77, 0x1C}, "a"},
        // Keys outside letters, digits, Space and Enter give nothing.
        // Escape and Ctrl+C give the tool a way out while the keyboard is
        // held; Ctrl's release ends control codes (right Ctrl is extended).
        {"set 1 escape and ctrl",
         1,
         {0x01, 0x1D, 0x2E, 0x9D, 0x2E, 0xE0, 0x1D, 0x2E},
         "\x1b\x03"
         "c\x03"},
        {"set 2 escape and ctrl",
         2,
         {0x76, 0x14, 0x21, 0xF0, 0x14, 0x21, 0xE0, 0x14, 0x21},
         "\x1b\x03"
         "c\x03"},
        // Keys outside letters, digits, Space, Enter and Escape give nothing.
        {"set 1 others", 1, {0x3B, 0x0E, 0x0F, 0x39}, " "},
        {"set 2 others", 2, {0x05, 0x66, 0x0D, 0x29}, " "},
    };
    for (const auto& c : cases) EXPECT_EQ(decode(c.set, c.bytes), c.typed) << c.what;
}

TEST(KeycodeDecoder, TakesPressesOnlyAndFollowsShiftAndCtrl) {
    KeycodeDecoder decoder;
    std::string out;
    const std::vector<std::pair<std::uint16_t, std::int32_t>> events = {
        // Autorepeat is no keystroke; a held Shift still counts.
        {KEY_A, 1},     {KEY_A, 2},         {KEY_A, 0}, {KEY_LEFTSHIFT, 1}, {KEY_Y, 1},
        {KEY_Y, 0},     {KEY_LEFTSHIFT, 2}, {KEY_P, 1}, {KEY_LEFTSHIFT, 0}, {KEY_P, 1},
        {KEY_ENTER, 1}, {KEY_KPENTER, 1},   {KEY_5, 1}, {KEY_F1, 1},        {KEY_VOLUMEUP, 1},
        {KEY_ESC, 1},   {KEY_RIGHTCTRL, 1}, {KEY_C, 1}, {KEY_RIGHTCTRL, 0}, {KEY_C, 1},
    };
    for (auto [code, value] : events)
        if (auto c = decoder.feed(code, value)) out += static_cast<char>(*c);
    EXPECT_EQ(out, "aYPp\r\r5\x1b\x03"
                   "c");
}

// The keyboard driver's rounding, as atkbd does it: each requested value goes
// up to the next entry of its table, which it keeps as the current value; the
// entries' indexes make the parameter.
struct Rounded {
    std::uint8_t parameter;
    int delay_ms, period_ms;
};
Rounded driver_rounding(int delay_ms, int period_ms) {
    static const int period[32] = {33,  37,  42,  46,  50,  54,  58,  63,  67,  75,  83,
                                   92,  100, 109, 116, 125, 133, 149, 167, 182, 200, 217,
                                   232, 250, 270, 303, 333, 370, 400, 435, 470, 500};
    static const int delay[4] = {250, 500, 750, 1000};
    int i = 0, j = 0;
    while (i < 31 && period[i] < period_ms) ++i;
    while (j < 3 && delay[j] < delay_ms) ++j;
    return {static_cast<std::uint8_t>(i | j << 5), delay[j], period[i]};
}

TEST(RepeatValues, EveryParameterComesOutExactlyAndCountsAsAChange) {
    for (int p = 0; p < 0x80; ++p) {
        const auto v = platform::repeat_values_for(static_cast<std::uint8_t>(p));
        const auto kept = driver_rounding(v.delay_ms, v.period_ms);
        EXPECT_EQ(kept.parameter, p);
        // What the driver keeps differs from what goes in, so the same
        // setting again is still a change the input layer passes on.
        EXPECT_NE(kept.period_ms, v.period_ms) << "parameter " << p;
        EXPECT_NE(kept.delay_ms, v.delay_ms) << "parameter " << p;
    }
}

class FakeSysfs : public ::testing::Test {
protected:
    void SetUp() override {
        dir_ =
            std::filesystem::temp_directory_path() / ("lines_test." + std::to_string(::getpid()));
        std::filesystem::create_directories(dir_);
    }
    void TearDown() override { std::filesystem::remove_all(dir_); }
    void node(const std::string& event, const std::string& name) {
        std::filesystem::create_directories(dir_ / event / "device");
        std::ofstream(dir_ / event / "device" / "name") << name << "\n";
    }
    std::filesystem::path dir_;
};

TEST_F(FakeSysfs, FindsTheAtKeyboardAmongOtherInputDevices) {
    EXPECT_EQ(platform::find_at_keyboard(dir_), "");
    node("event0", "Power Button");
    node("event12", "AT Raw Set 2 keyboard");
    node("event3", "AT Translated Set 2 keyboard");
    node("event4", "ImExPS/2 Generic Explorer Mouse");
    std::filesystem::create_directories(dir_ / "input3"); // not an event node
    EXPECT_EQ(platform::find_at_keyboard(dir_), "/dev/input/event3");
    EXPECT_EQ(platform::find_at_keyboard((dir_ / "missing").string()), "");
}

TEST(EvdevLineOpen, RefusesWhatIsNotAKeyboardNodeWithAMessage) {
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"/nonexistent/event7", "cannot open /nonexistent/event7"},
        {"/dev/null", "/dev/null is not an input event node"},
    };
    for (const auto& [path, says] : cases) {
        std::string error;
        EXPECT_EQ(platform::EvdevLine::open(path, error), nullptr);
        EXPECT_NE(error.find(says), std::string::npos) << error;
    }
}

TEST(SerioLineOpen, RefusesPortsThatAreNotThere) {
    for (const std::string port : {"serio-none", "../serio0", ""}) {
        std::string error;
        EXPECT_EQ(platform::SerioLine::open(port, error), nullptr);
        EXPECT_NE(error.find("no keyboard port"), std::string::npos) << error;
        const auto outcome = platform::restore_keyboard(port);
        EXPECT_FALSE(outcome.ok);
        EXPECT_NE(outcome.message.find("no keyboard port"), std::string::npos);
    }
}

// A raw line whose far end is a socket: the test plays the keyboard by
// queueing its answers beforehand and reading what the line sent.
class RawLine : public ::testing::Test {
protected:
    void SetUp() override {
        int fds[2];
        ASSERT_EQ(::socketpair(AF_UNIX, SOCK_STREAM, 0, fds), 0);
        keyboard_ = fds[1];
        line_ = platform::SerioLine::adopt(fds[0], 2, "test");
    }
    void TearDown() override {
        line_->close();
        if (keyboard_ >= 0) ::close(keyboard_);
    }
    void answer(const std::vector<std::uint8_t>& bytes) {
        ASSERT_EQ(::write(keyboard_, bytes.data(), bytes.size()),
                  static_cast<ssize_t>(bytes.size()));
    }
    std::vector<std::uint8_t> sent() {
        std::array<std::uint8_t, 64> buffer;
        const ssize_t n = ::recv(keyboard_, buffer.data(), buffer.size(), MSG_DONTWAIT);
        return n > 0 ? std::vector<std::uint8_t>(buffer.begin(), buffer.begin() + n)
                     : std::vector<std::uint8_t>{};
    }
    int keyboard_ = -1;
    std::unique_ptr<platform::SerioLine> line_;
};

TEST_F(RawLine, SendsCommandAndParameterEachAcknowledged) {
    answer({0xFA, 0xFA});
    line_->set_typematic(0x2B);
    EXPECT_EQ(sent(), (std::vector<std::uint8_t>{0xF3, 0x2B}));
    EXPECT_FALSE(line_->failed());
}

TEST_F(RawLine, SendsAByteAgainWhenTheKeyboardAsksForIt) {
    answer({0xFE, 0xFA, 0xFE, 0xFA});
    line_->set_typematic(0x01);
    EXPECT_EQ(sent(), (std::vector<std::uint8_t>{0xF3, 0xF3, 0x01, 0x01}));
    EXPECT_FALSE(line_->failed());
}

TEST_F(RawLine, KeystrokesAmongTheAcknowledgementsAreKeptInOrder) {
    // 'a' pressed before the first acknowledgement, released and 'p' pressed
    // between the two, and Enter after: all of them typed, in order.
    answer({0x1C, 0xFA, 0xF0, 0x1C, 0x4D, 0xFA, 0xF0, 0x4D, 0x5A});
    line_->set_typematic(0x00);
    EXPECT_FALSE(line_->failed());
    std::string typed;
    for (int i = 0; i < 3; ++i) typed += static_cast<char>(line_->read_key().value_or('?'));
    EXPECT_EQ(typed, "ap\r");
}

TEST_F(RawLine, ALineThatNeverAcknowledgesFailsAfterOneMoreTry) {
    line_->set_typematic(0x40);
    // The whole setting once more, then dead.
    EXPECT_EQ(sent(), (std::vector<std::uint8_t>{0xF3, 0xF3}));
    ASSERT_TRUE(line_->failed());
    EXPECT_NE(line_->failure().find("no answer"), std::string::npos) << line_->failure();
    // Dead from then on: nothing more goes out, and waiting for keys ends.
    line_->set_typematic(0x00);
    EXPECT_EQ(sent(), std::vector<std::uint8_t>{});
    EXPECT_EQ(line_->read_key(), std::nullopt);
}

TEST_F(RawLine, ReadingEndsWhenThePortGoesAway) {
    answer({0x1C});
    ::close(keyboard_);
    keyboard_ = -1;
    EXPECT_EQ(line_->read_key(), 'a');
    EXPECT_EQ(line_->read_key(), std::nullopt);
    EXPECT_TRUE(line_->failed());
}

// 0xFC and 0xAA are events of the line, never keystrokes: an error in place
// of an acknowledgement asks for the byte again; a reset before the first
// setting is the keyboard's own business, one after it ends the run.
TEST_F(RawLine, ErrorAndSelfTestAreLineEventsNotKeys) {
    answer({0xAA, 0xFC, 0x1C, 0xF0, 0x1C});
    EXPECT_EQ(line_->read_key(), 'a');

    answer({0xFC, 0xFA, 0xFA});
    line_->set_typematic(0x05);
    EXPECT_EQ(sent(), (std::vector<std::uint8_t>{0xF3, 0xF3, 0x05}));
    EXPECT_FALSE(line_->failed());

    // Mid-download: the touchpad has left its loading mode.
    answer({0xAA});
    EXPECT_EQ(line_->read_key(), std::nullopt);
    ASSERT_TRUE(line_->failed());
    EXPECT_NE(line_->failure().find("was reset (self-test passed, 0xAA): the touchpad has left "
                                    "its loading mode"),
              std::string::npos)
        << line_->failure();
}

TEST(ScancodeDecoder, SelfTestIsNoShiftRelease) {
    platform::ScancodeDecoder set1(1), set2(2);
    EXPECT_TRUE(set2.self_test_passed(0xAA));
    EXPECT_TRUE(set1.self_test_passed(0xAA));
    set1.feed(0x2A); // left Shift down: 0xAA now releases it
    EXPECT_FALSE(set1.self_test_passed(0xAA));
    set1.feed(0xAA);
    EXPECT_TRUE(set1.self_test_passed(0xAA));
}

} // namespace
