// The command line: options first (parsed with getopt_long, which stops at
// the first argument that is not one), then the operands, the stencil name
// and what follows it.
#pragma once

#include "run.hpp"

#include <optional>
#include <string>
#include <vector>

// What the command line asks for besides a run.
enum class Request { run, help, version, restore_keyboard, refused };

struct CommandLine {
    Request request = Request::run;
    std::string refusal;               // Request::refused: what is wrong, as a tool message
    std::optional<std::string> port;   // Request::restore_keyboard: the port, if one was named
    std::vector<std::string> operands; // the stencil name and everything behind it
    bool dashes = false;               // "--" ended the options: every operand is meant as one
};

// Parses the options into `settings` and gives the operands; prints nothing
// and ends nothing, so that the driver decides what each request does.
CommandLine parse_command_line(int argc, char** argv, RunSettings& settings);

// The text of --help.
std::string usage_text();

// The arguments among `operands` that look like options ("-x", "--name"),
// which count for nothing there; numbers such as "-2" are not among them.
std::vector<std::string> stray_options(const std::vector<std::string>& operands);
