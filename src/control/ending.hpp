// The one way out of every run: the status text on the screen, everything
// the run took given back (the device file saved first), the messages on
// standard error, and the exit status, which main returns.
#pragma once

#include "run.hpp"

#include <cstdint>

int end_run(Ending ending, const Run& run);
