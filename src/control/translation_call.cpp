/*
 * Runs the stencil translator for a mode and turns what comes back into messages and endings of
 * the run. The calls build on one another: open_stencil yields the file, load_layout puts the
 * keymap into the run, translate_file uses both, and read_failure is asked before the result is
 * used. Where a function returns an optional ending, an empty one means that the run goes on. A
 * finding that ends the run goes into the ending by error_ending; say_findings prints the others.
 */
#include "translation_call.hpp"

#include "../base/screen_layout.hpp"
#include "../base/status.hpp"
#include "../platform/console.hpp"
#include "../platform/layout_choice.hpp"
#include "messages.hpp"
#include "reports.hpp"

namespace control {

namespace {

// The screen's line counter follows the translation.
class LineCounter : public stencil::Observer {
public:
    // The cursor is placed anew for every number, so each one is written over the last in the same
    // field.
    void line_counted(std::uint64_t line_number) override {
        platform::console().place(base::LINE_COUNTER_COLUMN, base::LINE_COUNTER_ROW);
        platform::console().write_number(line_number);
    }
};

std::string without_last_new_line(std::string text) {
    if (!text.empty() && text.back() == '\n') text.pop_back();
    return text;
}

} // namespace

std::optional<base::Ending> open_stencil(const std::string& path,
                                         std::unique_ptr<platform::StencilFile>& file) {
    std::string error;
    file = platform::StencilFile::open(path, error);
    if (!file)
        return base::Ending{
            base::STATUS_IMPROPER_COMMAND, "cannot open " + path + ": " + error, {}};
    return std::nullopt;
}

std::optional<base::Ending> read_failure(const std::string& name,
                                         const platform::StencilFile& file) {
    if (file.read_error().empty()) return std::nullopt;
    return base::Ending{
        base::STATUS_IMPROPER_COMMAND, "cannot read " + name + ": " + file.read_error(), {}};
}

std::optional<base::Ending> load_layout(Run& run) {
    std::optional<platform::LayoutChoice> choice =
        platform::layout_in_force(std::nullopt, run.layout);
    // A keymap already in the run is kept, so a second call compiles nothing and the layout cannot
    // change midway.
    if (!choice || run.keymap) return std::nullopt;
    std::string error;
    run.keymap = platform::Keymap::compile(choice->name, error);
    if (!run.keymap)
        return base::Ending{base::STATUS_IMPROPER_COMMAND,
                            choice->from == platform::LAYOUT_VARIABLE
                                ? error + " (" + platform::LAYOUT_VARIABLE + "=" + choice->name +
                                      ")"
                                : error,
                            {}};
    return std::nullopt;
}

// The pointer leads into run.keymap, so it holds only as long as that keymap stays in the run.
const stencil::Layout* run_layout(const Run& run) {
    return run.keymap ? &run.keymap->layout() : nullptr;
}

stencil::Result translate_file(const Run& run, stencil::Source& file, bool counter,
                               stencil::Options options) {
    LineCounter line_counter;
    // Whatever layout the caller put into the options is replaced here; the run alone decides it.
    options.layout = run_layout(run);
    return stencil::translate(file, counter ? &line_counter : nullptr, options);
}

stencil::Options check_options() {
    stencil::Options options;
    options.all_errors = true;
    return options;
}

void say_findings(const std::string& name, const stencil::Result& result, bool check) {
    // The error is recognised by its address, not its content, so the loop must go over the
    // diagnostics by reference; a copy would never match and the error would be said twice.
    const base::Diagnostic* error = check ? nullptr : result.error();
    for (const base::Diagnostic& d : result.diagnostics)
        if (&d != error) diagnostic_message(without_last_new_line(diagnostic_text(name, d, check)));
    // This record has no diagnostics on purpose: it only carries the name, the status and the two
    // cap fields to cap_notices.
    CheckedStencil capped{name, result.status, {}};
    capped.warnings_not_kept = result.warnings_not_kept;
    capped.error_limit_reached = result.error_limit_reached;
    for (const std::string& notice : cap_notices(capped))
        diagnostic_message(name + ": note: " + notice);
}

base::Ending error_ending(const std::string& name, const stencil::Result& result) {
    base::Ending ending{result.status, {}, {}, result.screen_line};
    if (const base::Diagnostic* error = result.error())
        ending.hint = without_last_new_line(base::diagnostic_text(name, *error));
    return ending;
}

std::string not_an_image(const std::string& name, std::span<const std::uint8_t> bytes,
                         const stencil::ImageRefusal& refusal) {
    if (stencil::looks_like_stencil(bytes))
        return name + " is no stencil image: this is a stencil; check it with --check";
    return name + " is no stencil image: offset " + std::to_string(refusal.offset) + ": " +
           refusal.reason;
}

std::size_t warning_count(const stencil::Result& result) {
    // Warnings dropped at the cap still count: 100 kept and 7 not kept give 107.
    std::size_t count = result.warnings_not_kept;
    for (const base::Diagnostic& d : result.diagnostics)
        if (d.severity == base::Severity::warning) ++count;
    return count;
}

} // namespace control
