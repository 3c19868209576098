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

struct CheckedStencil {
    std::string file;
    std::uint8_t status = 0;
    std::vector<base::Diagnostic> diagnostics;
};

// [{"file", "status", "diagnostics": [{"severity", "line", "column",
// "end_line", "end_column", "rule", "message", "fixes": [{"line", "column",
// "end_line", "end_column", "replacement"}]}]}], ended by a new line.
std::string json_report(const std::vector<CheckedStencil>& stencils);

// One run of the tool `tkldr` at `version`: a rule for each kind of finding,
// a result for each error and warning, a note as a related location of the
// finding before it. Ended by a new line.
std::string sarif_report(const std::vector<CheckedStencil>& stencils, std::string_view version);

} // namespace control
