// The command line: options wherever they stand (getopt_long permutes them;
// "--" ends them), then the operands, checked against the row of the mode
// that the options choose.
#pragma once

#include "run.hpp"

#include <optional>
#include <string>

namespace control {

struct CommandLine {
    Run run;
    // Set when the command line is refused: status 1, the reason and a
    // pointer to --help. Nothing is printed or ended here.
    std::optional<base::Ending> refusal;
};

CommandLine parse_command_line(int argc, char** argv);

// The text of --help.
std::string usage_text();

// How a refused command line points on.
inline constexpr const char* HELP_HINT = "Try 'tkldr --help' for more information.";

} // namespace control
