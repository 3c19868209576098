// The keyboard-line link: bytes to the touchpad as typematic settings,
// command frames, and bytes back from the letters the touchpad types.
#pragma once

#include <cstdint>

inline constexpr std::uint8_t READ_COMMAND = 0x0E;
inline constexpr std::uint8_t WRITE_COMMAND = 0xFD;

void send_byte(std::uint8_t b);
std::uint8_t peek_byte(std::uint16_t address);
void begin_write(std::uint16_t address, std::uint16_t count);
void end_transfer();
void attention_beep();

// One keystroke from the line; ends the run when keystroke input has ended,
// since waiting on would never end.
std::uint8_t read_keystroke();
