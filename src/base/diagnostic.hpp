// What the tool says about a stencil: an error, a warning or a note at a
// place, with the source line around it, in the form compilers use. The
// translator makes them; the check, a normal run, the JSON and SARIF reports
// and the language server print them each in their own form.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace base {

// A place in the stencil: the line as an editor shows it (CR LF, CR and LF
// each end one), the column (bytes from 1, counted from behind the last
// carriage return or line feed) and the file offset of the byte.
struct StencilPlace {
    std::uint64_t line = 1;
    std::uint64_t column = 1;
    std::uint64_t offset = 0;
};

// One edit of a fix: the bytes from `begin` up to `end` give way to
// `replacement`; where the two places are the same, it is an insertion.
struct Edit {
    StencilPlace begin;
    StencilPlace end;
    std::string replacement;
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
    // The correction that the reason names, as edits that are applied
    // together; empty where the reason names none, or where more than one
    // correction could be meant.
    std::vector<Edit> fixes;
    // Whether the fix surely gives what was meant, so that --fix applies it:
    // an error's one correction, the line ends. A warning's suggestion that
    // would change what a key types is only offered.
    bool fix_is_certain = false;
    // A warning that --strict made an error: the text form says [strict].
    bool strict = false;
};

// "FILE:LINE:COL: SEVERITY: REASON", then the excerpt and the caret line
// where there is an excerpt; lines ended by new lines. With `with_fix`, a
// fix of one visible edit at the place is shown under the caret line, as
// compilers show their fix-its.
std::string diagnostic_text(std::string_view file, const Diagnostic& d, bool with_fix = false);

// The findings in the order of their places, each note staying behind the
// finding it belongs to; findings at the same place keep their order.
void sort_by_place(std::vector<Diagnostic>& diagnostics);

// `text` with the edits applied; they must not overlap. Edits are applied
// from the last to the first, so each one's offsets hold.
std::string apply_edits(std::string_view text, std::vector<Edit> edits);

// Bytes as a message shows them: control bytes and bytes above 0x7E as <XX>.
std::string printable(std::string_view bytes);

} // namespace base
