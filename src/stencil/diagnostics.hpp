// Diagnostics about a stencil in the form compilers use: the place as
// NAME.tpd:LINE:COL, the reason, then the source line with a caret under
// the column.
#pragma once

#include "reader.hpp"

#include <cstddef>
#include <string>
#include <string_view>

struct Diagnostic {
    StencilPlace place;
    std::string reason;
    bool has_excerpt = false; // false where the line could not be had again (a pipe)
    std::string excerpt;      // the line around the place, in printable form
    std::size_t caret = 0;    // the place's column within the excerpt, from 0
};

// A diagnostic at `place`, with the source line read while the stencil is
// still open.
Diagnostic diagnostic_at(const StencilPlace& place, std::string reason);

// "NAME:LINE:COL: KIND: REASON", then the excerpt and the caret line where
// there is an excerpt; lines ended by new lines.
std::string diagnostic_text(std::string_view file, std::string_view kind, const Diagnostic& d);

// Bytes as a message shows them: control bytes and bytes above 0x7E as <XX>.
std::string printable(std::string_view bytes);

// A warning, or a note that belongs to the warning before it, on standard
// error; it changes neither the image nor the outcome.
void stencil_warning(const StencilPlace& place, const std::string& reason);
void stencil_note(const StencilPlace& place, const std::string& reason);

// A stencil gives at most 100 warnings; then one note says that the rest
// are not shown. The count starts again with each translation.
void reset_stencil_warnings();

// Where warnings and notes go: diagnostic_message, unless a harness that
// collects them puts its own.
extern void (*stencil_diagnostic_sink)(const std::string& text);

// The warning for a stencil with line feeds but no carriage return, which
// can be known only once it has been read (or has failed).
void warn_if_no_carriage_return();
