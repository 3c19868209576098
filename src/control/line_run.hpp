// What every run over the keyboard line shares: the trace and the line
// opened, the banner, and the hand-off to the operator.
#pragma once

#include "run.hpp"

#include <optional>

namespace control {

// Opens the trace, the signal handlers, the line (into run.line, which
// end_run gives back) and the keystrokes; a refusal (status 1 or 8) when
// one cannot be had. Nothing is on the screen yet.
std::optional<base::Ending> open_line_run(Run& run);

// The banner, with the notice line for the run's link and slot.
void write_banner(const Run& run);

// Tones, the request to press Shift + Load, and the wait for a Y. On a live
// screen the warnings said so far stand below the request while it waits.
// The ending when keystroke input ends before a Y (status 7).
std::optional<base::Ending> wait_for_operator(const Run& run);

// On the emulator: a warning for each fault of --link emulator=FAULTS
// that this download of `image_size` bytes cannot strike, as its address
// lies outside the memory or where the download neither writes nor reads.
void warn_of_idle_faults(const Run& run, std::size_t image_size);

// A real line takes minutes for an image; say how many before they start.
void announce_download_time(const Run& run, std::size_t image_bytes);

} // namespace control
