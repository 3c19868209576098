// The emulated touchpad, driven only through the bytes a host puts on the
// keyboard line.
#include "touchpad.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <functional>
#include <initializer_list>
#include <ostream>
#include <string>
#include <string_view>
#include <vector>

namespace {

using touchpad::RAM_32K;
using touchpad::RAM_8K;
using touchpad::Touchpad;
using Frame = std::array<std::uint8_t, 6>;

// Value-initialised to six zero bytes. They end loading only where a frame may start; within a
// write's data they are stored like other bytes.
constexpr Frame END{};

// Address high byte first, a count of zero, and the frame's kind in the last byte: 0x7F6B gives 7F
// 6B 00 00 00 0E. The count must stay zero, or the device reports an unknown frame.
Frame read_frame(std::uint16_t address) {
    return {
        static_cast<std::uint8_t>(address >> 8), static_cast<std::uint8_t>(address), 0, 0, 0, 0x0E};
}

// Address and count both go high byte first, so ten bytes at 0x0100 give 01 00 00 0A 00 FD. The
// device then takes exactly that many bytes as data before it looks for another frame.
Frame write_frame(std::uint16_t address, std::uint16_t count) {
    return {static_cast<std::uint8_t>(address >> 8),
            static_cast<std::uint8_t>(address),
            static_cast<std::uint8_t>(count >> 8),
            static_cast<std::uint8_t>(count),
            0,
            0xFD};
}

// Puts bytes on the line as they are, without splitting them into settings, so that tests can also
// send malformed or incomplete sequences.
void send_line(Touchpad& pad, std::initializer_list<std::uint8_t> line_bytes) {
    for (std::uint8_t b : line_bytes) pad.receive(b);
}

// One data byte as the tool sends it: two typematic settings.
void send(Touchpad& pad, std::uint8_t byte) {
    // The low seven bits go first and the top bit second, which keeps both parameters below 0x80:
    // 0x81 becomes F3 01 F3 01, and 0xAA becomes F3 2A F3 01.
    send_line(pad, {0xF3, static_cast<std::uint8_t>(byte & 0x7F), 0xF3,
                    static_cast<std::uint8_t>(byte >> 7)});
}

void send(Touchpad& pad, const Frame& frame) {
    for (std::uint8_t b : frame) send(pad, b);
}

// Empties the queue, so the letters of one read cannot run into those of the next.
std::string take_letters(Touchpad& pad) {
    std::string letters;
    while (pad.has_letter()) letters += static_cast<char>(pad.take_letter());
    return letters;
}

// The answer is two letters, low nibble first, with A for 0 up to P for 15. It is complete as soon
// as the frame's last byte is in, so there is nothing to wait for. Outside loading mode the result
// is empty and the device records faults.
std::string read(Touchpad& pad, std::uint16_t address) {
    send(pad, read_frame(address));
    return take_letters(pad);
}

// The count is taken from the data, which leaves the device at a frame boundary afterwards. It has
// 16 bits, so data must stay below 65536 bytes.
void write(Touchpad& pad, std::uint16_t address, const std::vector<std::uint8_t>& data) {
    send(pad, write_frame(address, static_cast<std::uint16_t>(data.size())));
    for (std::uint8_t b : data) send(pad, b);
}

// Dereferences the result unchecked, so ram_size must be RAM_8K or RAM_32K. Loading mode is
// entered without the letter Y that press_shift_load types, so the first read finds an empty
// queue.
Touchpad loading_device(std::size_t ram_size) {
    Touchpad pad = *Touchpad::new_device(ram_size);
    pad.enter_loading_mode();
    return pad;
}

class EachModel : public ::testing::TestWithParam<std::size_t> {};
INSTANTIATE_TEST_SUITE_P(Touchpad, EachModel, ::testing::Values(RAM_8K, RAM_32K),
                         [](const auto& info) { return info.param == RAM_8K ? "8K" : "32K"; });

TEST_P(EachModel, NewDeviceHoldsOnlyConfigurationAndFirmware) {
    Touchpad pad = loading_device(GetParam());
    std::vector<std::uint8_t> expected(GetParam(), 0);
    // RAM ends at 0x7FFF in both models, so ram[0] is device address 0x6000 with 8K and 0x0000
    // with 32K. The block at 0x7F63 therefore starts at index 0x1F63 in the small model.
    const std::size_t base = 0x8000 - GetParam(); // device address of ram[0]
    // Slot 1 empty, its end just below the model's stencil memory.
    const std::uint8_t slot1_end = GetParam() == RAM_8K ? 0x60 : 0x00;
    // Five fields of two bytes, high byte first, from 0x7F63 to 0x7F6C: memory_start, the end of
    // slot 1, slot2_start, memory_top and device_version. slot2_start lies one above memory_top,
    // which leaves slot 2 without a byte.
    const std::vector<std::uint8_t> block{0xFF, 0xFF, slot1_end, 0x00, 0x7F,
                                          0x63, 0x7F, 0x62,      0x04, 0x00};
    std::copy(block.begin(), block.end(), expected.begin() + (0x7F63 - base));
    std::copy(touchpad::FIRMWARE_BYTES.begin(), touchpad::FIRMWARE_BYTES.end(),
              expected.begin() + (0x7FF1 - base));
    // Comparing the whole RAM also catches a stray nonzero byte outside the two copied ranges.
    EXPECT_EQ(pad.ram(), expected);

    // The same through the line, as the tool reads them.
    EXPECT_EQ(read(pad, 0x7F63) + read(pad, 0x7F64), "PPPP"); // memory_start FF FF
    EXPECT_EQ(read(pad, 0x7F67) + read(pad, 0x7F68), "PHDG"); // slot2_start 7F 63
    EXPECT_EQ(read(pad, 0x7F69) + read(pad, 0x7F6A), "PHCG"); // memory_top 7F 62
    EXPECT_EQ(read(pad, 0x7F6B) + read(pad, 0x7F6C), "EAAA"); // device_version 04 00
    // A zero byte here would read as "AA", just like the blank RAM of a 32K device at 0x5FF1, and
    // the models could not be told apart by it.
    for (std::uint8_t b : touchpad::FIRMWARE_BYTES) EXPECT_NE(b, 0);
    EXPECT_TRUE(pad.faults().empty());
}

// 0x5FF1..0x5FF5 is where the tool tells the models apart.
TEST(TouchpadProbe, MirrorShowsFirmwareOnlyIn8K) {
    Touchpad small = loading_device(RAM_8K);
    Touchpad large = loading_device(RAM_32K);
    for (std::uint16_t a = 0x5FF1; a <= 0x5FF5; ++a) {
        // With 8K, addresses 0x2000 apart reach the same cell, so 0x5FF1 shows the firmware byte
        // of 0x7FF1. With 32K it is a cell of its own and still zero.
        const std::uint16_t top = a + 0x2000;
        EXPECT_NE(read(small, top), "AA") << std::hex << top;
        EXPECT_EQ(read(small, a), read(small, top)) << std::hex << a;
        EXPECT_EQ(read(large, a), "AA") << std::hex << a;
        EXPECT_NE(read(large, top), "AA") << std::hex << top;
    }
}

TEST(TouchpadRead, TypesLowNibbleThenHighNibble) {
    struct Case {
        std::uint16_t address;
        std::uint8_t value;
        const char* letters;
    };
    // 0x61 has low nibble 1 and high nibble 6, hence B and then G. The pair 0x10 and 0x0F would
    // expose swapped nibbles, and the addresses include both ends of RAM.
    const Case cases[] = {{0x0000, 0x61, "BG"}, {0x0001, 0x04, "EA"}, {0x7FFF, 0xFF, "PP"},
                          {0x1234, 0x00, "AA"}, {0x4000, 0x10, "AB"}, {0x4001, 0x0F, "PA"},
                          {0x2000, 0x80, "AI"}, {0x2001, 0x7F, "PH"}};
    std::vector<std::uint8_t> image(RAM_32K, 0);
    // The device address serves as the index because a 32K image starts at address 0.
    for (const Case& c : cases) image[c.address] = c.value;
    Touchpad pad = *Touchpad::from_ram(image);
    pad.enter_loading_mode();
    for (const Case& c : cases) EXPECT_EQ(read(pad, c.address), c.letters) << std::hex << c.address;
    // Above RAM every byte reads as FF.
    for (std::uint16_t a : {0x8000, 0xC123, 0xFFFF}) EXPECT_EQ(read(pad, a), "PP") << std::hex << a;
    EXPECT_TRUE(pad.faults().empty());
}

TEST(TouchpadRead, LettersOnlyOnceTheReadFrameIsComplete) {
    Touchpad pad = loading_device(RAM_32K);
    const Frame frame = read_frame(0x7F6B);
    for (std::size_t i = 0; i < 5; ++i) send(pad, frame[i]);
    send_line(pad, {0xF3, 0x0E}); // first half of the last byte
    EXPECT_FALSE(pad.has_letter());
    // This supplies the top bit 0 and completes the byte 0x0E, and with it the frame. Only now can
    // the device know that it is a read.
    send_line(pad, {0xF3, 0x00});
    EXPECT_EQ(take_letters(pad), "EA");
    // On an empty queue take_letter returns 0, which is no letter.
    EXPECT_EQ(pad.take_letter(), 0);

    // Writes and end frames type nothing.
    write(pad, 0x0100, {0x41, 0x42});
    send(pad, END);
    EXPECT_FALSE(pad.has_letter());
}

TEST_P(EachModel, WritesStoreEveryByteValue) {
    Touchpad pad = loading_device(GetParam());
    // All 256 values are sent because bytes such as 0xF3, 0x0E and 0xFD mean something elsewhere
    // in the protocol and must still pass as plain data.
    std::vector<std::uint8_t> data(256);
    for (std::size_t i = 0; i < data.size(); ++i) data[i] = static_cast<std::uint8_t>(i);
    write(pad, 0x6100, data);
    // 0x6100 is RAM in both models: index 0x0100 with 8K and 0x6100 with 32K. The data ends at
    // 0x61FF, clear of the configuration block.
    const std::size_t index = 0x6100 % GetParam();
    EXPECT_TRUE(std::equal(data.begin(), data.end(), pad.ram().begin() + index));
    EXPECT_EQ(read(pad, 0x6181), "BI");
    EXPECT_EQ(pad.counters().bytes_stored, 256u);
    EXPECT_TRUE(pad.faults().empty());
}

TEST(TouchpadWrite, EightKMirrorsOverTheWholeLowHalf) {
    Touchpad pad = loading_device(RAM_8K);
    write(pad, 0x1F63, {0x12, 0x34}); // lands on memory_start
    EXPECT_EQ(pad.ram()[0x1F63], 0x12);
    // The four addresses are 0x2000 apart and share index 0x1F63, so the one write shows up at
    // each of them as 0x12, typed C and B.
    for (std::uint16_t a : {0x1F63, 0x3F63, 0x5F63, 0x7F63}) EXPECT_EQ(read(pad, a), "CB");
    EXPECT_EQ(pad.ram().size(), RAM_8K);
}

TEST(TouchpadWrite, ThirtyTwoKHasNoMirror) {
    Touchpad pad = loading_device(RAM_32K);
    write(pad, 0x1F63, {0x12});
    EXPECT_EQ(read(pad, 0x1F63), "CB");
    EXPECT_EQ(read(pad, 0x7F63), "PP"); // memory_start untouched
}

TEST(TouchpadWrite, CountZeroTakesNoDataAndTheNextFrameFollows) {
    Touchpad pad = loading_device(RAM_32K);
    const std::vector<std::uint8_t> before = pad.ram();
    send(pad, write_frame(0x2000, 0));
    // Had the device waited for a data byte, it would have swallowed the first byte of this read
    // frame and the answer would not come.
    EXPECT_EQ(read(pad, 0x7F6B), "EA");
    EXPECT_EQ(pad.ram(), before);
    EXPECT_TRUE(pad.faults().empty());
}

TEST(TouchpadWrite, TopOfRamIsStoredAndNothingAboveIt) {
    Touchpad pad = loading_device(RAM_32K);
    // 0xAA goes into the last RAM cell and 0xBB falls on 0x8000, where it is dropped with one
    // fault. bytes_stored counts the stored byte alone.
    write(pad, 0x7FFF, {0xAA, 0xBB});
    EXPECT_EQ(pad.ram()[0x7FFF], 0xAA);
    EXPECT_EQ(pad.peek(0x8000), 0xFF);
    EXPECT_EQ(pad.counters().bytes_stored, 1u);
    ASSERT_EQ(pad.faults().size(), 1u);
}

// A stray keyboard command changes no typematic setting, so it must not split
// a data byte's pair of settings.
TEST(TouchpadLine, StrayCommandBetweenHalvesKeepsTheByte) {
    Touchpad pad = loading_device(RAM_32K);
    send(pad, write_frame(0x0200, 1));
    // 0x2A waits as the low seven bits while 0xED passes, and 0x01 then adds the top bit: 0x2A +
    // 0x80 = 0xAA. If the stray command dropped the waiting half, 0x01 would start a new byte and
    // nothing would be stored.
    send_line(pad, {0xF3, 0x2A, 0xED, 0xF3, 0x01});
    EXPECT_EQ(pad.ram()[0x0200], 0xAA);
    EXPECT_EQ(pad.faults(), std::vector<std::string>{"keyboard command 0xED (expected 0xF3)"});
}

TEST(TouchpadLoading, ShiftLoadTypesYAndEndFrameCloses) {
    Touchpad pad = *Touchpad::new_device(RAM_32K);
    EXPECT_FALSE(pad.loading());
    pad.enter_loading_mode();
    EXPECT_TRUE(pad.loading());
    EXPECT_FALSE(pad.has_letter());
    send(pad, END);
    EXPECT_FALSE(pad.loading());
    // Both ways open loading mode, but only this one types the Y, which is why the queue was still
    // empty after enter_loading_mode.
    pad.press_shift_load();
    EXPECT_TRUE(pad.loading());
    EXPECT_EQ(take_letters(pad), "Y");
    EXPECT_TRUE(pad.faults().empty());
}

TEST(TouchpadLoading, NothingIsTakenOutsideLoadingMode) {
    Touchpad pad = *Touchpad::new_device(RAM_32K);
    const std::vector<std::uint8_t> before = pad.ram();
    write(pad, 0x0000, {0x55});
    send(pad, read_frame(0x7F6B));
    EXPECT_EQ(pad.ram(), before);
    EXPECT_FALSE(pad.has_letter());
    // Settings are refused one by one and never paired: the write frame has 6 bytes, its data 1
    // and the read frame 6, which makes 13 bytes or 26 faults. The settings counter takes in
    // accepted ones only and stays at 0.
    ASSERT_EQ(pad.faults().size(), 26u); // both settings of all 13 data bytes
    EXPECT_EQ(pad.faults().front(), "setting 0x00 while not in loading mode");
    EXPECT_EQ(pad.counters().settings, 0u);
}

TEST(TouchpadRam, FromRamKeepsTheImageAndItsSizePicksTheModel) {
    for (std::size_t size : {RAM_8K, RAM_32K}) {
        std::vector<std::uint8_t> image(size);
        // The low byte of i alone repeats every 256 bytes, and so every 8K. Adding i / 251 shifts
        // it by 32 or 33 over 8192 bytes, so cells 8K apart differ and a false mirror cannot go
        // unnoticed.
        for (std::size_t i = 0; i < size; ++i)
            image[i] = static_cast<std::uint8_t>(i + i / 251); // no 8K period
        Touchpad pad = *Touchpad::from_ram(image);
        EXPECT_EQ(pad.ram(), image);
        EXPECT_EQ(pad.peek(0x7FF1), image[0x7FF1 % size]);
        EXPECT_EQ(pad.peek(0x5FF1), image[0x5FF1 % size]);
        // 0x5FF1 and 0x7FF1 must agree in the 8K model and differ in the 32K one, where the image
        // has different values there.
        EXPECT_EQ(pad.peek(0x5FF1) == pad.peek(0x7FF1), size == RAM_8K) << size;
    }
}

TEST(TouchpadRam, OtherSizesAreRefused) {
    // The list takes the neighbours on both sides of each valid size, the empty image, and 16K,
    // which lies between the models but is neither.
    for (std::size_t size : {0, 1, 4096, 8191, 8193, 16384, 32767, 32769, 65536}) {
        EXPECT_FALSE(Touchpad::from_ram(std::vector<std::uint8_t>(size)).has_value()) << size;
        EXPECT_FALSE(Touchpad::new_device(size).has_value()) << size;
    }
}

TEST(TouchpadEvents, OneLinePerThingTheDeviceDoes) {
    Touchpad pad = *Touchpad::new_device(RAM_32K);
    std::vector<std::string> events;
    // Each line is copied into a string, because a string_view does not own its text. The sink
    // holds a reference to events, so the device must not report anything once that vector is
    // gone.
    pad.set_event_sink([&events](std::string_view e) { events.emplace_back(e); });
    pad.press_shift_load();
    write(pad, 0x7F63, {0x12, 0x34});
    send(pad, read_frame(0x7F63));
    send(pad, END);
    // Loading mode has ended, so this setting is refused and not kept as half a byte. That is why
    // line_closed adds no line of its own to the expected list.
    send_line(pad, {0xF3, 0x05});
    pad.line_closed();
    const std::vector<std::string> expected{"loading",
                                            "type Y",
                                            "write 7F63 count 2",
                                            "read 7F63 -> 12",
                                            "type C",
                                            "type B",
                                            "end",
                                            "fault: setting 0x05 while not in loading mode"};
    EXPECT_EQ(events, expected);
    const touchpad::Counters& n = pad.counters();
    EXPECT_EQ(n.write_frames, 1u);
    EXPECT_EQ(n.read_frames, 1u);
    EXPECT_EQ(n.end_frames, 1u);
    EXPECT_EQ(n.bytes_stored, 2u);
    // 6 bytes of write frame, 2 of data, 6 of read frame and 6 of end frame make 20, at two
    // settings each 40. The refused setting 0x05 is not counted.
    EXPECT_EQ(n.data_bytes, 20u);
    EXPECT_EQ(n.settings, 40u);
}

// Each fault kind, from a device in loading mode, with the line closed
// afterwards. After it the device must still answer a read.
struct FaultCase {
    // Becomes part of the test's name, so it must be unique among the cases and may hold only
    // characters that GoogleTest accepts there.
    const char* name;
    std::function<void(Touchpad&)> act;
    // The exact texts in order, including those that closing the line adds after act has run.
    std::vector<std::string> faults;
    bool loading_after = true;
};

// GoogleTest finds this by argument-dependent lookup, so it has to stay in the namespace of
// FaultCase. Without it a failure would print the parameter as raw bytes.
void PrintTo(const FaultCase& c, std::ostream* os) {
    *os << c.name;
}

class Faults : public ::testing::TestWithParam<FaultCase> {};

TEST_P(Faults, AreRecordedAndTheDeviceCarriesOn) {
    Touchpad pad = loading_device(RAM_32K);
    GetParam().act(pad);
    pad.line_closed();
    EXPECT_EQ(pad.faults(), GetParam().faults);
    EXPECT_EQ(pad.loading(), GetParam().loading_after);
    EXPECT_FALSE(pad.has_letter());

    const std::size_t before = pad.faults().size();
    // SettingAfterEnd leaves loading mode closed, so it is opened again here. An unchanged fault
    // count also proves that line_closed dropped any partial frame, because reopening in the
    // middle of one is itself a fault.
    pad.enter_loading_mode();
    EXPECT_EQ(read(pad, 0x7F6B), "EA");
    EXPECT_EQ(pad.faults().size(), before);
}

// The first case expects no fault at all: closing the line while loading mode is still open is
// allowed.
INSTANTIATE_TEST_SUITE_P(
    Touchpad, Faults,
    ::testing::Values(FaultCase{"LoadingLeftOpen", [](Touchpad& p) { read(p, 0x7F6B); }, {}},
                      FaultCase{"OtherKeyboardCommand",
                                [](Touchpad& p) { send_line(p, {0xF4}); },
                                {"keyboard command 0xF4 (expected 0xF3)"}},
                      FaultCase{"SecondParameterNotZeroOrOne",
                                [](Touchpad& p) {
                                    send_line(p, {0xF3, 0x12, 0xF3, 0x05});
                                },
                                {"second parameter byte 0x05 (expected 0x00 or 0x01)"}},
                      // The pair is dropped whole, so the settings after it still pair up.
                      FaultCase{"FirstParameterTopBitSet",
                                [](Touchpad& p) {
                                    send_line(p, {0xF3, 0x80, 0xF3, 0x00});
                                },
                                {"first parameter byte 0x80 (expected 0x00 to 0x7F)"}},
                      FaultCase{"SettingAfterEnd",
                                [](Touchpad& p) {
                                    send(p, END);
                                    // 0x81 splits into the settings 0x01 and 0x01, so the same
                                    // message is expected twice.
                                    send(p, 0x81);
                                },
                                {"setting 0x01 while not in loading mode",
                                 "setting 0x01 while not in loading mode"},
                                false},
                      FaultCase{"UnknownFrame",
                                [](Touchpad& p) {
                                    // The frame is judged only when all six bytes are in, and its
                                    // last byte, 6, is neither 0x0E nor 0xFD.
                                    send(p, Frame{1, 2, 3, 4, 5, 6});
                                },
                                {"unknown frame 01 02 03 04 05 06"}},
                      FaultCase{"ReadFrameWithCount",
                                [](Touchpad& p) {
                                    send(p, Frame{0x7F, 0x6B, 0x00, 0x01, 0x00, 0x0E});
                                },
                                {"unknown frame 7F 6B 00 01 00 0E"}},
                      FaultCase{"WriteFrameWithFifthByte",
                                [](Touchpad& p) {
                                    send(p, Frame{0x7F, 0x6B, 0x00, 0x01, 0x01, 0xFD});
                                },
                                {"unknown frame 7F 6B 00 01 01 FD"}},
                      FaultCase{"WriteAboveRam",
                                [](Touchpad& p) {
                                    // The write address does not wrap at 16 bits: the second byte
                                    // is reported at 10000 and does not land on address 0000.
                                    write(p, 0xFFFF, {0x11, 0x22});
                                },
                                {"write to FFFF is not RAM (byte 0x11 not stored)",
                                 "write to 10000 is not RAM (byte 0x22 not stored)"}},
                      FaultCase{"HalfFrameAtClose",
                                [](Touchpad& p) {
                                    for (std::uint8_t b : {0x7F, 0x6B, 0x00}) send(p, b);
                                },
                                {"line closed with a frame half received (3 of 6 bytes)"}},
                      FaultCase{"HalfDataByteAtClose",
                                [](Touchpad& p) {
                                    send_line(p, {0xF3, 0x12});
                                },
                                {"line closed with half a data byte (first parameter 0x12)"}},
                      FaultCase{"CommandWithoutParameterAtClose",
                                [](Touchpad& p) { send_line(p, {0xF3}); },
                                {"line closed after keyboard command 0xF3 without its parameter"}},
                      // An end frame inside a write is taken as data: the write runs short...
                      FaultCase{"EndFrameInsideLongWrite",
                                [](Touchpad& p) {
                                    // Two data bytes and the six zeros of the end frame make 8 of
                                    // the 10 announced, so the write is still open when the line
                                    // closes.
                                    send(p, write_frame(0x0100, 10));
                                    send(p, 0x11);
                                    send(p, 0x22);
                                    send(p, END);
                                },
                                {"line closed during write 0100 count 10 (8 bytes received)"}},
                      // ...or completes the write and leaves a frame half received.
                      FaultCase{"EndFrameInsideShortWrite",
                                [](Touchpad& p) {
                                    // Here 0x11, 0x22 and two zeros fill the count of 4. The other
                                    // four zeros are then taken as the start of a new frame.
                                    send(p, write_frame(0x0100, 4));
                                    send(p, 0x11);
                                    send(p, 0x22);
                                    send(p, END);
                                },
                                {"line closed with a frame half received (4 of 6 bytes)"}},
                      FaultCase{"LoadingRestartedMidFrame",
                                [](Touchpad& p) {
                                    send(p, 0x7F);
                                    send(p, 0x6B);
                                    // Restarting drops the two bytes already received, so closing
                                    // the line afterwards reports no second fault.
                                    p.enter_loading_mode();
                                },
                                {"loading restarted with a frame half received (2 of 6 bytes)"}}),
    [](const auto& info) { return std::string(info.param.name); });

} // namespace

namespace {

// Faults put in for tests strike at their address only: a corrupted byte
// is stored inverted, a lost letter leaves its read half answered, and a
// muted device answers nothing from its read on.
TEST(InjectedFaults, StrikeAtTheirAddressOnly) {
    Touchpad pad = loading_device(RAM_32K);
    // The qualification is needed: in this file the plain name Faults is the test fixture above.
    touchpad::Faults faults;
    faults.corrupt = 0x0101;
    faults.lose_letter = 0x0100;
    faults.mute = 0x0102;
    pad.set_faults(faults);
    write(pad, 0x0100, {0x12, 0x34, 0x56});
    EXPECT_EQ(pad.ram()[0x0100], 0x12);
    // 0x34 inverted is 0xCB. The bytes on either side of it are stored unchanged.
    EXPECT_EQ(pad.ram()[0x0101], 0xCB);
    EXPECT_EQ(pad.ram()[0x0102], 0x56);
    // The low nibble B gives L and the high nibble C gives M, so the read reports what is stored
    // and not what was sent.
    EXPECT_EQ(read(pad, 0x0101), "LM"); // 0xCB, as stored
    EXPECT_EQ(read(pad, 0x0100), "C");  // 0x12 without its high nibble's letter
    // This read has to come after those that expect an answer, because the device types nothing
    // from here on, not even for 0x0101, which answered before.
    EXPECT_EQ(read(pad, 0x0102), "");
    EXPECT_EQ(read(pad, 0x0101), "") << "a muted device stays muted";
    EXPECT_TRUE(pad.faults().empty()) << "injected faults are none the device reports";
}

} // namespace
