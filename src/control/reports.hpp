// The check's findings as documents for other programs: a JSON array with
// one object per stencil, and SARIF 2.1.0 for the code-scanning services.
// Lines and columns are 1-based, as in the text form.
#pragma once

#include "../base/diagnostic.hpp"

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace control {

// A fix that --check --fix applied: where its finding was, of which kind,
// and what changed.
struct FixMade {
    std::uint64_t line = 1;
    std::uint64_t column = 1;
    std::string rule;
    std::string change;
    std::uint64_t character = 1; // the column counted in characters
};

struct CheckedStencil {
    std::string file;
    std::uint8_t status = 0;
    std::vector<base::Diagnostic> diagnostics;
    // Why the stencil could not be checked (status 1), or "".
    std::string reason = {};
    // What the caps left out: warnings past the limit, errors past theirs.
    std::size_t warnings_not_kept = 0;
    bool error_limit_reached = false;
    std::vector<FixMade> fixed = {}; // with --fix, in the order applied
    // The stencil's bytes as checked, where SARIF is to count its columns
    // in characters.
    std::string text = {};
};

// [{"file", "status", "diagnostics": [{"severity", "line", "column",
// "end_line", "end_column", "rule", "message", "fixes": [{"line", "column",
// "end_line", "end_column", "replacement"}]}]}], ended by a new line; a
// stencil that could not be checked has its "reason", and one the caps cut
// short its "warnings_not_shown" and "error_limit_reached"; with --fix, what
// was fixed as "fixed": [{"line", "column", "rule", "change"}].
std::string json_report(const std::vector<CheckedStencil>& stencils);

// SARIF counts a column in characters, a stencil's places count bytes: the
// place's column as the characters in front of it on its line, each broken
// sequence one; in bytes where `text` does not hold the line.
std::uint64_t column_in_characters(std::string_view text, const base::StencilPlace& place);

// What the caps left out of a stencil's findings, one sentence each.
std::vector<std::string> cap_notices(const CheckedStencil& stencil);

// The SARIF document's schema.
inline constexpr const char* SARIF_SCHEMA =
    "https://docs.oasis-open.org/sarif/sarif/v2.1.0/errata01/os/schemas/sarif-schema-2.1.0.json";

// One run of the tool `tkldr` at `version`, its columns counted in
// characters (of a stencil's `text`; in bytes where it was not kept): a
// rule for each kind of finding,
// with its descriptions and level, a result for each error and warning, a
// note as a related location of the finding before it; the invocation, with
// a notification for each stencil that could not be checked and for each
// cap. Ended by a new line.
std::string sarif_report(const std::vector<CheckedStencil>& stencils, std::string_view version);

} // namespace control
