// Status codes: what end_run is given, and the program's exit status.
#pragma once

#include <cstdint>

namespace base {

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
// A download with --verify: what the touchpad holds is not what was sent.
inline constexpr std::uint8_t STATUS_VERIFY_FAILED = 12;

// Every status, as --help lists it; tkldr(1) and the README are held to
// this list by a test.
struct StatusMeaning {
    std::uint8_t status;
    const char* meaning;
};
inline constexpr StatusMeaning STATUS_MEANINGS[] = {
    {STATUS_SUCCESS, "the download, check, inspection or restore succeeded"},
    {STATUS_IMPROPER_COMMAND, "improper command"},
    {STATUS_LINE_ERROR, "error in the stencil (with --check --strict, also a warning)"},
    {STATUS_INCOMPATIBLE_VERSION, "incompatible version"},
    {STATUS_INSUFFICIENT_MEMORY, "insufficient memory in the touchpad"},
    {STATUS_STENCIL_TOO_LARGE, "stencil too large"},
    {STATUS_KEYBOARD_CLOSED, "keystroke input ended"},
    {STATUS_LINE_UNAVAILABLE, "keyboard line or device file not usable"},
    {STATUS_LINE_SILENT, "the keyboard line stopped answering"},
    {STATUS_NOT_AN_IMAGE, "not an image that a stencil translates to"},
    {STATUS_SLOT_EMPTY, "the slot is empty or not placed sensibly"},
    {STATUS_VERIFY_FAILED, "the touchpad holds other bytes than were sent"},
};

} // namespace base
