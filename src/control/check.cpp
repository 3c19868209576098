// --check: each stencil translated, nothing sent. In text, a line for each
// on standard output ("NAME.tpd: OK, ...") and its findings on standard
// error; as JSON or SARIF, one document on standard output for them all.

#include "../base/status.hpp"
#include "../platform/files.hpp"
#include "base/version.hpp"
#include "messages.hpp"
#include "modes.hpp"
#include "reports.hpp"
#include "translation_call.hpp"

#include <algorithm>
#include <cstdio>

namespace control {

namespace {

// Far beyond any stencil; --fix reads the whole file into memory.
constexpr std::uint64_t FIX_FILE_LIMIT = 256ull << 20;
// An error hides what follows it, so each round of fixes may bring the
// next error's to light.
constexpr int FIX_ROUNDS = 100;

// What a fix changed, for the line that says so.
std::string change_of(std::string_view text, const base::Diagnostic& d) {
    const auto old_text = [&](const base::Edit& edit) {
        return base::printable(
            text.substr(static_cast<std::size_t>(edit.begin.offset),
                        static_cast<std::size_t>(edit.end.offset - edit.begin.offset)));
    };
    if (d.fixes.size() == 1 && d.fixes.front().begin.offset != d.fixes.front().end.offset)
        return "'" + old_text(d.fixes.front()) + "' is now '" +
               base::printable(d.fixes.front().replacement) + "'";
    bool line_ends = std::all_of(d.fixes.begin(), d.fixes.end(),
                                 [](const base::Edit& edit) { return edit.replacement == "\r"; });
    std::string count = std::to_string(d.fixes.size());
    if (line_ends)
        return count + (d.fixes.size() == 1 ? " line end is" : " line ends are") + " now CR LF";
    return count + (d.fixes.size() == 1 ? " edit" : " edits");
}

// A source whose bytes are kept as they pass, for SARIF's columns: a pipe
// cannot give a finding's line a second time.
class KeptSource : public stencil::Source {
public:
    explicit KeptSource(stencil::Source& source) : source_(source) {}

    bool refill(stencil::Window& window, std::uint64_t keep_from) override {
        if (!source_.refill(window, keep_from)) return false;
        const auto size = static_cast<std::uint64_t>(window.limit - window.begin);
        if (window.offset > kept.size()) {
            whole_ = false; // a gap: the offsets no longer meet
        } else if (whole_ && window.offset + size > kept.size()) {
            kept.append(reinterpret_cast<const char*>(window.begin) + (kept.size() - window.offset),
                        reinterpret_cast<const char*>(window.limit));
        }
        return true;
    }
    std::string bytes_at(std::uint64_t from, std::size_t count) const override {
        return source_.bytes_at(from, count);
    }
    std::optional<std::uint64_t> size() const override { return source_.size(); }

    // All the bytes read, or nothing where some were missed.
    std::string taken() { return whole_ ? std::move(kept) : std::string(); }

private:
    stencil::Source& source_;
    std::string kept;
    bool whole_ = true;
};

// Applies the certain fixes to the stencil `name` in place, each kept in
// `fixed`; why not, where the file could not be read or written.
std::string fix_in_place(const std::string& name, std::vector<FixMade>& fixed) {
    platform::FileRead read = platform::read_bounded_file(name, FIX_FILE_LIMIT);
    if (read.status != platform::FileRead::ok) {
        std::string reason = "cannot fix " + name + ": " + read.error;
        tool_message(reason);
        return reason;
    }
    const std::string original(read.bytes.begin(), read.bytes.end());
    std::string text = original;
    for (int round = 0; round < FIX_ROUNDS; ++round) {
        stencil::Result result = stencil::translate_text(text, check_options());
        // The fixes of one round must not overlap: one that does waits for
        // the next round.
        std::vector<base::Edit> edits;
        for (const base::Diagnostic& d : result.diagnostics) {
            if (!d.fix_is_certain) continue;
            bool apart = true;
            for (const base::Edit& edit : d.fixes)
                for (const base::Edit& taken : edits)
                    apart = apart &&
                            (edit.end.offset <= taken.begin.offset ||
                             edit.begin.offset >= taken.end.offset) &&
                            !(edit.begin.offset == taken.begin.offset);
            if (!apart) continue;
            fixed.push_back({d.place.line, d.place.column, d.rule, change_of(text, d),
                             column_in_characters(text, d.place)});
            edits.insert(edits.end(), d.fixes.begin(), d.fixes.end());
        }
        if (edits.empty()) break;
        text = base::apply_edits(text, std::move(edits));
    }
    if (text == original) return {};
    std::string error;
    const auto* bytes = reinterpret_cast<const std::uint8_t*>(text.data());
    if (!platform::write_file_atomically(name, {bytes, text.size()}, error)) {
        // The file stays as it was: none of the fixes was made.
        fixed.clear();
        std::string reason = "cannot write " + name + ": " + error;
        tool_message(reason);
        return reason;
    }
    return {};
}

std::uint8_t check_one(const Run& run, const std::string& operand,
                       std::vector<CheckedStencil>& checked) {
    const bool text = run.format == ReportFormat::text;
    const bool from_input = operand == "-";
    const std::string name = from_input ? STANDARD_INPUT_NAME : operand;
    std::unique_ptr<platform::StencilFile> file;
    std::vector<FixMade> fixed;
    if (run.fix && from_input) {
        warning_message("--fix rewrites files; standard input is checked unfixed");
    } else if (run.fix) {
        std::string reason = fix_in_place(name, fixed);
        if (text)
            for (const FixMade& fix : fixed)
                diagnostic_message(name + ":" + std::to_string(fix.line) + ":" +
                                   std::to_string(fix.column) + ": fixed: " + fix.change);
        if (!reason.empty()) {
            checked.push_back({name, base::STATUS_IMPROPER_COMMAND, {}, reason});
            return base::STATUS_IMPROPER_COMMAND;
        }
    }
    if (std::optional<base::Ending> refusal =
            open_stencil(from_input ? "/dev/stdin" : name, file)) {
        std::string reason = from_input ? "cannot read standard input: " +
                                              refusal->reason.substr(refusal->reason.find(": ") + 2)
                                        : refusal->reason;
        tool_message(reason);
        checked.push_back({name, refusal->status, {}, reason});
        return refusal->status;
    }
    const bool sarif = run.format == ReportFormat::sarif;
    KeptSource kept(*file);
    stencil::Source& source = sarif ? static_cast<stencil::Source&>(kept) : *file;
    stencil::Result result = translate_file(run, source, false, check_options());
    if (std::optional<base::Ending> refusal = read_failure(name, *file)) {
        tool_message(refusal->reason);
        checked.push_back({name, refusal->status, {}, refusal->reason});
        return refusal->status;
    }
    std::uint8_t status = result.status;
    std::size_t warnings = warning_count(result);
    // --strict as a compiler's -Werror: each warning becomes an error that
    // says why it is one.
    const bool strict = run.strict && warnings > 0;
    if (strict) {
        if (status == base::STATUS_SUCCESS) status = base::STATUS_LINE_ERROR;
        for (base::Diagnostic& d : result.diagnostics) {
            if (d.severity != base::Severity::warning) continue;
            d.severity = base::Severity::error;
            d.strict = true;
        }
    }
    if (text) say_findings(name, result, true);
    // A check asked for the image is not OK without it: the message says
    // why, and no verdict line says otherwise.
    bool image_kept = true;
    if (result.status == base::STATUS_SUCCESS && !run.image_path.empty()) {
        std::string error;
        if (!platform::write_file_atomically(run.image_path, result.image, error)) {
            tool_message("cannot write the image to " + run.image_path + ": " + error);
            status = std::max(status, base::STATUS_IMPROPER_COMMAND);
            image_kept = false;
        }
    }
    if (text && result.status == base::STATUS_SUCCESS && image_kept) {
        unsigned keys = result.keys_defined();
        if (strict)
            std::printf("%s: FAILED, %zu %s, which --strict counts as %s\n", name.c_str(), warnings,
                        warnings == 1 ? "warning" : "warnings",
                        warnings == 1 ? "an error" : "errors");
        else
            std::printf("%s: OK, %zu bytes, %u %s defined\n", name.c_str(), result.image.size(),
                        keys, keys == 1 ? "key" : "keys");
    }
    CheckedStencil stencil{name, status, std::move(result.diagnostics)};
    stencil.warnings_not_kept = result.warnings_not_kept;
    stencil.error_limit_reached = result.error_limit_reached;
    stencil.fixed = std::move(fixed);
    if (sarif) stencil.text = kept.taken();
    checked.push_back(std::move(stencil));
    return status;
}

} // namespace

base::Ending run_check(Run& run) {
    if (std::optional<base::Ending> refusal = load_layout(run)) return *refusal;
    std::vector<CheckedStencil> checked;
    std::uint8_t worst = base::STATUS_SUCCESS;
    for (const std::string& name : run.stencils)
        worst = std::max(worst, check_one(run, name, checked));
    if (run.format == ReportFormat::text) return {worst, {}, {}};
    std::string report = run.format == ReportFormat::json
                             ? json_report(checked)
                             : sarif_report(checked, TKLDR_VERSION_TEXT);
    std::fputs(report.c_str(), stdout);
    return {worst, {}, {}};
}

} // namespace control
