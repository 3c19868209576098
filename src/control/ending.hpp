// The one way out of every run: the status text on the screen, everything
// the run took given back (the device file saved first), the messages on
// standard error, and the exit status, which main returns.
#pragma once

#include "run.hpp"

#include <cstdint>

namespace control {

int end_run(base::Ending ending, const Run& run);

} // namespace control
