// The end of every run: the status message, the stencil closed, everything
// the run took given back, and the exit status.
#pragma once

#include <cstdint>
#include <string>

[[noreturn]] void finish(std::uint8_t status);

// A fault in the stencil at the current line; `reason` says what, in the
// words of a stencil writer, for the diagnostic of a check run.
[[noreturn]] void line_error(const std::string& reason);

// Words for standard error about a failure that the screen does not explain
// (a device file that could not be saved, an option that cannot be served).
extern std::string finish_detail;
// A line for standard error after the detail, given whole (a pointer to --help).
extern std::string finish_hint;

// How the program ends once finish is done; std::exit unless a harness that
// runs many translations in one process puts its own (which must not return).
extern void (*end_of_run)(int status);
