// The stencil translated for a mode: opened as a file, translated as a
// value, and what the translation found said on standard error.
#pragma once

#include "../platform/stencil_input.hpp"
#include "../stencil/translation.hpp"
#include "run.hpp"

#include <memory>
#include <optional>
#include <string>

namespace control {

// Opens the stencil `path` into `file`; the refusal (status 1) when it
// cannot.
std::optional<base::Ending> open_stencil(const std::string& path,
                                         std::unique_ptr<platform::StencilFile>& file);

// Translates `file`; with `counter`, the line counter field follows the
// translation on the screen.
stencil::Result translate_file(platform::StencilFile& file, bool counter,
                               const stencil::Options& options = {});

// How a check translates: every error reported, up to the limit.
stencil::Options check_options();

// The warnings and notes of `result` on standard error, in the order found
// (the error, if there is one, is left for error_ending). For a check, every
// finding, the errors too, in the order of their places, with their fixes.
void say_findings(const std::string& name, const stencil::Result& result, bool check = false);

// How a translation that failed ends the run: its status, the error's
// diagnostic as the hint, the screen's line.
base::Ending error_ending(const std::string& name, const stencil::Result& result);

// The warnings of `result`, those not kept included.
std::size_t warning_count(const stencil::Result& result);

} // namespace control
