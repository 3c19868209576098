// Files the run writes at its end (the image, the trace) are checked before
// anything starts, so a run does not translate and download only to find
// that its output has nowhere to go.
#pragma once

#include <string>

// Why `path` cannot be created or replaced there, for instance "the folder
// x does not exist"; empty where it can.
std::string output_path_problem(const std::string& path);
