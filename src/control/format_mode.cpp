// --fmt: each stencil in the canonical form, on standard output or, with
// -i, in its own file, replaced atomically. A stencil with an error is left
// as it is, and its error said.

#include "../base/status.hpp"
#include "../platform/files.hpp"
#include "../stencil/format.hpp"
#include "messages.hpp"
#include "modes.hpp"
#include "translation_call.hpp"

#include <algorithm>
#include <cstdio>

namespace control {

namespace {

// Returns the exit status for one operand and says its errors itself, so run_format has only
// statuses to combine. Nothing is written until the whole stencil has been read and formatted, so
// a failed read or a stencil error leaves the file untouched.
std::uint8_t format_one(const Run& run, const std::string& operand) {
    // "-" is standard input, whose canonical form goes to standard output.
    const bool from_input = operand == "-";
    const std::string name = from_input ? STANDARD_INPUT_NAME : operand;
    // With -i and "-" together this is false, so the input takes the same path as a run without
    // -i, after the warning.
    const bool in_place = run.in_place && !from_input;
    if (run.in_place && from_input)
        warning_message("-i rewrites files; standard input is formatted onto standard output");
    platform::FileRead read = platform::read_bounded_file(from_input ? "/dev/stdin" : name,
                                                          STENCIL_FILE_LIMIT, !in_place);
    if (read.status != platform::FileRead::ok) {
        tool_message("cannot read " + name + ": " + read.error);
        return base::STATUS_IMPROPER_COMMAND;
    }
    // A view into read.bytes, not a copy: read must stay alive and unchanged up to the comparison
    // with the formatted text below.
    std::string_view text(reinterpret_cast<const char*>(read.bytes.data()), read.bytes.size());
    stencil::Formatted formatted = stencil::format_stencil(text, "\r\n", run_layout(run));
    if (!formatted.ok) {
        if (const base::Diagnostic* error = formatted.translation.error()) {
            std::string shown = base::diagnostic_text(name, *error, true);
            shown.pop_back();
            diagnostic_message(shown);
        }
        tool_message(name + ": not formatted: the stencil has an error");
        return formatted.translation.status;
    }
    if (!in_place) {
        std::fwrite(formatted.text.data(), 1, formatted.text.size(), stdout);
        return base::STATUS_SUCCESS;
    }
    // A file already in canonical form is not replaced, so it keeps its inode and modification
    // time.
    if (formatted.text == text) return base::STATUS_SUCCESS;
    std::string error;
    const auto* bytes = reinterpret_cast<const std::uint8_t*>(formatted.text.data());
    if (!platform::write_file_atomically(name, {bytes, formatted.text.size()}, error)) {
        tool_message("cannot write " + name + ": " + error);
        return base::STATUS_IMPROPER_COMMAND;
    }
    return base::STATUS_SUCCESS;
}

} // namespace

base::Ending run_format(Run& run) {
    // The layout comes first, since format_one passes run_layout to the formatter for each
    // stencil.
    if (std::optional<base::Ending> refusal = load_layout(run)) return *refusal;
    std::uint8_t worst = base::STATUS_SUCCESS;
    // A failure does not stop the loop: statuses 0, 2, 0 still format the third stencil and end
    // the run with 2.
    for (const std::string& name : run.stencils) worst = std::max(worst, format_one(run, name));
    std::fflush(stdout);
    return {worst, {}, {}};
}

} // namespace control
