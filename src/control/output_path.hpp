// The files of a run, checked before anything is opened for writing: each
// output against each input and each other output (the same file under
// any name), standard output among the outputs when it is a file, and each
// output's folder. A stencil that would never end (a character device) is
// refused too.
#pragma once

#include "run.hpp"

#include <optional>
#include <string>

namespace control {

// The refusal, status 1, naming both paths; nothing when all is well.
std::optional<base::Ending> check_run_files(const Run& run);

// Why `path` cannot be created or replaced there, for instance "the folder
// x does not exist"; empty where it can. A symlink is followed; a device or
// FIFO, written in place, always can; so can an existing file written in
// place (`in_place`, the trace) rather than replaced by rename.
std::string output_path_problem(const std::string& path, bool in_place = false);

} // namespace control
