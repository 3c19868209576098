// Files the run writes at its end (the image, the trace) are checked before
// anything starts, so a run does not translate and download only to find
// that its output has nowhere to go.
#pragma once

#include <string>

// Why `path` cannot be created or replaced there, for instance "the folder
// x does not exist"; empty where it can. A symlink is followed; a device or
// FIFO, written in place, always can; so can an existing file written in
// place (`in_place`, the trace) rather than replaced by rename.
std::string output_path_problem(const std::string& path, bool in_place = false);
