// The keyboard service: sets the typematic rate and delay of the keyboard
// on the line in use, and gives the keystrokes that come back on it.
#pragma once

#include "keyboard_line.hpp"

#include <cstdint>
#include <optional>

namespace platform {

void keyboard_use_line(KeyboardLine* line);
KeyboardLine* keyboard_line();

// rate 0 to 0x1F, delay 0 to 3: keyboard command 0xF3 and the parameter
// byte with the rate in bits 0-4 and the delay in bits 5-6.
void keyboard_set_typematic(std::uint8_t rate, std::uint8_t delay);

// The next keystroke on the line; std::nullopt once keystroke input has ended.
std::optional<std::uint8_t> keyboard_read_keystroke();

} // namespace platform
