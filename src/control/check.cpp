// --check: each stencil translated, nothing sent. In text, a line for each
// on standard output ("NAME.tpd: OK, ...") and its findings on standard
// error; as JSON or SARIF, one document on standard output for them all.

#include "../base/status.hpp"
#include "../platform/files.hpp"
#include "base/version.hpp"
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

// Applies the certain fixes to the stencil `name` in place, saying each on
// standard error; false where the file could not be read or written.
bool fix_in_place(const std::string& name) {
    platform::FileRead read = platform::read_bounded_file(name, FIX_FILE_LIMIT);
    if (read.status != platform::FileRead::ok) {
        std::fprintf(stderr, "tkldr: cannot fix %s: %s\n", name.c_str(), read.error.c_str());
        return false;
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
            std::fprintf(stderr, "%s:%llu:%llu: fixed: %s\n", name.c_str(),
                         static_cast<unsigned long long>(d.place.line),
                         static_cast<unsigned long long>(d.place.column),
                         change_of(text, d).c_str());
            edits.insert(edits.end(), d.fixes.begin(), d.fixes.end());
        }
        if (edits.empty()) break;
        text = base::apply_edits(text, std::move(edits));
    }
    if (text == original) return true;
    std::string error;
    const auto* bytes = reinterpret_cast<const std::uint8_t*>(text.data());
    if (!platform::write_file_atomically(name, {bytes, text.size()}, error)) {
        std::fprintf(stderr, "tkldr: cannot write %s: %s\n", name.c_str(), error.c_str());
        return false;
    }
    return true;
}

std::uint8_t check_one(const Run& run, const std::string& name,
                       std::vector<CheckedStencil>& checked) {
    const bool text = run.format == ReportFormat::text;
    std::unique_ptr<platform::StencilFile> file;
    if (run.fix && !fix_in_place(name)) {
        checked.push_back({name, base::STATUS_IMPROPER_COMMAND, {}});
        return base::STATUS_IMPROPER_COMMAND;
    }
    if (std::optional<base::Ending> refusal = open_stencil(name, file)) {
        std::fprintf(stderr, "tkldr: %s\n", refusal->reason.c_str());
        checked.push_back({name, refusal->status, {}});
        return refusal->status;
    }
    stencil::Result result = translate_file(*file, false, check_options());
    std::uint8_t status = result.status;
    std::size_t warnings = warning_count(result);
    if (status == base::STATUS_SUCCESS && run.strict && warnings > 0)
        status = base::STATUS_LINE_ERROR;
    if (text) {
        say_findings(name, result, true);
    }
    if (result.status == base::STATUS_SUCCESS && !run.image_path.empty()) {
        std::string error;
        if (!platform::write_file_atomically(run.image_path, result.image, error)) {
            std::fprintf(stderr, "tkldr: cannot write the image to %s: %s\n",
                         run.image_path.c_str(), error.c_str());
            status = std::max(status, base::STATUS_IMPROPER_COMMAND);
        }
    }
    if (text && result.status == base::STATUS_SUCCESS) {
        unsigned keys = result.keys_defined();
        std::printf("%s: OK, %zu bytes, %u %s defined\n", name.c_str(), result.image.size(), keys,
                    keys == 1 ? "key" : "keys");
        if (status == base::STATUS_LINE_ERROR)
            std::fprintf(stderr, "tkldr: %s: %zu %s, which --strict counts as an error\n",
                         name.c_str(), warnings, warnings == 1 ? "warning" : "warnings");
    }
    checked.push_back({name, status, std::move(result.diagnostics)});
    return status;
}

} // namespace

base::Ending run_check(Run& run) {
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
