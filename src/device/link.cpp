#include "link.hpp"

#include "../base/letter_case.hpp"
#include "../base/numbers.hpp"
#include "../base/status.hpp"
#include "../platform/pause.hpp"
#include "../platform/speaker.hpp"
#include "../platform/trace.hpp"

#include <chrono>
#include <cmath>
#include <csignal>
#include <cstdio>
#include <string>

namespace device {

namespace {

constexpr unsigned TONE_HZ = 2048;
constexpr unsigned TONE_MS = 50;
constexpr unsigned SILENCE_MS = 100;

// Ctrl-C, the one key that is never an answer letter: on a real line the
// grabbed keyboard's keys come in among the touchpad's letters, and the
// operator's Ctrl-C must still interrupt the run there.
constexpr std::uint8_t CTRL_C = 0x03;

} // namespace

unsigned FrameLink::scaled(unsigned milliseconds) const {
    double scale = line == nullptr ? 1.0 : line->pause_scale();
    return static_cast<unsigned>(std::lround(milliseconds * scale));
}

void FrameLink::send_frame(const std::uint8_t (&frame)[6]) {
    platform::pause_ms(scaled(FRAME_PAUSE_MS));
    for (std::uint8_t b : frame) send_byte(b);
}

// A keyboard that stopped acknowledging ends the run: sending on would go
// into the void, and waiting for its letters would never end.
void FrameLink::check_line() const {
    if (line == nullptr) return;
    if (std::string failure = line->failure(); !failure.empty())
        throw LineFault{{base::STATUS_LINE_SILENT, failure, {}}};
}

std::uint8_t FrameLink::answer_letter() {
    for (;;) {
        base::Ending ended;
        std::optional<std::uint8_t> key = read_keystroke(ended);
        if (!key) throw LineFault{ended};
        if (*key != CTRL_C || line == nullptr || line->instant()) return *key;
        std::raise(SIGINT);
    }
}

// The emulated touchpad reports the frames it decodes; on a real line the
// trace gets them from here, in the same words.
void FrameLink::trace_frame(const char* format, unsigned first, unsigned second) {
    if (!trace.is_open()) return;
    if (line == nullptr || line->peer_reports_frames()) return;
    char text[40];
    std::snprintf(text, sizeof text, format, first, second);
    trace.event(text);
}

// One typematic setting: keyboard command 0xF3 and the parameter byte.
void FrameLink::set_typematic(std::uint8_t parameter) {
    if (trace.is_open()) {
        trace.event("setting " + base::hex(parameter, 2));
    }
    if (line == nullptr) return;
    if (!line->instant() && before_wait_) before_wait_();
    line->set_typematic(parameter);
}

std::optional<std::uint8_t> FrameLink::read_keystroke(base::Ending& ended) {
    std::optional<std::uint8_t> key;
    if (line != nullptr) {
        if (!line->instant() && before_wait_) before_wait_();
        key = line->read_key();
        if (trace.is_open()) {
            char text[24];
            if (!key)
                std::snprintf(text, sizeof text, "keystrokes ended");
            else if (*key > 0x20 && *key < 0x7F)
                std::snprintf(text, sizeof text, "key %c", *key);
            else
                std::snprintf(text, sizeof text, "key 0x%02X", *key);
            trace.event(text);
        }
    }
    if (key) return key;
    ended = base::Ending{base::STATUS_KEYBOARD_CLOSED, {}, {}};
    if (line != nullptr)
        if (std::string failure = line->failure(); !failure.empty())
            ended = base::Ending{base::STATUS_LINE_SILENT, failure, {}};
    return std::nullopt;
}

unsigned FrameLink::frame_pause_ms() const {
    return scaled(FRAME_PAUSE_MS);
}

void FrameLink::send_byte(std::uint8_t b) {
    // The low seven bits as rate (bits 0-4) and delay (bits 5-6), then the top bit.
    set_typematic(static_cast<std::uint8_t>(b & 0x7F));
    set_typematic(static_cast<std::uint8_t>(b >> 7));
    check_line();
}

std::uint8_t FrameLink::peek_byte(std::uint16_t address) {
    send_frame({static_cast<std::uint8_t>(address >> 8), static_cast<std::uint8_t>(address & 0xFF),
                0x00, 0x00, 0x00, READ_COMMAND});
    unsigned low = base::upper_case(answer_letter()) - 0x41u;
    unsigned high = (base::upper_case(answer_letter()) - 0x41u) * 16u;
    auto value = static_cast<std::uint8_t>((low + high) % 256);
    trace_frame("read %04X -> %02X", address, value);
    return value;
}

void FrameLink::begin_write(std::uint16_t address, std::uint16_t count) {
    send_frame({static_cast<std::uint8_t>(address >> 8), static_cast<std::uint8_t>(address & 0xFF),
                static_cast<std::uint8_t>(count >> 8), static_cast<std::uint8_t>(count & 0xFF),
                0x00, WRITE_COMMAND});
    trace_frame("write %04X count %u", address, count);
}

void FrameLink::end_transfer() {
    send_frame({0x00, 0x00, 0x00, 0x00, 0x00, 0x00});
    trace_frame("end", 0);
}

void FrameLink::attention_beep() {
    for (int tone = 0; tone < 3; ++tone) {
        platform::speaker_tone_on(TONE_HZ);
        if (trace.is_open()) trace.event("tone on " + std::to_string(TONE_HZ) + " Hz");
        platform::pause_ms(scaled(TONE_MS));
        platform::speaker_tone_off();
        trace.event("tone off");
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

} // namespace device
