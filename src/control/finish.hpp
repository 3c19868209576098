// The end of every run: the status message, the stencil closed, everything
// the run took given back, and the exit status.
#pragma once

#include <cstdint>
#include <string>

[[noreturn]] void finish(std::uint8_t status);

struct StencilPlace;

// A fault in the stencil at the byte being read (line_error) or at `place`;
// `reason` says what, in the words of a stencil writer, for the diagnostic
// of a check run. The screen shows the current line number either way.
[[noreturn]] void line_error(const std::string& reason);
[[noreturn]] void line_error_at(const StencilPlace& place, const std::string& reason);

// The diagnostic of the last fault in the stencil; a harness that runs many
// translations in one process forgets it before each.
struct Diagnostic;
const Diagnostic& last_stencil_error();
void forget_stencil_error();

// Words for standard error about a failure that the screen does not explain
// (a device file that could not be saved, an option that cannot be served).
extern std::string finish_detail;
// A line for standard error after the detail, given whole (a pointer to --help).
extern std::string finish_hint;

// How the program ends once finish is done; std::exit unless a harness that
// runs many translations in one process puts its own (which must not return).
extern void (*end_of_run)(int status);
