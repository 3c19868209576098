// The stencil translated for a mode: opened as a file, translated as a
// value, and what the translation found said on standard error.
#pragma once

#include "../platform/stencil_input.hpp"
#include "../stencil/image_elements.hpp"
#include "../stencil/translation.hpp"
#include "run.hpp"

#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>

namespace control {

// The stencil "-" is standard input, and is called this in every report.
inline constexpr const char* STANDARD_INPUT_NAME = "<stdin>";

// Far beyond any stencil an editor holds; the image itself is much smaller.
// A stencil read whole into memory is refused beyond it.
inline constexpr std::uint64_t STENCIL_FILE_LIMIT = 256ull << 20;

// Opens the stencil `path` into `file`; the refusal (status 1) when it
// cannot.
std::optional<base::Ending> open_stencil(const std::string& path,
                                         std::unique_ptr<platform::StencilFile>& file);

// After a translation of `file`: the refusal (status 1) where a read of it
// failed, for then what was translated is only part of the stencil, and its
// findings are none of the stencil's.
std::optional<base::Ending> read_failure(const std::string& name,
                                         const platform::StencilFile& file);

// Compiles the keymap of the layout in force (--layout, else TKLDR_LAYOUT)
// into run.keymap, once for the run; nothing without one. The refusal
// (status 1) where it does not compile.
std::optional<base::Ending> load_layout(Run& run);

// The layout that the run's text is typed on, or nullptr for the built-in
// US tables.
const stencil::Layout* run_layout(const Run& run);

// Translates `file` with the run's layout; with `counter`, the line counter
// field follows the translation on the screen.
stencil::Result translate_file(const Run& run, stencil::Source& file, bool counter,
                               stencil::Options options = {});

// How a check translates: every error reported, up to the limit.
stencil::Options check_options();

// The warnings and notes of `result` on standard error, in the order found
// (the error, if there is one, is left for error_ending). For a check, every
// finding, the errors too, in the order of their places, with their fixes.
void say_findings(const std::string& name, const stencil::Result& result, bool check = false);

// How a translation that failed ends the run: its status, the error's
// diagnostic as the hint, the screen's line.
base::Ending error_ending(const std::string& name, const stencil::Result& result);

// Why `bytes` from `name` are no image, for the user: the offset and the
// reason, or that they are a stencil, which --check reads.
std::string not_an_image(const std::string& name, std::span<const std::uint8_t> bytes,
                         const stencil::ImageRefusal& refusal);

// The warnings of `result`, those not kept included.
std::size_t warning_count(const stencil::Result& result);

} // namespace control
