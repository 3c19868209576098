// The keyboard-line link against a recording line: the typematic parameter
// bytes it puts out, the frames they make, the bytes it takes from the
// answer letters, and the pause that stands before every frame.

#include "device/download.hpp"
#include "device/extract.hpp"
#include "device/link.hpp"
#include "device/readback.hpp"
#include "platform/keyboard_line/keyboard_line.hpp"
#include "platform/keyboard_line/line_emulator.hpp"
#include "platform/trace.hpp"

#include "support/run_tool.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <deque>
#include <sstream>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;
using test::hex;

// Keeps every setting with the time it was made, and answers key reads
// from a queue; an empty queue is keystroke input that has ended.
class RecordingLine : public platform::KeyboardLine {
public:
    std::vector<std::uint8_t> parameters;
    std::vector<Clock::time_point> times;
    std::deque<std::uint8_t> keys;

    void set_typematic(std::uint8_t parameter) override {
        parameters.push_back(parameter);
        times.push_back(Clock::now());
    }
    std::optional<std::uint8_t> read_key() override {
        if (keys.empty()) return std::nullopt;
        std::uint8_t key = keys.front();
        keys.pop_front();
        return key;
    }
    std::string describe() const override { return "RECORDING"; }
    void close() override {}
    std::string failure() const override { return dead; }

    std::string dead; // what a line that stopped acknowledging would say
};

class Link : public ::testing::Test {
protected:
    Link() : line(*new RecordingLine) { link.line.reset(&line); }

    // The data bytes that the settings so far carry, two settings a byte:
    // the low seven bits, then the top bit.
    std::string sent_bytes() const {
        std::vector<std::uint8_t> bytes;
        EXPECT_EQ(line.parameters.size() % 2, 0u);
        for (std::size_t i = 0; i + 1 < line.parameters.size(); i += 2) {
            EXPECT_LE(line.parameters[i], 0x7F);
            EXPECT_LE(line.parameters[i + 1], 0x01);
            bytes.push_back(
                static_cast<std::uint8_t>(line.parameters[i] | line.parameters[i + 1] << 7));
        }
        return hex(bytes);
    }
    void answer(const std::string& letters) { line.keys.assign(letters.begin(), letters.end()); }

    device::FrameLink link;
    RecordingLine& line; // owned by the link
};

TEST_F(Link, SendByteMakesTwoSettings) {
    struct Case {
        std::uint8_t byte;
        std::string parameters;
    };
    const std::vector<Case> cases = {
        {0x00, "00 00"}, {0x7F, "7F 00"}, {0x80, "00 01"}, {0xA5, "25 01"}, {0xFF, "7F 01"},
    };
    for (const Case& c : cases) {
        line.parameters.clear();
        link.send_byte(c.byte);
        EXPECT_EQ(hex(line.parameters), c.parameters) << hex({c.byte});
    }
}

TEST_F(Link, Frames) {
    struct Case {
        std::string what;
        void (*send)(device::FrameLink&);
        std::string frame;
    };
    const std::vector<Case> cases = {
        {"read 7F6B", [](device::FrameLink& l) { l.peek_byte(0x7F6B); }, "7F 6B 00 00 00 0E"},
        {"write 7F63 count 2", [](device::FrameLink& l) { l.begin_write(0x7F63, 2); },
         "7F 63 00 02 00 FD"},
        {"write 6001 count 464", [](device::FrameLink& l) { l.begin_write(0x6001, 464); },
         "60 01 01 D0 00 FD"},
        {"end", [](device::FrameLink& l) { l.end_transfer(); }, "00 00 00 00 00 00"},
    };
    for (const Case& c : cases) {
        line.parameters.clear();
        answer("EAZ");
        c.send(link);
        EXPECT_EQ(sent_bytes(), c.frame) << c.what;
        // A read takes its two answer letters and no more; the rest take none.
        std::size_t left = c.what.rfind("read", 0) == 0 ? 1 : 3;
        EXPECT_EQ(line.keys.size(), left) << c.what;
    }
}

TEST_F(Link, AnswerLettersGiveTheByte) {
    struct Case {
        std::string letters;
        std::uint8_t byte;
    };
    const std::vector<Case> cases = {
        {"EA", 0x04}, {"AA", 0x00}, {"PP", 0xFF}, {"BG", 0x61},
        {"ac", 0x20}, {"AC", 0x20}, {"pP", 0xFF}, {"QA", 0x10}, // no letter is refused
    };
    for (const Case& c : cases) {
        answer(c.letters);
        EXPECT_EQ(hex({link.peek_byte(0x7F6B)}), hex({c.byte})) << c.letters;
    }
}

TEST_F(Link, EveryFrameFollowsAPauseOfAtLeast100ms) {
    using std::chrono::milliseconds;
    answer("EA");
    Clock::time_point start = Clock::now();
    link.peek_byte(0x7F6B);
    link.begin_write(0x0001, 1);
    link.send_byte(0xFF); // the data byte: no pause of its own
    link.end_transfer();
    ASSERT_EQ(line.times.size(), 3u * 12 + 2);
    // Each frame's first setting against what went before it.
    const std::vector<std::pair<Clock::time_point, Clock::time_point>> gaps = {
        {start, line.times[0]},
        {line.times[11], line.times[12]},
        {line.times[25], line.times[26]},
    };
    for (const auto& [before, first] : gaps) EXPECT_GE(first - before, milliseconds(100));
}

// The link ends nothing itself: a line that cannot carry on stops the
// operation with the outcome that the download or read-back hands back.
base::Ending fault_of(device::FrameLink& link, void (*operation)(device::FrameLink&)) {
    try {
        operation(link);
    } catch (const device::LineFault& fault) {
        return fault.ending;
    }
    ADD_FAILURE() << "the operation carried on";
    return {};
}

TEST_F(Link, ReadStopsWhenKeystrokeInputHasEnded) {
    answer("E");
    EXPECT_EQ(fault_of(link, [](device::FrameLink& l) { l.peek_byte(0x7F6B); }).status, 7);
    base::Ending ended;
    EXPECT_EQ(link.read_keystroke(ended), std::nullopt);
    EXPECT_EQ(ended.status, 7);
}

TEST_F(Link, ALineThatStoppedAcknowledgingStopsTheOperation) {
    line.dead = "no acknowledgement from the keyboard on serio0";
    base::Ending outcome = fault_of(link, [](device::FrameLink& l) { l.send_byte(0x42); });
    EXPECT_EQ(outcome.status, 9);
    EXPECT_EQ(outcome.reason, "no acknowledgement from the keyboard on serio0");
    // Waiting for the letters of a dead line would never end either.
    base::Ending ended;
    EXPECT_EQ(link.read_keystroke(ended), std::nullopt);
    EXPECT_EQ(ended.status, 9);
    EXPECT_EQ(ended.reason, line.dead);
}

// On a real line the operator's keys come in among the letters; Ctrl-C is
// never an answer, and interrupts the run as it does anywhere else.
TEST_F(Link, CtrlCAmongTheAnswerLettersInterruptsTheRun) {
    answer("\x03"
           "EA");
    EXPECT_EXIT(link.peek_byte(0x7F6B), ::testing::KilledBySignal(SIGINT), "");
}

TEST_F(Link, OnARealLineTheTraceGetsTheFramesFromTheLink) {
    test::Folder folder;
    std::string error;
    ASSERT_TRUE(link.trace.open((folder / "trace.txt").string(), error)) << error;
    answer("EA");
    link.peek_byte(0x7F6B);
    link.begin_write(0x6001, 464);
    link.end_transfer();
    ASSERT_TRUE(link.trace.close(error)) << error;
    std::string frames;
    std::istringstream lines(folder.read_text("trace.txt"));
    for (std::string line; std::getline(lines, line);) {
        if (line.starts_with('#')) continue;
        std::string event = line.substr(line.find_first_not_of(" 0123456789."));
        if (event.rfind("setting", 0) != 0 && event.rfind("key", 0) != 0) frames += event + "\n";
    }
    EXPECT_EQ(frames, "read 7F6B -> 04\nwrite 6001 count 464\nend\n");
}

// The operator's call to the device: three tones of 2048 Hz, 50 ms each,
// with 100 ms of silence behind each.
TEST_F(Link, AttentionBeepIsThreeTonesOf50msWith100msBetween) {
    test::Folder folder;
    std::string error;
    ASSERT_TRUE(link.trace.open((folder / "trace.txt").string(), error)) << error;
    link.attention_beep();
    ASSERT_TRUE(link.trace.close(error)) << error;
    std::vector<std::pair<double, std::string>> tones;
    std::istringstream lines(folder.read_text("trace.txt"));
    for (std::string line; std::getline(lines, line);) {
        if (line.starts_with('#')) continue;
        std::istringstream fields(line);
        double ms = 0;
        std::string event;
        fields >> ms;
        std::getline(fields >> std::ws, event);
        if (event.starts_with("tone")) tones.emplace_back(ms, event);
    }
    ASSERT_EQ(tones.size(), 6u);
    for (std::size_t i = 0; i < 6; i += 2) {
        EXPECT_EQ(tones[i].second, "tone on 2048 Hz");
        EXPECT_EQ(tones[i + 1].second, "tone off");
        double sounding = tones[i + 1].first - tones[i].first;
        EXPECT_GE(sounding, 50.0);
        EXPECT_LT(sounding, 100.0) << "a tone of its own length, shorter than the silence";
        if (i + 2 < 6) {
            EXPECT_GE(tones[i + 2].first - tones[i + 1].first, 100.0);
        }
    }
}

// What the operator reads before a download over a real line: the pace of
// a byte (two settings) and the whole time, in minutes once it is long.
TEST(DownloadEstimate, FromTheImageSizeAndThePace) {
    using std::chrono::microseconds;
    struct Case {
        std::size_t bytes;
        platform::SettingPace pace;
        std::string words;
    };
    const std::vector<Case> cases = {
        {32610,
         {microseconds(60000), microseconds(61000)},
         "sending 32610 bytes at 120 to 122 ms a byte takes about 65 to 66 minutes"},
        {32610,
         {microseconds(7000), microseconds(9000)},
         "sending 32610 bytes at 14 to 18 ms a byte takes about 8 to 10 minutes"},
        {464,
         {microseconds(60000), microseconds(60000)},
         "sending 464 bytes at 120 ms a byte takes about 56 seconds"},
    };
    for (const Case& c : cases) EXPECT_EQ(device::download_estimate(c.bytes, c.pace), c.words);
}

// The device layer over the emulated touchpad, in this process: the
// operator's Y comes through a pipe on standard input, as a piped run's does.
class OverTheLine : public ::testing::Test {
protected:
    void SetUp() override {
        ::setenv("TKLDR_EMULATOR_PAUSE_SCALE", "0", 1);
        saved_stdin_ = ::dup(STDIN_FILENO);
    }
    void TearDown() override {
        if (link.line) link.line->close();
        ::dup2(saved_stdin_, STDIN_FILENO);
        ::close(saved_stdin_);
        ::unsetenv("TKLDR_EMULATOR_PAUSE_SCALE");
    }

    // The emulated touchpad of `device` (a new one when empty), in loading
    // mode once the Y is read.
    void open(const std::string& device, std::size_t size = 32768,
              const platform::EmulatorFaults& faults = {}) {
        if (link.line) link.line->close();
        link.line.reset(); // gives up the device file's lock
        std::string error;
        link.line = platform::EmulatorLine::open(device, size, error, faults, &link.trace);
        ASSERT_TRUE(link.line) << error;
        int pipe_ends[2];
        ASSERT_EQ(::pipe(pipe_ends), 0);
        ASSERT_EQ(::write(pipe_ends[1], "y", 1), 1);
        ::close(pipe_ends[1]);
        ::dup2(pipe_ends[0], STDIN_FILENO);
        ::close(pipe_ends[0]);
        base::Ending ended;
        ASSERT_EQ(link.read_keystroke(ended), std::optional<std::uint8_t>('y'));
    }
    void close() {
        link.line->close();
        link.line.reset();
    }

    device::FrameLink link;
    device::Progress progress; // draws nothing
    int saved_stdin_ = -1;
};

// An image of `size` bytes with key 1 defined: the header, the key table,
// then letters and the closing KEY_MARK.
std::vector<std::uint8_t> image_of_size(std::size_t size) {
    std::vector<std::uint8_t> image(size, 0x1C);
    image[0] = 0;
    image[1] = 0;
    image[2] = 20;
    std::fill(image.begin() + 3, image.begin() + 463, 0);
    image[3] = 0x01;
    image[4] = 0xD0; // key 1 at 464
    image.back() = 0xFF;
    return image;
}

TEST_F(OverTheLine, ABackupReadsTheSlotsWithoutWritingAndLeavesTheFileAsItWas) {
    test::Folder folder;
    const std::string device = (folder / "dev.bin").string();
    const std::vector<std::uint8_t> first = image_of_size(700), second = image_of_size(520);
    for (auto [slot, image] : {std::pair{1, &first}, std::pair{2, &second}}) {
        open(device);
        EXPECT_EQ(device::download(link, {*image, static_cast<std::uint8_t>(slot), false}, progress)
                      .status,
                  0);
        close();
    }
    const std::vector<std::uint8_t> kept = folder.read("dev.bin");
    struct stat before;
    ASSERT_EQ(::stat(device.c_str(), &before), 0);

    for (auto [slot, image] : {std::pair{1, &first}, std::pair{2, &second}}) {
        SCOPED_TRACE(slot);
        std::string error;
        ASSERT_TRUE(link.trace.open((folder / "trace.txt").string(), error)) << error;
        open(device);
        std::vector<std::uint8_t> read;
        std::string map;
        base::Ending outcome =
            read_slot_over_line(link, static_cast<std::uint8_t>(slot), read, map, progress);
        close();
        ASSERT_TRUE(link.trace.close(error)) << error;
        EXPECT_EQ(outcome.status, 0) << outcome.reason;
        EXPECT_TRUE(read == *image)
            << "read back " << read.size() << " bytes, differing from "
            << (std::mismatch(read.begin(), read.end(), image->begin(), image->end()).first -
                read.begin());
        std::string trace = folder.read_text("trace.txt");
        EXPECT_EQ(trace.find(" write "), std::string::npos) << "the touchpad's memory was written";
        EXPECT_TRUE(trace.ends_with(" end\n")) << trace.substr(trace.size() - 200);
        EXPECT_EQ(map, device::memory_map_text(kept));
    }
    struct stat after;
    ASSERT_EQ(::stat(device.c_str(), &after), 0);
    EXPECT_EQ(folder.read("dev.bin"), kept);
    EXPECT_EQ(after.st_ino, before.st_ino) << "the device file was replaced";
}

TEST_F(OverTheLine, AnEmptyOrNeverLoadedSlotGivesStatus11WithTheReason) {
    test::Folder folder;
    const std::string device = (folder / "dev.bin").string();
    std::vector<std::uint8_t> read;
    std::string map;
    open(device);
    base::Ending outcome = read_slot_over_line(link, 1, read, map, progress);
    EXPECT_EQ(outcome.status, 11);
    EXPECT_NE(outcome.reason.find("no stencil was ever loaded"), std::string::npos)
        << outcome.reason;
    close();

    open(device);
    EXPECT_EQ(device::download(link, {image_of_size(600), 1, false}, progress).status, 0);
    close();
    open(device);
    outcome = device::read_slot_over_line(link, 2, read, map, progress);
    EXPECT_EQ(outcome.status, 11);
    EXPECT_NE(outcome.reason.find("slot 2 is empty"), std::string::npos) << outcome.reason;
    EXPECT_TRUE(read.empty());
}

// What the touchpad holds, counted against the memory it really has.
TEST_F(OverTheLine, TheMemoryMapAndTheRoomOfAn8KTouchpad) {
    test::Folder folder;
    const std::string device = (folder / "dev.bin").string();
    open(device, 8192);
    base::Ending outcome = download(link, {image_of_size(9000), 2, false}, progress);
    EXPECT_EQ(outcome.status, base::STATUS_INSUFFICIENT_MEMORY);
    EXPECT_EQ(outcome.reason, "the image needs 9000 bytes; slot 2 has 8034 (0x6001 to 0x7F62)");
    EXPECT_EQ(device::download(link, {image_of_size(600), 2, false}, progress).status, 0);
    close();
    EXPECT_EQ(device::memory_map_text(folder.read("dev.bin")),
              "touchpad memory: 8192 bytes (8K), stencils from 0x6001 to 0x7F62 (8034 bytes)\n"
              "slot 1: empty\n"
              "slot 2: 0x7D0B to 0x7F62, 600 bytes\n"
              "room between the slots: 0x6001 to 0x7D0A, 7434 bytes\n"
              "configuration block: 0x7F63 to 0x7F6C, memory_start 0x6001, slot1_end 0x6000, "
              "slot2_start 0x7D0B, memory_top 0x7F62, device_version 0x0400\n");
}

// A frame or byte out of protocol that the emulated touchpad saw stops the
// run at once, never to end in success.
TEST_F(OverTheLine, AFaultTheTouchpadSawStopsTheRun) {
    std::string error;
    link.line = platform::EmulatorLine::open("", 32768, error);
    ASSERT_TRUE(link.line) << error;
    // Not in loading mode yet: the touchpad takes no setting.
    base::Ending outcome = fault_of(link, [](device::FrameLink& l) { l.send_byte(0x42); });
    EXPECT_EQ(outcome.status, base::STATUS_LINE_SILENT);
    EXPECT_EQ(outcome.reason, "the emulated touchpad saw a fault on the line: setting 0x42 while "
                              "not in loading mode");
}

} // namespace
