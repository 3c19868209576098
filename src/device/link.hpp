// The keyboard-line link: bytes to the touchpad as typematic settings,
// command frames, and bytes back from the letters the touchpad types.
#pragma once

#include "../platform/keyboard_line/keyboard_line.hpp"
#include "outcome.hpp"

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

inline constexpr std::uint8_t READ_COMMAND = 0x0E;
inline constexpr std::uint8_t WRITE_COMMAND = 0xFD;

// A byte goes out as two typematic settings: its low seven bits, then its top bit.
inline constexpr unsigned SETTINGS_PER_BYTE = 2;

// A line that can carry no more (a keyboard that stopped acknowledging,
// keystroke input that ended, a touchpad that stopped answering): thrown by
// the operations below, caught where the download or read-back hands its
// outcome back.
struct LineFault {
    Outcome outcome;
};

// The pause before every frame: the touchpad needs it to take the frame.
inline constexpr unsigned FRAME_PAUSE_MS = 100;

void send_byte(std::uint8_t b);
std::uint8_t peek_byte(std::uint16_t address);
void begin_write(std::uint16_t address, std::uint16_t count);
void end_transfer();
void attention_beep();

// One keystroke from the line. None once keystroke input has ended (waiting
// on would never end), with `ended` saying why: status 7, or 9 with the
// line's own words where the line failed.
std::optional<std::uint8_t> read_keystroke(Outcome& ended);

// The frame pause as this line takes it: shorter only on an emulated line
// told so for tests.
unsigned frame_pause_ms();

// How long sending `image_bytes` takes at `pace`, in words for the operator:
// "sending 32610 bytes at 120 to 122 ms a byte takes about 65 to 66 minutes".
std::string download_estimate(std::size_t image_bytes, const platform::SettingPace& pace);
