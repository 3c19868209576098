#include "link.hpp"

#include "../base/letter_case.hpp"
#include "../base/status.hpp"
#include "../platform/keyboard_line/keyboard_service.hpp"
#include "../platform/pause.hpp"
#include "../platform/speaker.hpp"
#include "../platform/trace.hpp"

#include <chrono>
#include <cmath>
#include <csignal>
#include <cstdio>
#include <string>

namespace {

constexpr unsigned TONE_HZ = 2048;
constexpr unsigned TONE_MS = 50;
constexpr unsigned SILENCE_MS = 100;

unsigned scaled(unsigned milliseconds) {
    platform::KeyboardLine* line = platform::keyboard_line();
    double scale = line == nullptr ? 1.0 : line->pause_scale();
    return static_cast<unsigned>(std::lround(milliseconds * scale));
}

void send_frame(const std::uint8_t (&frame)[6]) {
    platform::pause_ms(scaled(FRAME_PAUSE_MS));
    for (std::uint8_t b : frame) send_byte(b);
}

// A keyboard that stopped acknowledging ends the run: sending on would go
// into the void, and waiting for its letters would never end.
void check_line() {
    platform::KeyboardLine* line = platform::keyboard_line();
    if (line == nullptr) return;
    if (std::string failure = line->failure(); !failure.empty())
        throw LineFault{{STATUS_LINE_SILENT, failure, {}}};
}

// Ctrl-C, the one key that is never an answer letter: on a real line the
// grabbed keyboard's keys come in among the touchpad's letters, and the
// operator's Ctrl-C must still interrupt the run there.
constexpr std::uint8_t CTRL_C = 0x03;

std::uint8_t answer_letter() {
    for (;;) {
        Outcome ended;
        std::optional<std::uint8_t> key = read_keystroke(ended);
        if (!key) throw LineFault{ended};
        platform::KeyboardLine* line = platform::keyboard_line();
        if (*key != CTRL_C || line == nullptr || line->instant()) return *key;
        std::raise(SIGINT);
    }
}

// The emulated touchpad reports the frames it decodes; on a real line the
// trace gets them from here, in the same words.
void trace_frame(const char* format, unsigned first, unsigned second = 0) {
    if (!platform::trace_is_open()) return;
    platform::KeyboardLine* line = platform::keyboard_line();
    if (line == nullptr || line->peer_reports_frames()) return;
    char text[40];
    std::snprintf(text, sizeof text, format, first, second);
    platform::trace_event(text);
}

} // namespace

std::optional<std::uint8_t> read_keystroke(Outcome& ended) {
    std::optional<std::uint8_t> key = platform::keyboard_read_keystroke();
    if (key) return key;
    ended = Outcome{STATUS_KEYBOARD_CLOSED, {}, {}};
    if (platform::KeyboardLine* line = platform::keyboard_line())
        if (std::string failure = line->failure(); !failure.empty())
            ended = Outcome{STATUS_LINE_SILENT, failure, {}};
    return std::nullopt;
}

unsigned frame_pause_ms() {
    return scaled(FRAME_PAUSE_MS);
}

void send_byte(std::uint8_t b) {
    platform::keyboard_set_typematic(b & 0x1F, (b >> 5) & 0x03);
    platform::keyboard_set_typematic(b >> 7, 0);
    check_line();
}

std::uint8_t peek_byte(std::uint16_t address) {
    send_frame({static_cast<std::uint8_t>(address >> 8), static_cast<std::uint8_t>(address & 0xFF),
                0x00, 0x00, 0x00, READ_COMMAND});
    unsigned low = upper_case(answer_letter()) - 0x41u;
    unsigned high = (upper_case(answer_letter()) - 0x41u) * 16u;
    auto value = static_cast<std::uint8_t>((low + high) % 256);
    trace_frame("read %04X -> %02X", address, value);
    return value;
}

void begin_write(std::uint16_t address, std::uint16_t count) {
    send_frame({static_cast<std::uint8_t>(address >> 8), static_cast<std::uint8_t>(address & 0xFF),
                static_cast<std::uint8_t>(count >> 8), static_cast<std::uint8_t>(count & 0xFF),
                0x00, WRITE_COMMAND});
    trace_frame("write %04X count %u", address, count);
}

void end_transfer() {
    send_frame({0x00, 0x00, 0x00, 0x00, 0x00, 0x00});
    trace_frame("end", 0);
}

void attention_beep() {
    for (int tone = 0; tone < 3; ++tone) {
        platform::speaker_tone_on(TONE_HZ);
        platform::pause_ms(scaled(TONE_MS));
        platform::speaker_tone_off();
        platform::pause_ms(scaled(SILENCE_MS));
    }
}

namespace {

// "about 66 minutes", "about 8 to 10 minutes", "about 40 seconds".
std::string duration_words(double low_s, double high_s) {
    bool minutes = high_s >= 120;
    double unit = minutes ? 60 : 1;
    long low = std::lround(low_s / unit), high = std::lround(high_s / unit);
    std::string words = "about " + std::to_string(low);
    if (high != low) words += " to " + std::to_string(high);
    return words + (minutes ? " minutes" : " seconds");
}

// "121 ms", "14 to 18 ms".
std::string range_words(double low, double high, const char* unit) {
    std::string words = std::to_string(std::lround(low));
    if (std::lround(high) != std::lround(low)) words += " to " + std::to_string(std::lround(high));
    return words + " " + unit;
}

} // namespace

std::string download_estimate(std::size_t image_bytes, const platform::SettingPace& pace) {
    using ms = std::chrono::duration<double, std::milli>;
    double fastest = ms(pace.fastest).count() * SETTINGS_PER_BYTE;
    double slowest = ms(pace.slowest).count() * SETTINGS_PER_BYTE;
    double bytes = static_cast<double>(image_bytes);
    return "sending " + std::to_string(image_bytes) + " bytes at " +
           range_words(fastest, slowest, "ms") + " a byte takes " +
           duration_words(bytes * fastest / 1000, bytes * slowest / 1000);
}
