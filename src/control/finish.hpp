// The end of every run: the status message, the stencil closed, everything
// the run took given back, and the exit status.
#pragma once

#include <cstdint>
#include <string>

[[noreturn]] void finish(std::uint8_t status);

#include "../stencil/translation.hpp"

#include <vector>

// Translates the stencil file `name` (opened already into `source`): the
// line counter follows it on the screen where `counter` is set; its
// warnings and notes go to standard error; a fault in it ends the run.
// Gives the image.
const std::vector<std::uint8_t>& translate_stencil_file(stencil::Source& source,
                                                        const std::string& name, bool counter);

// Words for standard error about a failure that the screen does not explain
// (a device file that could not be saved, an option that cannot be served).
extern std::string finish_detail;
// A line for standard error after the detail, given whole (a pointer to --help).
extern std::string finish_hint;

// How the program ends once finish is done; std::exit unless a harness that
// runs many translations in one process puts its own (which must not return).
extern void (*end_of_run)(int status);
