// The stencil translated for a mode: the one place where the control layer
// calls the translator.
#pragma once

#include "run.hpp"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

struct Translated {
    std::optional<Ending> refusal; // the stencil cannot be opened: status 1
    std::vector<std::uint8_t> image;
    unsigned keys_defined = 0;
    std::size_t warnings = 0;
};

// Opens the stencil `path`; the refusal (status 1) when it cannot.
std::optional<Ending> open_stencil(const std::string& path);

// Translates the stencil opened last; with `counter`, the line counter
// field follows the translation on the screen. An error in the stencil ends
// the run through finish, with its diagnostic (until the translation hands
// back a value).
Translated translate_open_stencil(bool counter);

// Both, for a mode without a screen.
Translated translate_stencil_file(const std::string& path);

// A mode of its own over one or more stencils: each stencil is taken in a
// process of its own, so that it starts from the state a run starts from,
// and reports on its own; the run ends with the worst status among them.
// With `headed`, the output of each of several comes under a line that
// names it, with an empty line between two, as ls names its folders.
Ending for_each_stencil(Run& run, Ending (*each)(Run& run, const std::string& stencil),
                        bool headed);
