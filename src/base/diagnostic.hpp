// What the tool says about a stencil: an error, a warning or a note at a
// place, with the source line around it, in the form compilers use. The
// translator makes them; the check, a normal run, the JSON and SARIF reports
// and the language server print them each in their own form.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace base {

// A place in the stencil: the line as an editor shows it (CR LF, CR and LF
// each end one), the column (bytes from 1, counted from behind the last
// carriage return or line feed) and the file offset of the byte.
struct StencilPlace {
    std::uint64_t line = 1;
    std::uint64_t column = 1;
    std::uint64_t offset = 0;
};

enum class Severity : std::uint8_t { error, warning, note };

// "error", "warning", "note".
const char* severity_name(Severity severity);

struct Diagnostic {
    Severity severity = Severity::error;
    StencilPlace place; // where it begins: a token's '<', the character itself
    StencilPlace end;   // behind its last byte: behind a token's '>'
    // The kind of finding, the same for every finding of its kind
    // ("unknown-key-name", "swallowing-token"): SARIF's rule id.
    std::string rule;
    std::string reason;
    bool has_excerpt = false; // false where the line could not be had again (a pipe)
    std::string excerpt;      // the line around the place, in printable form
    std::size_t caret = 0;    // the place's column within the excerpt, from 0
};

// "FILE:LINE:COL: SEVERITY: REASON", then the excerpt and the caret line
// where there is an excerpt; lines ended by new lines.
std::string diagnostic_text(std::string_view file, const Diagnostic& d);

// Bytes as a message shows them: control bytes and bytes above 0x7E as <XX>.
std::string printable(std::string_view bytes);

} // namespace base
