// Status codes: the argument of finish, and the program's exit status.
#pragma once

#include <cstdint>

inline constexpr std::uint8_t STATUS_SUCCESS = 0;
inline constexpr std::uint8_t STATUS_IMPROPER_COMMAND = 1;
inline constexpr std::uint8_t STATUS_LINE_ERROR = 2;
inline constexpr std::uint8_t STATUS_INCOMPATIBLE_VERSION = 3;
inline constexpr std::uint8_t STATUS_INSUFFICIENT_MEMORY = 5;
inline constexpr std::uint8_t STATUS_STENCIL_TOO_LARGE = 6;
inline constexpr std::uint8_t STATUS_KEYBOARD_CLOSED = 7;
// The keyboard line or the device file named on the command line cannot be used.
inline constexpr std::uint8_t STATUS_LINE_UNAVAILABLE = 8;
// The keyboard stopped acknowledging typematic settings.
inline constexpr std::uint8_t STATUS_LINE_SILENT = 9;
// An inspection: the image, or the image in the device's slot, is none
// that a stencil translates to.
inline constexpr std::uint8_t STATUS_NOT_AN_IMAGE = 10;
// An inspection: the device file's slot is empty, or its configuration
// block places nothing sensible there.
inline constexpr std::uint8_t STATUS_SLOT_EMPTY = 11;
// A download with --verify: the touchpad does not hold what was sent.
inline constexpr std::uint8_t STATUS_VERIFY_FAILED = 12;
