// The keyboard-line link: bytes to the touchpad as typematic settings,
// command frames, and bytes back from the letters the touchpad types.
#pragma once

#include "../platform/keyboard_line/keyboard_line.hpp"

#include <cstddef>
#include <cstdint>
#include <string>

inline constexpr std::uint8_t READ_COMMAND = 0x0E;
inline constexpr std::uint8_t WRITE_COMMAND = 0xFD;

// A byte goes out as two typematic settings: its low seven bits, then its top bit.
inline constexpr unsigned SETTINGS_PER_BYTE = 2;

void send_byte(std::uint8_t b);
std::uint8_t peek_byte(std::uint16_t address);
void begin_write(std::uint16_t address, std::uint16_t count);
void end_transfer();
void attention_beep();

// One keystroke from the line; ends the run when keystroke input has ended,
// since waiting on would never end.
std::uint8_t read_keystroke();

// How long sending `image_bytes` takes at `pace`, in words for the operator:
// "sending 32610 bytes at 120 to 122 ms a byte takes about 65 to 66 minutes".
std::string download_estimate(std::size_t image_bytes, const platform::SettingPace& pace);
