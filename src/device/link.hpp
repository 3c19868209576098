// The frame link: the keyboard line and its trace as one value. Bytes go to
// the touchpad as typematic settings, command frames are built from them,
// and bytes come back from the letters the touchpad types.
#pragma once

#include "../base/ending.hpp"
#include "../platform/keyboard_line/keyboard_line.hpp"
#include "../platform/trace.hpp"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

namespace device {

inline constexpr std::uint8_t READ_COMMAND = 0x0E;
inline constexpr std::uint8_t WRITE_COMMAND = 0xFD;

// A byte goes out as two typematic settings: its low seven bits, then its top bit.
inline constexpr unsigned SETTINGS_PER_BYTE = 2;

// A line that can carry no more (a keyboard that stopped acknowledging,
// keystroke input that ended, a touchpad that stopped answering): thrown by
// the operations below, caught where the download or read-back hands its
// ending back.
struct LineFault {
    base::Ending ending;
};

// The pause before every frame: the touchpad needs it to take the frame.
inline constexpr unsigned FRAME_PAUSE_MS = 100;

class FrameLink {
public:
    // `before_wait` runs before anything that makes a slow line wait (a
    // setting, a keystroke): what the operator should see is shown first.
    explicit FrameLink(std::function<void()> before_wait = {})
        : before_wait_(std::move(before_wait)) {}
    FrameLink(const FrameLink&) = delete;
    FrameLink& operator=(const FrameLink&) = delete;

    // Opened by the mode, trace first: an emulated touchpad reports its
    // frames to the trace from the start.
    platform::Trace trace;
    std::unique_ptr<platform::KeyboardLine> line;

    void send_byte(std::uint8_t b);
    std::uint8_t peek_byte(std::uint16_t address);
    void begin_write(std::uint16_t address, std::uint16_t count);
    void end_transfer();
    void attention_beep();

    // One keystroke from the line. None once keystroke input has ended
    // (waiting on would never end), with `ended` saying why: status 7, or 9
    // with the line's own words where the line failed.
    std::optional<std::uint8_t> read_keystroke(base::Ending& ended);

    // The frame pause as this line takes it: shorter only on an emulated
    // line told so for tests.
    unsigned frame_pause_ms() const;

private:
    unsigned scaled(unsigned milliseconds) const;
    void set_typematic(std::uint8_t parameter);
    void send_frame(const std::uint8_t (&frame)[6]);
    void check_line() const;
    std::uint8_t answer_letter();
    void trace_frame(const char* format, unsigned first, unsigned second = 0);

    std::function<void()> before_wait_;
};

// How long sending `image_bytes` takes at `pace`, in words for the operator:
// "sending 32610 bytes at 120 to 122 ms a byte takes about 65 to 66 minutes".
std::string download_estimate(std::size_t image_bytes, const platform::SettingPace& pace);

} // namespace device
