// Status codes: what end_run is given, and the program's exit status, with
// the facts of each.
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

// What each status is: its code, its name, the text the screen's last rows
// show for it (none for the statuses of runs that draw no screen), and its
// meaning as --help lists it. tkldr(1) and the README are held to the
// meanings by a test.
struct StatusFacts {
    std::uint8_t code;
    const char* name;
    const char* screen_text;
    bool screen_line; // the screen text ends in the number of the line meant
    const char* meaning;
};
inline constexpr StatusFacts STATUSES[] = {
    {STATUS_SUCCESS, "success", "DOWNLOAD SUCCESSFUL", false,
     "the download, check, inspection or restore succeeded"},
    {STATUS_IMPROPER_COMMAND, "improper command", "IMPROPER COMMAND, EXAMPLE:   TKLDR STENCIL 1",
     false, "improper command"},
    {STATUS_LINE_ERROR, "line error", "      ERROR LINE NUMBER: ", true,
     "error in the stencil (with --check --strict, also a warning)"},
    {STATUS_INCOMPATIBLE_VERSION, "incompatible version", "\nINCOMPATIBLE VERSION", false,
     "incompatible version"},
    {STATUS_INSUFFICIENT_MEMORY, "insufficient memory", "\nINSUFFICIENT MEMORY IN THE TOLVERAN",
     false, "insufficient memory in the touchpad"},
    // 25 characters, like the line-error text, so the line number stands in column 26.
    {STATUS_STENCIL_TOO_LARGE, "stencil too large", "STENCIL TOO LARGE, LINE: ", true,
     "stencil too large"},
    {STATUS_KEYBOARD_CLOSED, "keyboard closed", "\nKEYBOARD INPUT CLOSED", false,
     "keystroke input ended"},
    {STATUS_LINE_UNAVAILABLE, "line unavailable", "\nKEYBOARD LINE NOT AVAILABLE", false,
     "keyboard line or device file not usable"},
    {STATUS_LINE_SILENT, "line silent", "\nKEYBOARD LINE NOT ANSWERING", false,
     "the keyboard line stopped answering"},
    {STATUS_NOT_AN_IMAGE, "not an image", nullptr, false,
     "not an image that a stencil translates to"},
    {STATUS_SLOT_EMPTY, "slot empty", nullptr, false, "the slot is empty or not placed sensibly"},
    // The row above the screen text names the first byte that differs.
    {STATUS_VERIFY_FAILED, "verify failed", "\nVERIFY FAILED", false,
     "the touchpad holds other bytes than were sent"},
};

// The facts of `code`; none for a code that is no status of the tool.
constexpr const StatusFacts* status_facts(std::uint8_t code) {
    for (const StatusFacts& facts : STATUSES)
        if (facts.code == code) return &facts;
    return nullptr;
}

} // namespace base
